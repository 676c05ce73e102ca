#include "sockmon/port_dialogs.h"

#include <algorithm>

#include "platform/include/libloaderapi.h"
#include "platform/include/host/base.h"
#include "sockmeng/resource.h"

namespace orv::sockmon {
namespace {

constexpr int kMaxAddressChars = 255;

// The messages of the dialogs' data exchange (what is wrong with a field),
// with the texts used when the resource module lacks them.
struct FieldMessage {
  UINT id;
  const char16_t* fallback;
};
constexpr FieldMessage kNeedAddress{IDS_NEED_ADDRESS, u"Please enter the name or address of the printer."};
constexpr FieldMessage kNoBackslash{IDS_NO_BACKSLASH, u"The name or address of the printer cannot contain a backslash."};
constexpr FieldMessage kPortRange{IDS_PORT_RANGE, u"Please enter an integer between 0 and 9999."};
constexpr FieldMessage kNeedInteger{IDS_NEED_INTEGER, u"Please enter an integer."};
constexpr FieldMessage kTimeoutTooSmall{IDS_TIMEOUT_TOO_SMALL, u"Please enter a time-out of at least 1 second."};

// (control id, help context id) pairs up to a 0 entry, as the help engine takes them.
const DWORD kAddPortHelpIds[] = {IDC_ADDRESS, kAddressHelpId, IDC_PORT_NUMBER, kPortNumberHelpId, 0, 0};
const DWORD kConfigurePortHelpIds[] = {IDC_TIMEOUT, kTimeoutHelpId, IDC_TIMEOUT_SPIN, kTimeoutSpinHelpId, 0, 0};

struct DialogState {
  const DialogContext* context;
  DWORD topic;
  const DWORD* helpIds;
  std::u16string address;
  DWORD number = 0;  // the TCP port, or the time-out
};

DialogState* StateOf(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

bool HasHelpId(const DWORD* ids, int control) {
  for (; ids[0] != 0; ids += 2)
    if (ids[0] == static_cast<DWORD>(control)) return true;
  return false;
}

bool ModifierHeld() { return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0; }

// F1 (and the Help button) open the dialog's topic; F1 with Shift, Ctrl or
// Alt on a field shows that field's pop-up.
void ShowHelp(HWND dialog, const DialogState& state, const HELPINFO* info) {
  const std::u16string& file = state.context->helpFile;
  if (info && info->iContextType == HELPINFO_WINDOW && ModifierHeld() && HasHelpId(state.helpIds, info->iCtrlId)) {
    WinHelpW(static_cast<HWND>(info->hItemHandle), file.c_str(), HELP_WM_HELP,
             reinterpret_cast<ULONG_PTR>(state.helpIds));
    return;
  }
  WinHelpW(dialog, file.c_str(), HELP_CONTEXT, state.topic);
}

// A field that does not hold what it must: the reason, and the field is
// focused with its text selected so the person can put it right.
void Reject(HWND dialog, const DialogState& state, int field, const FieldMessage& why) {
  const WCHAR* text = nullptr;
  int length = LoadStringW(state.context->resources, why.id, reinterpret_cast<LPWSTR>(&text), 0);
  std::u16string message = length > 0 && text ? std::u16string(text, length) : std::u16string(why.fallback);
  MessageBoxW(dialog, message.c_str(), state.context->caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  if (HWND control = GetDlgItem(dialog, field)) {
    SetFocus(control);
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
}

bool TakeAddPortFields(HWND dialog, DialogState& state) {
  WCHAR address[kMaxAddressChars + 1] = {};
  GetDlgItemTextW(dialog, IDC_ADDRESS, address, kMaxAddressChars + 1);
  std::u16string text(platform::base::View(address));
  if (text.find_first_not_of(u' ') == std::u16string::npos) {
    Reject(dialog, state, IDC_ADDRESS, kNeedAddress);
    return false;
  }
  // The port name made from it is a registry key of its own.
  if (text.find(u'\\') != std::u16string::npos) {
    Reject(dialog, state, IDC_ADDRESS, kNoBackslash);
    return false;
  }
  BOOL translated = FALSE;
  UINT port = GetDlgItemInt(dialog, IDC_PORT_NUMBER, &translated, FALSE);
  if (!translated || port > kMaxTcpPort) {
    Reject(dialog, state, IDC_PORT_NUMBER, kPortRange);
    return false;
  }
  state.address = std::move(text);
  state.number = port;
  return true;
}

bool TakeTimeout(HWND dialog, DialogState& state) {
  BOOL translated = FALSE;
  int timeout = static_cast<int>(GetDlgItemInt(dialog, IDC_TIMEOUT, &translated, TRUE));
  if (!translated) {
    Reject(dialog, state, IDC_TIMEOUT, kNeedInteger);
    return false;
  }
  // Zero would fail every send at once and a negative number would be
  // stored as a wait of many years.
  if (timeout < 1) {
    Reject(dialog, state, IDC_TIMEOUT, kTimeoutTooSmall);
    return false;
  }
  state.number = static_cast<DWORD>(timeout);
  return true;
}

void InitAddPort(HWND dialog, const DialogState& state) {
  SendDlgItemMessageW(dialog, IDC_ADDRESS, EM_LIMITTEXT, kMaxAddressChars, 0);
  SendDlgItemMessageW(dialog, IDC_PORT_NUMBER, EM_LIMITTEXT, 4, 0);
  SetDlgItemInt(dialog, IDC_PORT_NUMBER, state.number, FALSE);
}

void InitConfigurePort(HWND dialog, const DialogState& state) {
  if (HWND owner = GetWindow(dialog, GW_OWNER)) BringWindowToTop(owner);
  BringWindowToTop(dialog);
  SendDlgItemMessageW(dialog, IDC_TIMEOUT_SPIN, UDM_SETRANGE32, kTimeoutSpinMin, kTimeoutSpinMax);
  int position = static_cast<int>(std::min<DWORD>(state.number, kTimeoutSpinMax));
  SendDlgItemMessageW(dialog, IDC_TIMEOUT_SPIN, UDM_SETPOS, 0, MAKELPARAM(position, 0));
  // The stored value as it is, also where the spin range does not reach it.
  SetDlgItemInt(dialog, IDC_TIMEOUT, state.number, FALSE);
}

INT_PTR CALLBACK PortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* state = reinterpret_cast<DialogState*>(lParam);
    if (state->topic == kAddPortHelpTopic) InitAddPort(dialog, *state);
    else InitConfigurePort(dialog, *state);
    return TRUE;
  }
  DialogState* state = StateOf(dialog);
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_HELP:
      ShowHelp(dialog, *state, reinterpret_cast<const HELPINFO*>(lParam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          bool taken = state->topic == kAddPortHelpTopic ? TakeAddPortFields(dialog, *state)
                                                         : TakeTimeout(dialog, *state);
          if (taken) EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case IDC_PORT_HELP:
          ShowHelp(dialog, *state, nullptr);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunAddPortDialog(const DialogContext& context, HWND owner, std::u16string* address, DWORD* tcpPort) {
  DialogState state{&context, kAddPortHelpTopic, kAddPortHelpIds, {}, *tcpPort};
  INT_PTR result = DialogBoxParamW(context.resources, MAKEINTRESOURCEW(IDD_ADD_PORT), owner, PortDialogProc,
                                   reinterpret_cast<LPARAM>(&state));
  if (result == IDOK) {
    *address = std::move(state.address);
    *tcpPort = state.number;
  }
  return result;
}

INT_PTR RunConfigurePortDialog(const DialogContext& context, HWND owner, DWORD* timeout) {
  DialogState state{&context, kConfigurePortHelpTopic, kConfigurePortHelpIds, {}, *timeout};
  INT_PTR result = DialogBoxParamW(context.resources, MAKEINTRESOURCEW(IDD_CONFIGURE_PORT), owner, PortDialogProc,
                                   reinterpret_cast<LPARAM>(&state));
  if (result == IDOK) *timeout = state.number;
  return result;
}

}  // namespace orv::sockmon
