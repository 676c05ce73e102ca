// The dialog and page classes and the window procedures that route
// messages to them.
#include "dialogs/framework.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/include/host/files.h"

namespace orv::plotui {
namespace {

// Binds window handles to dialog objects and gives those objects their shared behaviour.
// ORVDialogProcedure and ORVTabProcedure store the object pointer in DWLP_USER at WM_INITDIALOG,
// before forwarding that message; later messages find it there and go to the object's
// DialogProcedure. ORVWindowProcedure works the same way from WM_CREATE with window slot 8. An
// object's procedure can hand messages it does not take to HandleCommonMessage. The edit filters
// reach the object through the edit's parent and need the edit's former procedure saved in it.
// Measures are held in thousandths of a unit and become text only at the edits and messages.
ORVDialog* ObjectOf(HWND dialog) { return reinterpret_cast<ORVDialog*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

std::u16string WindowText(HWND window, int maxChars) {
  // One element more than maxChars leaves room for the terminator, which GetWindowTextW counts in
  // its limit but not in its result.
  std::vector<WCHAR> buffer(static_cast<size_t>(maxChars) + 1, 0);
  int n = GetWindowTextW(window, buffer.data(), maxChars + 1);
  return std::u16string(buffer.data(), static_cast<size_t>(std::max(0, n)));
}

// Fills the "%s" places of a resource text in order. The text comes from a
// resource module, so it is not used as a printf format.
std::u16string FillPlaces(std::u16string_view format, std::initializer_list<std::u16string_view> values) {
  // Inserted values are not scanned again, so a "%s" inside a label stays as typed. "%s: 5%%" with
  // the value "Top" gives "Top: 5%"; a "%s" left over once the values run out, or a final lone
  // "%", is copied unchanged.
  std::u16string out;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u's' && next != values.end()) {
        out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::u16string Text(ModelInfo* model, UINT id, std::u16string_view fallback) {
  if (model) {
    LPCWSTR text = model->LoadText(id);
    // rfind with position 0 tests only the start of the text, so a failure message is replaced by
    // the fallback just as a null or empty text is.
    if (text && *text && std::u16string_view(text).rfind(u"LoadString Error", 0) != 0) return text;
  }
  return std::u16string(fallback);
}

}  // namespace

std::u16string HelpFilePath() {
  std::u16string path = platform::files::SystemDirectory() + u"\\spool\\drivers\\w32x86\\2\\" + kHelpFileName;
  if (path.size() > 323) path.resize(323);  // the help path buffer holds 324 characters
  return path;
}

// ---- ORVDialog --------------------------------------------------------------------

ORVDialog::ORVDialog(WORD templateId, DEVMODEW* devmode, ModelInfo* model, const DWORD* helpIds, const WORD* lockIds)
    : templateId(templateId), devmode(devmode), model(model), helpIds(helpIds), lockIds(lockIds) {}

ORVDialog::~ORVDialog() = default;

BOOL ORVDialog::Hook() { return TRUE; }

void ORVDialog::SetChanged(BOOL flag) { changed = flag; }

void ORVDialog::DevmodeChanged() {
  // The refill comes first: a change mark that FillControls causes is then cleared by the next
  // line.
  FillControls();
  SetChanged(FALSE);
}

void ORVDialog::FillControls() {}

void ORVDialog::ApplyPermission(BOOL flag) {
  // This only ever disables. A TRUE flag returns without enabling controls that an earlier FALSE
  // call locked.
  if (flag || !lockIds || !window) return;
  for (const WORD* id = lockIds; *id; ++id)
    if (HWND control = GetDlgItem(window, *id)) EnableWindow(control, FALSE);
}

INT_PTR ORVDialog::DoModal(HINSTANCE resModule, HWND owner) {
  return DialogBoxParamW(resModule, MAKEINTRESOURCEW(templateId), owner, ORVDialogProcedure,
                         reinterpret_cast<LPARAM>(this));
}

// *result is written only when true is returned, so callers must have their own answer ready for
// false. The ORVTab casts keep pages out of the closing branches, because EndDialog is for modal
// dialogs and a page is closed by its sheet.
bool ORVDialog::HandleCommonMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  std::u16string help = HelpFilePath();
  switch (message) {
    case WM_HELP: {
      auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      // Help asked for a menu item opens nothing here, yet the message is still answered as
      // handled.
      if (info && info->iContextType == HELPINFO_WINDOW)
        WinHelpW(static_cast<HWND>(info->hItemHandle), help.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(helpIds));
      *result = TRUE;
      return true;
    }
    case WM_CONTEXTMENU:
      WinHelpW(reinterpret_cast<HWND>(wParam), help.c_str(), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(helpIds));
      *result = TRUE;
      return true;
    case WM_CLOSE:
      if (dynamic_cast<ORVTab*>(this)) return false;
      EndDialog(window, IDCANCEL);
      *result = TRUE;
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL && !dynamic_cast<ORVTab*>(this)) {
        EndDialog(window, IDCANCEL);
        *result = TRUE;
        return true;
      }
      return false;
    case WM_DEVMODECHANGE:
      if (!dynamic_cast<ORVTab*>(this)) return false;
      DevmodeChanged();
      *result = TRUE;
      return true;
  }
  return false;
}

INT_PTR ORVDialog::CommonAnswer(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  return HandleCommonMessage(message, wParam, lParam, &result) ? result : FALSE;
}

INT_PTR ORVDialog::ShowOnlyAnswer(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(window, IDOK);
    return TRUE;
  }
  return CommonAnswer(message, wParam, lParam);
}

namespace {

// The range-error message box of a dialog: the field's label (without its
// mnemonic) and the bounds, captioned with the devmode's printer name.
void ShowRangeError(const ORVDialog& dialog, int labelId, const std::u16string& lowText,
                    const std::u16string& highText) {
  const DEVMODEW* devmode = dialog.devmode;
  std::u16string caption = devmode ? std::u16string(platform::base::FieldView(devmode->dmDeviceName, CCHDEVICENAME)) : u"";
  HWND label = dialog.window ? GetDlgItem(dialog.window, labelId) : nullptr;
  // Stays as the field name when the dialog has no window or no control with labelId, so the
  // bounds are reported even then.
  std::u16string name = u"?unknown?";
  if (label) {
    name = WindowText(label, 512);
    std::erase(name, u'&');
  }
  std::u16string format = Text(dialog.model, kTextValueRange,
                               u"The value entered for the \"%s\" field is invalid.  It must be between %s and %s.");
  std::u16string text = FillPlaces(format, {name, lowText, highText});
  MessageBoxW(dialog.window, text.c_str(), caption.c_str(), MB_ICONWARNING);
}

}  // namespace

void ORVDialog::RangeError(int labelId, LONG low, LONG high) {
  ShowRangeError(*this, labelId, platform::base::FromUtf8(std::to_string(low)),
                 platform::base::FromUtf8(std::to_string(high)));
}

void ORVDialog::RangeErrorMeasure(int labelId, Measure low, Measure high) {
  // One buffer serves both bounds because each result is copied into a string before the next
  // call. Keeping the returned pointers instead would show the high bound twice.
  WCHAR buffer[kMeasureTextSize];
  std::u16string lowText = FormatMeasure(low, Units(), buffer);
  std::u16string highText = FormatMeasure(high, Units(), buffer);
  ShowRangeError(*this, labelId, lowText, highText);
}

void ORVDialog::InstallNumberFilter(std::initializer_list<int> editIds) {
  for (int id : editIds) {
    HWND edit = window ? GetDlgItem(window, id) : nullptr;
    // Ids without a control are skipped, so a list may name edits that a template lacks.
    if (!edit) continue;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ORVDialogNumericEditSubclassProc)));
    // All measurement edits of a dialog are of one class: one saved procedure serves them all.
    if (!savedEditProc) savedEditProc = previous;
    filteredEdits.push_back(edit);
  }
}

void ORVDialog::RemoveNumberFilter() {
  for (HWND edit : filteredEdits)
    if (IsWindow(edit) && savedEditProc) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedEditProc));
  // savedEditProc is kept while the list is emptied: a second call does nothing, and a filter
  // still running can reach the old procedure.
  filteredEdits.clear();
}

// Without a devmode the dialog works in inches.
LONG ORVDialog::Units() const { return devmode ? settings::Extra(devmode)->dmxDistanceUnits : kUnitsInches; }

void ORVDialog::ShowMeasure(int editId, Measure value) {
  WCHAR buffer[kMeasureTextSize];
  SetDlgItemTextW(window, editId, FormatMeasure(value, Units(), buffer));
}

Measure ORVDialog::ReadMeasure(int editId) const {
  WCHAR buffer[32] = {};
  GetDlgItemTextW(window, editId, buffer, 32);
  return ParseMeasure(buffer);
}

BOOL ORVDialog::SpinMeasure(const NMUPDOWN* notify, int editId, Measure minimum, Measure maximum) {
  if (!notify) return FALSE;
  // One step is 1 mm, or 1 mm in inches by the integer rule (0.039).
  int64_t step = Units() == kUnitsMillimetres ? 1000 : MillimetresToInches(1000);
  // The value is read back from the displayed text, so steps start from the rounded number. With a
  // delta of -1, "10.00" becomes 10000 + 39 = 10039, shown as "10.04"; stepping down from there
  // gives 10040 - 39 = 10001, shown as "10.00".
  int64_t value = ReadMeasure(editId).Raw() - step * notify->iDelta;
  // The minimum is applied last and wins if the bounds cross. 99.99 inches plus a step is 100029,
  // held at 100000 when the maximum is 100.
  if (value > maximum.Raw()) value = maximum.Raw();
  if (value < minimum.Raw()) value = minimum.Raw();
  ShowMeasure(editId, Measure::FromRaw(static_cast<LONG>(value)));
  return TRUE;
}

std::u16string ORVDialog::UnitText() const {
  bool mm = Units() == kUnitsMillimetres;
  return Text(model, mm ? kTextUnitMillimetres : kTextUnitInches, mm ? u"mm" : u"in.");
}

// ---- ORVTab ---------------------------------------------------------------------------

ORVTab::ORVTab(WORD templateId, DEVMODEW* devmode, ModelInfo* model, const DWORD* helpIds, const WORD* lockIds,
               SheetContext* sheet)
    : ORVDialog(templateId, devmode, model, helpIds, lockIds), sheet(sheet) {}

void ORVTab::DevmodeChanged() {
  FillControls();
  // Told after the refill, so marks sent by FillControls are withdrawn and the sheet ends up
  // seeing the page as unchanged.
  if (initialised) MarkChanged(FALSE);
}

void ORVTab::PageActivated() {
  LONG was = initialised;
  // With initialised at 0, MarkChanged returns early, so neither the refill nor applyPage can
  // alter changed or notify the sheet. The test of changed below therefore sees the user's earlier
  // edits. The former value is put back rather than 1.
  initialised = 0;
  FillControls();
  if (changed && applyPage) applyPage(*this);
  initialised = was;
}

void ORVTab::MarkChanged(BOOL flag) {
  // Before initialisation even the changed flag is left alone, not just the message to the sheet.
  if (!initialised) return;
  SetChanged(flag);
  HWND parent = window ? GetParent(window) : nullptr;
  if (window && parent) SendMessageW(parent, flag ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(window), 0);
}

// ---- centring and measures --------------------------------------------------------------

void CentreDialog(HWND dialog, HWND parent) {
  RECT box;
  if (!GetWindowRect(dialog, &box)) return;
  int width = box.right - box.left, height = box.bottom - box.top;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  RECT ref{0, 0, screenWidth, screenHeight};
  HWND owner = GetWindow(dialog, GW_OWNER);
  // If neither parent nor owner gives a rectangle, ref keeps the whole screen.
  if (parent && IsWindow(parent)) GetWindowRect(parent, &ref);
  else if (owner) GetWindowRect(owner, &ref);
  // An owner spanning 700 to 800 on a screen 800 wide has its centre at 750; a dialog 300 wide
  // would start at 600 and end at 900, so it is moved back to 500.
  int x = (ref.left + ref.right) / 2 - width / 2;
  if (x < 0) x = 0;
  else if (x + width > screenWidth) x = screenWidth - width;
  int y = (ref.top + ref.bottom) / 2 - height / 2;
  if (y < 0) y = 0;
  else if (y + height > screenHeight) y = screenHeight - height;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

LPCWSTR FormatMeasure(Measure value, LONG units, WCHAR (&buffer)[kMeasureTextSize]) {
  // The single-precision 0.001 is a little above a thousandth, so halves round up.
  double shown = static_cast<double>(value.Raw()) * static_cast<double>(0.001f);
  char text[64];
  // The millimetre form pads to four characters, so 5000 gives " 5.0"; strtod in ParseMeasure
  // skips that leading space.
  std::snprintf(text, sizeof text, units == kUnitsMillimetres ? "%4.1f" : "%3.2f", shown);
  size_t i = 0;
  for (; text[i] && i + 1 < kMeasureTextSize; ++i) buffer[i] = static_cast<WCHAR>(text[i]);
  buffer[i] = 0;
  return buffer;
}

// The 64-bit product keeps raw * 254 from overflowing. Division truncates: 1000 inch units give
// 25400, while 1000 the other way gives 39 rather than 39.37.
LONG InchesToMillimetres(LONG raw) { return static_cast<LONG>(int64_t{raw} * 254 / 10); }
LONG MillimetresToInches(LONG raw) { return static_cast<LONG>(int64_t{raw} * 10 / 254); }

Measure ParseMeasure(std::u16string_view text) {
  std::string narrow = platform::base::ToUtf8(text.substr(0, 31));
  char* end = nullptr;
  double v = std::strtod(narrow.c_str(), &end);
  // Only the leading number counts, so "12.5-+" reads as 12.5. Text without one, and infinities or
  // NaN, end here.
  if (end == narrow.c_str() || !std::isfinite(v)) return Measure();
  // Half up also below zero: -0.0005 gives floor(-0.5 + 0.5) = 0.
  double raw = std::floor(v * 1000.0 + 0.5);
  // Limited before the cast, because converting a double outside the range of LONG is undefined.
  if (raw > 2147483647.0) raw = 2147483647.0;
  if (raw < -2147483648.0) raw = -2147483648.0;
  return Measure::FromRaw(static_cast<LONG>(raw));
}

}  // namespace orv::plotui

using orv::plotui::ORVDialog;
using orv::plotui::ORVTab;

INT_PTR CALLBACK ORVDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    // Set before the message is forwarded, since the object's WM_INITDIALOG code already addresses
    // its controls through window.
    if (auto* object = reinterpret_cast<ORVDialog*>(lParam)) object->window = window;
    orv::plotui::CentreDialog(window, GetParent(window));
  }
  // Messages that arrive ahead of WM_INITDIALOG find no object and are answered 0, which leaves
  // them to the default dialog handling.
  ORVDialog* object = orv::plotui::ObjectOf(window);
  return object ? object->DialogProcedure(message, wParam, lParam) : 0;
}

INT_PTR CALLBACK ORVTabProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // For a page, lParam points to the PROPSHEETPAGEW, and the object is in that structure's own
    // lParam.
    auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    LPARAM object = page ? page->lParam : 0;
    SetWindowLongPtrW(window, DWLP_USER, object);
    if (auto* tab = reinterpret_cast<ORVDialog*>(object)) tab->window = window;
  }
  ORVDialog* object = orv::plotui::ObjectOf(window);
  if (!object) return 0;
  INT_PTR result = object->DialogProcedure(message, wParam, lParam);
  // Set only after the page has handled WM_INITDIALOG, so changes marked during its first filling
  // stay unreported.
  if (message == WM_INITDIALOG)
    if (auto* tab = dynamic_cast<ORVTab*>(object)) tab->initialised = 1;
  return result;
}

LRESULT CALLBACK ORVWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* object = cs ? static_cast<ORVDialog*>(cs->lpCreateParams) : nullptr;
    // The window class must reserve extra bytes for a pointer at offset 8, which means at least 16
    // on a 64-bit build.
    SetWindowLongPtrW(window, 8, reinterpret_cast<LONG_PTR>(object));
    if (object) object->window = window;
  }
  auto* object = reinterpret_cast<ORVDialog*>(GetWindowLongPtrW(window, 8));
  // Messages before WM_CREATE (WM_NCCREATE) have no object yet; the default
  // handling lets the window be created at all.
  if (!object) return DefWindowProcW(window, message, wParam, lParam);
  return object->DialogProcedure(message, wParam, lParam);
}

LRESULT CALLBACK NumericEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Backspace (8) passes along with the digits. Only WM_CHAR is filtered, so text set by the
  // program goes straight through.
  if (message == WM_CHAR && wParam != 8 && (wParam < u'0' || wParam > u'9')) {
    MessageBeep(MB_OK);
    return 0;
  }
  ORVDialog* object = orv::plotui::ObjectOf(GetParent(window));
  if (!object) return 0;
  // Two edits can each keep their own former procedure; the control id decides which one is
  // called.
  WNDPROC previous = GetDlgCtrlID(window) == 1047 ? object->savedEditProc : object->savedEditProc2;
  return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
}

LRESULT CALLBACK ORVDialogNumericEditSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The 0x7F limit is needed because strchr narrows its argument to char: 0x131 would become 0x31
  // and pass as "1". Zero is refused separately, since strchr would find the string's terminator.
  if (message == WM_CHAR && wParam != 8 &&
      (wParam > 0x7F || !std::strchr("01234567890-+.", static_cast<int>(wParam)) || wParam == 0)) {
    MessageBeep(MB_OK);
    return 0;
  }
  ORVDialog* object = orv::plotui::ObjectOf(GetParent(window));
  if (!object || !object->savedEditProc) return 0;
  return CallWindowProcW(object->savedEditProc, window, message, wParam, lParam);
}
