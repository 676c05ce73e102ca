// Starting a helper program from PLOTUI (HDICOPY at printer initialisation).
//
// NOTE: the stand-in layer offers no ShellExecuteW or CreateProcessW yet.
// Until it does, this is the one place that would start the program: it
// records and logs the attempt and reports it as failed. Callers ignore the
// result, as they do the shell's.
#include <mutex>

#include "platform/include/fileapi.h"
#include "platform/include/host/base.h"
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
  const DWORD result =
      GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? ERROR_FILE_NOT_FOUND : ERROR_NOT_SUPPORTED;
  platform::base::DebugLog("PLOTUI: start " + platform::base::ToUtf8(path) +
                           (result == ERROR_FILE_NOT_FOUND ? ": not found" : ": cannot start programs"));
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
