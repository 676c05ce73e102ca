/*
 * Shows and stores the account data of a devmode in one of two modal dialogs. AskForAccount picks
 * the dialog by firmware level; on WM_INITDIALOG each one fills its controls from the devmode, and
 * only OK writes them back. The numeric dialog checks its ranges first and stays open on a bad
 * number, while the ID dialog takes any text. Both share FinishFilling for the remember box and
 * the edit permission, and leave other messages to CommonAnswer.
 */
#include "dialogs/accounting_dialogs.h"

#include <algorithm>
#include <cstdint>

#include "plotres/dialog_ids.h"
#include "platform/include/host/base.h"

namespace orv::plotui {
namespace {

using settings::Extra;

// (control, help context) pairs and lockable controls of the two templates.
const DWORD kNumericHelp[] = {IDC_ACCOUNT_LABEL, 2710, IDC_ACCOUNT,      2710, IDC_ACCOUNT_DOT,  2710,
                              IDC_SUBACCOUNT,    2710, IDC_ACCOUNT_SAVE, 2711, IDC_SMALL_BITMAP, 101,
                              0,                 0};
// Ends with 0. The remember box is listed too, and FinishFilling enables it again after the lock
// is applied.
const WORD kNumericLock[] = {IDC_ACCOUNT_LABEL, IDC_ACCOUNT, IDC_ACCOUNT_DOT, IDC_SUBACCOUNT, IDC_ACCOUNT_SAVE,
                             IDC_SMALL_BITMAP,  0};
const DWORD kIdHelp[] = {IDC_USER_ID_LABEL, 2712, IDC_USER_ID,      2712, IDC_ACCOUNT_LABEL, 2713,
                         IDC_ACCOUNT,       2713, IDC_ACCOUNT_SAVE, 2711, IDC_SMALL_BITMAP,  101,
                         0,                 0};
const WORD kIdLock[] = {IDC_USER_ID_LABEL, IDC_USER_ID, IDC_ACCOUNT_LABEL, IDC_ACCOUNT, IDC_ACCOUNT_SAVE,
                        IDC_SMALL_BITMAP,  0};

// The length of both ID fields. StoreId takes an array of exactly this size, so a field of another
// length does not compile.
constexpr int kIdChars = 32;

std::u16string ItemText(HWND dialog, int id, int maxChars) {
  // One more than maxChars, for the terminating zero that GetDlgItemTextW writes but does not
  // count. The resize drops it again.
  std::u16string buffer(static_cast<size_t>(maxChars) + 1, u'\0');
  UINT n = GetDlgItemTextW(dialog, id, buffer.data(), maxChars + 1);
  buffer.resize(std::min<size_t>(n, static_cast<size_t>(maxChars)));
  return buffer;
}

void MakeTopmost(HWND dialog) { SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// The end of filling either dialog: the remember box as the devmode has it,
// and the edit permission on the other controls. Whether the entry is
// remembered is the person's own choice, also where the settings may not be
// edited.
void FinishFilling(ORVDialog& dialog) {
  CheckDlgButton(dialog.window, IDC_ACCOUNT_SAVE,
                 Extra(dialog.devmode)->dmxAccountingSave ? BST_CHECKED : BST_UNCHECKED);
  // Without a model, editing counts as permitted.
  dialog.ApplyPermission(dialog.model ? dialog.model->editPermission : TRUE);
  // Has to follow ApplyPermission, which gets the box in its lock list and would otherwise have
  // the last word.
  EnableWindow(GetDlgItem(dialog.window, IDC_ACCOUNT_SAVE), TRUE);
}

// An ID field from an edit: at most 32 characters, the rest of the field zero.
void StoreId(WCHAR (&field)[kIdChars], std::u16string_view text) {
  // Clearing first leaves no tail of a longer old ID. An ID of 32 characters fills the field
  // without a terminating zero, so readers must bound it by kIdChars.
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy_n(text.begin(), std::min<size_t>(text.size(), kIdChars), field);
}

}  // namespace

LONG LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  // At most one sign is taken, so "+-5" stops at the second one and gives 0.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stopping here keeps the 64-bit value from overflowing on long input. It is set to
    // 2147483648, one past the positive limit, so that the clamp below gives 2147483647, or with a
    // minus sign exactly -2147483648.
    if (value > INT32_MAX) {
      value = int64_t{INT32_MAX} + 1;
      break;
    }
  }
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- account and sub-account numbers ------------------------------------------------------

NumericAccountingDialog::NumericAccountingDialog(DEVMODEW* devmode, settings::ModelInfo* model)
    : ORVDialog(IDD_ACCOUNTING_NUMERIC, devmode, model, kNumericHelp, kNumericLock) {}

INT_PTR NumericAccountingDialog::DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Six and four digits match kMaxAccount and kMaxSubAccount. The limit holds for typing, not
      // for text set by the program, so Accept checks the ranges itself.
      SendDlgItemMessageW(window, IDC_ACCOUNT, EM_LIMITTEXT, 6, 0);
      SendDlgItemMessageW(window, IDC_SUBACCOUNT, EM_LIMITTEXT, 4, 0);
      InstallDigitFilter();
      FillControls();
      MakeTopmost(window);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // After a refused number the dialog stays open. TRUE is returned either way, so
        // CommonAnswer does not see this IDOK.
        if (Accept()) EndDialog(window, IDOK);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      // The edits still exist at this point, as child windows are destroyed after their parent
      // gets WM_DESTROY, so their own procedures can be put back.
      RemoveDigitFilter();
      break;
  }
  return CommonAnswer(message, wParam, lParam);
}

void NumericAccountingDialog::FillControls() {
  const settings::DMEXTRA* x = Extra(devmode);
  // Numbers that are not to be remembered are not shown to the next person either.
  if (x->dmxAccountingSave) {
    SetDlgItemInt(window, IDC_ACCOUNT, static_cast<UINT>(static_cast<LONG>(x->dmxAccount)), TRUE);
    SetDlgItemInt(window, IDC_SUBACCOUNT, static_cast<UINT>(static_cast<LONG>(x->dmxSubAccount)), TRUE);
  } else {
    // Zero is below both ranges, so OK is refused until real numbers are entered.
    SetDlgItemTextW(window, IDC_ACCOUNT, u"0");
    SetDlgItemTextW(window, IDC_SUBACCOUNT, u"0");
  }
  FinishFilling(*this);
}

// Checks both numbers before it writes either, so a refused OK leaves the devmode as it was. An
// empty edit reads as 0 and is refused like any number below 1.
bool NumericAccountingDialog::Accept() {
  LONG account = LeadingNumber(ItemText(window, IDC_ACCOUNT, 13));
  if (account < 1 || account > kMaxAccount) {
    RangeMessage(kTextAccountRange, IDC_ACCOUNT);
    return false;
  }
  LONG subAccount = LeadingNumber(ItemText(window, IDC_SUBACCOUNT, 9));
  if (subAccount < 1 || subAccount > kMaxSubAccount) {
    RangeMessage(kTextSubAccountRange, IDC_SUBACCOUNT);
    return false;
  }
  settings::DMEXTRA* x = Extra(devmode);
  x->dmxAccount = account;
  x->dmxSubAccount = subAccount;
  // The numbers are stored whether or not the box is checked; the flag decides only whether the
  // next dialog shows them.
  x->dmxAccountingSave = IsDlgButtonChecked(window, IDC_ACCOUNT_SAVE) == BST_CHECKED ? 1 : 0;
  SetChanged(TRUE);
  return true;
}

void NumericAccountingDialog::RangeMessage(UINT textId, int editId) {
  std::u16string text = model ? std::u16string(model->LoadText(textId)) : std::u16string();
  WCHAR caption[128] = {};
  GetWindowTextW(window, caption, 128);
  MessageBoxW(window, text.c_str(), caption, MB_OK | MB_ICONERROR);
  // Set after the message box has closed, so the person lands in the edit that was refused.
  if (HWND edit = GetDlgItem(window, editId)) SetFocus(edit);
}

// The digit filter keeps two saved procedures: the account edit's (1047) and
// the other's.
void NumericAccountingDialog::InstallDigitFilter() {
  auto filter = reinterpret_cast<LONG_PTR>(NumericEditSubclassProc);
  accountEdit = GetDlgItem(window, IDC_ACCOUNT);
  subAccountEdit = GetDlgItem(window, IDC_SUBACCOUNT);
  // SetWindowLongPtrW returns the procedure it replaces, which RemoveDigitFilter needs to undo the
  // change.
  if (accountEdit) savedEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(accountEdit, GWLP_WNDPROC, filter));
  if (subAccountEdit)
    savedEditProc2 = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(subAccountEdit, GWLP_WNDPROC, filter));
}

void NumericAccountingDialog::RemoveDigitFilter() {
  if (accountEdit && IsWindow(accountEdit) && savedEditProc)
    SetWindowLongPtrW(accountEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedEditProc));
  if (subAccountEdit && IsWindow(subAccountEdit) && savedEditProc2)
    SetWindowLongPtrW(subAccountEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedEditProc2));
  // With the handles cleared, a second call does nothing.
  accountEdit = subAccountEdit = nullptr;
}

// ---- user and account ID -------------------------------------------------------------------

IdAccountingDialog::IdAccountingDialog(DEVMODEW* devmode, settings::ModelInfo* model)
    : ORVDialog(IDD_ACCOUNTING_ID, devmode, model, kIdHelp, kIdLock) {}

INT_PTR IdAccountingDialog::DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The limit equals the field length, so StoreId has nothing to cut from typed text.
      SendDlgItemMessageW(window, IDC_USER_ID, EM_LIMITTEXT, kIdChars, 0);
      SendDlgItemMessageW(window, IDC_ACCOUNT, EM_LIMITTEXT, kIdChars, 0);
      FillControls();
      MakeTopmost(window);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // This Accept cannot refuse, so the dialog closes at once.
        Accept();
        EndDialog(window, IDOK);
        return TRUE;
      }
      break;
  }
  return CommonAnswer(message, wParam, lParam);
}

void IdAccountingDialog::FillControls() {
  const settings::DMEXTRA* x = Extra(devmode);
  if (x->dmxAccountingSave) {
    // The view stops at 32 characters even if the field has no terminating zero; the copy supplies
    // the one that c_str needs.
    std::u16string user(platform::base::FieldView(x->dmxJBAUserID, kIdChars));
    std::u16string account(platform::base::FieldView(x->dmxJBAAccountID, kIdChars));
    SetDlgItemTextW(window, IDC_USER_ID, user.c_str());
    SetDlgItemTextW(window, IDC_ACCOUNT, account.c_str());
  } else {
    SetDlgItemTextW(window, IDC_USER_ID, u"");
    SetDlgItemTextW(window, IDC_ACCOUNT, u"");
  }
  FinishFilling(*this);
}

void IdAccountingDialog::Accept() {
  settings::DMEXTRA* x = Extra(devmode);
  // Empty IDs are accepted: the printer decides what it takes.
  StoreId(x->dmxJBAUserID, ItemText(window, IDC_USER_ID, kIdChars));
  StoreId(x->dmxJBAAccountID, ItemText(window, IDC_ACCOUNT, kIdChars));
  x->dmxAccountingSave = IsDlgButtonChecked(window, IDC_ACCOUNT_SAVE) == BST_CHECKED ? 1 : 0;
  SetChanged(TRUE);
}

INT_PTR AskForAccount(HINSTANCE resModule, HWND owner, DEVMODEW* devmode, settings::ModelInfo* model) {
  // The level comes from the devmode, not from the model: revision 5 asks for numbers, revision 6
  // for IDs.
  if (Extra(devmode)->dmxFirmwareRevision < settings::kJobBasedAccountingLevel) {
    NumericAccountingDialog dialog(devmode, model);
    return dialog.DoModal(resModule, owner);
  }
  IdAccountingDialog dialog(devmode, model);
  return dialog.DoModal(resModule, owner);
}

}  // namespace orv::plotui
