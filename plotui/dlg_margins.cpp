// Margins And Justification (template 205): the four page margins and the
// horizontal and vertical placement, held in inches in the devmode.
#include <vector>

#include "plotres/dialog_ids.h"
#include "plotui/paper_dialogs.h"
#include "plotui/sheets.h"

namespace orv::plotui {
namespace {

constexpr LONG kAbsolute = settings::kPlaceAbsolute;
// Both limits are the same length: 100 inches × 25.4 = 2540 millimetres. Switching units therefore
// does not change what is accepted.
constexpr LONG kLimitInches = 100;
constexpr LONG kLimitMillimetres = 2540;

// Control id and help topic alternate, and a pair of zeros closes the list.
const DWORD kMarginsHelp[] = {
    IDC_MARGINS_GROUP, 2300, IDC_TOP_LABEL, 2300, IDC_TOP, 2300, IDC_TOP_SPIN, 2300, IDC_TOP_UNIT, 2300,
    IDC_LEFT_LABEL, 2300, IDC_LEFT, 2300, IDC_LEFT_SPIN, 2300, IDC_LEFT_UNIT, 2300, IDC_RIGHT_LABEL, 2300,
    IDC_RIGHT, 2300, IDC_RIGHT_SPIN, 2300, IDC_RIGHT_UNIT, 2300, IDC_BOTTOM_LABEL, 2300, IDC_BOTTOM, 2300,
    IDC_BOTTOM_SPIN, 2300, IDC_BOTTOM_UNIT, 2300, IDC_JUSTIFICATION_GROUP, 2301, IDC_HORIZONTAL_LABEL, 2301,
    IDC_HORIZONTAL, 2301, IDC_HORIZONTAL_PLACE, 2301, IDC_HORIZONTAL_SPIN, 2301, IDC_HORIZONTAL_UNIT, 2301,
    IDC_VERTICAL_LABEL, 2301, IDC_VERTICAL, 2301, IDC_VERTICAL_PLACE, 2301, IDC_VERTICAL_SPIN, 2301,
    IDC_VERTICAL_UNIT, 2301, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
// The list carries no length; the final 0 marks its end.
const WORD kMarginsLock[] = {
    IDC_MARGINS_GROUP, IDC_TOP_LABEL, IDC_TOP, IDC_TOP_SPIN, IDC_TOP_UNIT, IDC_LEFT_LABEL, IDC_LEFT, IDC_LEFT_SPIN,
    IDC_LEFT_UNIT, IDC_RIGHT_LABEL, IDC_RIGHT, IDC_RIGHT_SPIN, IDC_RIGHT_UNIT, IDC_BOTTOM_LABEL, IDC_BOTTOM,
    IDC_BOTTOM_SPIN, IDC_BOTTOM_UNIT, IDC_JUSTIFICATION_GROUP, IDC_HORIZONTAL_LABEL, IDC_HORIZONTAL,
    IDC_HORIZONTAL_PLACE, IDC_HORIZONTAL_SPIN, IDC_HORIZONTAL_UNIT, IDC_VERTICAL_LABEL, IDC_VERTICAL,
    IDC_VERTICAL_PLACE, IDC_VERTICAL_SPIN, IDC_VERTICAL_UNIT, IDC_RESTORE_DEFAULTS, IDC_SMALL_BITMAP, 0};

// One value of the dialog: its edit, spin, unit text and label, and where it lives.
struct Field {
  int edit, spin, unit, label;
  // A pointer to member lets one loop read or write whichever devmode field the row names.
  LONG settings::DMEXTRA::*value;
  int justification;  // the combo that enables a placement; 0 for margins
};
// The order is also the order of checking in Store: with several bad values, the first one in this
// table is reported and gets the focus. A new row is picked up by filling, spinning, checking and
// storing, but its edit must also be named in DialogProcedure and its field in RestoreDefaults.
const Field kFields[] = {
    {IDC_TOP, IDC_TOP_SPIN, IDC_TOP_UNIT, IDC_TOP_LABEL, &settings::DMEXTRA::dmxTopMargin, 0},
    {IDC_BOTTOM, IDC_BOTTOM_SPIN, IDC_BOTTOM_UNIT, IDC_BOTTOM_LABEL, &settings::DMEXTRA::dmxBottomMargin, 0},
    {IDC_LEFT, IDC_LEFT_SPIN, IDC_LEFT_UNIT, IDC_LEFT_LABEL, &settings::DMEXTRA::dmxLeftMargin, 0},
    {IDC_RIGHT, IDC_RIGHT_SPIN, IDC_RIGHT_UNIT, IDC_RIGHT_LABEL, &settings::DMEXTRA::dmxRightMargin, 0},
    {IDC_HORIZONTAL_PLACE, IDC_HORIZONTAL_SPIN, IDC_HORIZONTAL_UNIT, IDC_HORIZONTAL_LABEL,
     &settings::DMEXTRA::dmxHorizontalPlacement, IDC_HORIZONTAL},
    {IDC_VERTICAL_PLACE, IDC_VERTICAL_SPIN, IDC_VERTICAL_UNIT, IDC_VERTICAL_LABEL,
     &settings::DMEXTRA::dmxVerticalPlacement, IDC_VERTICAL},
};

// Drives all six measures from kFields. Opening the dialog runs FillControls, the combos decide
// which placement edits are live, and OK reaches Store through PaperDialog::Command. The devmode
// side is in inches throughout; millimetres exist only in the edits.
class MarginsDlg : public PaperDialog {
 public:
  MarginsDlg(DEVMODEW* devmode, ModelInfo* model) : PaperDialog(IDD_MARGINS, devmode, model, kMarginsHelp, kMarginsLock) {}

  void FillControls() override {
    settings::DMEXTRA* x = settings::Extra(devmode);
    // HandleCommand ignores commands while the dialog is filling, so the notifications caused by
    // these writes do not count as edits by the user.
    Filling([&] {
      std::u16string unit = UnitText();
      for (const Field& f : kFields) {
        SendDlgItemMessageW(window, f.edit, EM_LIMITTEXT, 32, 0);
        LONG inches = x->*f.value;
        // Converts for display only. Store applies the opposite conversion, so both must test the
        // same unit setting.
        ShowMeasure(f.edit, Measure::FromRaw(Units() == kUnitsMillimetres ? InchesToMillimetres(inches) : inches));
        SetDlgItemTextW(window, f.unit, unit.c_str());
      }
      FillOptionCombo(window, IDC_HORIZONTAL, model, model->Lists().horizontalPlacement, x->dmxHorizontalJustification);
      FillOptionCombo(window, IDC_VERTICAL, model, model->Lists().verticalPlacement, x->dmxVerticalJustification);
      // Has to follow the two combo fills, because InUse reads the combos and not the devmode.
      EnablePlacements();
    });
    ApplyPermission(model->editPermission);
  }

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    INT_PTR result = FALSE;
    if (HandleStartAndEnd(message, {IDC_TOP, IDC_BOTTOM, IDC_LEFT, IDC_RIGHT, IDC_HORIZONTAL_PLACE, IDC_VERTICAL_PLACE},
                          &result))
      return result;
    if (HandleCommand(message, wParam, &result)) return result;
    if (message == WM_NOTIFY) {
      // The rows are built anew for each notification, since their upper limit depends on the
      // current units.
      std::vector<MeasureRow> rows;
      for (const Field& f : kFields) rows.push_back(Row(f));
      if (SpinRow(reinterpret_cast<const NMHDR*>(lParam), rows)) return TRUE;
    }
    return CommonAnswer(message, wParam, lParam);
  }

 private:
  // The two justification combos are handled entirely here, and their other notifications are
  // swallowed. Everything else, OK and Restore Defaults included, goes to the base class.
  bool Command(int id, int code) override {
    if (id != IDC_HORIZONTAL && id != IDC_VERTICAL) return PaperDialog::Command(id, code);
    if (code == CBN_SELENDOK) {
      // A placement edit becomes live when its combo changes to absolute and dead when it changes
      // away; its text is left alone.
      EnablePlacements();
      SetChanged(TRUE);
    }
    return true;
  }

  LONG LimitNumber() const { return Units() == kUnitsMillimetres ? kLimitMillimetres : kLimitInches; }
  Measure Limit() const { return Measure(LimitNumber()); }
  // The lower bound is 0, so neither a margin nor a placement can be negative.
  MeasureRow Row(const Field& f) const { return {f.edit, f.spin, f.label, Measure(0), Limit()}; }

  // A placement edit is in use only with the "Absolute" justification.
  bool InUse(const Field& f) const { return f.justification == 0 || ComboValue(window, f.justification, 0) == kAbsolute; }

  void EnablePlacements() {
    for (const Field& f : kFields) {
      // Margins have no combo and are always in use, so their state is not touched here.
      if (f.justification == 0) continue;
      // Permission is part of the test so that choosing "Absolute" cannot open an edit in a dialog
      // that may not be edited.
      const bool on = InUse(f) && model->editPermission;
      EnableWindow(GetDlgItem(window, f.edit), on);
      EnableWindow(GetDlgItem(window, f.spin), on);
    }
  }

  // Works in two passes: every value in use is checked, and only then is anything written. A
  // failure in the last row therefore leaves the devmode untouched.
  bool Store() override {
    // Placements that are not in use are not checked: their edit is
    // disabled, so a bad value there could never be corrected.
    for (const Field& f : kFields)
      if (InUse(f) && !CheckRow(Row(f), BoundsText::kWholeNumbers)) return false;
    settings::DMEXTRA* x = settings::Extra(devmode);
    // The current value is passed along as the fallback for the combo's value.
    x->dmxHorizontalJustification = ComboValue(window, IDC_HORIZONTAL, x->dmxHorizontalJustification);
    x->dmxVerticalJustification = ComboValue(window, IDC_VERTICAL, x->dmxVerticalJustification);
    for (const Field& f : kFields) {
      if (!InUse(f)) continue;  // the stored placement stays as it was
      // An edit showing 254 in millimetres is stored as 10 inches; in inches the raw value goes in
      // unchanged.
      LONG raw = ReadMeasure(f.edit).Raw();
      x->*f.value = Units() == kUnitsMillimetres ? MillimetresToInches(raw) : raw;
    }
    return true;
  }

  void RestoreDefaults() override {
    settings::DMEXTRA* x = settings::Extra(devmode);
    using settings::DMEXTRA;
    settings::ResetToDefaults(x, &DMEXTRA::dmxHorizontalJustification, &DMEXTRA::dmxVerticalJustification,
                              &DMEXTRA::dmxTopMargin, &DMEXTRA::dmxBottomMargin, &DMEXTRA::dmxLeftMargin,
                              &DMEXTRA::dmxRightMargin, &DMEXTRA::dmxHorizontalPlacement,
                              &DMEXTRA::dmxVerticalPlacement);
    // The devmode already holds the defaults at this point; this shows them and marks the dialog
    // as changed and written.
    ShowRestored();
  }
};

}  // namespace

DialogOutcome ShowMargins(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
  return PaperDialog::Run<MarginsDlg>(model, devmode, owner);
}

}  // namespace orv::plotui
