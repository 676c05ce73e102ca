// What the Label, Raster Stamp and Plot Nesting dialogs share: the private
// devmode copy and the position lists with their absolute edits.
#include <cstring>

#include "plotres/dialog_ids.h"
#include "plotui/job_dialogs.h"

namespace orv::plotui {

// Edits a private copy of the caller's devmode, so that Cancel needs no undo. The constructor
// takes the copy, the dialog procedure routes messages to Store, Command, Spin and FillControls,
// and only an accepted OK copies the whole block back. Absolute positions are kept in inches and
// converted at the edit when millimetres are shown.
CopyEditDialog::CopyEditDialog(WORD templateId, DEVMODEW* working, ModelInfo* model, const DWORD* helpIds)
    : ORVDialog(templateId, nullptr, model, helpIds, nullptr), caller(working) {
  // Without a caller's devmode the copy keeps its initial contents, and CopyBack has nowhere to
  // write.
  if (working) std::memcpy(copy.Devmode(), working, settings::kDevmodeSize);
  devmode = copy.Devmode();
}

INT_PTR CopyEditDialog::DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitDialog();
      FillControls();
      return TRUE;
    case WM_DESTROY:
      RemoveNumberFilter();
      break;
    case WM_NOTIFY: {
      auto* notify = reinterpret_cast<const NMUPDOWN*>(lParam);
      if (notify && notify->hdr.code == UDN_DELTAPOS && Spin(notify)) {
        // The edit has its new value; the spin keeps its own position.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        // When Store refuses the input the dialog stays open and the caller's devmode is
        // untouched.
        if (Store()) {
          SetChanged(TRUE);
          CopyBack();
          EndDialog(window, IDOK);
        }
        return TRUE;
      }
      if (id == IDC_RESTORE_DEFAULTS && code == BN_CLICKED) {
        // The defaults go into the private copy, so Cancel still discards them.
        RestoreDefaults();
        FillControls();
        return TRUE;
      }
      if (Command(id, code)) return TRUE;
      break;
    }
  }
  return CommonAnswer(message, wParam, lParam);
}

void CopyEditDialog::CopyBack() {
  if (caller) std::memcpy(caller, copy.Devmode(), settings::kDevmodeSize);
}

void CopyEditDialog::FillPlacement(const Placement& p, const settings::OptionItem* list, LONG code,
                                   LONG absoluteInches) {
  FillOptionCombo(window, p.combo, model, list, code);
  SendDlgItemMessageW(window, p.edit, EM_LIMITTEXT, 32, 0);
  // The parameter is in inches whatever the user's units; AbsoluteInches does the reverse
  // conversion when reading.
  LONG shown = Units() == kUnitsMillimetres ? InchesToMillimetres(absoluteInches) : absoluteInches;
  ShowMeasure(p.edit, Measure::FromRaw(shown));
  SetDlgItemTextW(window, p.unit, UnitText().c_str());
  EnableAbsolute(p);
}

void CopyEditDialog::EnableAbsolute(const Placement& p) {
  const bool absolute = IsAbsolute(p);
  EnableWindow(GetDlgItem(window, p.edit), absolute);
  EnableWindow(GetDlgItem(window, p.spin), absolute);
}

LONG CopyEditDialog::PlacementCode(const Placement& p) const { return ComboValue(window, p.combo, settings::kPlaceCentre); }

LONG CopyEditDialog::AbsoluteInches(const Placement& p) const {
  LONG raw = ReadMeasure(p.edit).Raw();
  return Units() == kUnitsMillimetres ? MillimetresToInches(raw) : raw;
}

bool CopyEditDialog::CheckAbsolute(const Placement& p) {
  // The limit is in the units shown, since the typed value is compared before any conversion.
  const LONG high = Units() == kUnitsMillimetres ? kMaxAbsoluteMillimetres : kMaxAbsoluteInches;
  const Measure value = ReadMeasure(p.edit);
  if (value >= Measure(0) && value <= Measure(high)) return true;
  RangeError(p.label, 0, high);
  SetFocus(GetDlgItem(window, p.edit));
  return false;
}

bool CopyEditDialog::SpinPlacement(const NMUPDOWN* notify, const Placement& p) {
  // Returning false for another control's spin lets a caller try several placements in turn.
  if (!notify || static_cast<int>(notify->hdr.idFrom) != p.spin) return false;
  const LONG high = Units() == kUnitsMillimetres ? kMaxAbsoluteMillimetres : kMaxAbsoluteInches;
  SpinMeasure(notify, p.edit, Measure(0), Measure(high));
  return true;
}

bool CopyEditDialog::CheckWhole(int editId, int labelId, LONG low, LONG high, LONG* value) {
  BOOL whole = FALSE;
  // Signed, so that a typed "-5" reads as the number it is and gets the range message.
  const LONG typed = static_cast<LONG>(GetDlgItemInt(window, editId, &whole, TRUE));
  // *value is written only on success, so the caller's old value survives a bad entry.
  if (whole && typed >= low && typed <= high) {
    *value = typed;
    return true;
  }
  // Text that is no number gets no message, only the focus; a number outside the range, such as -5
  // with a low limit of 0, gets both.
  if (whole) RangeError(labelId, low, high);
  SetFocus(GetDlgItem(window, editId));
  return false;
}

std::u16string CopyEditDialog::ControlText(int id, int limit) const {
  // One extra character makes room for the NUL, which the resize below drops again.
  std::u16string text(static_cast<size_t>(limit) + 1, u'\0');
  int got = GetDlgItemTextW(window, id, text.data(), limit + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

}  // namespace orv::plotui
