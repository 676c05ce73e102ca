// Last error, global heap, kernel objects (events, threads), time, process,
// user and locale queries, debug output.
#include <errno.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"

namespace platform::base {

namespace {

// Each thread has its own copy, so a failure in one thread can't overwrite the code another is
// about to read through GetLastError. A successful call need not clear it, so read it only after a
// call has reported failure.
thread_local DWORD lastError = 0;

// Heap blocks carry their size in a header in front of the caller's bytes.
struct alignas(16) BlockHeader {
  // The caller's byte count without the header. GlobalReAlloc also needs it to find where newly
  // grown bytes begin.
  SIZE_T size;
  // Holds kBlockMagic while the block is live. GlobalFree and GlobalReAlloc zero it before handing
  // the block to the C allocator.
  DWORD magic;
};
constexpr DWORD kBlockMagic = 0x4D454D47;  // "GMEM"

// Steps back one header from the caller's pointer and accepts the block only if the magic matches.
// Those bytes are read before anything is known about them, so mem must be null or have a readable
// header's worth of memory in front of it.
BlockHeader* HeaderOf(HGLOBAL mem) {
  if (!mem) return nullptr;
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(mem) - sizeof(BlockHeader));
  return h->magic == kBlockMagic ? h : nullptr;
}

// Guards both the table and nextHandle. It is held for the lookup or change alone, not while an
// object is waited on, so a blocked waiter doesn't stop other threads from using handles.
std::mutex handleMutex;
// The table is allocated once and not destroyed, so detached threads can still look up handles
// while static objects are being torn down at exit.
std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>& HandleTable() {
  static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>();
  return *table;
}
// Moves forward by 4 per handle: 0x100, 0x104, 0x108. Closing a handle doesn't give its value back
// to the counter.
uintptr_t nextHandle = 0x100;

// A flag with a condition variable, both guarded by the object's own mutex. A manual event stays
// signalled until Reset and releases every waiter; an automatic one is used up by the first wait
// that succeeds.
class Event : public KernelObject {
 public:
  Event(bool manual, bool initial) : manual(manual), signalled(initial) {}
  bool Waitable() const override { return true; }
  // Returns true once signalled and false on timeout. With ms at 0 it tests the flag without
  // blocking, which is what WaitForMultipleObjects relies on for polling.
  bool Wait(DWORD ms) override {
    std::unique_lock<std::mutex> lock(mutex);
    auto ready = [&] { return signalled; };
    if (ms == INFINITE) {
      cv.wait(lock, ready);
    } else if (!cv.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
      return false;
    }
    // Still under the lock taken above, so two waiters can't both use up one automatic signal.
    if (!manual) signalled = false;
    return true;
  }
  void Set() {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = true;
    // An automatic event can satisfy only one waiter, so waking the rest would just send them back
    // to sleep.
    if (manual) cv.notify_all();
    else cv.notify_one();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
  }

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool manual;
  bool signalled;
};

class Thread : public ExitingObject {};

std::atomic<MeasureSystemSource> measureSource{nullptr};

}  // namespace

// The default for objects that never become signalled. Both wait functions test Waitable first, so
// an object that is not waitable gives WAIT_FAILED and not a timeout.
bool KernelObject::Wait(DWORD) { return false; }

// Finishing is permanent and a wait doesn't use it up, so any number of waiters, early or late,
// succeed once Finish has run.
bool ExitingObject::Wait(DWORD ms) {
  std::unique_lock<std::mutex> lock(mutex);
  auto ready = [&] { return finished; };
  if (ms == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

// The code and the flag change under one lock, so a thread that sees finished also sees the
// matching exit code.
void ExitingObject::Finish(DWORD code) {
  std::lock_guard<std::mutex> lock(mutex);
  exitCode = code;
  finished = true;
  cv.notify_all();
}

// A thread whose own result equals STILL_ACTIVE can't be told from a running one by this value;
// wait on the handle to be sure.
DWORD ExitingObject::ExitCode() {
  std::lock_guard<std::mutex> lock(mutex);
  return finished ? exitCode : STILL_ACTIVE;
}

// The table takes a share in the object and keeps it alive until CloseHandle removes the entry.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(handleMutex);
  uintptr_t value = nextHandle;
  nextHandle += 4;
  HandleTable()[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

// Returns a shared pointer, not a bare one, so the object survives if another thread closes the
// handle while the caller is still using it.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(handleMutex);
  auto it = HandleTable().find(reinterpret_cast<uintptr_t>(handle));
  return it == HandleTable().end() ? nullptr : it->second;
}

void SetMeasureSystemSource(MeasureSystemSource source) { measureSource = source; }

// ORV_DEBUG turns on stderr output by merely being set, even to an empty value; ORV_DEBUG_LOG must
// name a file. The mutex keeps lines from different threads apart, and the file is reopened in
// append mode for each message, so nothing stays open between calls.
void DebugLog(std::string_view text) {
  static std::mutex logMutex;
  const char* path = std::getenv("ORV_DEBUG_LOG");
  bool toStderr = std::getenv("ORV_DEBUG") != nullptr;
  if (!path && !toStderr) return;
  std::lock_guard<std::mutex> lock(logMutex);
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (path && *path) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  if (toStderr) std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform::base

using namespace platform::base;

extern "C" {

void WINAPI SetLastError(DWORD error) { lastError = error; }
DWORD WINAPI GetLastError(void) { return lastError; }

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  // A size near SIZE_MAX would wrap the header's addition into a tiny block.
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* raw = std::malloc(sizeof(BlockHeader) + bytes);
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = static_cast<BlockHeader*>(raw);
  h->size = bytes;
  h->magic = kBlockMagic;
  // The header's size is a multiple of 16 because of its alignas, so the caller's bytes keep a
  // 16-byte alignment whenever malloc provides one.
  void* mem = h + 1;
  if (flags & GMEM_ZEROINIT) std::memset(mem, 0, bytes);
  return mem;
}

// The block may move, so on success the caller must drop the old pointer and use the result. On
// failure the old block stays valid with its contents and size unchanged.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  BlockHeader* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SIZE_T old = h->size;
  // Cleared first because realloc may release this memory. If realloc fails the block is still the
  // caller's, and the magic has to be put back or later calls would reject it.
  h->magic = 0;
  auto* n = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + bytes));
  if (!n) {
    h->magic = kBlockMagic;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  n->magic = kBlockMagic;
  n->size = bytes;
  // Only the grown tail is cleared: going from 10 to 16 bytes zeroes 6 bytes starting at offset
  // 10. Shrinking clears nothing.
  if ((flags & GMEM_ZEROINIT) && bytes > old) std::memset(reinterpret_cast<char*>(n + 1) + old, 0, bytes - old);
  return n + 1;
}

// The result is reversed from what one might expect: null means success, and getting mem back
// means it was not freed.
HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  BlockHeader* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  h->magic = 0;
  std::free(h);
  return nullptr;
}

// Handle and pointer are the same value here, so locking only checks the block and never moves it.
LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  if (!HeaderOf(mem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return mem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL) {
  // FALSE alone could also mean failure; NO_ERROR is what tells the caller that the block is
  // simply no longer locked.
  SetLastError(NO_ERROR);
  return FALSE;  // no lock count is kept: the block is unlocked
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  BlockHeader* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL WINAPI LocalFree(HLOCAL mem) { return GlobalFree(mem); }

BOOL WINAPI CloseHandle(HANDLE handle) {
  // Declared outside the locked scope so that, if this was the last reference, the destructor runs
  // after handleMutex is released. A destructor that used handles itself would otherwise deadlock.
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard<std::mutex> lock(handleMutex);
    auto it = HandleTable().find(reinterpret_cast<uintptr_t>(handle));
    if (it == HandleTable().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    HandleTable().erase(it);
  }
  return TRUE;  // the object goes when its last user lets it go
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  std::memset(cs, 0, sizeof(*cs));
  // The mutex is recursive because a Windows critical section may be entered again by the thread
  // that owns it. It is owned through impl until DeleteCriticalSection, so initialising twice
  // would leak the first one.
  cs->impl = new std::recursive_mutex();
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  static_cast<std::recursive_mutex*>(cs->impl)->lock();
  // Counts how deeply the owner is nested: two enters give 2. It is touched only while the mutex
  // is held, which is why Leave decrements before it unlocks.
  ++cs->reserved[0];
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!static_cast<std::recursive_mutex*>(cs->impl)->try_lock()) return FALSE;
  ++cs->reserved[0];
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  --cs->reserved[0];
  static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return MakeHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

namespace {

// SetEvent and ResetEvent: ERROR_INVALID_HANDLE for a handle that is no event.
BOOL SignalEvent(HANDLE event, bool signalled) {
  auto e = LookupHandleAs<Event>(event);
  if (!e) return Fail(ERROR_INVALID_HANDLE);
  if (signalled) {
    e->Set();
  } else {
    e->Reset();
  }
  return TRUE;
}

}  // namespace

BOOL WINAPI SetEvent(HANDLE event) { return SignalEvent(event, true); }

BOOL WINAPI ResetEvent(HANDLE event) { return SignalEvent(event, false); }

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = LookupHandle(handle);
  if (!object || !object->Waitable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds) ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT);
}

// With waitAll off, the lowest signalled index wins. All handles are resolved up front, so one bad
// handle fails the call before any event has been used up.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  std::vector<std::shared_ptr<KernelObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto o = LookupHandle(handles[i]);
    if (!o || !o->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  // Polls in short steps; enough for the few places that wait on several objects.
  auto start = std::chrono::steady_clock::now();
  // Remembers objects already seen as signalled. Wait(0) resets an automatic event, so asking it
  // again on the next round would lose the signal.
  std::vector<bool> done(count, false);
  for (;;) {
    DWORD signalled = 0;
    for (DWORD i = 0; i < count; ++i) {
      if (!done[i] && objects[i]->Wait(0)) {
        if (!waitAll) return WAIT_OBJECT_0 + i;
        done[i] = true;
      }
      if (done[i]) ++signalled;
    }
    if (waitAll && signalled == count) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(milliseconds))
      return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD, LPDWORD threadId) {
  auto thread = std::make_shared<Thread>();
  HANDLE handle = MakeHandle(thread);
  std::atomic<DWORD> id{0};
  // The worker holds its own reference to the Thread object, so it can still call Finish after the
  // caller has closed the handle.
  std::thread worker([thread, start, parameter, &id] {
    id = GetCurrentThreadId();
    id.notify_one();
    thread->Finish(start(parameter));
  });
  // Blocks until the worker has stored its id, so threadId can be filled before returning. Zero
  // can mean "not set yet" because ids start at 1.
  id.wait(0);
  if (threadId) *threadId = id;
  worker.detach();
  return handle;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto t = LookupHandleAs<Thread>(handle);
  if (!t || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = t->ExitCode();
  return TRUE;
}

// Ids are drawn from a counter the first time a thread asks and then kept in that thread; they are
// not the system's thread ids.
DWORD WINAPI GetCurrentThreadId(void) {
  static std::atomic<DWORD> next{1};
  thread_local DWORD id = next++;
  return id;
}

LONG WINAPI InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On failure the builtin writes the current value into comparand; on success comparand already
  // equals the old value. Either way the old value is returned: with 5 in target, comparand 5 and
  // exchange 9 store 9 and return 5, while comparand 4 stores nothing and returns 5.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

void WINAPI Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

ULONGLONG WINAPI GetTickCount64(void) {
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days. Compare two readings by unsigned
// subtraction, not by order.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

static void FillSystemTime(LPSYSTEMTIME out, bool local) {
  struct timeval tv;
  // Seconds and milliseconds come from one reading; two clock calls could straddle a second and
  // disagree.
  gettimeofday(&tv, nullptr);
  struct tm t;
  time_t secs = tv.tv_sec;
  if (local) localtime_r(&secs, &t);
  else gmtime_r(&secs, &t);
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  out->wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) { FillSystemTime(time, true); }
void WINAPI GetSystemTime(LPSYSTEMTIME time) { FillSystemTime(time, false); }

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

// Copies text and its NUL into a buffer of *size characters; on a short
// buffer sets *size to the characters needed and fails.
static BOOL CopyOut(const std::u16string& text, LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!buffer || *size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::char_traits<char16_t>::copy(buffer, text.c_str(), text.size() + 1);
  *size = static_cast<DWORD>(text.size() + 1);  // the NUL counts, as GetUserNameW reports it
  return TRUE;
}

// ORV_USER overrides the account database, which in turn comes before USER. An empty ORV_USER
// counts as unset.
BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  std::string name;
  if (const char* env = std::getenv("ORV_USER"); env && *env) {
    name = env;
  } else if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_name) {
    name = pw->pw_name;
  } else if (const char* user = std::getenv("USER")) {
    name = user;
  } else {
    name = "user";
  }
  return CopyOut(FromUtf8(name), buffer, size);
}

BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  char host[256] = {};
  // One byte is held back and the array starts zeroed, so the name stays terminated even if it is
  // cut short.
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  std::u16string name = ToUpper(FromUtf8(host));
  if (!CopyOut(name, buffer, size)) return FALSE;
  *size = static_cast<DWORD>(name.size());  // GetComputerNameW leaves the NUL out
  return TRUE;
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  const char* value = std::getenv(ToUtf8(View(name)).c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string text = FromUtf8(value);
  // The two results count differently: a short buffer yields the size needed with the NUL, success
  // yields the length without it. For "abc" that is 4 against 3.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::char_traits<char16_t>::copy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

int WINAPI GetLocaleInfoW(LCID, LCTYPE type, LPWSTR data, int cchData) {
  std::u16string value;
  if ((type & 0xFFFF) == LOCALE_IMEASURE) {
    int system = -1;
    // Only the first character counts. Sources are tried in order, this override, the installed
    // callback, then the C locale, and a negative value passes the question on.
    if (const char* env = std::getenv("ORV_IMEASURE"); env && (*env == '0' || *env == '1')) system = *env - '0';
    if (system < 0)
      if (auto source = measureSource.load()) system = source();
    if (system < 0) {
#ifdef _NL_MEASUREMENT_MEASUREMENT
      // glibc: 1 metric, 2 U.S.
      const char* m = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT);
      system = (m && *m == 2) ? 1 : 0;
#else
      system = 0;
#endif
    }
    value = system == 1 ? u"1" : u"0";
  } else {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // A zero cchData asks for the size. Since the value is one digit, the answer is 2 with the NUL.
  if (cchData == 0) return static_cast<int>(value.size() + 1);
  if (!data || cchData < static_cast<int>(value.size() + 1)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(data, value.c_str(), value.size() + 1);
  return static_cast<int>(value.size() + 1);
}

LCID WINAPI GetUserDefaultLCID(void) { return 0x0409; }
LANGID WINAPI GetUserDefaultLangID(void) { return 0x0409; }

void WINAPI OutputDebugStringW(LPCWSTR text) { DebugLog(ToUtf8(View(text))); }
void WINAPI OutputDebugStringA(LPCSTR text) { DebugLog(text ? ToUtf8(FromAnsi(text)) : std::string()); }

}  // extern "C"

namespace platform::base {

int CloseDescriptor(int fd) { return ::close(fd); }

// The caller supplies the code for ENOENT, since a missing file and a missing directory are
// different Windows errors, and the fallback for errno values not listed here.
DWORD ErrorFromErrno(int error, DWORD notFound, DWORD otherwise) {
  switch (error) {
    case ENOENT: return notFound;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBADF: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return otherwise;
  }
}

}  // namespace platform::base
