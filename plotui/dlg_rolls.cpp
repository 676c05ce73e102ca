// Roll Configuration (template 210): size, media type and status of each
// roll the printer holds, and the manual feed. It edits the sheet's working
// devmode directly. With fewer than six rolls the rows below are hidden and
// the dialog closes up under the last one.
#include <algorithm>

#include "plotres/dialog_ids.h"
#include "plotui/device_page.h"

namespace orv::plotui {
namespace {

using settings::DMEXTRA;
using settings::kMaxRolls;

// Roll status texts of PLOTRES, "Unknown" first.
constexpr UINT kTextStatusUnknown = 5633;
constexpr UINT kTextStatusEmpty = 5634;
constexpr UINT kTextStatusLow = 5635;
constexpr UINT kTextStatusFull = 5636;

// Dialog units: rows are this far apart; the manual-feed row sits this far
// under the last roll row; the buttons this far under the manual-feed label.
constexpr int kRowPitch = 18;
constexpr int kManualBelowRow = 20;
constexpr int kButtonsBelowManualLabel = 9;

constexpr LONG kDefaultRollSize = 8;  // 36 inch
constexpr LONG kColourDefaultMedia = 4;

const DWORD kRollHelp[] = {
    IDC_ROLL_SIZE_HEADER, 2800, 1178, 2800, 1179, 2800, 1180, 2800, 1181, 2800, 1182, 2800, 1183, 2800,
    1017, 2800, 1018, 2800, 1019, 2800, 1020, 2800, 1021, 2800, 1022, 2800,
    IDC_ROLL_TYPE_HEADER, 2801, 1024, 2801, 1025, 2801, 1026, 2801, 1027, 2801, 1028, 2801, 1029, 2801,
    IDC_ROLL_STATUS_HEADER, 2802, 1195, 2802, 1196, 2802, 1197, 2802, 1198, 2802, 1199, 2802, 1200, 2802,
    IDC_MANUAL_LABEL, 2803, IDC_MANUAL_SIZE, 2803, IDC_MANUAL_TYPE, 2804,
    IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
const WORD kRollLock[] = {1178, 1179, 1180, 1181, 1182, 1183, 1017, 1018, 1019, 1020, 1021, 1022,
                          1024, 1025, 1026, 1027, 1028, 1029, IDC_MANUAL_LABEL, IDC_MANUAL_SIZE,
                          IDC_MANUAL_TYPE, IDC_RESTORE_DEFAULTS, 0};

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

class RollConfigDlg : public ORVDialog {
 public:
  RollConfigDlg(DEVMODEW* devmode, ModelInfo* model)
      : ORVDialog(IDD_ROLL_CONFIGURATION, devmode, model, kRollHelp, kRollLock) {
    DMEXTRA* x = Dmx();
    if (!x->dmxBiDi) x->dmxNumRolls = static_cast<WORD>(model->RollSources());
  }

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        Layout();
        FillControls();
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) break;
        if (LOWORD(wParam) == IDOK) {
          Store();
          EndDialog(window, IDOK);
          return TRUE;
        }
        if (LOWORD(wParam) == IDC_RESTORE_DEFAULTS) {
          RestoreDefaults();
          return TRUE;
        }
        break;
    }
    return CommonAnswer(message, wParam, lParam);
  }

  void FillControls() override {
    DMEXTRA* x = Dmx();
    const settings::OptionLists& lists = model->Lists();
    const bool bidi = x->dmxBiDi != 0;
    for (int i = 0; i < Rows(); ++i) {
      FillOptionCombo(window, IDC_ROLL_SIZE_FIRST + i, model, lists.rolls, x->dmxRollSize[i]);
      FillOptionCombo(window, IDC_ROLL_TYPE_FIRST + i, model, lists.media, x->dmxRollType[i]);
      std::u16string status(model->LoadText(bidi ? StatusText(x->dmxRollStat[i]) : kTextStatusUnknown));
      SetDlgItemTextW(window, IDC_ROLL_STATUS_FIRST + i, status.c_str());
    }
    FillOptionCombo(window, IDC_MANUAL_SIZE, model, lists.manualFeedPapers, x->dmxPaperSize);
    FillOptionCombo(window, IDC_MANUAL_TYPE, model, lists.media, x->dmxManualFeedType);
    ApplyPermission(model->editPermission);
    if (bidi) {
      // What the printer reported is shown, not edited.
      for (int i = 0; i < Rows(); ++i)
        for (int id : {IDC_ROLL_LABEL_FIRST + i, IDC_ROLL_SIZE_FIRST + i, IDC_ROLL_TYPE_FIRST + i}) Enable(window, id, false);
      for (int id : {IDC_MANUAL_LABEL, IDC_MANUAL_SIZE, IDC_MANUAL_TYPE, IDC_RESTORE_DEFAULTS}) Enable(window, id, false);
    }
  }

 private:
  DMEXTRA* Dmx() const { return settings::Extra(devmode); }
  int Rows() const { return std::clamp<int>(Dmx()->dmxNumRolls, 0, kMaxRolls); }

  static UINT StatusText(LONG stat) {
    switch (stat) {
      case 1: return kTextStatusFull;
      case 2: return kTextStatusLow;
      case 3: return kTextStatusEmpty;
      default: return kTextStatusUnknown;
    }
  }

  // Dialog units to pixels, vertically.
  int Units(int dialogUnits) const {
    RECT r{0, 0, 0, dialogUnits};
    MapDialogRect(window, &r);
    return r.bottom;
  }
  // A control's top left in the dialog's client coordinates.
  POINT TopOf(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    POINT p{r.left, r.top};
    MapWindowPoints(nullptr, window, &p, 1);
    return p;
  }
  void MoveTo(int id, int y) {
    POINT p = TopOf(id);
    SetWindowPos(GetDlgItem(window, id), nullptr, p.x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }

  void Layout() {
    const int rows = Rows();
    for (int i = rows; i < kMaxRolls; ++i)
      for (int id : {IDC_ROLL_LABEL_FIRST + i, IDC_ROLL_SIZE_FIRST + i, IDC_ROLL_TYPE_FIRST + i,
                     IDC_ROLL_STATUS_FIRST + i})
        ShowWindow(GetDlgItem(window, id), SW_HIDE);
    if (!model->HasManualFeed())
      for (int id : {IDC_MANUAL_LABEL, IDC_MANUAL_SIZE, IDC_MANUAL_TYPE}) ShowWindow(GetDlgItem(window, id), SW_HIDE);
    if (rows >= kMaxRolls) return;

    // The manual-feed row under the last visible row (under the column
    // headers when there is none).
    const int labelY = rows > 0 ? TopOf(IDC_ROLL_LABEL_FIRST + rows - 1).y : TopOf(IDC_ROLL_SIZE_HEADER).y;
    const int comboY = rows > 0 ? TopOf(IDC_ROLL_SIZE_FIRST + rows - 1).y : TopOf(IDC_ROLL_SIZE_HEADER).y;
    MoveTo(IDC_MANUAL_LABEL, labelY + Units(kManualBelowRow));
    MoveTo(IDC_MANUAL_SIZE, comboY + Units(kManualBelowRow));
    MoveTo(IDC_MANUAL_TYPE, comboY + Units(kManualBelowRow));

    // The buttons and the bitmap under the manual-feed label, keeping their
    // places relative to OK; the dialog loses the height they moved up.
    RECT label{};
    GetWindowRect(GetDlgItem(window, IDC_MANUAL_LABEL), &label);
    const int labelBottom = TopOf(IDC_MANUAL_LABEL).y + (label.bottom - label.top);
    const int okY = TopOf(IDOK).y;
    const int saved = okY - (labelBottom + Units(kButtonsBelowManualLabel));
    if (saved <= 0) return;
    for (int id : {IDOK, IDCANCEL, IDC_RESTORE_DEFAULTS, IDC_SMALL_BITMAP})
      if (GetDlgItem(window, id)) MoveTo(id, TopOf(id).y - saved);
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top - saved,
                 SWP_NOMOVE | SWP_NOZORDER);
  }

  void Store() {
    DMEXTRA* x = Dmx();
    for (int i = 0; i < Rows(); ++i) {
      x->dmxRollType[i] = ComboValue(window, IDC_ROLL_TYPE_FIRST + i, x->dmxRollType[i]);
      x->dmxRollSize[i] = ComboValue(window, IDC_ROLL_SIZE_FIRST + i, x->dmxRollSize[i]);
    }
    x->dmxPaperSize = ComboValue(window, IDC_MANUAL_SIZE, x->dmxPaperSize);
    x->dmxManualFeedType = ComboValue(window, IDC_MANUAL_TYPE, x->dmxManualFeedType);
    SetChanged(TRUE);
  }

  void RestoreDefaults() {
    DMEXTRA* x = Dmx();
    const LONG media = model->IsColour() ? kColourDefaultMedia : 0;
    x->dmxPaperSize = 1;
    for (int i = 0; i < kMaxRolls; ++i) {
      x->dmxRollSize[i] = kDefaultRollSize;
      x->dmxRollType[i] = media;
      x->dmxRollStat[i] = 1;
    }
    x->dmxManualFeedType = media;
    FillControls();
    SetChanged(TRUE);
  }
};

}  // namespace

INT_PTR ShowRollConfiguration(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, ModelInfo* model, bool* changed) {
  RollConfigDlg dialog(devmode, model);
  INT_PTR result = dialog.DoModal(resModule, owner);
  if (changed) *changed = dialog.changed != 0;
  return result;
}

}  // namespace orv::plotui
