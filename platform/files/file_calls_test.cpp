/*
 * Exercises the Windows file calls against a throwaway root folder and checks the return value,
 * the last-error code and what ended up on the host disk. Each test makes its own ScopedTestRoot
 * first, so what it writes under driveC() is what the calls see as C:\. Small host-side helpers
 * prepare and read back files without going through the calls under test. Where an error code
 * matters, the last error is often preset to kSentinel, so that a code left alone can be told from
 * one that was set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"
#include "testing/alloc_failure.h"
#include "testing/last_error.h"

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;

namespace {

using orv::testing::kSentinel;

// Makes the parent folders as needed, so a test can name a file in a folder that does not exist
// yet.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream dies at the end of the statement, which flushes and closes the file
  // before the next call looks at it.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened also reads as an empty string, so a match with "" does not by
// itself prove that the file exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The path has 19 characters, so a caller needs 20 with the NUL. Sizes 18 and 19 must return 20,
// the size needed; sizes 20 and 21 must return 19, the length without the NUL.
TEST(FileCallsTest, SystemDirectoryProbesTheBufferSize) {
  ScopedTestRoot root;
  const std::u16string expected = u"C:\\WINDOWS\\system32";
  const UINT length = static_cast<UINT>(expected.size());
  EXPECT_EQ(GetSystemDirectoryW(nullptr, 0), length + 1);
  for (UINT size : {length - 1, length, length + 1, length + 2}) {
    SCOPED_TRACE(size);
    WCHAR buffer[64];
    // The filler shows whether a call with too small a buffer wrote to its start anyway.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    UINT result = GetSystemDirectoryW(buffer, size);
    if (size > length) {
      EXPECT_EQ(result, length);
      EXPECT_EQ(std::u16string(buffer), expected);
    } else {
      EXPECT_EQ(result, length + 1);
      EXPECT_EQ(buffer[0], u'#');
    }
  }
  char ansi[64];
  EXPECT_EQ(GetSystemDirectoryA(ansi, sizeof(ansi)), length);
  EXPECT_STREQ(ansi, "C:\\WINDOWS\\system32");
  // The folder really is there, under any spelling.
  EXPECT_EQ(GetFileAttributesW(u"c:\\windows\\SYSTEM32"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileCallsTest, CreateDirectoryAttributesAndDeleteReportWindowsErrors) {
  ScopedTestRoot root;
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  WriteText(root.driveC() / "Data/file.txt", "x");
  // Taking away the write bits is what should make the file report FILE_ATTRIBUTE_READONLY in the
  // table below.
  chmod((root.driveC() / "Data/file.txt").c_str(), 0444);
  struct Case {
    const char16_t* path;
    DWORD attributes;
    DWORD error;
  } attributes[] = {
      {u"C:\\DATA", FILE_ATTRIBUTE_DIRECTORY, kSentinel},
      {u"C:\\data\\FILE.TXT", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, kSentinel},
      {u"C:\\Data\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {u"C:\\Missing\\x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {u"C:\\..\\registry.db", INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED},
  };
  for (const Case& item : attributes) {
    SCOPED_TRACE(platform::base::ToUtf8(item.path));
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileAttributesW(item.path), item.attributes);
    EXPECT_EQ(GetLastError(), item.error);
  }

  struct Failure {
    BOOL result;
    DWORD error;
  };
  // The call runs while the argument is evaluated, so GetLastError() is read right after it,
  // before an assertion can disturb the code.
  auto failure = [](BOOL result) { return Failure{result, GetLastError()}; };
  auto expectFailure = [](Failure got, DWORD error) {
    EXPECT_FALSE(got.result);
    EXPECT_EQ(got.error, error);
  };
  expectFailure(failure(CreateDirectoryW(u"C:\\data", nullptr)), ERROR_ALREADY_EXISTS);
  expectFailure(failure(CreateDirectoryW(u"C:\\No\\Parent", nullptr)), ERROR_PATH_NOT_FOUND);
  expectFailure(failure(CreateDirectoryW(u"D:\\x", nullptr)), ERROR_PATH_NOT_FOUND);
  expectFailure(failure(DeleteFileW(u"C:\\Data")), ERROR_ACCESS_DENIED);
  expectFailure(failure(DeleteFileW(u"C:\\Data\\missing.txt")), ERROR_FILE_NOT_FOUND);
  expectFailure(failure(DeleteFileW(u"C:\\Missing\\x.txt")), ERROR_PATH_NOT_FOUND);
  // The folder still holds file.txt here. The same removal succeeds below only because the file is
  // deleted in between, so these steps must keep their order.
  expectFailure(failure(RemoveDirectoryW(u"C:\\Data")), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileW(u"c:\\DATA\\file.txt"));
  EXPECT_FALSE(fs::exists(root.driveC() / "Data/file.txt"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\data"));
}

TEST(FileCallsTest, CopyFileCopiesWholeFilesOrLeavesTheTargetAlone) {
  ScopedTestRoot root;
  const fs::path source = root.driveC() / "Source/PLOTUI.DLL";
  // The file is 200003 bytes long, and the different ending shows up a copy that loses its last
  // piece.
  WriteText(source, std::string(200000, 'a') + "end");
  // Sets the source two days back. Without this, a copy that merely got the current time could
  // pass for one that kept the source's time.
  fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(48));
  WriteText(root.driveC() / "Target/plotui.dll", "old");

  SetLastError(kSentinel);
  // The last argument, TRUE, asks the call to fail when the target exists. The target is found
  // although its case differs, and its old content must survive.
  EXPECT_FALSE(CopyFileW(u"C:\\source\\plotui.dll", u"C:\\target\\PLOTUI.DLL", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadText(root.driveC() / "Target/plotui.dll"), "old");

  ASSERT_TRUE(CopyFileW(u"C:\\source\\plotui.dll", u"C:\\target\\PLOTUI.DLL", FALSE));
  EXPECT_EQ(ReadText(root.driveC() / "Target/plotui.dll"), ReadText(source));
  EXPECT_EQ(fs::last_write_time(root.driveC() / "Target/plotui.dll"), fs::last_write_time(source));
  // Replaced in place under its existing spelling, with no temporary left.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.driveC() / "Target"), fs::directory_iterator()), 1);

  // Byte E9 is é in the Windows Western code page, so the host name must come out as the UTF-8
  // spelling checked below. TRUE does no harm here, as the target is new.
  ASSERT_TRUE(CopyFileA("C:\\Source\\PLOTUI.DLL", "C:\\Target\\Caf\xE9.dll", TRUE));
  EXPECT_TRUE(fs::exists(root.driveC() / "Target/Café.dll"));

  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD error;
  } failures[] = {
      {u"C:\\Source\\missing.dll", u"C:\\Target\\x.dll", ERROR_FILE_NOT_FOUND},
      {u"C:\\Nowhere\\x.dll", u"C:\\Target\\x.dll", ERROR_PATH_NOT_FOUND},
      {u"C:\\Source\\PLOTUI.DLL", u"C:\\Nowhere\\x.dll", ERROR_PATH_NOT_FOUND},
      {u"C:\\Source\\PLOTUI.DLL", u"C:\\Target", ERROR_ACCESS_DENIED},
      {u"C:\\Source", u"C:\\Target\\x.dll", ERROR_ACCESS_DENIED},
      {u"C:\\Source\\PLOTUI.DLL", u"C:\\..\\..\\escaped.dll", ERROR_ACCESS_DENIED},
  };
  // A folder is refused with ERROR_ACCESS_DENIED both as source and as target. FALSE is passed so
  // that an existing target cannot be the reason for a failure.
  for (const Case& item : failures) {
    SCOPED_TRACE(platform::base::ToUtf8(item.from) + " -> " + platform::base::ToUtf8(item.to));
    SetLastError(kSentinel);
    EXPECT_FALSE(CopyFileW(item.from, item.to, FALSE));
    EXPECT_EQ(GetLastError(), item.error);
  }
  // From drive_c, the first ".." leads to the root and the second to the root's parent, so this is
  // where the file would land if the path were followed.
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "escaped.dll"));
}

TEST(FileCallsTest, CreateFileFollowsTheDispositionRules) {
  ScopedTestRoot root;
  WriteText(root.driveC() / "exists.txt", "hello");
  // The rows share files and must run in this order: exists.txt keeps "hello" only until the
  // CREATE_ALWAYS row empties it. OPEN_ALWAYS and CREATE_ALWAYS set the last error even on
  // success, to ERROR_ALREADY_EXISTS for a file that was there and to ERROR_SUCCESS for a new one.
  // CREATE_NEW and OPEN_EXISTING leave it alone when they succeed.
  struct Case {
    const char16_t* path;
    DWORD disposition;
    DWORD error;  // after the call; kSentinel when left alone
    bool opens;
    const char* contentAfter;  // nullptr: no file
  } cases[] = {
      {u"C:\\EXISTS.TXT", CREATE_NEW, ERROR_FILE_EXISTS, false, "hello"},
      {u"C:\\new1.txt", CREATE_NEW, kSentinel, true, ""},
      {u"C:\\exists.txt", OPEN_EXISTING, kSentinel, true, "hello"},
      {u"C:\\missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {u"C:\\Missing\\x.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND, false, nullptr},
      {u"C:\\exists.txt", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "hello"},
      {u"C:\\new2.txt", OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
      {u"C:\\exists.txt", CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
      {u"C:\\new3.txt", CREATE_ALWAYS, ERROR_SUCCESS, true, ""},
      {u"C:\\missing.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {u"C:\\WINDOWS", OPEN_EXISTING, ERROR_ACCESS_DENIED, false, nullptr},
      {u"C:\\x.txt", 0, ERROR_INVALID_PARAMETER, false, nullptr},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(item.path) + " " + std::to_string(item.disposition));
    SetLastError(kSentinel);
    HANDLE file = CreateFileW(item.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, item.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read before the handle is closed, since later calls may change the last error.
    EXPECT_EQ(GetLastError(), item.error);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, item.opens);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    if (item.contentAfter != nullptr) {
      // Maps through ToHostPath because the row's spelling may differ in case from the host file:
      // C:\EXISTS.TXT must lead to exists.txt.
      auto host = platform::files::ToHostPath(item.path);
      EXPECT_EQ(ReadText(*host), item.contentAfter);
    }
  }
}

TEST(FileCallsTest, FileHandlesReadWriteSeekAndClose) {
  ScopedTestRoot root;
  HANDLE file = CreateFileW(u"C:\\data.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(written, 10u);
  char buffer[16];
  // Starts at a value that no 4-byte read can return, so the 0 checked below must have been
  // written by the failing call.
  DWORD read = 99;
  SetLastError(kSentinel);
  EXPECT_FALSE(ReadFile(file, buffer, 4, &read, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read, 0u);
  ASSERT_TRUE(CloseHandle(file));

  file = CreateFileW(u"C:\\DATA.BIN", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A nonzero start shows that the call really stores the high half of the size.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);
  // Four bytes back from the end of a 10-byte file is offset 6. The next read asks for 16 bytes
  // and gets the four that remain.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "6789");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));  // end of file: TRUE, nothing read
  EXPECT_EQ(read, 0u);
  SetLastError(kSentinel);
  // A target before the start of the file is refused. INVALID_SET_FILE_POINTER is also a possible
  // low half of an offset, so the error code is what settles that the call failed.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
  // Cuts the file at the current position, which the seek above put at 3.
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 3u);
  ASSERT_TRUE(CloseHandle(file));

  // The variable still holds the closed handle's value, and nothing has been opened since that
  // could have been given the same one.
  SetLastError(kSentinel);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);

  // The file must exist while the handle is open and vanish with the close.
  file = CreateFileW(u"C:\\scratch.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(root.driveC() / "scratch.tmp"));
  CloseHandle(file);
  EXPECT_FALSE(fs::exists(root.driveC() / "scratch.tmp"));
}

// Collects the names in the order the calls report them. The error is that of FindFirstFileW when
// nothing is found, otherwise that of the FindNextFileW call that ended the loop.
std::vector<std::u16string> FindAll(const char16_t* pattern, DWORD* error) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data;
  SetLastError(kSentinel);
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  // The first name already came with FindFirstFileW, so it is stored before the next one is asked
  // for.
  do names.emplace_back(data.cFileName);
  while (FindNextFileW(find, &data));
  *error = GetLastError();
  // Closed only after the error has been saved, as this call could change it.
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(FileCallsTest, FindFilesMatchesWildcardsWithoutCase) {
  ScopedTestRoot root;
  const fs::path dir = root.driveC() / "Finishers";
  WriteText(dir / "b.FIN", "12345");
  WriteText(dir / "A.fin", "1");
  WriteText(dir / "c.txt", "1");
  WriteText(dir / "README", "1");
  fs::create_directories(dir / "sub.fin");
  using Names = std::vector<std::u16string>;
  // Names are compared in order too: sorted without case, after "." and "..". By plain byte values
  // README would come before b.FIN. The pattern *.* must also match README, which has no dot,
  // while ?.FIN takes exactly one character before the dot and so leaves out sub.fin.
  struct Case {
    const char16_t* pattern;
    Names names;
    DWORD error;
  } cases[] = {
      {u"C:\\finishers\\*.fin", {u"A.fin", u"b.FIN", u"sub.fin"}, ERROR_NO_MORE_FILES},
      {u"C:\\FINISHERS\\?.FIN", {u"A.fin", u"b.FIN"}, ERROR_NO_MORE_FILES},
      {u"C:\\Finishers\\*.*", {u".", u"..", u"A.fin", u"b.FIN", u"c.txt", u"README", u"sub.fin"}, ERROR_NO_MORE_FILES},
      {u"C:\\Finishers\\readme", {u"README"}, ERROR_NO_MORE_FILES},
      {u"C:\\Finishers\\*.doc", {}, ERROR_FILE_NOT_FOUND},
      {u"C:\\Nowhere\\*", {}, ERROR_PATH_NOT_FOUND},
      {u"C:\\..\\*", {}, ERROR_ACCESS_DENIED},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(platform::base::ToUtf8(item.pattern));
    DWORD error = 0;
    EXPECT_EQ(FindAll(item.pattern, &error), item.names);
    EXPECT_EQ(error, item.error);
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(u"C:\\Finishers\\b.fin", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  // File times count 100 ns steps from 1601, so the high half is zero only for the first seven
  // minutes or so; a real date gives a nonzero value.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(find);
  find = FindFirstFileW(u"C:\\Finishers\\sub.*", &data);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  // The second close of the same search handle must fail.
  EXPECT_FALSE(FindClose(find));
}

TEST(FileCallsTest, MoveFileRefusesToReplaceUnlessAsked) {
  ScopedTestRoot root;
  WriteText(root.driveC() / "a.txt", "a");
  WriteText(root.driveC() / "b.txt", "b");
  SetLastError(kSentinel);
  // The refused move must leave both files in place, because the replacing move below still needs
  // a.txt as its source.
  EXPECT_FALSE(MoveFileW(u"C:\\A.TXT", u"C:\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReadText(root.driveC() / "b.txt"), "b");
  EXPECT_TRUE(MoveFileExW(u"C:\\A.TXT", u"C:\\B.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(root.driveC() / "b.txt"), "a");
  EXPECT_FALSE(fs::exists(root.driveC() / "a.txt"));
  // The source went away with the move above, so this fails for a missing file.
  EXPECT_FALSE(MoveFileW(u"C:\\a.txt", u"C:\\c.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileCallsTest, TempFilesAreCreatedUnderUniqueNames) {
  ScopedTestRoot root;
  WCHAR folder[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, folder);
  EXPECT_EQ(std::u16string(folder, length), u"C:\\WINDOWS\\Temp\\");
  // The path has 16 characters; a buffer of 3 is too small, so the call returns 17, room for the
  // NUL included. The next check still uses the text from the first call.
  EXPECT_EQ(GetTempPathW(3, folder), length + 1);
  EXPECT_EQ(GetFileAttributesW(folder), FILE_ATTRIBUTE_DIRECTORY);

  std::set<std::u16string> names;
  for (int i = 0; i < 3; ++i) {
    WCHAR name[MAX_PATH];
    // Number 0 asks the call to pick a number and create the file. The files stay in place during
    // the loop, so each round has to find another name.
    UINT unique = GetTempFileNameW(u"C:\\WINDOWS\\Temp", u"ORVSPOOL", 0, name);
    ASSERT_NE(unique, 0u);
    std::u16string text(name);
    EXPECT_EQ(text.rfind(u"C:\\WINDOWS\\Temp\\ORV", 0), 0u) << platform::base::ToUtf8(text);
    EXPECT_TRUE(text.ends_with(u".TMP"));
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    names.insert(text);
  }
  EXPECT_EQ(names.size(), 3u);
  WCHAR name[MAX_PATH];
  // The given number appears in hexadecimal in the name, and a folder that already ends in a
  // backslash must not get a second one.
  EXPECT_EQ(GetTempFileNameW(u"C:\\WINDOWS\\Temp\\", u"x", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\WINDOWS\\Temp\\x1A2B.TMP");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
  EXPECT_EQ(GetTempFileNameW(u"C:\\Nowhere", u"x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace

namespace {

// A call whose path cannot be mapped for want of memory fails with its own
// failure value and ERROR_NOT_ENOUGH_MEMORY, and creates nothing.
TEST(FileCallsTest, AllocationFailureGivesEachCallsFailureValue) {
  ScopedTestRoot root;
  // Both names are too long for a string's built-in buffer, so mapping them has to allocate
  // memory.
  const char16_t* path = u"C:\\a directory with a long name\\a file with a long name.txt";
  struct Case {
    const char* call;
    // Makes the call and compares the result with that call's own failure value: an invalid
    // handle, invalid attributes or FALSE.
    std::function<bool()> failed;
  };
  const Case cases[] = {
      {"CreateFileW", [&] { return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) == INVALID_HANDLE_VALUE; }},
      {"GetFileAttributesW", [&] { return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES; }},
      {"CreateDirectoryW", [&] { return CreateDirectoryW(u"C:\\a directory with a long name", nullptr) == FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    SetLastError(kSentinel);
    bool failed;
    {
      // Limited to this block because gtest allocates as well. The result goes into a plain bool
      // and is checked after the block.
      orv::testing::FailAllocations fail;
      failed = c.failed();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  // Shows that the failed CreateDirectoryW left no folder behind.
  EXPECT_EQ(GetFileAttributesW(u"C:\\a directory with a long name"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
