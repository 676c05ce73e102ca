// Starting a helper program from PLOTUI (HDICOPY at printer initialisation)
// the way the shell opens a program: hidden, owned by the desktop window,
// without waiting for it. Callers ignore the outcome, as they do the
// shell's; each attempt is also recorded for the tests.
#include <mutex>

#include "platform/include/host/base.h"
#include "platform/include/shellapi.h"
#include "platform/include/winuser.h"
#include "plotui/printer_interface.h"

namespace orv::plotui {

namespace {

std::mutex startsMutex;
std::vector<ProgramStart>& Starts() {
  static std::vector<ProgramStart> starts;
  return starts;
}

}  // namespace

DWORD StartProgramHidden(std::u16string_view windowsPath) {
  std::u16string path(windowsPath);
  const HINSTANCE started = ShellExecuteW(GetDesktopWindow(), u"open", path.c_str(), nullptr, nullptr, SW_HIDE);
  const DWORD result = reinterpret_cast<intptr_t>(started) > 32 ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
  if (result != ERROR_SUCCESS)
    platform::base::DebugLog("PLOTUI: cannot start " + platform::base::ToUtf8(path) + ": error " +
                             std::to_string(result));
  {
    std::lock_guard lock(startsMutex);
    Starts().push_back({path, result});
  }
  return result;
}

std::vector<ProgramStart> ProgramStarts() {
  std::lock_guard lock(startsMutex);
  return Starts();
}

void ClearProgramStarts() {
  std::lock_guard lock(startsMutex);
  Starts().clear();
}

}  // namespace orv::plotui
