// The paper and media dialogs of the Paper page: Media Sizes (206), User
// Defined Media (213, opened from Media Sizes), Margins And Justification
// (205) and Media Specific Settings (216, colour model). Each edits the
// devmode it is given in place (User Defined Media: the user forms of the
// ModelInfo) and returns IDOK or IDCANCEL.
#pragma once

#include <array>
#include <initializer_list>
#include <span>

#include "dialogs/framework.h"

namespace orv::plotui {

// What a dialog did to the devmode it edits. `changed` is the dialog's
// changed flag after IDOK; `written` is also set when Restore Defaults or
// Apply wrote into the devmode and the dialog then ended with Cancel (which
// does not undo them), so the caller knows to refill and mark its page.
struct DialogOutcome {
  INT_PTR result = IDCANCEL;
  bool changed = false;
  bool written = false;
  bool Edited() const { return (result == IDOK && changed) || written; }
};

DialogOutcome ShowMediaSizes(ModelInfo* model, DEVMODEW* devmode, HWND owner);
DialogOutcome ShowUserDefinedMedia(ModelInfo* model, DEVMODEW* devmode, HWND owner);
DialogOutcome ShowMargins(ModelInfo* model, DEVMODEW* devmode, HWND owner);
DialogOutcome ShowMediaSettings(ModelInfo* model, DEVMODEW* devmode, HWND owner);

// Bounds of a custom or user-defined paper size, as measures in the given
// distance units: width 8 to 36 inches (54 on the colour model), length 10
// to 960 inches.
struct SizeBounds {
  Measure minWidth, maxWidth, minLength, maxLength;
};
SizeBounds CustomSizeBounds(const ModelInfo& model, LONG units);

// What the four dialogs share: a guard that keeps the notifications of
// their own filling from counting as edits, the mark of a devmode write,
// their rows of measure edits, and OK and Restore Defaults.
class PaperDialog : public ORVDialog {
 public:
  using ORVDialog::ORVDialog;
  bool written = false;

  // Shows a dialog of class D modally over owner and tells what it did.
  template <class D>
  static DialogOutcome Run(ModelInfo* model, DEVMODEW* devmode, HWND owner) {
    D dialog(devmode, model);
    DialogOutcome outcome;
    outcome.result = dialog.DoModal(model->ResModule(), owner);
    outcome.changed = dialog.changed != 0;
    outcome.written = dialog.written;
    return outcome;
  }

 protected:
  // The caption of the dialogs' messages: the printer name of the devmode.
  std::u16string Caption() const;

  // One measure edit with its spin and label, and the range it takes (in
  // the dialog's units).
  struct MeasureRow {
    int edit, spin, label;
    Measure low, high;
  };
  // How the range message writes a row's bounds: as measures ("8.000") or
  // as whole numbers ("8").
  enum class BoundsText { kMeasures, kWholeNumbers };
  // UDN_DELTAPOS from the spin of one of the rows: steps its edit within the
  // row's range and answers the notification; false for other notifications.
  bool SpinRow(const NMHDR* header, std::span<const MeasureRow> rows);
  // Whether the row's typed value is inside its range; outside, the range
  // message and the focus to the edit.
  bool CheckRow(const MeasureRow& row, BoundsText bounds = BoundsText::kMeasures);
  // WM_INITDIALOG (the number filter on these edits, the controls filled,
  // nothing changed yet) and WM_DESTROY (the filter removed); false for
  // other messages, else *result holds the answer.
  bool HandleStartAndEnd(UINT message, std::initializer_list<int> numberEdits, INT_PTR* result);
  // WM_COMMAND, unless the dialog is filling its controls: routed to
  // Command; false for other messages and commands no one handles, else
  // *result holds the answer.
  bool HandleCommand(UINT message, WPARAM wParam, INT_PTR* result);
  // A command of the dialog; true when handled. This one answers OK (the
  // fields stored, the dialog ended with IDOK) and Restore Defaults; a
  // dialog answers its own commands and passes the others on to it.
  virtual bool Command(int id, int code);
  // OK: checks the fields (telling the person what is wrong) and stores them
  // into the devmode; true when the dialog may end.
  virtual bool Store() { return true; }
  // Restore Defaults: the defaults written into the devmode and shown.
  virtual void RestoreDefaults() {}
  // After Restore Defaults wrote the devmode: the dialog is changed, the
  // write is marked and the controls show the defaults.
  void ShowRestored();
  template <class F>
  void Filling(F&& fill) {
    WhileFilling(filling, fill);
  }
  bool filling = false;
};

// The width and length edits, their spins, unit texts and icons that Media
// Sizes and User Defined Media share.
class PaperSizeDialog : public PaperDialog {
 public:
  using PaperDialog::PaperDialog;

  // WM_INITDIALOG and WM_DESTROY as HandleStartAndEnd answers them, with the
  // number filter on the size edits, UDN_DELTAPOS of their spins, and the
  // commands.
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // Shows a size in tenths of a millimetre (as Measure raw values) in the
  // dialog's units, with the unit texts and the orientation's icons.
  void ShowSize(LONG widthTenthsRaw, LONG lengthTenthsRaw);
  // The size edits' limits, the devmode's custom size and its media mapping.
  void FillSizeAndMapping();
  // Checks width, then length, against the bounds; a value outside gives
  // the range message and the focus goes to the edit.
  bool ValidateSize();
  // The typed size in tenths of a millimetre (Measure raw values), width
  // and length swapped when the width is the larger.
  void ReadSize(LONG* widthTenthsRaw, LONG* lengthTenthsRaw) const;

 private:
  // The width and length rows, with the bounds of a custom size.
  std::array<MeasureRow, 2> SizeRows() const;
};

}  // namespace orv::plotui
