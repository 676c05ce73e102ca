// The monitor's two dialogs: adding a port (129) and configuring one (130).
// Plain dialog procedures over the resource module's templates; they only
// collect what the person enters, the monitor does the work.
#pragma once

#include <string>

#include "platform/include/winbase.h"
#include "platform/include/winuser.h"

namespace orv::sockmon {

// Help topics of the dialogs and context ids of their fields in the help file.
inline constexpr DWORD kAddPortHelpTopic = 129;
inline constexpr DWORD kConfigurePortHelpTopic = 130;
inline constexpr DWORD kAddressHelpId = 1291000;
inline constexpr DWORD kPortNumberHelpId = 1291002;
inline constexpr DWORD kTimeoutHelpId = 1301002;
inline constexpr DWORD kTimeoutSpinHelpId = 1301003;

inline constexpr DWORD kMaxTcpPort = 9999;
inline constexpr int kTimeoutSpinMin = 1, kTimeoutSpinMax = 600;

struct DialogContext {
  HINSTANCE resources = nullptr;  // the dialog templates
  std::u16string helpFile;
  std::u16string caption;  // of the messages the dialogs show
};

// Dialog 129. IDOK with the typed address and TCP port, IDCANCEL, or -1 when
// the dialog could not be shown (last error set).
INT_PTR RunAddPortDialog(const DialogContext& context, HWND owner, std::u16string* address, DWORD* tcpPort);

// Dialog 130, starting from *timeout. IDOK with the new time-out, IDCANCEL,
// or -1 when the dialog could not be shown.
INT_PTR RunConfigurePortDialog(const DialogContext& context, HWND owner, DWORD* timeout);

}  // namespace orv::sockmon
