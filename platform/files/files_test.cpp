#include <gtest/gtest.h>

#include <fstream>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"
#include "testing/last_error.h"

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;
using platform::files::ToHostPath;
using platform::files::ToWindowsPath;

namespace {

using orv::testing::kSentinel;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(RootTest, IsCreatedWithTheSystemFoldersAndRestoredAfterwards) {
  auto before = platform::files::RootOverride();
  uint64_t generation = platform::files::RootGeneration();
  fs::path dir;
  {
    ScopedTestRoot root;
    dir = root.path();
    EXPECT_NE(platform::files::RootGeneration(), generation);
    EXPECT_EQ(platform::files::Root(), dir);
    EXPECT_TRUE(fs::is_directory(dir / "drive_c/WINDOWS/system32/spool/drivers/w32x86/2"));
    EXPECT_TRUE(fs::is_directory(dir / "spool"));
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(platform::files::RootOverride(), before);
}

TEST(RootTest, FollowsOrvRootWhenNoneIsSet) {
  ScopedTestRoot scratch;
  auto saved = platform::files::RootOverride();
  const char* old = getenv("ORV_ROOT");
  std::string oldValue = old ? old : "";
  setenv("ORV_ROOT", (scratch.path() / "env-root").c_str(), 1);
  platform::files::SetRoot({});
  EXPECT_EQ(platform::files::Root(), scratch.path() / "env-root");
  EXPECT_TRUE(fs::is_directory(scratch.path() / "env-root/drive_c/WINDOWS/system32"));
  if (old) setenv("ORV_ROOT", oldValue.c_str(), 1); else unsetenv("ORV_ROOT");
  platform::files::SetRoot(*saved);
}

TEST(PathTest, MapsWindowsPathsMatchingExistingComponentsWithoutCase) {
  ScopedTestRoot root;
  const fs::path c = root.driveC();
  Touch(c / "WINDOWS/system32/spool/drivers/w32x86/2/PLOTUI.DLL");
  Touch(c / "Program Files/Mixed Case/File.Txt");
  struct Case {
    std::u16string windows;
    fs::path host;
  } cases[] = {
      {u"C:\\WINDOWS\\System32\\SPOOL\\drivers\\W32X86\\2\\plotui.dll",
       c / "WINDOWS/system32/spool/drivers/w32x86/2/PLOTUI.DLL"},
      {u"c:/program files/MIXED case/file.txt", c / "Program Files/Mixed Case/File.Txt"},
      // Existing part matched, the rest kept as written.
      {u"C:\\windows\\New Folder\\Sub", c / "WINDOWS/New Folder/Sub"},
      {u"C:\\", c}, {u"C:", c}, {u"\\windows", c / "WINDOWS"},
      // Relative paths are against C:\ .
      {u"windows\\SYSTEM32", c / "WINDOWS/system32"}, {u"C:windows", c / "WINDOWS"},
      {u"C:\\a\\..\\windows\\.\\\\system32\\", c / "WINDOWS/system32"},
      {u"C:\\windows.\\system32 ", c / "WINDOWS/system32"},
      {u"C:\\Ünïcode", c / "Ünïcode"},
  };
  for (const Case& item : cases) {
    SetLastError(kSentinel);
    auto host = ToHostPath(item.windows);
    ASSERT_TRUE(host) << platform::base::ToUtf8(item.windows);
    EXPECT_EQ(*host, item.host) << platform::base::ToUtf8(item.windows);
    EXPECT_EQ(GetLastError(), kSentinel);
  }
}

TEST(PathTest, PrefersTheExactSpellingWhenTwoEntriesDifferOnlyInCase) {
  ScopedTestRoot root;
  Touch(root.driveC() / "ab");
  Touch(root.driveC() / "AB");
  Touch(root.driveC() / "Ab");
  EXPECT_EQ(*ToHostPath(u"C:\\Ab"), root.driveC() / "Ab");
  EXPECT_EQ(*ToHostPath(u"C:\\aB"), root.driveC() / "AB");  // first in name order
}

TEST(PathTest, RefusesPathsOutsideTheRoot) {
  ScopedTestRoot root;
  struct Case {
    std::u16string windows;
    DWORD error;
  } cases[] = {
      {u"C:\\..\\registry.db", ERROR_ACCESS_DENIED},
      {u"C:\\windows\\..\\..\\x", ERROR_ACCESS_DENIED},
      {u"..\\x", ERROR_ACCESS_DENIED},
      {u"D:\\x", ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
      {u"//server/share", ERROR_PATH_NOT_FOUND},
      {u"\\\\?\\C:\\x", ERROR_PATH_NOT_FOUND},
      {u"1:\\x", ERROR_PATH_NOT_FOUND},
      {u"C:\\a:stream", ERROR_PATH_NOT_FOUND},
      {u"C:\\a*b", ERROR_PATH_NOT_FOUND},
      {u"C:\\...", ERROR_PATH_NOT_FOUND},
      {u"", ERROR_PATH_NOT_FOUND},
      {std::u16string(u"C:\\a\0b", 6), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& item : cases) {
    SetLastError(kSentinel);
    EXPECT_FALSE(ToHostPath(item.windows)) << platform::base::ToUtf8(item.windows);
    EXPECT_EQ(GetLastError(), item.error) << platform::base::ToUtf8(item.windows);
  }
}

TEST(PathTest, MapsHostPathsBackToWindowsPaths) {
  ScopedTestRoot root;
  EXPECT_EQ(*ToWindowsPath(root.driveC() / "WINDOWS/system32"), platform::files::SystemDirectory());
  EXPECT_EQ(*ToWindowsPath(root.driveC()), u"C:\\");
  EXPECT_EQ(*ToWindowsPath(root.driveC() / "a/../b/"), u"C:\\b");
  auto driver = ToHostPath(platform::files::DriverDirectory());
  ASSERT_TRUE(driver);
  EXPECT_TRUE(fs::is_directory(*driver));
  EXPECT_EQ(*ToWindowsPath(*driver), platform::files::DriverDirectory());
  SetLastError(kSentinel);
  EXPECT_FALSE(ToWindowsPath(root.path() / "registry.db"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(ToWindowsPath(root.driveC() / ".."));
  EXPECT_FALSE(ToWindowsPath("/etc/passwd"));
}

}  // namespace
