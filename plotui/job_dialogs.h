// The job option dialogs the Job page opens: Label (template 204) with its
// "Special" menu, Raster Stamp (209), Plot Nesting Options (207) and
// Finishing (214), and what the copy-editing ones share: a private devmode
// copied back over the caller's on OK, and the position lists with their
// absolute edits.
#pragma once

#include <string>

#include "plotui/sheets.h"

namespace orv::plotui {

// Each runs modally over owner on the Job page's working devmode; true when
// it ended with OK and reports changes.
bool RunLabelDialog(ModelInfo* model, DEVMODEW* working, HWND owner);
bool RunRasterStampDialog(ModelInfo* model, DEVMODEW* working, HWND owner);
bool RunPlotNestingDialog(ModelInfo* model, DEVMODEW* working, HWND owner);
bool RunFinishingDialog(ModelInfo* model, DEVMODEW* working, HWND owner);

// The label code a "Special" menu command appends (PLOTRES texts 5501–5508;
// 5505 "%s" belongs to no command), or 0 for any other command.
UINT LabelCodeText(UINT command);

// Absolute positions are kept in inches and may lie between 0 and 1200
// inches (30480 mm).
inline constexpr LONG kMaxAbsoluteInches = 1200;
inline constexpr LONG kMaxAbsoluteMillimetres = 30480;

// A dialog that edits a private copy of the caller's devmode and copies it
// back on OK only; ORVDialog::devmode points at the copy. Its procedure
// routes the messages all three share to the operations below.
class CopyEditDialog : public ORVDialog {
 public:
  CopyEditDialog(WORD templateId, DEVMODEW* working, ModelInfo* model, const DWORD* helpIds);

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) final;

  // Shows a dialog of class D modally over owner on the working devmode;
  // true when it ended with OK and reports changes.
  template <class D>
  static bool Run(ModelInfo* model, DEVMODEW* working, HWND owner) {
    if (!model || !working) return false;
    D dialog(model, working);
    return dialog.DoModal(model->ResModule(), owner) == IDOK && dialog.changed;
  }

  // One position: its list, absolute edit, spin, unit text and label.
  struct Placement {
    int combo, edit, spin, unit, label;
  };

 protected:
  // WM_INITDIALOG before the controls are filled: limits, ranges, filters.
  virtual void InitDialog() = 0;
  // OK: checks the fields (telling the person what is wrong) and stores them
  // into the copy; true when the dialog may end.
  virtual bool Store() = 0;
  // Restore Defaults, into the copy; the controls are filled again after it.
  virtual void RestoreDefaults() = 0;
  // Other commands and UDN_DELTAPOS of the spins; true when handled.
  virtual bool Command(int, int) { return false; }
  virtual bool Spin(const NMUPDOWN*) { return false; }

  settings::DMEXTRA* X() { return copy.Extra(); }
  // The copy over the caller's devmode (all 3870 bytes).
  void CopyBack();

  // Fills the list, shows the absolute value (inches, or millimetres) and
  // enables the edit and its spin only for "Absolute".
  void FillPlacement(const Placement& p, const settings::OptionItem* list, LONG code, LONG absoluteInches);
  void EnableAbsolute(const Placement& p);
  LONG PlacementCode(const Placement& p) const;
  bool IsAbsolute(const Placement& p) const { return PlacementCode(p) == settings::kPlaceAbsolute; }
  // The absolute edit's value in inches (raw Measure).
  LONG AbsoluteInches(const Placement& p) const;
  // The absolute edit holds 0 to 1200 inches (30480 mm); otherwise the range
  // message names the field's label, the focus goes to the edit and false.
  bool CheckAbsolute(const Placement& p);
  // UDN_DELTAPOS of one of the placement spins: the edit stepped within its range.
  bool SpinPlacement(const NMUPDOWN* notify, const Placement& p);
  // A whole number within [low, high] in an integer edit: the range message
  // (or, for text that is no whole number, only the focus) and false otherwise.
  bool CheckWhole(int editId, int labelId, LONG low, LONG high, LONG* value);
  // The text of a control, at most `limit` characters.
  std::u16string ControlText(int id, int limit) const;

  settings::DevmodeWrapper copy;
  DEVMODEW* caller;
};

}  // namespace orv::plotui
