/*
 * Checks how the root folder is chosen, prepared and refused, and how paths are mapped between
 * Windows and host form. The root is shared by the whole process: SetRoot only records it, and the
 * next Root() or RootProblem() makes and checks the folders. Tests that switch to another root
 * therefore ask for it before looking at the disk, and put the scratch root back before their
 * ScopedTestRoot goes away. The path tests place files under drive_c and compare mapped paths and
 * last-error codes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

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
    // Scoped so that the checks after the block see the state once the root has been destroyed:
    // folder gone, earlier override back.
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

TEST(RootTest, IsTheUsersOnlyWhateverTheUmask) {
  ScopedTestRoot scratch;
  const fs::path dir = scratch.path() / "fresh" / "root";
  // With a umask of 0 the system strips no permission bits, so only the modes the code asks for
  // can keep others out.
  mode_t old = umask(0);
  platform::files::SetRoot(dir);
  // This call is what creates the folders, so it has to come before the old umask is restored.
  EXPECT_EQ(platform::files::RootProblem(), std::nullopt);
  umask(old);
  for (const fs::path& folder : {dir, dir / "drive_c", dir / "spool"}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  // Points the process back at the scratch root before that folder is removed.
  platform::files::SetRoot(scratch.path());
}

TEST(RootTest, ARootOfAnotherUserOrOpenToOthersIsRefusedAndLeftAlone) {
  ScopedTestRoot scratch;
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    const char* why;
  };
  // Group write access is enough for a refusal: 0770 & 022 leaves 020. The owner is checked before
  // the mode, so the last row reports the owner.
  const Case cases[] = {
      {"file", [](const fs::path& p) { return static_cast<bool>(std::ofstream(p) << "x"); }, "is not a folder"},
      {"open", [](const fs::path& p) { return fs::create_directory(p) && chmod(p.c_str(), 0777) == 0; }, "mode 0777"},
      {"group", [](const fs::path& p) { return fs::create_directory(p) && chmod(p.c_str(), 0770) == 0; }, "mode 0770"},
      // Giving a folder away needs root.
      {"other", [](const fs::path& p) {
         return fs::create_directory(p) && chown(p.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0;
       }, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch.path() / c.name;
    // Skips a row that cannot be set up, such as the change of owner without root rights.
    if (!c.make(dir)) continue;
    platform::files::SetRoot(dir);
    auto problem = platform::files::RootProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(dir.string()), std::string::npos) << *problem;
    EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
    // The root is checked before anything is created in it, so a refused folder must still be
    // empty. The "file" row is no folder and has nothing to list.
    if (fs::is_directory(dir)) {
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
  platform::files::SetRoot(scratch.path());
}

TEST(RootTest, FollowsOrvRootWhenNoneIsSet) {
  ScopedTestRoot scratch;
  auto saved = platform::files::RootOverride();
  const char* old = getenv("ORV_ROOT");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string oldValue = old ? old : "";
  setenv("ORV_ROOT", (scratch.path() / "env-root").c_str(), 1);
  // An empty path clears the override, so the next Root() falls back to the environment, where
  // ORV_ROOT comes first.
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
    // A successful mapping must not touch the last error.
    EXPECT_EQ(GetLastError(), kSentinel);
  }
}

// Needs a host file system that tells case apart. aB has no exact match, so AB, Ab and ab compete,
// and AB has the lowest byte values.
TEST(PathTest, PrefersTheExactSpellingWhenTwoEntriesDifferOnlyInCase) {
  ScopedTestRoot root;
  Touch(root.driveC() / "ab");
  Touch(root.driveC() / "AB");
  Touch(root.driveC() / "Ab");
  EXPECT_EQ(*ToHostPath(u"C:\\Ab"), root.driveC() / "Ab");
  EXPECT_EQ(*ToHostPath(u"C:\\aB"), root.driveC() / "AB");  // first in name order
}

// In C:\windows\..\..\x the first ".." removes windows and the second finds nothing left to
// remove, so access is denied. The name "..." is empty once its trailing dots are dropped. The
// explicit length 6 keeps the NUL and the b after it in the last path.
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
  // Normalizing turns a/../b/ into b/, and the empty part after the last slash is skipped.
  EXPECT_EQ(*ToWindowsPath(root.driveC() / "a/../b/"), u"C:\\b");
  auto driver = ToHostPath(platform::files::DriverDirectory());
  ASSERT_TRUE(driver);
  EXPECT_TRUE(fs::is_directory(*driver));
  EXPECT_EQ(*ToWindowsPath(*driver), platform::files::DriverDirectory());
  SetLastError(kSentinel);
  // registry.db would lie beside drive_c, not in it, so it has no Windows path.
  EXPECT_FALSE(ToWindowsPath(root.path() / "registry.db"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(ToWindowsPath(root.driveC() / ".."));
  EXPECT_FALSE(ToWindowsPath("/etc/passwd"));
}

}  // namespace
