// The stand-in layer's own calls beside winbase: what the parts of the
// system around the suite (tools, tests, the other platform areas) need and
// Windows has no call for.
#pragma once

#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/include/host/unique_handle.h"
#include "platform/include/winbase.h"

namespace platform::base {

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed bytes become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// A NUL-terminated WCHAR text, or empty for NULL.
// Inline, so that a kernel-mode driver uses them without importing anything.
inline std::u16string_view View(LPCWSTR text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}
// The text of a fixed-size WCHAR field: up to the first NUL or the field's end.
inline std::u16string_view FieldView(const WCHAR* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return std::u16string_view(field, n);
}

// Whether text holds a C0 or C1 control character or DEL (LF, TAB, ESC, ...):
// names with one break the line-per-entry listings and records they go to.
inline bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  return false;
}

// Windows-1252 <-> UTF-16.
std::string ToAnsi(std::u16string_view text);  // lacking characters become '?'
std::u16string FromAnsi(std::string_view text);

// An ANSI text argument of an A call as the UTF-16 argument of the W call it
// forwards to; a null pointer stays null.
class WideArg {
 public:
  explicit WideArg(LPCSTR text) : isNull(text == nullptr), wide(text ? FromAnsi(text) : std::u16string()) {}
  operator LPCWSTR() const { return isNull ? nullptr : wide.c_str(); }
  // For W parameters typed LPWSTR that the call only reads.
  LPWSTR Mutable() { return isNull ? nullptr : wide.data(); }

 private:
  bool isNull;
  std::u16string wide;
};

// Case folding as the registry and the file system compare names.
WCHAR FoldCase(WCHAR c);
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
std::u16string ToUpper(std::u16string_view text);

// Formats as wsprintfW does, without the 1024-character limit.
std::u16string FormatW(std::u16string_view format, va_list args);
std::u16string FormatW(const char16_t* format, ...);

// Debug log line (UTF-8), as OutputDebugString writes it.
void DebugLog(std::string_view text);

// The source of LOCALE_IMEASURE: returns 0 metric, 1 U.S., or -1 for no setting.
// The registry installs one that reads HKCU\Control Panel\International\iMeasure.
using MeasureSystemSource = int (*)();
void SetMeasureSystemSource(MeasureSystemSource source);

// Kernel objects behind HANDLEs (events, threads, files, processes). Areas
// derive from it and register objects with MakeHandle; CloseHandle drops the
// table's reference.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits up to the time-out (INFINITE allowed); true when signalled.
  // Objects that cannot be waited on return false at once.
  virtual bool Wait(DWORD milliseconds);
  virtual bool Waitable() const { return false; }
};

// A kernel object that is signalled once, when what it stands for (a thread,
// a process) ends with an exit code; STILL_ACTIVE until then.
class ExitingObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  bool Wait(DWORD milliseconds) override;
  void Finish(DWORD code);
  DWORD ExitCode();

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  DWORD exitCode = 0;
};

HANDLE MakeHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// RAII for a critical section.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION& cs) : cs(cs) { EnterCriticalSection(&cs); }
  ~CriticalSectionLock() { LeaveCriticalSection(&cs); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION& cs;
};

// The Win32 error for an errno of a file or descriptor call. ENOENT gives
// `notFound` (a caller that knows whether the folder exists passes
// ERROR_PATH_NOT_FOUND when it does not); an errno without a Win32
// counterpart gives `otherwise` (the spooler's ports and spool files report
// ERROR_WRITE_FAULT).
DWORD ErrorFromErrno(int error, DWORD notFound = ERROR_FILE_NOT_FOUND, DWORD otherwise = ERROR_GEN_FAILURE);

// A kernel HANDLE (event, thread, file, process) closed with CloseHandle.
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseHandle>;
// A POSIX file descriptor, closed with close(2).
int CloseDescriptor(int fd);
using UniqueFd = UniqueHandle<int, CloseDescriptor, -1>;

}  // namespace platform::base
