/*
 * Tests the host implementation of the Windows calls the program uses, from text formatting, code
 * pages and case folding to heap blocks, events and threads, and then the helpers ExportGuard,
 * ErrorFromErrno and UniqueHandle. Results are checked together with the thread's last error where
 * a call reports one; such tests first set a known value, so that a stale error cannot pass for a
 * new one. Tests that change the environment or the locale undo it at their end, because they
 * share one process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <string>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "testing/last_error.h"

namespace {

// Passes its arguments to wvsprintfW unconverted, so their types must match the format: UTF-16
// text for %s, narrow text for %S. The buffer holds the longest output, 1023 characters and the
// terminator.
std::u16string Fmt(const char16_t* format, ...) {
  WCHAR out[1024];
  va_list args;
  va_start(args, format);
  wvsprintfW(out, format, args);
  va_end(args);
  return out;
}

TEST(WsprintfW, FormatsTheConversionsTheMessagesUse) {
  EXPECT_EQ(Fmt(u"%s=%d", u"Copies", 3), u"Copies=3");
  // The precision of 3 pads 5 to 005, as needed for thousandths after the point.
  EXPECT_EQ(Fmt(u"%ld.%03.3ld", 12L, 5L), u"12.005");
  EXPECT_EQ(Fmt(u"%02d:%02d", 7, 45), u"07:45");
  // 4000000000 is above the largest signed 32-bit value, 2147483647, so reading it as signed would
  // print a negative number.
  EXPECT_EQ(Fmt(u"%u %x %X", 4000000000u, 255u, 255u), u"4000000000 ff FF");
  EXPECT_EQ(Fmt(u"%c%%", u'A'), u"A%");
  EXPECT_EQ(Fmt(u"%d", -42), u"-42");
  EXPECT_EQ(Fmt(u"[%5d|%-5d]", 42, 42), u"[   42|42   ]");
  EXPECT_EQ(Fmt(u"%S", "narrow"), u"narrow");
  EXPECT_EQ(Fmt(u"%.3s", u"abcdef"), u"abc");
}

TEST(WsprintfW, CutsAt1023Characters) {
  std::u16string longText(2000, u'x');
  WCHAR out[1024];
  // The result leaves out the terminator, which takes the last of the 1024 places.
  EXPECT_EQ(wsprintfW(out, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(out[1023], 0);
}

TEST(CodePages, AnsiIsWindows1252) {
  // The euro sign and the accented e exist in Windows-1252; U+4E00 does not and must become a
  // question mark.
  const char16_t euro[] = u"\u20ac\u00e9\u4e00";
  char out[8] = {};
  BOOL usedDefault = FALSE;
  // A length of -1 means the input is terminated, and the terminator is then counted: 3 characters
  // plus 1 give 4.
  int n = WideCharToMultiByte(CP_ACP, 0, euro, -1, out, sizeof out, nullptr, &usedDefault);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x80);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xE9);
  EXPECT_EQ(out[2], '?');
  EXPECT_TRUE(usedDefault);
  WCHAR back[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, out, -1, back, 8), 4);
  // The replaced character stays a question mark, so the trip back is lossy.
  EXPECT_EQ(std::u16string(back), u"\u20ac\u00e9?");
}

TEST(CodePages, SizeQueryAndShortBuffer) {
  // A buffer size of 0 asks for the size needed: 1 byte for h, 2 for the accented e and 1 for the
  // terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
  char small[2];
  SetLastError(0xDEAD);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Utf8, RoundTripsAndRepairsMalformedInput) {
  // The last character lies above U+FFFF, so it is a surrogate pair in UTF-16 and four bytes in
  // UTF-8.
  std::u16string text = u"A\u00e9\u20ac\U0001F5A8";
  EXPECT_EQ(platform::base::FromUtf8(platform::base::ToUtf8(text)), text);
  // The literal is split because the hex escape would otherwise take in the letter a. One bad byte
  // becomes one U+FFFD and the text after it survives.
  EXPECT_EQ(platform::base::FromUtf8("\xff" "a"), u"\ufffd" "a");
  // A high surrogate without its partner has no UTF-8 form; the three bytes are those of U+FFFD.
  EXPECT_EQ(platform::base::ToUtf8(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
}

TEST(Strings, CaseInsensitiveCompareAndCopy) {
  EXPECT_EQ(lstrcmpiW(u"Spool", u"SPOOL"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  // Holds just when case is folded first: by plain code units, a (0x61) sorts after A (0x41).
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  WCHAR buf[4];
  // The count of 4 includes the terminator, leaving room for three characters.
  lstrcpynW(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
}

TEST(Strings, CaseFoldingDoesNotFollowTheProcessLocale) {
  // Registry names are stored folded; two processes with different locales
  // must fold them alike.
  const std::u16string greek = u"\u03b1\u0101\u0436";
  const std::u16string upper = u"\u0391\u0100\u0416";
  EXPECT_EQ(platform::base::ToUpper(greek), upper);
  const char* previous = setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  std::string saved = previous ? previous : "C";
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(platform::base::ToUpper(greek), upper);
  setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(platform::base::EqualsIgnoreCase(greek, upper));
}

TEST(GlobalHeap, ZeroFilledAndSized) {
  auto* p = static_cast<BYTE*>(GlobalAlloc(GPTR, 100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalSize(p), 100u);
  // A size that would wrap with the block's header is refused, not shrunk.
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GPTR, SIZE_MAX), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // A failed resize leaves the old block valid at its old size, so p must still be freed.
  EXPECT_EQ(GlobalReAlloc(p, SIZE_MAX - 4, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(GlobalSize(p), 100u);
  // GlobalFree returns null on success.
  EXPECT_EQ(GlobalFree(p), nullptr);
}

TEST(Events, AutoResetWakesOneWaitAndTimesOut) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(e);
  // This wait uses up the signal, so the next one times out.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(e);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Events, ManualResetStaysSignalled) {
  // Created already signalled; waits do not clear it, only ResetEvent does.
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(e);
}

// The parameter is the event handle itself, and the return value becomes the thread's exit code.
DWORD WINAPI Worker(LPVOID p) {
  SetEvent(static_cast<HANDLE>(p));
  SetLastError(77);  // the last error belongs to the thread
  return 9;
}

TEST(Threads, RunAndReportExitCode) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetLastError(5);
  HANDLE t = CreateThread(nullptr, 0, Worker, e, 0, nullptr);
  // Waits for the thread and not for its event, which is set before the exit code exists.
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 9u);
  // 77 here would mean that the two threads share one last error.
  EXPECT_EQ(GetLastError(), 5u);
  CloseHandle(t);
  CloseHandle(e);
}

TEST(Locale, MeasureFromSetting) {
  setenv("ORV_IMEASURE", "1", 1);
  WCHAR buf[4];
  // The count of 2 is the digit and its terminator.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, buf, 4), 2);
  EXPECT_EQ(std::u16string(buf), u"1");
  unsetenv("ORV_IMEASURE");
}

TEST(UserName, ProbesBufferSize) {
  setenv("ORV_USER", "alice", 1);
  // Five places hold the letters of alice but not the terminator. The failed call stores the
  // needed 6 in size, and the second call passes that on.
  DWORD size = 5;
  WCHAR buf[16];
  SetLastError(0);
  EXPECT_FALSE(GetUserNameW(buf, &size));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(GetUserNameW(buf, &size));
  EXPECT_EQ(std::u16string(buf), u"alice");
  unsetenv("ORV_USER");
}

using orv::testing::kSentinel;

int reports = 0;
// A plain function, so its count has to live in a global that the test resets.
void CountReport(const char*) { ++reports; }

TEST(ExportGuard, TurnsAnExceptionIntoTheFailureAndItsLastError) {
  struct Case {
    const char* name;
    platform::base::ExportPolicy policy;
    DWORD lastError;
  };
  const Case cases[] = {
      {"default", {}, ERROR_NOT_ENOUGH_MEMORY},
      {"given error", {ERROR_INVALID_PARAMETER}, ERROR_INVALID_PARAMETER},
      {"kept error", {platform::base::kKeepLastError}, ERROR_BUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinel);
    // The return after the throw is never reached, but it gives the lambda the type BOOL.
    // ERROR_BUSY plays the error left by a call inside the body, which only the keep policy lets
    // through.
    EXPECT_EQ(ExportGuard(FALSE, [] { SetLastError(ERROR_BUSY); throw std::bad_alloc(); return TRUE; }, c.policy),
              FALSE);
    EXPECT_EQ(GetLastError(), c.lastError);
  }
  // Without an exception the body's result and last error stand as they are.
  SetLastError(kSentinel);
  EXPECT_EQ(ExportGuard(-1, [] { return 7; }), 7);
  EXPECT_EQ(GetLastError(), kSentinel);

  reports = 0;
  // Throws an int to show that exceptions not derived from std::exception are caught too.
  ExportGuardVoid([] { throw 1; }, {platform::base::kKeepLastError, CountReport, "In Call to X"});
  EXPECT_EQ(reports, 1);
}

TEST(ErrorFromErrno, GivesTheFileSystemErrorOrTheCallersOwn) {
  using platform::base::ErrorFromErrno;
  struct Case {
    int error;
    DWORD expected;
  };
  const Case cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EROFS, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_FILE_EXISTS},    {EDQUOT, ERROR_DISK_FULL},        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {EIO, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorFromErrno(c.error), c.expected) << "errno " << c.error;
  // The not-found and fallback errors are the caller's.
  EXPECT_EQ(ErrorFromErrno(ENOENT, ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT), DWORD{ERROR_PATH_NOT_FOUND});
  // EIO gave ERROR_GEN_FAILURE above; the caller's fallback now takes its place, while ENOSPC
  // below keeps its own mapping.
  EXPECT_EQ(ErrorFromErrno(EIO, ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT), DWORD{ERROR_WRITE_FAULT});
  EXPECT_EQ(ErrorFromErrno(ENOSPC, ERROR_PATH_NOT_FOUND, ERROR_WRITE_FAULT), DWORD{ERROR_DISK_FULL});
}

int closed = 0;
// Passed as a template argument, so it cannot carry state and counts in a global.
int CountClose(int) { return ++closed; }

TEST(UniqueHandle, ClosesOnceOnEveryWayOut) {
  using Owner = platform::base::UniqueHandle<int, CountClose, -1>;
  closed = 0;
  {
    Owner a(3);
    Owner b(std::move(a));
    // Reads the moved-from owner on purpose: it must be empty, or 3 would be closed twice.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), 3);
    b = Owner(4);  // closes 3
    EXPECT_EQ(closed, 1);
    // release hands the value to the caller, so the temporary closes nothing when it is destroyed.
    int kept = Owner(5).release();
    EXPECT_EQ(kept, 5);
  }
  EXPECT_EQ(closed, 2);  // 4 at the end of the scope; 5 was released, -1 never closed
}

}  // namespace
