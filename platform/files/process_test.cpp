// Starting programs: real child processes in a test root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/include/host/base.h"
#include "platform/include/host/files.h"
#include "platform/include/host/process.h"
#include "platform/include/host/test_root.h"
#include "platform/include/shellapi.h"
#include "testing/last_error.h"
#include "testing/paths.h"

namespace fs = std::filesystem;
using orv::testing::kSentinel;
using platform::base::FromUtf8;
using platform::base::UniqueKernelHandle;
using platform::files::ScopedTestRoot;

namespace {

// A file that cannot be opened reads as an empty string, so a child that wrote no report shows up
// as a text mismatch.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a fresh root with a helper program in C:\Tools. The helper writes what it
// received to the report file and obeys words such as "exit 7" or "sleep 300", so tests start it,
// wait for its end, and then compare the report or the exit code. Reading the report before the
// wait would race with the child.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::testing::CopyBuiltFile("process_child", root.driveC() / "Tools", "CHILD.EXE");
    report = root.path() / "report.txt";
  }
  // Starts C:\Tools\CHILD.EXE with the report path and the given arguments.
  PROCESS_INFORMATION Start(const std::u16string& arguments, LPCWSTR directory = nullptr) {
    // The report path goes in unquoted, so the test root's path must not contain blanks or it
    // would split into several arguments.
    std::u16string line = u"CHILD.EXE " + FromUtf8(report.string()) + u" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The application name picks the program here, and the first word of the line is just a
    // placeholder for argv[0]. The caller owns both handles in the returned structure.
    EXPECT_TRUE(CreateProcessW(u"C:\\Tools\\CHILD.EXE", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               directory, &startup, &info))
        << GetLastError();
    return info;
  }

  ScopedTestRoot root;
  fs::path report;
};

TEST_F(ProcessTest, ChildGetsItsArgumentsTheRootAndNoOtherDescriptorsAndItsExitCodeIsRead) {
  // A descriptor without close-on-exec must not reach the child.
  const int leaky = open(report.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(leaky, 0);
  fs::create_directories(root.driveC() / "Work");
  // Three backslashes and a quote should arrive as one backslash and a literal quote. The $(touch
  // x); part would create a file if a shell ever saw the line; split on blanks it is two harmless
  // words.
  PROCESS_INFORMATION info = Start(u"\"two words\" a\\\\\\\"b exit 7 $(touch x);", u"C:\\Work");
  close(leaky);
  // Both handles are closed on scope exit, even when an ASSERT below returns early.
  UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(process.get()), info.dwProcessId);
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  // A zero time-out is enough, because the thread handle stands for the process that has just
  // ended.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 7u);
  // One argument per line, then the root, the working directory and the extra descriptors. The
  // empty fds entry is what proves that leaky was closed in the child.
  EXPECT_EQ(ReadText(report), "two words\na\\\"b\nexit\n7\n$(touch\nx);\nroot=" + fs::absolute(root.path()).string() +
                                  "\ncwd=" + (root.driveC() / "Work").string() + "\nfds=\n");
  // The child ran in C:\Work, so a file made by a shell would have appeared there.
  EXPECT_FALSE(fs::exists(root.driveC() / "Work" / "x"));
}

TEST_F(ProcessTest, RunningProcessTimesOutAndIsStillActive) {
  PROCESS_INFORMATION info = Start(u"sleep 300");
  UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  // Polls while the child is still sleeping; a sleep that is too short would make this check
  // unreliable on a slow machine.
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  // The same handle must change from STILL_ACTIVE to the real code once the wait has succeeded.
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u);
}

// With no application name, the first word goes through the search: "orvchild" gains ".exe" and is
// found in the system directory. Exit code 3 shows that this program ran and received its
// arguments.
TEST_F(ProcessTest, BareNameIsFoundInTheSystemDirectoryWithExeAdded) {
  orv::testing::CopyBuiltFile("process_child", orv::testing::SystemDir(root), "orvchild.exe");
  std::u16string line = u"orvchild " + FromUtf8(report.string()) + u" exit 3";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  UniqueKernelHandle process(info.hProcess), thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 3u);
}

TEST_F(ProcessTest, ProgramsThatCannotStartSetTheLastError) {
  std::ofstream(root.driveC() / "Tools" / "script.exe") << "#!/bin/sh\ntouch /tmp/never\n";
  // The script gets the execute bit so that its missing ELF header is the sole reason to refuse
  // it.
  fs::permissions(root.driveC() / "Tools" / "script.exe", fs::perms::owner_all);
  orv::testing::CopyBuiltFile("process_child", root.driveC() / "Tools", "NOEXEC.EXE");
  // The reverse case: a genuine ELF file that passes the format check and fails on the execute
  // permission.
  fs::permissions(root.driveC() / "Tools" / "NOEXEC.EXE", fs::perms::owner_read | fs::perms::owner_write);
  // Each row is one failing start: the application name, the creation flags and the last error
  // expected from it.
  struct Case {
    const char16_t* application;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"C:\\Tools\\MISSING.EXE", 0, ERROR_FILE_NOT_FOUND},
      {u"C:\\Nowhere\\CHILD.EXE", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Tools", 0, ERROR_ACCESS_DENIED},
      {u"C:\\..\\..\\..\\bin\\true", 0, ERROR_ACCESS_DENIED},  // out of the root
      {u"D:\\CHILD.EXE", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Tools\\script.exe", 0, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Tools\\NOEXEC.EXE", 0, ERROR_ACCESS_DENIED},
      {u"C:\\Tools\\CHILD.EXE", CREATE_SUSPENDED, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(c.application));
    STARTUPINFOW startup{};
  startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Reset before each call, so that an error left by the previous row cannot pass for this one.
    SetLastError(kSentinel);
    EXPECT_FALSE(
        CreateProcessW(c.application, nullptr, nullptr, nullptr, FALSE, c.flags, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), c.error);
    // A failed start must not hand out a handle.
    EXPECT_EQ(info.hProcess, nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  SetLastError(kSentinel);
  // With neither an application name nor a command line there is nothing to start.
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(kSentinel);
  // The program itself is valid here, so the error can come from the working directory alone.
  EXPECT_FALSE(CreateProcessW(u"C:\\Tools\\CHILD.EXE", nullptr, nullptr, nullptr, FALSE, 0, nullptr, u"C:\\Nowhere",
                              &startup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  DWORD code = 0;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Tries a null handle and a live handle of the wrong type; both must be refused as invalid.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), event}) {
    SetLastError(kSentinel);
    EXPECT_FALSE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
  // Running the script would have created this file, so its absence shows that no interpreter was
  // started.
  EXPECT_FALSE(fs::exists("/tmp/never"));
}

TEST_F(ProcessTest, ShellOpensProgramsOnlyAndTheHostWaitsForThem) {
  const std::u16string parameters = FromUtf8(report.string()) + u" sleep 100";
  SetLastError(kSentinel);
  // The lower-case name also checks that lookup ignores case, since the file on disk is CHILD.EXE.
  HINSTANCE started = ShellExecuteW(nullptr, u"open", u"C:\\Tools\\child.exe", parameters.c_str(), nullptr, 0);
  EXPECT_GT(reinterpret_cast<intptr_t>(started), 32);
  // No process handle comes back from ShellExecuteW, so this is how the test knows that the report
  // is complete.
  EXPECT_TRUE(platform::files::WaitForStartedPrograms(INFINITE));
  // Twelve characters are "sleep", "100", their two line ends and the first two letters of the
  // root line, which shows that no further argument followed.
  EXPECT_EQ(ReadText(report).substr(0, 12), "sleep\n100\nro");

  // Each row checks both channels of failure: the returned code and the last error.
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    intptr_t result;
    DWORD error;
  } cases[] = {
      {u"open", u"C:\\Tools\\MISSING.EXE", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {u"open", u"C:\\Nowhere\\CHILD.EXE", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {u"open", u"C:\\Tools\\report.txt", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {u"print", u"C:\\Tools\\CHILD.EXE", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(c.file));
    SetLastError(kSentinel);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, c.verb, c.file, nullptr, nullptr, 0)), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The earlier wait removed the finished child and the failed calls added none, so even a zero
  // limit succeeds.
  EXPECT_TRUE(platform::files::WaitForStartedPrograms(0));
}

// Needs no fixture, as splitting touches neither files nor processes.
TEST(CommandLineTest, SplitsAsTheWindowsRuntimeDoes) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> words;
  } cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"prog", {u"prog"}},
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"C:\\dir\\x.exe\\ a\\b", {u"C:\\dir\\x.exe\\", u"a\\b"}},  // backslashes stay in the first word
      {u"p \"a b\"c d", {u"p", u"a bc", u"d"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},          // 2n backslashes + quote: n, quote opens
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},            // 2n+1: n and a literal quote
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},              // "" inside quotes
      {u"p \"\"", {u"p", u""}},                        // an empty argument
      {u"p \"open", {u"p", u"open"}},                  // an unclosed quote runs to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(c.line));
    // Compares whole vectors, so a lost empty argument or an extra word fails as surely as wrong
    // text.
    EXPECT_EQ(platform::files::SplitCommandLine(c.line), c.words);
  }
}

}  // namespace
