// The stand-in layer's own calls beside processthreadsapi and shellapi: what
// the programs around the suite need and Windows has no call for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/include/processthreadsapi.h"

namespace platform::files {

// A Windows command line split into arguments, as the C runtime's start-up
// code on Windows does: the first word ends at the first space or tab (or
// at the closing quote when it starts with one) and keeps its backslashes;
// in the words after it 2n backslashes before a quote give n and the quote
// opens or closes a quoted part, 2n+1 give n and a literal quote, "" inside
// a quoted part gives a literal quote, and other backslashes stay as they
// are.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// Waits up to the time-out (INFINITE allowed) for every program this process
// started with ShellExecuteW that is still running; true when none is left.
// A host process that ends right after starting one (the orv command after
// a printer event) calls it so the program is not left running on its own.
bool WaitForStartedPrograms(DWORD milliseconds);

}  // namespace platform::files
