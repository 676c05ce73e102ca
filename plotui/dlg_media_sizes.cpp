// Media Sizes (template 206): the custom paper size, the media mapping and
// the paper groups the application sees; and the size edits it shares with
// User Defined Media.
#include <algorithm>
#include <array>
#include <climits>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/paper_dialogs.h"
#include "plotui/sheets.h"

namespace orv::plotui {

// The bounds come back in the requested unit, so callers can compare them directly with what the
// edits hold. Only the largest width depends on the model: 54 inches for colour, otherwise 36.
SizeBounds CustomSizeBounds(const ModelInfo& model, LONG units) {
  // Inches; millimetres are the same bounds × 25.4 (203.2 to 914.4 or 1371.6, 254 to 24384).
  SizeBounds inches{Measure(8), Measure(model.IsColour() ? 54 : 36), Measure(10), Measure(960)};
  if (units != kUnitsMillimetres) return inches;
  // Converting the raw value keeps the fraction: 8 inches become 203.2 millimetres, not 203.
  auto mm = [](Measure m) { return Measure::FromRaw(InchesToMillimetres(m.Raw())); };
  return {mm(inches.minWidth), mm(inches.maxWidth), mm(inches.minLength), mm(inches.maxLength)};
}

// The device name is read within its fixed length, and a null devmode gives an empty caption.
std::u16string PaperDialog::Caption() const {
  return devmode ? std::u16string(platform::base::FieldView(devmode->dmDeviceName, CCHDEVICENAME)) : u"";
}

// Answers a spin arrow by stepping the measure in the edit beside it. It returns false for other
// notifications and for spins outside the rows, so the caller can pass those on.
bool PaperDialog::SpinRow(const NMHDR* header, std::span<const MeasureRow> rows) {
  if (!header || header->code != static_cast<UINT>(UDN_DELTAPOS)) return false;
  for (const MeasureRow& row : rows) {
    // Rows are matched by the spin's id, so their order does not matter.
    if (header->idFrom != static_cast<UINT_PTR>(row.spin)) continue;
    SpinMeasure(reinterpret_cast<const NMUPDOWN*>(header), row.edit, row.low, row.high);
    // The spin's own position is not used.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
    // The caller has to return TRUE from the dialog procedure in turn, since DWLP_MSGRESULT takes
    // effect only then.
    return true;
  }
  return false;
}

// Both bounds are allowed values. On failure the user sees the range under the row's label and the
// focus moves to the edit, so a caller only has to stop.
bool PaperDialog::CheckRow(const MeasureRow& row, BoundsText bounds) {
  Measure value = ReadMeasure(row.edit);
  if (value.Raw() >= row.low.Raw() && value.Raw() <= row.high.Raw()) return true;
  // Whole numbers suit bounds such as 0 and 2540. A bound like 203.2 needs the other form, because
  // ToInt gives an integer.
  if (bounds == BoundsText::kWholeNumbers) RangeError(row.label, row.low.ToInt(), row.high.ToInt());
  else RangeErrorMeasure(row.label, row.low, row.high);
  SetFocus(GetDlgItem(window, row.edit));
  return false;
}

// Call this after the defaults are in the devmode: FillControls reads them from there, so calling
// it earlier would show the old values.
void PaperDialog::ShowRestored() {
  SetChanged(TRUE);
  written = true;
  FillControls();
}

// The return value says whether the message was handled, and *result is the answer to give for it.
// WM_DESTROY shows the difference: handled, with the answer FALSE.
bool PaperDialog::HandleStartAndEnd(UINT message, std::initializer_list<int> numberEdits, INT_PTR* result) {
  switch (message) {
    case WM_INITDIALOG:
      // The filter goes onto the edits before they are filled, and the changed mark is cleared
      // last so that filling cannot leave it set.
      InstallNumberFilter(numberEdits);
      FillControls();
      SetChanged(FALSE);
      *result = TRUE;
      return true;
    case WM_DESTROY:
      // WM_DESTROY reaches the dialog before its child windows are destroyed, so the edits still
      // exist when the filter is taken off.
      RemoveNumberFilter();
      *result = FALSE;
      return true;
  }
  return false;
}

// Commands that arrive during filling are not handled, which keeps the program's own writes from
// looking like user input. *result is written only when Command accepts the command.
bool PaperDialog::HandleCommand(UINT message, WPARAM wParam, INT_PTR* result) {
  if (message != WM_COMMAND || filling || !Command(LOWORD(wParam), HIWORD(wParam))) return false;
  *result = TRUE;
  return true;
}

// The handling shared by the paper dialogs; derived classes send the ids they do not take here.
// Store and RestoreDefaults are the derived class's own. Any other id, Cancel included, returns
// false and is left to the caller.
bool PaperDialog::Command(int id, int code) {
  switch (id) {
    case IDOK:
      // When Store refuses a value the dialog stays open, with the focus where the check put it.
      if (code == BN_CLICKED && Store()) {
        SetChanged(TRUE);
        EndDialog(window, IDOK);
      }
      return true;
    case IDC_RESTORE_DEFAULTS:
      if (code == BN_CLICKED) RestoreDefaults();
      return true;
  }
  return false;
}

// ---- the shared size edits ------------------------------------------------------------

void PaperSizeDialog::ShowSize(LONG widthTenthsRaw, LONG lengthTenthsRaw) {
  // Tenths of a millimetre / 10 are millimetres; inches by the integer rule.
  auto shown = [&](LONG tenths) {
    // A stored 2540 tenths becomes 254 millimetres, shown as 254 or as 10 inches. ReadSize makes
    // the same steps backwards.
    LONG mm = tenths / 10;
    return Measure::FromRaw(Units() == kUnitsMillimetres ? mm : MillimetresToInches(mm));
  };
  ShowMeasure(IDC_WIDTH, shown(widthTenthsRaw));
  ShowMeasure(IDC_LENGTH, shown(lengthTenthsRaw));
  std::u16string unit = UnitText();
  SetDlgItemTextW(window, IDC_WIDTH_UNIT, unit.c_str());
  SetDlgItemTextW(window, IDC_LENGTH_UNIT, unit.c_str());
  // The orientation changes only the two icons; the numbers shown are the same for portrait and
  // landscape.
  const bool landscape = devmode && devmode->dmOrientation == DMORIENT_LANDSCAPE;
  HMODULE res = model ? model->ResModule() : nullptr;
  // Icons from LoadIconW are shared, so they are not destroyed here, however often ShowSize runs.
  HICON width = LoadIconW(res, MAKEINTRESOURCEW(landscape ? IDI_LANDSCAPE_WIDTH : IDI_PORTRAIT_WIDTH));
  HICON length = LoadIconW(res, MAKEINTRESOURCEW(landscape ? IDI_LANDSCAPE_LENGTH : IDI_PORTRAIT_LENGTH));
  SendDlgItemMessageW(window, IDC_WIDTH_ICON, STM_SETICON, reinterpret_cast<WPARAM>(width), 0);
  SendDlgItemMessageW(window, IDC_LENGTH_ICON, STM_SETICON, reinterpret_cast<WPARAM>(length), 0);
}

// Writes to the edits and the combo, so it belongs inside Filling, as MediaSizesDlg calls it.
void PaperSizeDialog::FillSizeAndMapping() {
  settings::DMEXTRA* x = settings::Extra(devmode);
  for (int id : {IDC_WIDTH, IDC_LENGTH}) SendDlgItemMessageW(window, id, EM_LIMITTEXT, 32, 0);
  ShowSize(x->dmxPaperWidth, x->dmxPaperLength);
  FillOptionCombo(window, IDC_MAPPING, model, model->Lists().outputSizes, x->dmxMapOutput);
}

// Built on each call, because the bounds follow the model and the current units. Spinning and
// checking both use these rows and so agree on the limits.
std::array<PaperDialog::MeasureRow, 2> PaperSizeDialog::SizeRows() const {
  const SizeBounds bounds = CustomSizeBounds(*model, Units());
  return {{{IDC_WIDTH, IDC_WIDTH_SPIN, IDC_WIDTH_LABEL, bounds.minWidth, bounds.maxWidth},
           {IDC_LENGTH, IDC_LENGTH_SPIN, IDC_LENGTH_LABEL, bounds.minLength, bounds.maxLength}}};
}

// Width is checked first, and the first failure ends the check, so the user gets one message at a
// time.
bool PaperSizeDialog::ValidateSize() {
  for (const MeasureRow& row : SizeRows())
    if (!CheckRow(row)) return false;
  return true;
}

// Does not check anything, so ValidateSize must have passed. The swap keeps a valid size valid: 36
// × 10 inches becomes 10 × 36, where 10 is above the smallest width of 8 and 36 lies between the
// length bounds of 10 and 960.
void PaperSizeDialog::ReadSize(LONG* widthTenthsRaw, LONG* lengthTenthsRaw) const {
  LONG width = ReadMeasure(IDC_WIDTH).Raw(), length = ReadMeasure(IDC_LENGTH).Raw();
  // The paper's width is the side across the roll: never the longer one.
  if (width > length) std::swap(width, length);
  // The results are always tenths of a millimetre: 10 inches become 254 millimetres and then 2540.
  if (Units() != kUnitsMillimetres) {
    width = InchesToMillimetres(width);
    length = InchesToMillimetres(length);
  }
  *widthTenthsRaw = width * 10;
  *lengthTenthsRaw = length * 10;
}

INT_PTR PaperSizeDialog::DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = FALSE;
  // At most one of the two helpers takes a message, and whichever does has set the result.
  if (HandleStartAndEnd(message, {IDC_WIDTH, IDC_LENGTH}, &result) || HandleCommand(message, wParam, &result))
    return result;
  if (message == WM_NOTIFY && SpinRow(reinterpret_cast<const NMHDR*>(lParam), SizeRows())) return TRUE;
  return CommonAnswer(message, wParam, lParam);
}

namespace {

// Control id and help topic in turn, closed by two zeros.
const DWORD kMediaSizesHelp[] = {
    IDC_CUSTOM_GROUP, 2000, IDC_WIDTH_LABEL, 2000, IDC_WIDTH_ICON, 2000, IDC_WIDTH, 2000, IDC_WIDTH_SPIN, 2000,
    IDC_WIDTH_UNIT, 2000, IDC_LENGTH_LABEL, 2000, 5, 2000, IDC_LENGTH, 2000, IDC_LENGTH_SPIN, 2000,
    IDC_LENGTH_UNIT, 2000, IDC_MAPPING_LABEL, 2000, IDC_MAPPING, 2000, IDC_USER_DEFINED_MEDIA, 2001,
    IDC_SHOW_GROUP, 2002, IDC_SHOW_LETTER, 2002, IDC_SHOW_ANSI, 2002, IDC_SHOW_ARCH, 2002, IDC_SHOW_ISO, 2002,
    IDC_SHOW_USER, 2002, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
const WORD kMediaSizesLock[] = {IDC_CUSTOM_GROUP, IDC_WIDTH_LABEL, IDC_WIDTH_ICON, IDC_WIDTH, IDC_WIDTH_SPIN,
                                IDC_WIDTH_UNIT, IDC_LENGTH_LABEL, 5, IDC_LENGTH, IDC_LENGTH_SPIN, IDC_LENGTH_UNIT,
                                IDC_MAPPING_LABEL, IDC_MAPPING, IDC_USER_DEFINED_MEDIA, IDC_SHOW_GROUP,
                                IDC_SHOW_LETTER, IDC_SHOW_ANSI, IDC_SHOW_ARCH, IDC_SHOW_ISO, IDC_SHOW_USER,
                                IDC_RESTORE_DEFAULTS, IDC_SMALL_BITMAP, 0};

// The check boxes and their bits of dmxShowPaperTypes.
constexpr std::pair<int, LONG> kShowBoxes[] = {{IDC_SHOW_LETTER, settings::kShowLetterLedger},
                                               {IDC_SHOW_ANSI, settings::kShowAnsi},
                                               {IDC_SHOW_ARCH, settings::kShowArch},
                                               {IDC_SHOW_ISO, settings::kShowIso},
                                               {IDC_SHOW_USER, settings::kShowUserForms}};

// Adds the mapping combo and the paper group check boxes to the shared size edits. PaperSizeDialog
// handles the messages; this class supplies the filling, the storing and the button that opens
// User Defined Media.
class MediaSizesDlg : public PaperSizeDialog {
 public:
  MediaSizesDlg(DEVMODEW* devmode, ModelInfo* model)
      : PaperSizeDialog(IDD_MEDIA_SIZES, devmode, model, kMediaSizesHelp, kMediaSizesLock) {}

  void FillControls() override {
    settings::DMEXTRA* x = settings::Extra(devmode);
    Filling([&] {
      // Size, mapping and check boxes are all set within one Filling call, so none of their
      // notifications is taken for a user's change.
      FillSizeAndMapping();
      for (auto [id, bit] : kShowBoxes)
        CheckDlgButton(window, id, (x->dmxShowPaperTypes & bit) ? BST_CHECKED : BST_UNCHECKED);
    });
    ApplyPermission(model->editPermission);
  }

 private:
  bool Command(int id, int code) override {
    if (id != IDC_USER_DEFINED_MEDIA) return PaperDialog::Command(id, code);
    // It edits the user forms, never this dialog's devmode fields.
    if (code == BN_CLICKED) ShowUserDefinedMedia(model, devmode, window);
    return true;
  }

  // Stores the size twice: in full in the driver's own fields and as whole tenths of a millimetre
  // in the public ones. Nothing is written before the size has passed its check.
  bool Store() override {
    if (!ValidateSize()) return false;
    settings::DMEXTRA* x = settings::Extra(devmode);
    LONG width = 0, length = 0;
    ReadSize(&width, &length);
    x->dmxPaperWidth = width;
    x->dmxPaperLength = length;
    // The public fields hold 16 bits: a length of more than 3276.7 mm is
    // kept there at its largest value instead of wrapping round.
    auto publicTenths = [](LONG raw) { return static_cast<SHORT>(std::min<LONG>(Measure::FromRaw(raw).ToInt(), SHRT_MAX)); };
    // 36 inches are 914.4 millimetres and are stored as 9144. The longest length, 960 inches or
    // 24384 millimetres, would be 243840 and is held at 32767, so only dmxPaperLength has the true
    // value.
    devmode->dmPaperWidth = publicTenths(width);
    devmode->dmPaperLength = publicTenths(length);
    // dmScale is a percentage, so 100 means no scaling.
    devmode->dmScale = 100;
    x->dmxMapOutput = ComboValue(window, IDC_MAPPING, x->dmxMapOutput);
    // Each box sets or clears its own bit, so bits of dmxShowPaperTypes without a box here keep
    // their value.
    for (auto [id, bit] : kShowBoxes) {
      if (IsDlgButtonChecked(window, id) == BST_CHECKED) x->dmxShowPaperTypes |= bit;
      else x->dmxShowPaperTypes &= ~bit;
    }
    return true;
  }

  void RestoreDefaults() override {
    settings::DMEXTRA* x = settings::Extra(devmode);
    using settings::DMEXTRA;
    settings::ResetToDefaults(x, &DMEXTRA::dmxShowPaperTypes, &DMEXTRA::dmxPaperLength, &DMEXTRA::dmxPaperWidth,
                              &DMEXTRA::dmxMapOutput);
    // Refills the size, mapping and check boxes from the fields just reset.
    ShowRestored();
  }
};

}  // namespace

DialogOutcome ShowMediaSizes(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
  return PaperDialog::Run<MediaSizesDlg>(model, devmode, owner);
}

}  // namespace orv::plotui
