// The stand-in layer's own calls beside fileapi: what the parts of the
// system around the suite (tools, tests, the other platform areas) need and
// Windows has no call for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/include/host/base.h"
#include "platform/include/fileapi.h"

namespace platform::files {

// The root: the SetRoot value, else $ORV_ROOT, else $XDG_DATA_HOME/orv, else
// ~/.local/share/orv. Created on first use with drive_c/, the system and
// driver directories and spool/.
std::filesystem::path Root();
// Why the root is refused, as one line naming it, or nullopt: it must be a
// folder of this user that other users cannot write to. The root, drive_c
// and spool are made 0700.
std::optional<std::string> RootProblem();
// Sets the root for this process. An empty path goes back to the default
// (the environment).
void SetRoot(const std::filesystem::path& root);
// The root SetRoot gave, if any (ScopedTestRoot restores it).
std::optional<std::filesystem::path> RootOverride();
// Changes on every SetRoot, so caches of the root (the registry connection)
// can follow.
uint64_t RootGeneration();

// "C:\WINDOWS\System32\x.dll", "c:/x", "\x" and relative paths (against a
// current directory of C:\). nullopt with the last error ERROR_PATH_NOT_FOUND
// for other drives, UNC and device paths and malformed names, or
// ERROR_ACCESS_DENIED for paths that climb out of the root.
std::optional<std::filesystem::path> ToHostPath(std::u16string_view windowsPath);
// A host path inside drive_c as u"C:\...", nullopt (ERROR_PATH_NOT_FOUND) for
// anything outside it.
std::optional<std::u16string> ToWindowsPath(const std::filesystem::path& hostPath);

std::u16string SystemDirectory();  // u"C:\\WINDOWS\\system32"
std::u16string DriverDirectory();  // u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2"

// Opens an existing regular file (flags as open(2)) without following a
// symbolic link and without waiting on a FIFO: -1 with errno ELOOP for a
// link, EINVAL for anything but a regular file.
int OpenRegularFile(const std::filesystem::path& path, int flags);
// Creates a new file "<base>.<random><suffix>" beside base with
// O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, open for reading and writing: the
// descriptor (created names the file), or -1 with errno.
int CreateUniqueFile(const std::filesystem::path& base, std::string_view suffix, std::filesystem::path& created);

// The host file descriptor behind a file HANDLE from CreateFileW, or -1.
int FileDescriptor(HANDLE file);

}  // namespace platform::files
