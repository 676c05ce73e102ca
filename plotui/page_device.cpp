// The Device Options page (template 102): display units, the bidirectional
// configuration refresh, printer accounting, firmware level and the
// installed finisher, and the buttons to Roll Configuration, the accounting
// dialogs and Ink Jet Status. Its settings reach the printer data when the
// sheet is applied; Refresh, accounting OK and an added finisher description
// write the printer data at once.
#include "dialogs/accounting_dialogs.h"
#include "plotres/dialog_ids.h"
#include "plotui/device_page.h"
#include "plotui/finisher_file.h"
#include "platform/include/fileapi.h"
#include "platform/include/winspool.h"
#include "settings/printer_data.h"
#include "settings/refresh_code.h"

namespace orv::plotui {
namespace {

using settings::DMEXTRA;

constexpr UINT kTextNotInstalled = 5802;
constexpr UINT kTextAddFinisher = 6100;
constexpr UINT kTextOpenFinisherTitle = 6101;
constexpr UINT kTextFinisherFilter = 6102;

// The item value of an entry that is no finisher. FinisherChosen tests for it before storing the
// choice, so picking the entry opens the file dialog instead.
constexpr LONG kAddFinisherItem = -1;
constexpr LONG kNotInstalled = 0;
// Used where no known level is at hand: FillFirmware falls back to it when the stored level is not
// in the list, and Restore Defaults sets it while the printer is not queried.
constexpr LONG kNewestFirmware = 10;
// The firmware text is shown from the first 512 bytes of its value.
constexpr size_t kFirmwareTextChars = 512 / sizeof(WCHAR) - 1;
// Size of the Open dialog's file buffer in characters, with the ending zero counted in.
constexpr DWORD kFileNameChars = 512;

// Pairs of control and help number, ended by two zeros. The controls of one group share a number.
const DWORD kDeviceHelp[] = {IDC_UNITS_GROUP, 1400, IDC_UNITS_ENGLISH, 1400, IDC_UNITS_METRIC, 1400,
                             IDC_BIDI_GROUP, 1401, IDC_REFRESH_ON_OPEN, 1401, IDC_REFRESH, 1401,
                             IDC_ACCOUNTING_GROUP, 1402, IDC_ACCOUNTING_ENABLE, 1402, IDC_ACCOUNTING_SETTINGS, 1402,
                             IDC_FIRMWARE_LABEL, 1403, IDC_FIRMWARE, 1403, IDC_FINISHER_LABEL, 1404,
                             IDC_FINISHER, 1404, IDC_ROLL_CONFIGURATION, 1405, IDC_INK_JET_STATUS, 1406,
                             IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
// Every control but Roll Configuration and Ink Jet Status, which also show
// what cannot be changed.
const WORD kDeviceLock[] = {IDC_UNITS_GROUP, IDC_UNITS_ENGLISH, IDC_UNITS_METRIC, IDC_BIDI_GROUP,
                            IDC_REFRESH_ON_OPEN, IDC_REFRESH, IDC_ACCOUNTING_GROUP, IDC_ACCOUNTING_ENABLE,
                            IDC_ACCOUNTING_SETTINGS, IDC_FIRMWARE_LABEL, IDC_FIRMWARE, IDC_FINISHER_LABEL,
                            IDC_FINISHER, IDC_RESTORE_DEFAULTS, IDC_SMALL_BITMAP, 0};

// No model of the table reports its ink levels, so the button stays hidden.
bool ShowsInkJetStatus(const ModelInfo&) { return false; }

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// The page edits the sheet's working devmode directly: Command stores a choice in it as soon as it
// is made, and the Fill methods show what it holds. Apply then writes it to the printer data.
class DeviceTab : public ORVTab {
 public:
  // The accounting mode is remembered here, before WM_INITDIALOG may set it to 0, so that choosing
  // a firmware level later can bring it back.
  explicit DeviceTab(SheetContext& sheet)
      : ORVTab(IDD_DEVICE_OPTIONS, sheet.working, sheet.model.get(), kDeviceHelp, kDeviceLock, &sheet),
        rememberedMode(settings::Extra(sheet.working)->dmxAccountingMode) {}

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        // Without a known firmware level accounting is off. This has to come before FillControls,
        // which enables the accounting controls by the mode.
        if (Dmx()->dmxFirmwareRevision <= 0) Dmx()->dmxAccountingMode = 0;
        FillControls();
        // Filling may not leave a freshly opened page marked as changed.
        SetChanged(FALSE);
        ShowWindow(GetDlgItem(window, IDC_INK_JET_STATUS), ShowsInkJetStatus(*model) ? SW_SHOW : SW_HIDE);
        return TRUE;
      case WM_COMMAND:
        // Notifications that arrive while the page fills its own controls are dropped; otherwise
        // they would be stored as the user's choices.
        if (!filling) Command(LOWORD(wParam), HIWORD(wParam));
        break;
      case WM_DEVMODECHANGE:
        DevmodeChanged();
        return TRUE;
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == PSN_APPLY) {
          Apply();
          // A dialog procedure hands the result of a notification back through DWLP_MSGRESULT;
          // returning TRUE makes the property sheet use it.
          SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_NOERROR);
          return TRUE;
        }
        break;
      }
    }
    return CommonAnswer(message, wParam, lParam);
  }

  // Shows the whole devmode state again and can be called at any time; before the page has a
  // window it does nothing. The permission is applied last because the fill methods enable
  // controls by the settings alone.
  void FillControls() override {
    if (!window) return;
    Filling([&] {
      DMEXTRA* x = Dmx();
      CheckRadioButton(window, IDC_UNITS_ENGLISH, IDC_UNITS_METRIC,
                       x->dmxDistanceUnits == kUnitsMillimetres ? IDC_UNITS_METRIC : IDC_UNITS_ENGLISH);
      CheckDlgButton(window, IDC_REFRESH_ON_OPEN, x->dmxRefreshOnOpen ? BST_CHECKED : BST_UNCHECKED);
      // Both refresh controls need the bidirectional link, so they are greyed without it, while
      // the check mark still shows the stored choice.
      Enable(window, IDC_REFRESH_ON_OPEN, x->dmxBiDi);
      Enable(window, IDC_REFRESH, x->dmxBiDi);
      FillAccounting();
      FillFirmware();
      FillFinishers();
    });
    ApplyPermission(model->editPermission);
  }

 private:
  DMEXTRA* Dmx() const { return settings::Extra(sheet->working); }
  HANDLE Printer() const { return sheet->hPrinter; }
  void Changed() { MarkChanged(TRUE); }

  // Modes 0 and 2 fix the check box, off and on, and lock it. They do not touch
  // dmxAccountingEnable, so the user's own choice shows again once the mode is another one, where
  // the settings button follows the check box.
  void FillAccounting() {
    DMEXTRA* x = Dmx();
    switch (static_cast<LONG>(x->dmxAccountingMode)) {
      case 0:
        CheckDlgButton(window, IDC_ACCOUNTING_ENABLE, BST_UNCHECKED);
        Enable(window, IDC_ACCOUNTING_ENABLE, false);
        Enable(window, IDC_ACCOUNTING_SETTINGS, false);
        break;
      case 2:
        CheckDlgButton(window, IDC_ACCOUNTING_ENABLE, BST_CHECKED);
        Enable(window, IDC_ACCOUNTING_ENABLE, false);
        Enable(window, IDC_ACCOUNTING_SETTINGS, true);
        break;
      default:
        CheckDlgButton(window, IDC_ACCOUNTING_ENABLE, x->dmxAccountingEnable ? BST_CHECKED : BST_UNCHECKED);
        Enable(window, IDC_ACCOUNTING_ENABLE, true);
        Enable(window, IDC_ACCOUNTING_SETTINGS, x->dmxAccountingEnable != 0);
        break;
    }
  }

  // With the bidirectional link the combo only displays what the printer reported and is greyed;
  // without it the user picks the level from the model's list.
  void FillFirmware() {
    DMEXTRA* x = Dmx();
    const settings::OptionItem* levels = model->Lists().firmwareLevels;
    if (x->dmxBiDi) {
      FillOptionCombo(window, IDC_FIRMWARE, model, levels, x->dmxFirmwareRevision);
      std::u16string text = PrinterFirmwareText();
      if (text.empty()) {
        // The printer has reported no firmware yet, so nothing is selected rather than a level
        // that was not reported.
        SendDlgItemMessageW(window, IDC_FIRMWARE, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      } else {
        // CB_FINDSTRING compares the beginning of the items, without regard to case, and -1 starts
        // the search at the top. An item that goes on after the reported text therefore still
        // matches.
        auto index = SendDlgItemMessageW(window, IDC_FIRMWARE, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.c_str()));
        if (index < 0) {
          // A firmware the list does not know is put in at the top as reported, with the level
          // worked out from its text as the item value.
          index = SendDlgItemMessageW(window, IDC_FIRMWARE, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          SendDlgItemMessageW(window, IDC_FIRMWARE, CB_SETITEMDATA, static_cast<WPARAM>(index),
                              settings::FirmwareLevelFromText(text));
        }
        SendDlgItemMessageW(window, IDC_FIRMWARE, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
      Enable(window, IDC_FIRMWARE_LABEL, false);
      Enable(window, IDC_FIRMWARE, false);
      return;
    }
    // A result other than the stored level means the list does not offer that level. The devmode
    // itself is then moved to kNewestFirmware and the combo filled once more, so that both agree.
    if (FillOptionCombo(window, IDC_FIRMWARE, model, levels, x->dmxFirmwareRevision) != x->dmxFirmwareRevision) {
      x->dmxFirmwareRevision = kNewestFirmware;
      FillOptionCombo(window, IDC_FIRMWARE, model, levels, x->dmxFirmwareRevision);
    }
    Enable(window, IDC_FIRMWARE_LABEL, true);
    Enable(window, IDC_FIRMWARE, true);
  }

  // "Printer Firmware Version Last Used" as the printer reported it, from
  // the first 512 bytes of the value, always ended.
  std::u16string PrinterFirmwareText() const {
    auto text = settings::PrinterDataReader(Printer()).Text(settings::kFirmwareValue);
    if (!text) return {};
    // Cuts at the first zero or at 255 characters (512 / 2 - 1), whichever comes first. For 300
    // characters without a zero, find gives npos and the minimum is 255.
    std::u16string shown = text->substr(0, std::min(text->find(u'\0'), kFirmwareTextChars));
    return shown;
  }

  void AddFinisherItem(std::u16string_view text, LONG value) {
    AddComboItem(window, IDC_FINISHER, std::u16string(text), value);
  }

  // A finisher's value is its place in the model's list plus 5, so three descriptions get 5, 6 and
  // 7. The stored type depends on that order. Colour models are offered the "not installed" entry
  // alone.
  void FillFinishers() {
    SendDlgItemMessageW(window, IDC_FINISHER, CB_RESETCONTENT, 0, 0);
    const bool colour = model->IsColour();
    if (!colour)
      for (size_t i = 0; i < model->finishers.size(); ++i)
        AddFinisherItem(model->finishers[i].ModelName(), static_cast<LONG>(i + 5));
    AddFinisherItem(model->LoadText(kTextNotInstalled), kNotInstalled);
    if (!colour) AddFinisherItem(model->LoadText(kTextAddFinisher), kAddFinisherItem);
    // A stored type without an entry leaves the combo empty instead of showing a wrong finisher.
    if (!SelectComboValue(window, IDC_FINISHER, Dmx()->dmxFinisherType[0]))
      SendDlgItemMessageW(window, IDC_FINISHER, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // With the bidirectional link the finisher is not the user's to choose, and a colour model has
    // nothing to choose from.
    const bool editable = !Dmx()->dmxBiDi && !colour;
    Enable(window, IDC_FINISHER_LABEL, editable);
    Enable(window, IDC_FINISHER, editable);
  }

  // Buttons act on BN_CLICKED and combos on CBN_SELENDOK, which comes when a selection is accepted
  // and not when the list is cancelled. Other codes from the same controls are ignored.
  void Command(int id, int code) {
    DMEXTRA* x = Dmx();
    const bool clicked = code == BN_CLICKED;
    switch (id) {
      case IDC_UNITS_ENGLISH:
      case IDC_UNITS_METRIC:
        if (!clicked) break;
        // Both radio buttons end up here, so the unit is taken from the check state and not from
        // the id.
        x->dmxDistanceUnits = IsDlgButtonChecked(window, IDC_UNITS_METRIC) == BST_CHECKED ? kUnitsMillimetres
                                                                                          : kUnitsInches;
        Changed();
        break;
      case IDC_ACCOUNTING_ENABLE:
        if (!clicked) break;
        x->dmxAccountingEnable = IsDlgButtonChecked(window, IDC_ACCOUNTING_ENABLE) == BST_CHECKED ? 1 : 0;
        Enable(window, IDC_ACCOUNTING_SETTINGS, x->dmxAccountingEnable != 0);
        Changed();
        break;
      case IDC_FIRMWARE:
        if (code != CBN_SELENDOK) break;
        x->dmxFirmwareRevision = ComboValue(window, IDC_FIRMWARE, x->dmxFirmwareRevision);
        // A level above 0 brings back the mode the page was opened with. For example, mode 2 with
        // level 0 is set to 0 on opening; choosing level 8 makes it 2 again, and the refill shows
        // accounting as checked and locked.
        x->dmxAccountingMode = x->dmxFirmwareRevision > 0 ? rememberedMode : 0;
        FillControls();
        Changed();
        break;
      case IDC_FINISHER:
        if (code == CBN_SELENDOK) FinisherChosen();
        break;
      case IDC_REFRESH_ON_OPEN:
        if (!clicked) break;
        // The devmode field is flipped first and the box is then set from it, so the two cannot
        // drift apart.
        x->dmxRefreshOnOpen = x->dmxRefreshOnOpen ? 0 : 1;
        CheckDlgButton(window, IDC_REFRESH_ON_OPEN, x->dmxRefreshOnOpen ? BST_CHECKED : BST_UNCHECKED);
        Changed();
        break;
      case IDC_REFRESH:
        if (clicked) Refresh();
        break;
      case IDC_ROLL_CONFIGURATION:
        if (clicked) {
          bool edited = false;
          // Closing with OK but without an edit does not mark the page as changed.
          if (ShowRollConfiguration(sheet->resModule, window, sheet->working, model, &edited) == IDOK && edited)
            Changed();
        }
        break;
      case IDC_ACCOUNTING_SETTINGS:
        if (clicked) AccountingSettings();
        break;
      case IDC_INK_JET_STATUS:
        if (clicked) ShowInkJetStatus(sheet->resModule, window, sheet->working, model);
        break;
      case IDC_RESTORE_DEFAULTS:
        if (!clicked) break;
        x->dmxRefreshOnOpen = 0;
        x->dmxDistanceUnits = kUnitsInches;
        x->dmxAccountingEnable = 0;
        // With the bidirectional link these three values describe the printer and are left alone;
        // only without it are they the user's settings and go back to defaults.
        if (!x->dmxBiDi) {
          x->dmxAccountingMode = 1;
          x->dmxFirmwareRevision = kNewestFirmware;
          x->dmxFinisherType[0] = kNotInstalled;
        }
        // Not marked changed: the defaults are what an unapplied sheet gives.
        FillControls();
        break;
    }
  }

  // Stores the chosen finisher, or first adds one from a description file. Each path that stores a
  // type goes on to reset the finishing settings and marks the page as changed.
  void FinisherChosen() {
    DMEXTRA* x = Dmx();
    LONG value = ComboValue(window, IDC_FINISHER, x->dmxFinisherType[0]);
    if (value == kAddFinisherItem) {
      std::u16string file = ChooseFinisherFile();
      if (file.empty()) {
        // Nothing chosen: the finisher stays as it was.
        Filling([&] { SelectComboValue(window, IDC_FINISHER, x->dmxFinisherType[0]); });
        return;
      }
      HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      x->dmxFinisherType[0] = AddFinisherFromFile(*model, Printer(), file, window);
      // The list is rebuilt so that it holds the added description, and the type just stored is
      // selected in it.
      Filling([&] { FillFinishers(); });
      SetCursor(previous);
    } else {
      x->dmxFinisherType[0] = value;
    }
    // Program, punch, tab, fold and bin were chosen for the previous finisher and may not exist on
    // the new one. They are reset even when the same finisher is picked again.
    settings::ResetToDefaults(x, &DMEXTRA::dmxFinishingProgIndex, &DMEXTRA::dmxFinishingPunch, &DMEXTRA::dmxFinishingTab,
                              &DMEXTRA::dmxFinishingFirstFoldOnly, &DMEXTRA::dmxFinishingBin);
    Changed();
  }

  // The Open dialog for a finisher description; empty when none was chosen.
  std::u16string ChooseFinisherFile() {
    // The structure below keeps only pointers, so filter, title and file must live until the
    // dialog has returned.
    std::u16string filter = FileDialogFilter(model->LoadText(kTextFinisherFilter));
    std::u16string title(model->LoadText(kTextOpenFinisherTitle));
    WCHAR systemDir[MAX_PATH] = {};
    GetSystemDirectoryW(systemDir, MAX_PATH);
    // Filled with zeros because the dialog takes the buffer's content as the initial file name.
    std::u16string file(kFileNameChars, u'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = kFileNameChars;
    ofn.lpstrInitialDir = systemDir;
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // Cancelling and a failed call both come back as an empty name, which FinisherChosen treats as
    // no choice.
    if (!GetOpenFileNameW(&ofn)) return {};
    // With a zero forced into the last place, find always succeeds and the string can be cut to
    // the real name.
    file[kFileNameChars - 1] = u'\0';
    file.resize(file.find(u'\0'));
    return file;
  }

  void AccountingSettings() {
    if (AskForAccount(sheet->resModule, window, sheet->working, model) != IDOK) return;
    // The values as entered, whatever the save flag.
    DevmodeWrapper(sheet->working).WriteAccounting(Printer());
  }

  // Queries the printer, then brings the devmode, the other pages and this page in line with the
  // answer. The order matters: the finisher is resolved before any page is told, so that the pages
  // show the final state.
  void Refresh() {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    DMEXTRA* x = Dmx();
    DevmodeWrapper devmode(sheet->working);
    const LONG refreshOnOpen = x->dmxRefreshOnOpen;
    // The query runs with refresh-on-open switched on in both the devmode and the printer data.
    // The user's choice is kept aside and put back afterwards.
    x->dmxRefreshOnOpen = 1;
    settings::WriteText(Printer(), settings::kRefreshOnOpenValue, settings::OnOffText(true));
    RefreshPrinterConfiguration(devmode, Printer());
    x->dmxRefreshOnOpen = refreshOnOpen;
    // If the choice was on, the text written before the query is already right.
    if (!refreshOnOpen) settings::WriteText(Printer(), settings::kRefreshOnOpenValue, settings::OnOffText(false));
    ResolveFinisher(*model, Printer(), sheet->working);
    // Pages that have not been opened have no window to send to; they read the shared devmode when
    // they are filled.
    for (auto& page : sheet->pages)
      if (page->window) SendMessageW(page->window, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(sheet->working));
    FillControls();
    SetCursor(previous);
    model->ReadRasterStamps(Printer());
    Changed();
  }

  // The working devmode already holds every edit of the page, so applying needs no reading of
  // controls.
  void Apply() {
    DevmodeWrapper(sheet->working).WritePrinterData(Printer());
    SetChanged(FALSE);
  }

  template <class F>
  void Filling(F&& fill) {
    WhileFilling(filling, fill);
  }

  // Set once in the constructor and not updated by later changes of the mode.
  LONG rememberedMode;
  bool filling = false;
};

}  // namespace

std::unique_ptr<ORVTab> MakeDeviceTab(SheetContext& sheet) { return std::make_unique<DeviceTab>(sheet); }

// Asks the printer for its configuration and reads the printer data into the devmode, whether or
// not it answered. The result tells whether the answer was the success code; a missing value
// counts as no answer.
bool RefreshPrinterConfiguration(DevmodeWrapper& devmode, HANDLE printer) {
  // The request in its cleared form makes the language monitor ask the
  // printer rather than answer from its last answer.
  settings::WriteBinary(printer, settings::kRefreshRequestValue, {});
  DevmodeWrapper::RefreshAnswer answer{true, settings::PrinterDataReader(printer).Dword(settings::kRefreshRequestValue)};
  const bool answered = answer.answer && *answer.answer == kRefreshSuccessCode;
  // Only an answer replaces what was learnt: what the printer no longer
  // reports goes, the rest is read again from the answer.
  if (answered) devmode.ClearQueriedData(printer);
  // The devmode is given a pointer to a local variable, so it has to be taken back after the read
  // and before returning.
  devmode.ShareRefreshAnswer(&answer);
  devmode.ReadPrinterData(printer);
  devmode.ShareRefreshAnswer(nullptr);
  return answered;
}

// Turns "A|*.x|" into the form the file dialogs expect: trailing bars are dropped, the inner bar
// becomes a zero and two zeros end the list, giving A, 0, *.x, 0, 0. An empty text gives just the
// two zeros.
std::u16string FileDialogFilter(std::u16string_view text) {
  while (!text.empty() && text.back() == u'|') text.remove_suffix(1);
  std::u16string filter(text);
  for (char16_t& c : filter)
    if (c == u'|') c = u'\0';
  filter.push_back(u'\0');
  filter.push_back(u'\0');
  return filter;
}

}  // namespace orv::plotui
