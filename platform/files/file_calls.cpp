// The Windows file calls over the virtual root.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"

namespace fs = std::filesystem;
using platform::base::Fail;
using platform::base::View;

namespace platform::files {
namespace {

// FILETIME counts 100 ns units from 1601-01-01 UTC, so this is 134774 days times 864000000000
// units a day, the count at the start of 1970.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// Seconds scale by ten million and nanoseconds divide by 100, dropping the rest: 1 s and 250 ns
// add 10000002 units to the epoch value.
FILETIME ToFileTime(const timespec& time) {
  int64_t value = kUnixEpochAsFileTime + static_cast<int64_t>(time.tv_sec) * 10000000 + time.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
}

// A missing file is ERROR_FILE_NOT_FOUND when its folder exists, else
// ERROR_PATH_NOT_FOUND, as Windows tells the two apart.
DWORD MissingError(const fs::path& path) {
  // The error_code overload keeps a failed probe from throwing. Such a failure counts as no folder
  // and so gives ERROR_PATH_NOT_FOUND.
  std::error_code ec;
  return fs::is_directory(path.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Takes the errno value as a copy, because the folder probe in MissingError may itself change
// errno. The probe runs just for ENOENT.
DWORD ErrorFromErrno(int error, const fs::path& path) {
  return base::ErrorFromErrno(error, error == ENOENT ? MissingError(path) : ERROR_FILE_NOT_FOUND);
}

// Turns a caller's path into a host path. On nullopt the callers return their failure value at
// once and set no error themselves, so the null case has to set it here.
std::optional<fs::path> Map(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return ToHostPath(View(path));
}

// Copies text into a caller's buffer as GetSystemDirectory does: the length
// without the NUL when it fits, else the size needed with it.
template <class Char>
UINT CopyOut(std::basic_string_view<Char> text, Char* buffer, UINT size) {
  // The size must exceed the text length to leave room for the NUL. For the 10 characters of
  // C:\WINDOWS, a size of 10 returns 11 and leaves the buffer alone, while 11 copies and returns
  // 10.
  if (buffer == nullptr || size <= text.size()) return static_cast<UINT>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

// An open file behind a handle. It owns the descriptor, which is closed when the last shared
// reference goes, so a call that has looked the object up can go on using it until it returns.
class FileObject : public base::KernelObject {
 public:
  FileObject(int fd, fs::path path, bool deleteOnClose) : fd(fd), path(std::move(path)), deleteOnClose(deleteOnClose) {}
  ~FileObject() override {
    close(fd);
    // Deletion waits for the object's end rather than for any one call, so the name stays on disk
    // while the file is in use.
    if (deleteOnClose) unlink(path.c_str());
  }
  const int fd;
  // The host path as opened, kept to translate later errors and to delete on close.
  const fs::path path;

 private:
  bool deleteOnClose;
};

// One search result, filled in completely while the folder is read, so that handing it out later
// needs no file access.
struct FindEntry {
  std::u16string name;
  WIN32_FIND_DATAW data;
};

// A search in progress, held as a snapshot: files added or removed after FindFirstFileW do not
// change the entries.
class FindObject : public base::KernelObject {
 public:
  std::vector<FindEntry> entries;
  // Index of the entry the next FindNextFileW call returns. It equals the number of entries when
  // the search is used up.
  size_t next = 0;
};

// Sets ERROR_INVALID_HANDLE on failure, so callers just return their failure value. The returned
// reference must be held for as long as the descriptor is used.
std::shared_ptr<FileObject> LookupFile(HANDLE file) {
  auto object = base::LookupHandleAs<FileObject>(file);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Windows wildcard matching on folded text: * any run, ? one character.
bool Match(std::u16string_view pattern, std::u16string_view name) {
  // star is the position of the last * seen and starName is where the text after its run starts.
  // On a mismatch the run grows by one character and matching resumes behind the star. For A*B
  // against AXB, the star first takes nothing, B fails on X, the run grows to X, and B then
  // matches. Going back to the last star is enough, so no recursion is needed.
  size_t p = 0, n = 0, star = std::u16string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      starName = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      // With no star to stretch, a mismatch is final.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Anything left after skipping trailing stars needs characters the name does not have.
  return p == pattern.size();
}

// Tries the pattern as written, then the two dot rules for names without a dot. The views passed
// to Match point into the folded strings, which must live until it returns.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
  std::u16string folded = base::ToUpper(pattern), foldedName = base::ToUpper(name);
  if (Match(folded, foldedName)) return true;
  // "*.*" and "x.*" also match names without an extension; "x." matches "x".
  bool noDot = foldedName.find(u'.') == std::u16string::npos;
  if (noDot && folded.size() >= 2 && folded.ends_with(u".*")) {
    // Dropping the last two characters turns *.* into *, which matches README, and X.* into X.
    return Match(std::u16string_view(folded).substr(0, folded.size() - 2), foldedName);
  }
  // The noDot test matters here: *. is cut to *, which would otherwise match A.TXT as well.
  if (noDot && folded.ends_with(u'.')) {
    return Match(std::u16string_view(folded).substr(0, folded.size() - 1), foldedName);
  }
  return false;
}

// Returns false when the target cannot be read, as with a dangling link, or when the name does not
// fit; the search then leaves that entry out. A name may have at most MAX_PATH - 1 characters, to
// leave room for the NUL.
bool FillFindData(const fs::path& path, std::u16string_view name, WIN32_FIND_DATAW& data) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || name.size() >= MAX_PATH) return false;
  // Clearing the whole structure supplies the NUL after cFileName and the zero size reported for
  // folders.
  data = WIN32_FIND_DATAW{};
  data.dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // The owner's write bit alone decides read-only, whoever runs the process. GetFileAttributesW
  // uses the same rule, and the two should stay in step.
  if (!(info.st_mode & S_IWUSR)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // The Linux stat structure holds no creation time, so the modification time is reported for
  // both.
  data.ftCreationTime = ToFileTime(info.st_mtim);
  data.ftLastAccessTime = ToFileTime(info.st_atim);
  data.ftLastWriteTime = ToFileTime(info.st_mtim);
  if (!S_ISDIR(info.st_mode)) {
    // The size is split into 32-bit halves: 5 GiB gives a high part of 1 and a low part of
    // 1073741824.
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info.st_size & 0xFFFFFFFF);
  }
  std::copy(name.begin(), name.end(), data.cFileName);
  return true;
}

// Renames from onto to; with noReplace an existing target makes it fail
// with EEXIST, atomically.
int Rename(const fs::path& from, const fs::path& to, bool noReplace) {
  // The kernel checks for the target and renames in one step, so no other process can create the
  // target in between. Both paths must lie on the same file system. Callers read errno straight
  // after a failure.
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), noReplace ? RENAME_NOREPLACE : 0);
}

}  // namespace

// Lends out the descriptor without giving up ownership: the caller must not close it, and may use
// it only while the handle stays open. Returns -1 for a handle that is no file, without setting
// the last error here.
int FileDescriptor(HANDLE file) {
  auto object = base::LookupHandleAs<FileObject>(file);
  return object ? object->fd : -1;
}

}  // namespace platform::files

using namespace platform::files;

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    std::u16string text = SystemDirectory();
    return CopyOut<char16_t>(text, buffer, size);
  });
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    // Converted before it is measured, so that the sizes count bytes of the ANSI text and not
    // UTF-16 units.
    std::string text = platform::base::ToAnsi(SystemDirectory());
    return CopyOut<char>(text, buffer, size);
  });
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    return CopyOut<char16_t>(u"C:\\WINDOWS", buffer, size);
  });
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  return ExportGuard<DWORD>(0, [&]() -> DWORD {
    constexpr std::u16string_view kTemp = u"C:\\WINDOWS\\Temp\\";
    if (auto host = ToHostPath(kTemp)) {
      // Creating the folder is best effort: the path is returned even if this fails. It also
      // happens when the caller only asks for the size.
      std::error_code ec;
      fs::create_directories(*host, ec);
    }
    return CopyOut<char16_t>(kTemp, buffer, size);
  });
}

// Builds folder, up to three prefix characters, a hexadecimal number and .TMP: C:\T, setup and
// 0x1A2B give C:\T\set1A2B.TMP. With unique zero it searches for a free name and leaves an empty
// file under it.
UINT WINAPI GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    if (path == nullptr || tempFileName == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string base(View(path));
    // An empty folder gets no separator, since that would turn a relative name into one at the
    // root.
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
    base += View(prefix).substr(0, 3);
    // Only the low 16 bits enter the name, without leading zeros.
    auto nameFor = [&](UINT number) { return platform::base::FormatW(u"%s%X.TMP", base.c_str(), number & 0xFFFF); };
    // The call has no size argument, so the caller's buffer must hold MAX_PATH characters, the NUL
    // included.
    auto copyOut = [&](const std::u16string& name) {
      if (name.size() >= MAX_PATH) return false;
      std::copy(name.begin(), name.end(), tempFileName);
      tempFileName[name.size()] = 0;
      return true;
    };
    // A number chosen by the caller is only formatted: no file is created and the name is not
    // checked for being in use.
    if (unique != 0) {
      if (!copyOut(nameFor(unique))) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
      }
      return unique;
    }
    // Setting the lowest bit keeps the start from being zero, which is the failure result.
    UINT start = (GetTickCount() & 0xFFFF) | 1;
    for (UINT i = 0; i < 0xFFFF; ++i) {
      // Walks 1 to 0xFFFF once each, wrapping past zero. From a start of 0xFFFF, i = 0 gives
      // 0xFFFF and i = 1 gives 1.
      UINT number = (start + i - 1) % 0xFFFF + 1;
      std::u16string name = nameFor(number);
      if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
      }
      // CREATE_NEW claims the name in the same step that tests it, so two processes cannot be
      // given the same file.
      HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        copyOut(name);
        return number;
      }
      // Only a taken name is worth another try. Other errors, such as a missing folder, would
      // recur for each number, so the code from CreateFileW is left for the caller.
      if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
  });
}

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    (void)security;
    auto host = Map(path);
    if (!host) return FALSE;
    if (mkdir(host->c_str(), 0700) == 0) return TRUE;
    // mkdir makes one level only, so ENOENT means that a parent folder is missing and needs no
    // probe by MissingError.
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                           : ErrorFromErrno(errno, *host));
  });
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto host = Map(path);
    if (!host) return FALSE;
    // The folder that stands for the drive itself is refused even when it is empty.
    if (*host == Root() / "drive_c") return Fail(ERROR_ACCESS_DENIED);
    if (rmdir(host->c_str()) == 0) return TRUE;
    return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, *host));
  });
}

// Copies into a temporary file beside the target and renames it at the end. The target name thus
// shows either its old content or the complete copy, and a failure on the way leaves it untouched.
BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto from = Map(existing);
    if (!from) return FALSE;
    auto to = Map(target);
    if (!to) return FALSE;
    platform::base::UniqueFd in(open(from->c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return Fail(ErrorFromErrno(errno, *from));
    struct stat info;
    // Linux lets a folder be opened for reading, so folders must be turned away here. Asking the
    // descriptor describes the very file that was opened.
    if (fstat(in.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat targetInfo;
    // An early answer that spares a pointless copy. With failIfExists the rename below still
    // decides, since the target may appear while data is being copied.
    if (stat(to->c_str(), &targetInfo) == 0) {
      if (failIfExists || S_ISDIR(targetInfo.st_mode)) {
        return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      }
    }
    // The same folder as the target keeps the final rename within one file system. mkstemp writes
    // the chosen name back into this string, so it must be writable.
    std::string temp = (to->parent_path() / ".orv-copy-XXXXXX").string();
    int out = mkstemp(temp.data());
    if (out < 0) {
      return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, *to));
    }
    DWORD error = ERROR_SUCCESS;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      ssize_t got = read(in.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = ERROR_READ_FAULT;
        break;
      }
      if (got == 0) break;
      // write may take fewer bytes than offered: if 4096 of 65536 go out, the next round offers
      // the other 61440.
      for (ssize_t done = 0; done < got;) {
        ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
          error = ErrorFromErrno(errno, *to);
          break;
        }
        done += put;
      }
      // The break in the write loop leaves only that loop, so the error has to end the read loop
      // too.
      if (error != ERROR_SUCCESS) break;
    }
    in.reset();
    if (error == ERROR_SUCCESS) {
      // Times are set after the last write, because writing would move the modification time
      // again. The mode replaces the private 0600 of mkstemp. Failures of either are ignored.
      const timespec times[2] = {info.st_atim, info.st_mtim};
      futimens(out, times);
      fchmod(out, info.st_mode & 07777);
      // The data is flushed before the rename, so that the target name is not given to content
      // still waiting to be written.
      if (fsync(out) != 0) error = ErrorFromErrno(errno, *to);
    }
    // close comes first in the condition so that it runs after an earlier error as well; the first
    // error is the one kept.
    if (close(out) != 0 && error == ERROR_SUCCESS) error = ErrorFromErrno(errno, *to);
    if (error == ERROR_SUCCESS && Rename(temp, *to, failIfExists) != 0) {
      error = errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, *to);
    }
    if (error != ERROR_SUCCESS) {
      // The error code was saved before this, so whatever unlink does to errno has no effect on
      // the result.
      unlink(temp.c_str());
      return Fail(error);
    }
    return TRUE;
  });
}

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (existing == nullptr || target == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string from = platform::base::FromAnsi(existing), to = platform::base::FromAnsi(target);
    return CopyFileW(from.c_str(), to.c_str(), failIfExists);
  });
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto host = Map(path);
    if (!host) return FALSE;
    struct stat info;
    // lstat looks at a link itself, so a link to a folder counts as a file and can be deleted
    // without touching the folder.
    if (lstat(host->c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, *host));
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (unlink(host->c_str()) != 0) return Fail(ErrorFromErrno(errno, *host));
    return TRUE;
  });
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto from = Map(existing);
    if (!from) return FALSE;
    auto to = Map(target);
    if (!to) return FALSE;
    struct stat info;
    // Checking the source first gives its absence an error of its own, which lets ENOENT from the
    // rename be read as a missing target folder.
    if (lstat(from->c_str(), &info) != 0) return Fail(ErrorFromErrno(errno, *from));
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat targetInfo;
    // rename can replace an empty folder with another folder, so a folder as target has to be
    // refused beforehand.
    if (replace && stat(to->c_str(), &targetInfo) == 0 && S_ISDIR(targetInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (Rename(*from, *to, !replace) != 0) {
      if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
      return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, *to));
    }
    return TRUE;
  });
}

BOOL WINAPI MoveFileW(LPCWSTR existing, LPCWSTR target) {
  // Without the replace flag, an existing target makes the move fail with ERROR_ALREADY_EXISTS.
  return ExportGuard(FALSE, [&] { return MoveFileExW(existing, target, 0); });
}

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  return ExportGuard<DWORD>(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
    auto host = Map(path);
    if (!host) return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    if (stat(host->c_str(), &info) != 0) {
      SetLastError(ErrorFromErrno(errno, *host));
      return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
  });
}

// Translates access and disposition into open flags, handles folders apart, then wraps the
// descriptor in a FileObject. The share mode, security and template arguments have no effect.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
  return ExportGuard<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    (void)shareMode;
    (void)security;
    (void)templateFile;
    auto host = Map(path);
    if (!host) return INVALID_HANDLE_VALUE;
    // ReadFile and WriteFile reject an OVERLAPPED pointer, so asynchronous use is turned down at
    // the open already.
    if (flags & FILE_FLAG_OVERLAPPED) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return INVALID_HANDLE_VALUE;
    }
    bool reads = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool writes = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    int mode = O_CLOEXEC;
    switch (disposition) {
      case CREATE_NEW: mode |= O_CREAT | O_EXCL; break;
      case CREATE_ALWAYS: mode |= O_CREAT | O_TRUNC; break;
      case OPEN_EXISTING: break;
      case OPEN_ALWAYS: mode |= O_CREAT; break;
      case TRUNCATE_EXISTING:
        if (!writes) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return INVALID_HANDLE_VALUE;
        }
        mode |= O_TRUNC;
        break;
      default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    // Must be asked before open, which may create the file. The answer also sets the last error at
    // the end, and info is valid only when it is true.
    bool existed = stat(host->c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) {
      // Folders open only for their attributes, with backup semantics.
      if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || writes || disposition == CREATE_NEW) {
        SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      // Replaces the flags gathered so far, since O_CREAT and O_TRUNC do not go with opening a
      // folder.
      mode = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    } else if (writes || (mode & O_TRUNC)) {
      // CREATE_ALWAYS with read access alone lands here with O_TRUNC set. It gets O_RDWR, because
      // truncating through a read-only open is undefined in POSIX.
      mode |= reads || !writes ? O_RDWR : O_WRONLY;
      // Writes go to the end only if append is the sole kind of write asked for; with
      // GENERIC_WRITE or FILE_WRITE_DATA they go to the file position.
      if (access & FILE_APPEND_DATA && !(access & (GENERIC_WRITE | FILE_WRITE_DATA))) mode |= O_APPEND;
    } else {
      mode |= O_RDONLY;
    }
    int fd = open(host->c_str(), mode, 0600);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(errno, *host));
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = platform::base::MakeHandle(
        std::make_shared<FileObject>(fd, *host, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0));
    // These two dispositions succeed whether or not the file was there, and the last error tells
    // which. It is set after the handle is made so that nothing overwrites it.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
      SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
  });
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // Cleared before any check, so that a failed call never leaves a stale count behind.
    if (bytesRead != nullptr) *bytesRead = 0;
    if (overlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
    auto object = LookupFile(file);
    if (!object) return FALSE;
    if (buffer == nullptr && bytesToRead != 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    // Repeats short reads until the request is met or the file ends. Reaching the end is a success
    // with a smaller count: asking for 100 bytes with 30 left returns TRUE and 30.
    while (done < bytesToRead) {
      ssize_t got = read(object->fd, static_cast<char*>(buffer) + done, bytesToRead - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // Bytes read before the error have already moved the file position, so they are reported
        // even though the call fails.
        if (bytesRead != nullptr) *bytesRead = done;
        return Fail(ErrorFromErrno(errno, object->path));
      }
      if (got == 0) break;
      done += static_cast<DWORD>(got);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
  });
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (overlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);
    auto object = LookupFile(file);
    if (!object) return FALSE;
    if (buffer == nullptr && bytesToWrite != 0) return Fail(ERROR_NOACCESS);
    DWORD done = 0;
    // Goes on after a partial write until all bytes are out. On an error the count tells how many
    // were written before it.
    while (done < bytesToWrite) {
      ssize_t put = write(object->fd, static_cast<const char*>(buffer) + done, bytesToWrite - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        if (bytesWritten != nullptr) *bytesWritten = done;
        return Fail(ErrorFromErrno(errno, object->path));
      }
      done += static_cast<DWORD>(put);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
  });
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto object = LookupFile(file);
    if (!object) return FALSE;
    if (fsync(object->fd) != 0) return Fail(ErrorFromErrno(errno, object->path));
    return TRUE;
  });
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto object = LookupFile(file);
    if (!object) return FALSE;
    // The current position becomes the size: at 100, a file of 400 bytes is cut and one of 40
    // grows, with zeros in the gap.
    off_t position = lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd, position) != 0) return Fail(ErrorFromErrno(errno, object->path));
    return TRUE;
  });
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto object = LookupFile(file);
    if (!object) return FALSE;
    if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    struct stat info;
    if (fstat(object->fd, &info) != 0) return Fail(ErrorFromErrno(errno, object->path));
    // A folder opened with backup semantics can reach this call; its size is given as 0, not the
    // figure the host keeps for it.
    size->QuadPart = S_ISDIR(info.st_mode) ? 0 : info.st_size;
    return TRUE;
  });
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  return ExportGuard<DWORD>(INVALID_FILE_SIZE, [&]() -> DWORD {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    // Written only on success. A size of 4 GiB plus 5 gives 1 here and a low part of 5, so a
    // caller without sizeHigh sees just the 5.
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    DWORD low = static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
    if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);  // tells a real size from the failure value
    return low;
  });
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto object = LookupFile(file);
    if (!object) return FALSE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
    // The origin is turned into an absolute offset first, so that a move to before the start can
    // be told from other seek errors.
    off_t base = whence == SEEK_SET ? 0 : lseek(object->fd, 0, whence);
    if (base < 0) return Fail(ErrorFromErrno(errno, object->path));
    // With a base of 100, a distance of -150 is refused, while -100 lands on 0.
    if (distance.QuadPart < 0 && -distance.QuadPart > base) return Fail(ERROR_NEGATIVE_SEEK);
    // A position past the end is allowed; the file does not grow until something is written there
    // or SetEndOfFile is called.
    off_t position = lseek(object->fd, base + distance.QuadPart, SEEK_SET);
    if (position < 0) return Fail(ErrorFromErrno(errno, object->path));
    if (newPosition != nullptr) newPosition->QuadPart = position;
    return TRUE;
  });
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  return ExportGuard<DWORD>(INVALID_SET_FILE_POINTER, [&]() -> DWORD {
    LARGE_INTEGER move;
    // Without a high part the distance is a signed 32-bit number. With one, the low part must be
    // taken as unsigned, or its sign bits would overwrite the high half: high -1 and low -10 give
    // -10, while high 0 and low -1 give 4294967295 forward.
    move.QuadPart = distanceHigh != nullptr
                        ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                static_cast<uint32_t>(distance))
                        : distance;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, move, &position, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position.QuadPart) >> 32);
    DWORD low = static_cast<DWORD>(position.QuadPart & 0xFFFFFFFF);
    // A position such as 0xFFFFFFFF has the failure value as its low half, so a cleared last error
    // marks it as a success.
    if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
    return low;
  });
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  return ExportGuard<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (pattern == nullptr || data == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    std::u16string_view text = View(pattern);
    size_t slash = text.find_last_of(u"\\/");
    std::u16string folder;
    std::u16string_view name;
    if (slash != std::u16string_view::npos) {
      folder = text.substr(0, slash + 1);
      name = text.substr(slash + 1);
    } else if (text.size() >= 2 && text[1] == u':') {
      // A drive without a slash, as in C:*.txt, splits after the colon.
      folder = text.substr(0, 2);
      name = text.substr(2);
    } else {
      folder = u"C:\\";
      name = text;
    }
    auto host = ToHostPath(folder);
    if (!host) return INVALID_HANDLE_VALUE;
    std::error_code ec;
    if (!fs::is_directory(*host, ec)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // A pattern that ends in a slash names no entry, so even an existing folder gives
    // ERROR_FILE_NOT_FOUND.
    if (name.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // The one way into the results, used for the dot entries as well: *.txt therefore leaves them
    // out, while * lists them.
    auto add = [&](const fs::path& path, std::u16string entryName) {
      if (!MatchWildcard(name, entryName)) return;
      FindEntry entry{std::move(entryName), {}};
      if (FillFindData(path, entry.name, entry.data)) find->entries.push_back(std::move(entry));
    };
    // Every folder but a drive's root lists itself and its parent, as on Windows.
    if (*host != Root() / "drive_c") {
      add(*host, u".");
      add(host->parent_path(), u"..");
    }
    // The error_code forms keep the iterator from throwing. An error midway ends the listing and
    // keeps what was found so far.
    for (fs::directory_iterator it(*host, ec), end; !ec && it != end; it.increment(ec)) {
      add(it->path(), platform::base::FromUtf8(it->path().filename().string()));
    }
    // The host returns names in no set order; sorting without regard to case makes the result
    // repeatable.
    std::sort(find->entries.begin(), find->entries.end(), [](const FindEntry& a, const FindEntry& b) {
      return platform::base::CompareIgnoreCase(a.name, b.name) < 0;
    });
    // No match is an error and not an empty search, so a search handle has at least one entry
    // behind it.
    if (find->entries.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0].data;
    // Entry 0 has just been handed over, so the next call starts at 1.
    find->next = 1;
    return platform::base::MakeHandle(find);
  });
}

BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto find = platform::base::LookupHandleAs<FindObject>(handle);
    if (!find) return Fail(ERROR_INVALID_HANDLE);
    if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The index stays put at the end, so further calls keep giving ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = find->entries[find->next++].data;
    return TRUE;
  });
}

BOOL WINAPI FindClose(HANDLE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // The type check comes first so that a file handle passed by mistake is refused and not
    // closed.
    if (!platform::base::LookupHandleAs<FindObject>(handle)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(handle);
  });
}
