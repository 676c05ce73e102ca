// Media Specific Settings (template 216, colour model): the ink limit and
// gamma of each colourant, kept per media type in the devmode.
#include <algorithm>
#include <cstdio>

#include "platform/include/host/base.h"
#include "plotres/dialog_ids.h"
#include "plotui/paper_dialogs.h"
#include "plotui/sheets.h"

namespace orv::plotui {
namespace {

constexpr UINT kTextAbandonChanges = 5038;
constexpr int kGammaMax = 17;
constexpr WORD kDefaultInkLimit = 100;
// A slider position, not a gamma value: 5 × 0.1 + 0.5 shows as 1.0.
constexpr WORD kDefaultGamma = 5;

// Cyan, magenta, yellow, black: the order of the devmode's tables.
constexpr int kInkEdits[] = {IDC_INK_CYAN, IDC_INK_MAGENTA, IDC_INK_YELLOW, IDC_INK_BLACK};
// Runs parallel to kInkEdits. One colourant index selects the edit, spin, label, gamma slider and
// table column, so the order must agree everywhere.
constexpr int kInkSpins[] = {IDC_INK_CYAN_SPIN, IDC_INK_MAGENTA_SPIN, IDC_INK_YELLOW_SPIN, IDC_INK_BLACK_SPIN};
constexpr int kInkLabels[] = {IDC_INK_CYAN_LABEL, IDC_INK_MAGENTA_LABEL, IDC_INK_YELLOW_LABEL, IDC_INK_BLACK_LABEL};

// Pairs of control id and help topic, ended by two zeros.
const DWORD kMediaSettingsHelp[] = {
    IDC_MEDIA_TYPE_LABEL, 1001, IDC_MEDIA_TYPE, 1001, 1279, 3000, 1280, 3000, 1281, 3000, 1282, 3000, 1283, 3000,
    1284, 3000, 1285, 3000, 1286, 3000, 1287, 3000, 1288, 3000, 1289, 3000, 1290, 3000, 1291, 3000, 1292, 3000,
    1293, 3000, 1294, 3000, 1295, 3000, 1296, 3001, 1297, 3001, 1298, 3001, 1299, 3001, 1300, 3001, 1301, 3001,
    1302, 3001, 1303, 3001, 1304, 3001, IDC_MEDIA_APPLY, 3002, IDC_RESTORE_DEFAULTS, 3013, IDC_SMALL_BITMAP, 101,
    0, 0};
const WORD kMediaSettingsLock[] = {IDC_MEDIA_TYPE_LABEL, IDC_MEDIA_TYPE, 1279, 1280, 1281, 1282, 1283, 1284, 1285,
                                   1286, 1287, 1288, 1289, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1298,
                                   1299, 1300, 1301, 1302, 1303, 1304, IDC_MEDIA_APPLY, IDC_RESTORE_DEFAULTS,
                                   IDC_SMALL_BITMAP, 0};

// The media code of the table row: the devmode's tables are indexed by it.
int TableRow(LONG mediaCode) { return mediaCode >= 0 && mediaCode < settings::kColourMedia ? mediaCode : 0; }

// Edits one table row at a time, the row of the media type in "shown". Edits wait in the controls
// until Store writes them, through Apply or OK; choosing another media type loads a different row.
// The changed state controls both the Apply button and the question asked before unsaved edits are
// dropped.
class MediaSettingsDlg : public PaperDialog {
 public:
  MediaSettingsDlg(DEVMODEW* devmode, ModelInfo* model)
      : PaperDialog(IDD_MEDIA_SETTINGS, devmode, model, kMediaSettingsHelp, kMediaSettingsLock) {}

  void FillControls() override {
    Filling([&] {
      // Only the first fill takes the media type from the job. Later fills keep the type the user
      // is looking at, and -1 marks that none has been chosen yet.
      if (shown < 0) shown = FillOptionCombo(window, IDC_MEDIA_TYPE, model, model->Lists().media,
                                             settings::Extra(devmode)->dmxMediaType);
      FillValues();
    });
    ApplyPermission(model->editPermission);
  }

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        FillControls();
        return TRUE;
      case WM_HSCROLL:
        // The sliders report through WM_HSCROLL, not WM_COMMAND, so HandleCommand's filling test
        // does not cover them and it is repeated here.
        if (!filling) Slide(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    INT_PTR result = FALSE;
    if (HandleCommand(message, wParam, &result)) return result;
    return CommonAnswer(message, wParam, lParam);
  }

 private:
  bool Command(int id, int code) override {
    switch (id) {
      case IDC_MEDIA_APPLY:
        // Apply stores and leaves the dialog open. When a value is refused, Unchanged is skipped
        // and the button stays enabled.
        if (code == BN_CLICKED && Store()) Unchanged();
        return true;
      case IDC_MEDIA_TYPE:
        if (code == CBN_SELENDOK) MediaChosen();
        return true;
    }
    // The edit is only noted here; the command still goes on to the base class, which does not
    // claim it.
    for (int edit : kInkEdits)
      if (id == edit && code == EN_CHANGE) Edited();
    return PaperDialog::Command(id, code);
  }

  void FillValues() {
    const settings::DMEXTRA* x = settings::Extra(devmode);
    // A media code outside the table falls back to row 0, here as in Store and RestoreDefaults, so
    // the same row is read and written.
    const int row = TableRow(shown);
    for (int c = 0; c < settings::kColourants; ++c) {
      // Three digits are enough for the largest limit, 100. They still admit 0 or 999, which Store
      // rejects.
      SendDlgItemMessageW(window, kInkEdits[c], EM_LIMITTEXT, 3, 0);
      SendDlgItemMessageW(window, kInkSpins[c], UDM_SETRANGE32, 1, 100);
      SetDlgItemInt(window, kInkEdits[c], x->dmxInkLimit[row][c], FALSE);
      SendDlgItemMessageW(window, kInkSpins[c], UDM_SETPOS, 0, MAKELPARAM(x->dmxInkLimit[row][c], 0));
      // The range is set before the position, because a slider keeps its position within its
      // current range.
      SendDlgItemMessageW(window, IDC_GAMMA_FIRST + c, TBM_SETRANGE, TRUE, MAKELPARAM(0, kGammaMax));
      SetGamma(c, x->dmxGamma[row][c]);
    }
    // Freshly loaded values equal the stored ones, so the changed mark and the Apply button are
    // cleared last.
    Unchanged();
  }

  void SetGamma(int colourant, int position) {
    // A stored position above 17 is shown as 17, and the next Store writes 17 back because it
    // reads the slider.
    position = std::clamp(position, 0, kGammaMax);
    SendDlgItemMessageW(window, IDC_GAMMA_FIRST + colourant, TBM_SETPOS, TRUE, position);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", position * 0.1 + 0.5);
    SetDlgItemTextW(window, IDC_GAMMA_VALUE_FIRST + colourant, platform::base::FromUtf8(text).c_str());
  }

  void Edited() {
    SetChanged(TRUE);
    // Apply stays disabled without edit permission, even after a change.
    EnableWindow(GetDlgItem(window, IDC_MEDIA_APPLY), model->editPermission);
  }
  void Unchanged() {
    SetChanged(FALSE);
    EnableWindow(GetDlgItem(window, IDC_MEDIA_APPLY), FALSE);
  }

  void Slide(HWND slider, int code, int thumb) {
    // The slider ids are consecutive, so the distance from the first one is the colourant. Scroll
    // messages from other controls fall outside the range and are ignored.
    const int colourant = GetDlgCtrlID(slider) - IDC_GAMMA_FIRST;
    if (colourant < 0 || colourant >= settings::kColourants) return;
    int position = 0;
    switch (code) {
      case TB_THUMBTRACK: position = thumb; break;
      case TB_TOP: position = kGammaMax; break;
      case TB_BOTTOM: position = 0; break;
      default: position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)); break;
    }
    SetGamma(colourant, position);
    Edited();
  }

  // Checks the four ink limits and stores them with the gamma positions
  // into the row of the media type shown.
  bool Store() override {
    // The limits are gathered here first, so a bad fourth value does not leave three new ones in
    // the devmode.
    WORD inks[settings::kColourants] = {};
    for (int c = 0; c < settings::kColourants; ++c) {
      BOOL ok = FALSE;
      UINT value = GetDlgItemInt(window, kInkEdits[c], &ok, FALSE);
      // An empty edit or text that is not a number leaves ok FALSE, which keeps it apart from a
      // typed 0; both are refused.
      if (!ok || value < 1 || value > 100) {
        RangeError(kInkLabels[c], 1, 100);
        SetFocus(GetDlgItem(window, kInkEdits[c]));
        return false;
      }
      inks[c] = static_cast<WORD>(value);
    }
    settings::DMEXTRA* x = settings::Extra(devmode);
    const int row = TableRow(shown);
    for (int c = 0; c < settings::kColourants; ++c) {
      x->dmxInkLimit[row][c] = inks[c];
      x->dmxGamma[row][c] =
          static_cast<WORD>(SendDlgItemMessageW(window, IDC_GAMMA_FIRST + c, TBM_GETPOS, 0, 0));
    }
    // Apply can write the devmode long before the dialog closes, so the write is recorded here and
    // not at closing.
    written = true;
    return true;
  }

  void MediaChosen() {
    LONG chosen = ComboValue(window, IDC_MEDIA_TYPE, shown);
    // Choosing the same type again must not reload the row, which would discard the edits without
    // asking.
    if (chosen == shown) return;
    if (changed) {
      std::u16string caption = Caption();
      std::u16string question = model->LoadText(kTextAbandonChanges);
      if (MessageBoxW(window, question.c_str(), caption.c_str(), MB_ICONINFORMATION | MB_YESNO) != IDYES) {
        // The combo has already moved to the new type, so after any answer but Yes it is set back
        // to match the values still on show.
        SelectComboValue(window, IDC_MEDIA_TYPE, shown);
        return;
      }
    }
    // The media type of the job (dmxMediaType) is not changed here.
    shown = chosen;
    Filling([&] { FillValues(); });
  }

  // Resets only the row of the media type shown and writes it to the devmode at once, without
  // waiting for Apply. Refilling then clears the changed mark, while "written" keeps the fact that
  // the devmode was altered.
  void RestoreDefaults() override {
    settings::DMEXTRA* x = settings::Extra(devmode);
    const int row = TableRow(shown);
    for (int c = 0; c < settings::kColourants; ++c) {
      x->dmxInkLimit[row][c] = kDefaultInkLimit;
      x->dmxGamma[row][c] = kDefaultGamma;
    }
    written = true;
    Filling([&] { FillValues(); });
  }

  LONG shown = -1;  // the media code whose values are shown
};

}  // namespace

DialogOutcome ShowMediaSettings(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
  return PaperDialog::Run<MediaSettingsDlg>(model, devmode, owner);
}

}  // namespace orv::plotui
