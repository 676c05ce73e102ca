// Loading modules by Windows path and reading their resources, against the
// test module built from testdata/test_module.rc.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files/files.h"
#include "platform/files/test_root.h"
#include "platform/modules/modules.h"
#include "platform/modules/testdata/test_module_ids.h"

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;

namespace {

constexpr DWORD kSentinel = 0xDEADBEEF;
constexpr char16_t kModulePath[] = u"c:\\windows\\SYSTEM32\\Spool\\DRIVERS\\W32X86\\2\\testmod.dll";

fs::path BuildBin() {
  const char* bin = getenv("ORV_BUILD_BIN");
  return bin ? fs::path(bin) : fs::path(".");
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driverDir = root.driveC() / "WINDOWS" / "system32" / "spool" / "drivers" / "w32x86" / "2";
    systemDir = root.driveC() / "WINDOWS" / "system32";
    fs::create_directories(driverDir);
    Install("TESTMOD.DLL", driverDir / "TESTMOD.DLL");
  }
  static void Install(const char* built, const fs::path& to) {
    fs::copy_file(BuildBin() / built, to, fs::copy_options::overwrite_existing);
  }
  template <class F>
  static F Proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }

  platform::files::ScopedTestRoot root;
  fs::path driverDir, systemDir;
};

int detachCalls = 0;
HINSTANCE detachedInstance = nullptr;
void OnDetach(HINSTANCE instance) {
  ++detachCalls;
  detachedInstance = instance;
}

TEST_F(ModulesTest, LoadsByPathSpelledInAnotherCaseAndRunsDllMain) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr) << GetLastError();
  auto attachCount = Proc<int (*)()>(module, "TestModuleAttachCount");
  auto instance = Proc<HINSTANCE (*)()>(module, "TestModuleInstance");
  auto setHook = Proc<void (*)(void (*)(HINSTANCE))>(module, "TestModuleSetDetachHook");
  ASSERT_TRUE(attachCount && instance && setHook);
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(instance(), module);  // DllMain got the module's own handle

  // The file name is the one on disk; the module is found by its base name.
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, length), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\TESTMOD.DLL");
  EXPECT_EQ(GetModuleHandleW(u"testmod.dll"), module);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD"), module);
  EXPECT_EQ(GetModuleHandleW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\TestMod.dll"), module);

  // A second load counts up without running DllMain again; the last
  // FreeLibrary runs DLL_PROCESS_DETACH and unloads.
  EXPECT_EQ(LoadLibraryW(u"C:/Windows/System32/spool/drivers/w32x86/2/TESTMOD.DLL"), module);
  EXPECT_EQ(attachCount(), 1);
  detachCalls = 0;
  setHook(&OnDetach);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detachCalls, 0);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detachCalls, 1);
  EXPECT_EQ(detachedInstance, module);
  SetLastError(kSentinel);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModulesTest, GetProcAddressGivesOnlyTheModulesOwnExports) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  SetLastError(kSentinel);
  // SetLastError is defined by a library the module links, not by the module.
  EXPECT_EQ(GetProcAddress(module, "SetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(1))), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(kSentinel);
  EXPECT_FALSE(FreeLibrary(module));  // no longer loaded
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModulesTest, BareNamesAreSearchedInTheCallersDirectoryThenTheSystemDirectory) {
  Install("TESTMOD.DLL", driverDir / "SIBLING.DLL");
  Install("TESTMOD.DLL", systemDir / "SYSMOD.DLL");
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  auto loadByName = Proc<HMODULE (*)(LPCWSTR)>(module, "TestModuleLoadByName");
  ASSERT_NE(loadByName, nullptr);

  // The test program lives in the system directory: the driver directory's
  // SIBLING.DLL is not on its search path, but on the module's.
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(u"SIBLING.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE sibling = loadByName(u"sibling");
  ASSERT_NE(sibling, nullptr);
  EXPECT_NE(sibling, module);
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(sibling, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\SIBLING.DLL");

  HMODULE fromSystem = loadByName(u"sysmod.dll");
  ASSERT_NE(fromSystem, nullptr);
  EXPECT_EQ(LoadLibraryW(u"SYSMOD.DLL"), fromSystem);  // loaded modules are found by name

  for (HMODULE m : {fromSystem, fromSystem, sibling, module}) EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, BadModulesFailWithAClearError) {
  std::ofstream(driverDir / "TEXT.DLL") << "this is not a module\n";
  {
    // An ELF header whose section table lies past the end of the file.
    std::ifstream in(BuildBin() / "TESTMOD.DLL", std::ios::binary);
    std::vector<char> head(64);
    in.read(head.data(), 64);
    std::ofstream(driverDir / "CUT.DLL", std::ios::binary).write(head.data(), 64);
  }
  Install("REFUSE.DLL", driverDir / "REFUSE.DLL");
  std::string log = (root.path() / "debug.log").string();
  setenv("ORV_DEBUG_LOG", log.c_str(), 1);

  const std::string driver = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\";
  struct Case {
    std::string path;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {driver + "MISSING.DLL", 0, ERROR_MOD_NOT_FOUND},
      {"MISSING", 0, ERROR_MOD_NOT_FOUND},
      {driver + "TEXT.DLL", 0, ERROR_BAD_EXE_FORMAT},
      {driver + "TEXT.DLL", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {driver + "CUT.DLL", 0, ERROR_BAD_EXE_FORMAT},
      {driver + "REFUSE.DLL", 0, ERROR_DLL_INIT_FAILED},
      {"C:\\..\\..\\outside.dll", 0, ERROR_ACCESS_DENIED},
      {"D:\\other\\drive.dll", 0, ERROR_PATH_NOT_FOUND},
      {"", 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::u16string wide = FromUtf8(c.path);
    SetLastError(kSentinel);
    EXPECT_EQ(LoadLibraryExW(wide.c_str(), nullptr, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(GetModuleHandleW(u"REFUSE.DLL"), nullptr);  // not left loaded
  unsetenv("ORV_DEBUG_LOG");

  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("TEXT.DLL: not an ELF module"), std::string::npos) << text;
  EXPECT_NE(text.find("REFUSE.DLL: DllMain refused"), std::string::npos) << text;
}

TEST_F(ModulesTest, DataFileLoadsReadResourcesWithoutRunningTheModule) {
  HMODULE data = LoadLibraryExW(kModulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetProcAddress(data, "TestModuleAttachCount"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);  // data files are not modules of the process
  WCHAR text[16];
  EXPECT_EQ(LoadStringW(data, IDS_HELLO, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Hello");
  EXPECT_TRUE(FreeLibrary(data));
}

TEST_F(ModulesTest, SystemModulesGiveRegisteredFunctions) {
  static int marker = 0;
  platform::modules::RegisterSystemModule(u"SPOOLSS.DLL", {{"OpenPrinterW", &marker}});
  HMODULE spoolss = LoadLibraryW(u"spoolss");
  ASSERT_NE(spoolss, nullptr);
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\SPOOLSS.dll"), spoolss);
  EXPECT_EQ(GetModuleHandleW(u"SpoolSS.DLL"), spoolss);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(spoolss, "OpenPrinterW")), &marker);
  SetLastError(kSentinel);
  EXPECT_EQ(GetProcAddress(spoolss, "ClosePrinter"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(spoolss, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\SPOOLSS.DLL");
  EXPECT_TRUE(FreeLibrary(spoolss));
  EXPECT_EQ(GetModuleHandleW(u"SPOOLSS.DLL"), spoolss);  // never unloaded
}

TEST_F(ModulesTest, ProgramFileNameFollowsWindowsBufferRules) {
  const std::u16string expected = u"C:\\WINDOWS\\system32\\modules_test.exe";
  const DWORD needed = static_cast<DWORD>(expected.size()) + 1;
  for (DWORD size : {needed - 1, needed, needed + 1}) {
    SCOPED_TRACE(size);
    std::vector<WCHAR> buffer(size + 1, u'#');
    SetLastError(kSentinel);
    DWORD result = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (size < needed) {
      EXPECT_EQ(result, size);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_EQ(std::u16string(buffer.data()), expected.substr(0, size - 1));
    } else {
      EXPECT_EQ(result, expected.size());
      EXPECT_EQ(GetLastError(), kSentinel);
      EXPECT_EQ(std::u16string(buffer.data()), expected);
    }
    EXPECT_EQ(buffer[size], u'#');  // nothing written past the buffer
  }
  char ansi[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), expected.size());
  EXPECT_EQ(FromUtf8(ansi), expected);
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(u"modules_test.exe"));
}

TEST_F(ModulesTest, LoadStringFollowsWindowsBufferSemantics) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  struct Case {
    UINT id;
    int bufferMax;
    int result;
    std::u16string text;
  } cases[] = {
      {IDS_HELLO, 16, 5, u"Hello"},
      {IDS_HELLO, 6, 5, u"Hello"},  // exactly the text and its NUL
      {IDS_HELLO, 5, 4, u"Hell"},   // cut to the buffer
      {IDS_HELLO, 1, 0, u""},
      {IDS_QUOTE, 64, 12, u"Say \"hi\"\tnow"},
      {IDS_UNICODE, 64, 12, u"Größe – 10 €"},
      {IDS_LONG, 128, 79, u"The value entered for the \"%s\" field is invalid.  It must be between %s and %s."},
      {IDS_TAB, 8, 3, u"a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id * 1000 + c.bufferMax);
    std::vector<WCHAR> buffer(c.bufferMax + 1, u'#');
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(module, c.id, buffer.data(), c.bufferMax), c.result);
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
    EXPECT_EQ(buffer[c.bufferMax], u'#');
    EXPECT_EQ(GetLastError(), kSentinel);
  }

  // bufferMax 0: a read-only pointer to the text, which has no NUL of its own.
  const WCHAR* pointer = nullptr;
  EXPECT_EQ(LoadStringW(module, IDS_HELLO, reinterpret_cast<LPWSTR>(&pointer), 0), 5);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(std::u16string(pointer, 5), u"Hello");

  // No such text: in a block that exists (id 2), in one that does not (500),
  // and through a module without resources (the program).
  for (auto [instance, id] : {std::pair{module, 2u}, {module, 500u}}) {
    WCHAR buffer[8] = u"xxxxxxx";
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(instance, id, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  }
  WCHAR buffer[8];
  SetLastError(kSentinel);
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));

  char ansi[8];
  EXPECT_EQ(LoadStringA(module, IDS_UNICODE, ansi, 8), 7);
  EXPECT_STREQ(ansi, "Gr\xF6\xDF" "e \x96");
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
