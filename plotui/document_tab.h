// The part every document page shares: the dialog procedure that fills the
// page, routes commands, scrolls and sheet notifications, and a guard that
// keeps the notifications of its own filling from counting as edits.
#pragma once

#include <algorithm>

#include "plotui/sheets.h"

namespace orv::plotui {

class DocumentTab : public ORVTab {
 public:
  DocumentTab(WORD templateId, SheetContext& sheet, const DWORD* helpIds, const WORD* lockIds)
      : ORVTab(templateId, sheet.working, sheet.model.get(), helpIds, lockIds, &sheet) {}

  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        FillControls();
        SetChanged(FALSE);
        return TRUE;
      case WM_COMMAND:
        if (!filling) Command(LOWORD(wParam), HIWORD(wParam));
        break;
      case WM_HSCROLL:
        if (!filling) Scroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
        return TRUE;
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) break;
        if ((header->code == PSN_KILLACTIVE || header->code == PSN_APPLY) && !Validate()) {
          // The page stays in front with the offending field.
          SetWindowLongPtrW(window, DWLP_MSGRESULT, header->code == PSN_APPLY ? PSNRET_INVALID : TRUE);
          return TRUE;
        }
        INT_PTR result = FALSE;
        if (HandlePageNotify(*this, header, &result)) return result;
        break;
      }
    }
    return CommonAnswer(message, wParam, lParam);
  }

  // The working devmode of the sheet (the sheet may switch it).
  DEVMODEW* Devmode() const { return sheet->working; }
  settings::DMEXTRA* Dmx() const { return settings::Extra(sheet->working); }

 protected:
  virtual void Command(int id, int code) = 0;
  virtual void Scroll(HWND, int, int) {}
  // Checks what the page's fields hold before it is left or applied; false
  // keeps it open (the page has told the person why).
  virtual bool Validate() { return true; }

  // Runs a fill with the page's own notifications ignored.
  template <class F>
  void Filling(F&& fill) {
    WhileFilling(filling, fill);
  }
  void Changed() { MarkChanged(TRUE); }

  // A number edit of at most `digits` characters and its spin over
  // [minimum, maximum], both showing value.
  void ShowNumber(int editId, int spinId, int digits, LONG minimum, LONG maximum, LONG value) {
    SendDlgItemMessageW(window, editId, EM_LIMITTEXT, digits, 0);
    SendDlgItemMessageW(window, spinId, UDM_SETRANGE32, minimum, maximum);
    SendDlgItemMessageW(window, spinId, UDM_SETPOS, 0, MAKELPARAM(value, 0));
    SetDlgItemInt(window, editId, static_cast<UINT>(value), FALSE);
  }
  // The number typed into an edit, kept within [minimum, maximum]: one
  // outside is replaced in the edit by the bound it passed and selected, so
  // the next key overwrites it.
  LONG KeepWithin(int editId, long long typed, LONG minimum, LONG maximum) {
    const LONG kept = static_cast<LONG>(std::clamp<long long>(typed, minimum, maximum));
    if (kept != typed) {
      Filling([&] { SetDlgItemInt(window, editId, static_cast<UINT>(kept), FALSE); });
      SendDlgItemMessageW(window, editId, EM_SETSEL, 0, -1);
    }
    return kept;
  }
  bool filling = false;
};

}  // namespace orv::plotui
