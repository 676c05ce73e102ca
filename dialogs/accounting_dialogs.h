// The two accounting dialogs of the PLOTRES templates: account and
// sub-account numbers (208, below firmware level 6) and user and account ID
// (215). Both edit the account fields of the devmode they are given. PLOTUM
// asks for an account with them before a job; PLOTUI's Device Options page
// opens them from its accounting Settings button.
#pragma once

#include <string>

#include "platform/include/winbase.h"
#include "dialogs/framework.h"

namespace orv::plotui {

// Texts of PLOTRES.
inline constexpr UINT kTextAccountRange = 6003;
inline constexpr UINT kTextSubAccountRange = 6004;

inline constexpr LONG kMaxAccount = 999999;
inline constexpr LONG kMaxSubAccount = 9999;

// The number an account text starts with: optional blanks and sign, then
// decimal digits (none gives 0); held to the 32-bit range.
LONG LeadingNumber(std::u16string_view text);

class NumericAccountingDialog : public ORVDialog {
 public:
  NumericAccountingDialog(DEVMODEW* devmode, settings::ModelInfo* model);
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override;
  void FillControls() override;

 private:
  bool Accept();
  void RangeMessage(UINT textId, int editId);
  void InstallDigitFilter();
  void RemoveDigitFilter();

  HWND accountEdit = nullptr;
  HWND subAccountEdit = nullptr;
};

class IdAccountingDialog : public ORVDialog {
 public:
  IdAccountingDialog(DEVMODEW* devmode, settings::ModelInfo* model);
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override;
  void FillControls() override;

 private:
  void Accept();
};

// The dialog for the devmode's firmware level, shown modally from the
// resource module with that owner: IDOK when the account data was entered.
INT_PTR AskForAccount(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, settings::ModelInfo* model);

}  // namespace orv::plotui
