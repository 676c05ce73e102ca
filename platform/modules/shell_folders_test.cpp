// SHFOLDER.DLL's SHGetFolderPath, taken by name as programs take it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/test_root.h"
#include "platform/include/shlobj.h"

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;

namespace {

// A failed load is recorded but does not stop the test; the caller's comparison with the real
// export then decides.
PFNSHGETFOLDERPATHA TakeFromShfolder(const char* moduleName) {
  HMODULE module = LoadLibraryA(moduleName);
  EXPECT_NE(module, nullptr) << moduleName;
  return reinterpret_cast<PFNSHGETFOLDERPATHA>(GetProcAddress(module, "SHGetFolderPathA"));
}

TEST(ShellFoldersTest, ShfolderIsASystemModuleByNameAndByPath) {
  ScopedTestRoot root;
  // The bare name, the name without extension in lower case and the full system path must all lead
  // to the same function.
  EXPECT_EQ(TakeFromShfolder("SHFOLDER.DLL"), &SHGetFolderPathA);
  EXPECT_EQ(TakeFromShfolder("shfolder"), &SHGetFolderPathA);
  EXPECT_EQ(TakeFromShfolder("C:\\WINDOWS\\system32\\SHFOLDER.DLL"), &SHGetFolderPathA);
  EXPECT_EQ(GetProcAddress(LoadLibraryA("SHFOLDER.DLL"), "SHGetFolderPathW"),
            reinterpret_cast<FARPROC>(&SHGetFolderPathW));
}

TEST(ShellFoldersTest, CommonFilesFolderExistsOrIsMadeOnRequest) {
  ScopedTestRoot root;
  char path[MAX_PATH];
  // Filled with a visible character, so that the empty string expected below can only come from
  // the call itself.
  std::memset(path, '#', sizeof path);
  // A fresh root has no program files yet.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, path), S_FALSE);
  EXPECT_STREQ(path, "");
  WCHAR wide[MAX_PATH];
  // The same missing folder gives S_FALSE from the A form and E_FAIL from the W form.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, wide), E_FAIL);

  // The create flag makes both levels, Program Files and Common Files, since neither exists in the
  // fresh root.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                             path),
            S_OK);
  EXPECT_STREQ(path, "C:\\Program Files\\Common Files");
  EXPECT_TRUE(fs::is_directory(root.driveC() / "Program Files" / "Common Files"));
  // No create flag this time: the W form succeeds because the A call above made the folder.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, wide), S_OK);
  EXPECT_EQ(std::u16string(wide), u"C:\\Program Files\\Common Files");
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_STREQ(path, "C:\\WINDOWS\\system32");
}

TEST(ShellFoldersTest, RegistryNamesTheProgramFilesFolders) {
  ScopedTestRoot root;
  platform::registry::Key key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), ERROR_SUCCESS);
  // The trailing backslash is deliberate: the expected result below has it removed.
  platform::registry::WriteString(key.get(), u"CommonFilesDir", u"C:\\Shared\\Common\\");
  // This path climbs above the root, which must give E_FAIL even with the create flag, and must
  // create nothing outside.
  platform::registry::WriteString(key.get(), u"ProgramFilesDir", u"C:\\..\\..\\outside");
  // Made by hand, because the first query below does not ask for creation.
  fs::create_directories(root.driveC() / "Shared" / "Common");
  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_STREQ(path, "C:\\Shared\\Common");
  // The default type ignores what the registry says.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_DEFAULT,
                             path),
            S_OK);
  EXPECT_STREQ(path, "C:\\Program Files\\Common Files");
  // A folder out of the root is no folder of this system.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
            E_FAIL);
  // Checks the disk as well as the result: the refusal must come before any directory is made.
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "outside"));

  // An unknown folder number and a null buffer are both answered with E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_WINDOWS, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

}  // namespace
