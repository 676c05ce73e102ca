// Loading modules by Windows path and reading their resources, against the
// test module built from testdata/test_module.rc.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/resources.h"
#include "platform/modules/testdata/test_module_ids.h"
#include "testing/last_error.h"
#include "testing/paths.h"

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;
using platform::modules::DialogControl;
using platform::modules::MenuItem;

namespace {

using orv::testing::kSentinel;
// Its letter case differs on purpose from the spelling on disk, so each load through this path
// also exercises lookup that ignores case.
constexpr char16_t kModulePath[] = u"c:\\windows\\SYSTEM32\\Spool\\DRIVERS\\W32X86\\2\\testmod.dll";

using orv::testing::CopyBuiltFile;

// gtest makes a new fixture object for each test, so each starts with its own root directory and
// its own copy of TESTMOD.DLL. The fixture unloads nothing: a test must call FreeLibrary once for
// each successful load, or the module stays loaded and upsets later tests that check attach counts
// or expect the module to be absent.
class ModulesTest : public ::testing::Test {
 protected:
  // The root member is already constructed when SetUp runs, so both directories can be derived
  // from it. Tests that need further modules copy them in themselves.
  void SetUp() override {
    driverDir = orv::testing::DriverDir(root);
    systemDir = orv::testing::SystemDir(root);
    CopyBuiltFile("TESTMOD.DLL", driverDir);
  }
  // The cast is unchecked, so F must match the export's real signature. A missing export comes
  // back as a null function pointer, which callers have to test before calling it.
  template <class F>
  static F Proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }

  platform::files::ScopedTestRoot root;
  fs::path driverDir, systemDir;
};

// These are globals because the detach hook is a plain function pointer and cannot carry a
// capture. The test that uses them resets the count itself.
int detachCalls = 0;
HINSTANCE detachedInstance = nullptr;
// Runs from inside FreeLibrary when the module detaches. Its address also serves as an example of
// code that belongs to the test program.
void OnDetach(HINSTANCE instance) {
  ++detachCalls;
  detachedInstance = instance;
}

// Follows one module through two loads and two frees. Function pointers taken from the module are
// valid only while it is loaded, so what happens at the end is observed through the hook in the
// test program.
TEST_F(ModulesTest, LoadsByPathSpelledInAnotherCaseAndRunsDllMain) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr) << GetLastError();
  auto attachCount = Proc<int (*)()>(module, "TestModuleAttachCount");
  auto instance = Proc<HINSTANCE (*)()>(module, "TestModuleInstance");
  auto setHook = Proc<void (*)(void (*)(HINSTANCE))>(module, "TestModuleSetDetachHook");
  // Stops the test here when an export is missing, since the next lines call through these
  // pointers.
  ASSERT_TRUE(attachCount && instance && setHook);
  EXPECT_EQ(attachCount(), 1);
  EXPECT_EQ(instance(), module);  // DllMain got the module's own handle

  // The file name is the one on disk; the module is found by its base name.
  WCHAR path[MAX_PATH];
  // The returned length leaves out the NUL, so it can be used directly as the length of the string
  // compared below.
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, length), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\TESTMOD.DLL");
  EXPECT_EQ(GetModuleHandleW(u"testmod.dll"), module);
  // A name without an extension is looked up as if it ended in .DLL.
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD"), module);
  EXPECT_EQ(GetModuleHandleW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\TestMod.dll"), module);
  // By an address of its code; the test program's own code is the program's.
  HMODULE byAddress = nullptr;
  // With FROM_ADDRESS the second argument is an address and not a string, hence the cast.
  // UNCHANGED_REFCOUNT matters too: an extra reference here would keep the module loaded after the
  // two frees below.
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(attachCount), &byAddress));
  EXPECT_EQ(byAddress, module);
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&OnDetach), &byAddress));
  EXPECT_EQ(byAddress, GetModuleHandleW(nullptr));

  // A second load counts up without running DllMain again; the last
  // FreeLibrary runs DLL_PROCESS_DETACH and unloads.
  EXPECT_EQ(LoadLibraryW(u"C:/Windows/System32/spool/drivers/w32x86/2/TESTMOD.DLL"), module);
  EXPECT_EQ(attachCount(), 1);
  // Reset just before the frees, so the expected values are 0 after the first free (count 2 to 1)
  // and 1 after the second (count 1 to 0).
  detachCalls = 0;
  setHook(&OnDetach);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detachCalls, 0);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(detachCalls, 1);
  EXPECT_EQ(detachedInstance, module);
  // The sentinel is put in place before a call that should fail, so that the check afterwards
  // proves the call itself set the last error and did not leave an old value.
  SetLastError(kSentinel);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A plain dlsym on a module's handle also searches the libraries it depends on and would find
// SetLastError. GetProcAddress has to refuse such a hit, because on Windows a module answers for
// its own export table.
TEST_F(ModulesTest, GetProcAddressGivesOnlyTheModulesOwnExports) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  SetLastError(kSentinel);
  // SetLastError is defined by a library the module links, not by the module.
  EXPECT_EQ(GetProcAddress(module, "SetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  // A pointer whose value fits in a WORD asks for an export by ordinal, here ordinal 1. It must be
  // recognised before anything reads it as a string.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(1))), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(kSentinel);
  // The stale handle is answered with an error, so it has to be looked up among the loaded modules
  // before it is used.
  EXPECT_FALSE(FreeLibrary(module));  // no longer loaded
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModulesTest, BareNamesAreSearchedInTheCallersDirectoryThenTheSystemDirectory) {
  // The two copies are the same module under new names, each in one directory only. Whether a bare
  // name is found therefore shows which directory was searched.
  CopyBuiltFile("TESTMOD.DLL", driverDir, "SIBLING.DLL");
  CopyBuiltFile("TESTMOD.DLL", systemDir, "SYSMOD.DLL");
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  // This export loads a library from inside the module's own code, which makes the module the
  // caller. The same name passed to LoadLibraryW by the test is searched from the test program's
  // directory instead.
  auto loadByName = Proc<HMODULE (*)(LPCWSTR)>(module, "TestModuleLoadByName");
  ASSERT_NE(loadByName, nullptr);

  // The test program lives in the system directory: the driver directory's
  // SIBLING.DLL is not on its search path, but on the module's.
  SetLastError(kSentinel);
  EXPECT_EQ(LoadLibraryW(u"SIBLING.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE sibling = loadByName(u"sibling");
  ASSERT_NE(sibling, nullptr);
  // Same contents but another file, so it is a module of its own with its own handle.
  EXPECT_NE(sibling, module);
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(sibling, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\SIBLING.DLL");

  HMODULE fromSystem = loadByName(u"sysmod.dll");
  ASSERT_NE(fromSystem, nullptr);
  // The module is found although the caller is now the test program. This load also raises its
  // count to 2.
  EXPECT_EQ(LoadLibraryW(u"SYSMOD.DLL"), fromSystem);  // loaded modules are found by name

  // One free for each successful load: SYSMOD.DLL was loaded twice, the other two once.
  for (HMODULE m : {fromSystem, fromSystem, sibling, module}) EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, BadModulesFailWithAClearError) {
  std::ofstream(driverDir / "TEXT.DLL") << "this is not a module\n";
  {
    // An ELF header whose section table lies past the end of the file.
    std::ifstream in(orv::testing::BuiltFile("TESTMOD.DLL"), std::ios::binary);
    // 64 bytes are exactly one 64-bit ELF header. The signature is therefore right, and the loader
    // has to notice by the file's size that the tables it points to are not there.
    std::vector<char> head(64);
    in.read(head.data(), 64);
    std::ofstream(driverDir / "CUT.DLL", std::ios::binary).write(head.data(), 64);
  }
  CopyBuiltFile("REFUSE.DLL", driverDir);
  std::string log = (root.path() / "debug.log").string();
  // Set before the failing loads so that their log lines land in this file, which is read back at
  // the end of the test.
  setenv("ORV_DEBUG_LOG", log.c_str(), 1);

  const std::string driver = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\";
  // Each row is one way to fail and the error it must give. A path that climbs above the root of
  // C: is denied instead of being resolved outside the test root, and a drive other than C: counts
  // as a path that does not exist.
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
    // Set again for each row, or the error of the row before could pass for this one's.
    SetLastError(kSentinel);
    EXPECT_EQ(LoadLibraryExW(wide.c_str(), nullptr, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The file had to be linked before its DllMain could refuse, so the failed load must also undo
  // its entry among the loaded modules.
  EXPECT_EQ(GetModuleHandleW(u"REFUSE.DLL"), nullptr);  // not left loaded
  unsetenv("ORV_DEBUG_LOG");

  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The log says more than the error code: TEXT.DLL and CUT.DLL both give ERROR_BAD_EXE_FORMAT,
  // and the text names the reason.
  EXPECT_NE(text.find("TEXT.DLL: not an ELF module"), std::string::npos) << text;
  EXPECT_NE(text.find("REFUSE.DLL: DllMain refused"), std::string::npos) << text;
}

TEST_F(ModulesTest, DataFileLoadsReadResourcesWithoutRunningTheModule) {
  HMODULE data = LoadLibraryExW(kModulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // The code of a data file is not linked into the process, so even an export that exists in the
  // file is not found.
  EXPECT_EQ(GetProcAddress(data, "TestModuleAttachCount"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);  // data files are not modules of the process
  WCHAR text[16];
  // The result counts characters without the NUL: 5 for "Hello".
  EXPECT_EQ(LoadStringW(data, IDS_HELLO, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Hello");
  EXPECT_TRUE(FreeLibrary(data));
}

TEST_F(ModulesTest, SystemModulesGiveRegisteredFunctions) {
  // Its address stands in for a function and is never called. It is static because the registered
  // module outlives the test and keeps the pointer.
  static int marker = 0;
  platform::modules::RegisterSystemModule(u"SPOOLSS.DLL", {{"OpenPrinterW", &marker}});
  HMODULE spoolss = LoadLibraryW(u"spoolss");
  ASSERT_NE(spoolss, nullptr);
  // No SPOOLSS.DLL was copied into the system directory. The full path is answered by the
  // registered module and not by a file.
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\SPOOLSS.dll"), spoolss);
  EXPECT_EQ(GetModuleHandleW(u"SpoolSS.DLL"), spoolss);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(spoolss, "OpenPrinterW")), &marker);
  SetLastError(kSentinel);
  EXPECT_EQ(GetProcAddress(spoolss, "ClosePrinter"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(spoolss, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\SPOOLSS.DLL");
  // The free succeeds like any other, but the handle stays valid, as the next check shows.
  EXPECT_TRUE(FreeLibrary(spoolss));
  EXPECT_EQ(GetModuleHandleW(u"SPOOLSS.DLL"), spoolss);  // never unloaded
}

TEST_F(ModulesTest, ProgramFileNameFollowsWindowsBufferRules) {
  const std::u16string expected = u"C:\\WINDOWS\\system32\\modules_test.exe";
  // The path has 36 characters, so 37 elements hold it with its NUL.
  const DWORD needed = static_cast<DWORD>(expected.size()) + 1;
  // The probe also checks that nothing is written past the buffer.
  orv::testing::ProbeBufferSizes<WCHAR>(
      needed, u'#',
      [](WCHAR* buffer, size_t size) { return GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(size)); },
      [&](const orv::testing::BufferProbe<WCHAR>& probe, DWORD result) {
        // In a buffer that is too small, the result is the buffer size and the text is cut to
        // leave room for the NUL. With size 10 the call returns 10 and writes the 9 characters
        // "C:\WINDOW". Size 36 is still too small, though it equals the length of the path.
        if (probe.size < needed) {
          EXPECT_EQ(result, probe.size);
          EXPECT_EQ(probe.lastError, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
          EXPECT_EQ(std::u16string(probe.data()), expected.substr(0, probe.size - 1));
        } else {
          // From size 37 on the result is 36, without the NUL, and the last error is left alone.
          EXPECT_EQ(result, expected.size());
          EXPECT_EQ(probe.lastError, kSentinel);
          EXPECT_EQ(std::u16string(probe.data()), expected);
        }
      });
  char ansi[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(nullptr, ansi, MAX_PATH), expected.size());
  EXPECT_EQ(FromUtf8(ansi), expected);
  // The program is found by its own file name too, with the same handle as NULL.
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(u"modules_test.exe"));
}

TEST_F(ModulesTest, LoadStringFollowsWindowsBufferSemantics) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  // result is the number of characters stored, without the NUL. A bufferMax of 5 leaves room for 4
  // characters, and a bufferMax of 1 for none but the NUL.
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
    // Packs both values into one number for the failure message: id 7 with bufferMax 16 shows as
    // 7016.
    SCOPED_TRACE(c.id * 1000 + c.bufferMax);
    // One element more than the call is told about. The '#' in the last one must survive, which
    // shows that nothing is written past bufferMax.
    std::vector<WCHAR> buffer(c.bufferMax + 1, u'#');
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(module, c.id, buffer.data(), c.bufferMax), c.result);
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
    EXPECT_EQ(buffer[c.bufferMax], u'#');
    // Cutting a text is not a failure. With bufferMax 1 the result is 0, the same as for a missing
    // id, and the untouched last error is what tells the two apart.
    EXPECT_EQ(GetLastError(), kSentinel);
  }

  // bufferMax 0: a read-only pointer to the text, which has no NUL of its own.
  const WCHAR* pointer = nullptr;
  // In this form the argument is the address of a pointer variable, which LoadStringW fills in;
  // hence the cast. The pointer leads into the module's resources, so it must not be used after
  // the module is freed.
  EXPECT_EQ(LoadStringW(module, IDS_HELLO, reinterpret_cast<LPWSTR>(&pointer), 0), 5);
  ASSERT_NE(pointer, nullptr);
  // The length has to come from the result, because a read up to the next NUL would run on into
  // whatever follows the text.
  EXPECT_EQ(std::u16string(pointer, 5), u"Hello");

  // The program's own texts come from its executable.
  WCHAR own[32];
  // A NULL instance means the program itself, whose string table has its own ids.
  EXPECT_EQ(LoadStringW(nullptr, 7, own, 32), 16);
  EXPECT_EQ(std::u16string(own), u"From the program");

  // No such text: in a block that exists (id 2), in one that does not (500),
  // in the program, and in a module without resources.
  CopyBuiltFile("REFUSE.DLL", driverDir);
  // Opened as a data file because an ordinary load of this module fails when its DllMain refuses.
  HMODULE bare = LoadLibraryExW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\REFUSE.DLL", nullptr,
                                LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(bare, nullptr);
  // String resources are stored in blocks of 16, and block id / 16 + 1 holds the text: id 2 is in
  // block 1, id 500 in block 32. An empty slot and an absent block both give NAME_NOT_FOUND, while
  // a module with no resources at all gives DATA_NOT_FOUND.
  struct Missing {
    HMODULE instance;
    UINT id;
    DWORD error;
  } missing[] = {{module, 2, ERROR_RESOURCE_NAME_NOT_FOUND},
                 {module, 500, ERROR_RESOURCE_NAME_NOT_FOUND},
                 {nullptr, IDS_HELLO, ERROR_RESOURCE_NAME_NOT_FOUND},
                 {bare, IDS_HELLO, ERROR_RESOURCE_DATA_NOT_FOUND}};
  for (const Missing& m : missing) {
    // Filled with x so that the check of buffer[0] shows that a failed call still writes an empty
    // string.
    WCHAR buffer[8] = u"xxxxxxx";
    SetLastError(kSentinel);
    EXPECT_EQ(LoadStringW(m.instance, m.id, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), m.error);
  }
  EXPECT_TRUE(FreeLibrary(bare));

  char ansi[8];
  // Eight bytes hold seven characters and the NUL, because in Windows code page 1252 each of these
  // characters takes one byte. The text is cut after the dash.
  EXPECT_EQ(LoadStringA(module, IDS_UNICODE, ansi, 8), 7);
  // The literal is split after \xDF because the following e would otherwise be read as another hex
  // digit.
  EXPECT_STREQ(ansi, "Gr\xF6\xDF" "e \x96");
  EXPECT_TRUE(FreeLibrary(module));
}

// The keyword controls expand to their classes with the Windows default
// styles; WS_CHILD | WS_VISIBLE is on every control unless NOT removes it.
TEST_F(ModulesTest, DialogTemplatesCarryTheScriptsControlsAndStyles) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  auto dialog = platform::modules::LoadDialogTemplate(module, MAKEINTRESOURCEW(IDD_PAGE));
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->extended);
  // DS_SETFONT marks a template that carries a font, so it goes together with the font name and
  // size checked below.
  EXPECT_EQ(dialog->style, WS_CHILD | WS_VISIBLE | WS_CAPTION | DS_SETFONT);
  EXPECT_EQ(dialog->caption, u"Device Options");
  EXPECT_EQ(dialog->fontName, u"MS Sans Serif");
  EXPECT_EQ(dialog->fontSize, 8);
  EXPECT_EQ(std::tuple(dialog->x, dialog->y, dialog->cx, dialog->cy), std::tuple(0, 0, 230, 215));

  const DWORD cv = WS_CHILD | WS_VISIBLE;
  // Rows are in the order of the controls in the template and are compared by index. An id of
  // 0xFFFF is -1 stored in a WORD. textId is set when a control names its image by resource
  // number, and text is then empty. Rows with WS_CHILD in place of cv are controls made invisible.
  struct Expected {
    WORD id;
    std::u16string className, text;
    WORD textId;
    DWORD style, exStyle;
  } expected[] = {
      {0xFFFF, u"STATIC", u"&Name or address of printer:", 0, cv | SS_LEFT | WS_GROUP, 0},
      {0xFFFF, u"STATIC", u"Right", 0, cv | SS_RIGHT | WS_GROUP, 0},
      {0xFFFF, u"STATIC", u"Centre", 0, cv | SS_CENTER | WS_GROUP | SS_NOPREFIX, 0},
      {IDC_ADDRESS, u"EDIT", u"", 0, cv | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
      {0xFFFF, u"STATIC", u"&Port address of printer:", 0, WS_CHILD | SS_LEFT | WS_GROUP, 0},
      {IDC_PORT, u"EDIT", u"", 0, WS_CHILD | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0},
      {IDC_SPIN, u"msctls_updown32", u"", 0, cv | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, 0},
      {IDC_SLIDER, u"msctls_trackbar32", u"", 0, cv | TBS_AUTOTICKS | WS_TABSTOP, 0},
      {IDC_GAUGE, u"ORVGauge", u"", 0, cv | 0x8000, WS_EX_CLIENTEDGE},
      {1020, u"BUTTON", u"Push", 0, cv | BS_PUSHBUTTON | WS_TABSTOP, 0},
      {IDC_LIST, u"LISTBOX", u"", 0, cv | LBS_NOTIFY | WS_BORDER | LBS_SORT | WS_VSCROLL, 0},
      {IDC_COMBO, u"COMBOBOX", u"", 0, cv | CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 0},
      {IDC_CHECK, u"BUTTON", u"Check", 0, cv | BS_CHECKBOX | WS_TABSTOP, 0},
      {IDC_AUTOCHECK, u"BUTTON", u"Auto check", 0, cv | BS_AUTOCHECKBOX | WS_TABSTOP, 0},
      {IDC_RADIO, u"BUTTON", u"Radio", 0, cv | BS_RADIOBUTTON | WS_TABSTOP, 0},
      {IDC_AUTORADIO, u"BUTTON", u"Auto radio", 0, cv | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0},
      {0xFFFF, u"BUTTON", u"Timeout (seconds)", 0, cv | BS_GROUPBOX, 0},
      {IDC_SCROLL, u"SCROLLBAR", u"", 0, cv | SBS_HORZ, 0},
      {IDC_ICON, u"STATIC", u"", IDI_PORTRAIT, cv | SS_ICON, 0},
      {IDC_BITMAP, u"STATIC", u"", IDB_SMALL, cv | SS_BITMAP, 0},
      {IDC_DEFAULTS, u"BUTTON", u"Restore &Defaults", 0, cv | BS_PUSHBUTTON | WS_TABSTOP, 0},
      {1 /* IDOK */, u"BUTTON", u"OK", 0, cv | BS_DEFPUSHBUTTON, 0},
  };
  // The loop indexes both lists, so a different count has to stop the test first.
  ASSERT_EQ(dialog->controls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const DialogControl& c = dialog->controls[i];
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.className, expected[i].className);
    EXPECT_EQ(c.text, expected[i].text);
    EXPECT_EQ(c.textId, expected[i].textId);
    EXPECT_EQ(c.style, expected[i].style) << std::hex << c.style;
    EXPECT_EQ(c.exStyle, expected[i].exStyle);
  }
  EXPECT_EQ(std::tuple(dialog->controls[3].x, dialog->controls[3].y, dialog->controls[3].cx, dialog->controls[3].cy),
            std::tuple(7, 30, 120, 14));
  EXPECT_EQ(std::tuple(dialog->controls[18].cx, dialog->controls[18].cy), std::tuple(0, 0));  // ICON without a size

  // The extended form has fields the plain one lacks: help ids, and the weight, italic flag and
  // character set of the font.
  auto ex = platform::modules::LoadDialogTemplate(module, MAKEINTRESOURCEW(IDD_EX));
  ASSERT_TRUE(ex);
  EXPECT_TRUE(ex->extended);
  EXPECT_EQ(ex->style, DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
  EXPECT_EQ(ex->exStyle, WS_EX_CONTEXTHELP);
  EXPECT_EQ(ex->helpId, 77u);
  EXPECT_EQ(ex->menuId, IDM_SPECIAL);
  EXPECT_EQ(std::tuple(ex->fontName, ex->fontSize, ex->fontWeight, ex->fontItalic, ex->charSet),
            std::tuple(std::u16string(u"MS Shell Dlg"), 8, 400, true, 1));
  ASSERT_EQ(ex->controls.size(), 4u);
  EXPECT_EQ(ex->controls[0].helpId, 55u);
  EXPECT_EQ(ex->controls[2].id, 2);  // IDCANCEL
  EXPECT_EQ(ex->controls[3].text, u"Help");

  SetLastError(kSentinel);
  // A template that is not there gives an empty result, with the reason in the last error.
  EXPECT_FALSE(platform::modules::LoadDialogTemplate(module, MAKEINTRESOURCEW(999)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

// Hides the number of top-level items in a made-up handle, so the test can see both that the
// factory ran and what it was given. The handle points to nothing and must not be used as a menu.
HMENU CountingMenuFactory(const std::vector<MenuItem>& items) {
  return reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(0x1000 + items.size()));
}

TEST_F(ModulesTest, MenusKeepPopupsItemsAndFlags) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  auto menu = platform::modules::LoadMenuTemplate(module, MAKEINTRESOURCEW(IDM_SPECIAL));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 1u);
  EXPECT_EQ((*menu)[0].text, u"Special");
  EXPECT_EQ((*menu)[0].flags, MF_POPUP);
  // The texts keep their ampersands and percent signs unchanged. A separator has no text and id 0,
  // and is known by its flag.
  struct Expected {
    std::u16string text;
    WORD id;
    DWORD flags;
  } items[] = {{u"&Percent (%%)", IDM_PERCENT, 0},
               {u"&Date (%d)", IDM_DATE, MF_CHECKED},
               {u"", 0, MF_SEPARATOR},
               {u"New &Line (%c)", IDM_LINE, MF_GRAYED | MF_HELP}};
  const auto& children = (*menu)[0].children;
  ASSERT_EQ(children.size(), std::size(items));
  for (size_t i = 0; i < std::size(items); ++i) {
    EXPECT_EQ(children[i].text, items[i].text);
    EXPECT_EQ(children[i].id, items[i].id);
    EXPECT_EQ(children[i].flags, items[i].flags);
  }

  // Without a factory LoadMenuW keeps its own record; with one, the window
  // system makes the menu.
  HMENU loaded = LoadMenuW(module, MAKEINTRESOURCEW(IDM_SPECIAL));
  ASSERT_NE(loaded, nullptr);
  // The handle leads back to the parsed items, which is how the content of a loaded menu can be
  // checked without a window system.
  const auto* record = platform::modules::LookupMenu(loaded);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ((*record)[0].children.size(), 4u);
  // From here on LoadMenuW passes the items to the factory. The menu has one top-level popup, so
  // the handle is 0x1000 + 1; the four children are not counted.
  platform::modules::SetMenuFactory(&CountingMenuFactory);
  EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCEW(IDM_SPECIAL)), reinterpret_cast<HMENU>(0x1001));
  // The factory is global state and must be removed, or later menu loads would return made-up
  // handles.
  platform::modules::SetMenuFactory(nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, IconsAndBitmapsComeFromTheirFiles) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  // The handles are loaded while the table is built. Asking for 20 x 20 gives the 16 x 16 image,
  // which is nearer than the 32 x 32 one, and it keeps its stored size instead of being scaled.
  struct Case {
    HANDLE handle;
    UINT type;
    int width, height, bitCount;
  } cases[] = {
      {LoadIconW(module, MAKEINTRESOURCEW(IDI_PORTRAIT)), IMAGE_ICON, 32, 32, 32},
      {LoadImageW(module, MAKEINTRESOURCEW(IDI_PORTRAIT), IMAGE_ICON, 16, 16, 0), IMAGE_ICON, 16, 16, 32},
      {LoadImageW(module, MAKEINTRESOURCEW(IDI_PORTRAIT), IMAGE_ICON, 20, 20, 0), IMAGE_ICON, 16, 16, 32},
      {LoadBitmapW(module, MAKEINTRESOURCEW(IDB_SMALL)), IMAGE_BITMAP, 4, 2, 24},
  };
  for (const Case& c : cases) {
    const platform::modules::ImageData* image = platform::modules::LookupImage(c.handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, c.type);
    EXPECT_EQ(std::tuple(image->width, image->height, image->bitCount), std::tuple(c.width, c.height, c.bitCount));
  }
  // The bitmap's bits are its DIB: the header, then rows of blue-green-red.
  const auto* bitmap = platform::modules::LookupImage(cases[3].handle);
  // 40 bytes of header, then 2 rows of 4 pixels with 3 bytes each. A row is 12 bytes, already a
  // multiple of 4, so it needs no padding.
  ASSERT_EQ(bitmap->bits.size(), 40u + 2 * 12);
  EXPECT_EQ(std::vector<BYTE>(bitmap->bits.begin() + 40, bitmap->bits.begin() + 43), (std::vector<BYTE>{0, 0, 255}));
  // Loading the same icon again gives the same shared record.
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(IDI_PORTRAIT)), cases[0].handle);

  const fs::path source = orv::testing::SourceFile("platform/modules/testdata");
  // Stored as Icon.ico and opened below as ICON.ICO: paths to image files ignore case as well.
  fs::copy_file(source / "two_sizes.ico", root.driveC() / "Icon.ico");
  fs::copy_file(source / "red4x2.bmp", root.driveC() / "red.bmp");
  const auto* fromIco = platform::modules::LookupImage(
      LoadImageW(nullptr, u"C:\\ICON.ICO", IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(fromIco, nullptr);
  EXPECT_EQ(fromIco->width, 16);
  const auto* fromBmp =
      platform::modules::LookupImage(LoadImageW(nullptr, u"c:\\RED.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(fromBmp, nullptr);
  // A .bmp file has a 14-byte file header in front of its DIB. Equal bytes show that it is
  // dropped, so both sources give the same form.
  EXPECT_EQ(fromBmp->bits, bitmap->bits);
  // A header height of -2^31 has no positive size: refused, not negated.
  {
    // A file header of 14 bytes, an info header of 40 and 16 bytes of pixels: two rows of 2
    // pixels, each 6 bytes padded to 8.
    std::vector<BYTE> bmp(14 + 40 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The first three fields of the info header are its size, the width and the height. A negative
    // height means rows stored from the top down, so a reader takes its absolute value, but 2^31
    // does not fit in a signed 32-bit integer.
    const DWORD header[] = {40, 2, 0x80000000u};
    std::memcpy(bmp.data() + 14, header, sizeof header);
    // The bit count is at offset 14 of the info header, which itself starts at byte 14.
    bmp[14 + 14] = 24;
    std::ofstream(root.driveC() / "TALL.BMP", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  }
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\TALL.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

  SetLastError(kSentinel);
  // The id exists under another type. Icons are present in the module, so it is the name that is
  // not found and not the type.
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(IDB_SMALL)), nullptr);  // a bitmap, not an icon
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, RawResourcesByIdNameAndType) {
  HMODULE module = LoadLibraryW(kModulePath);
  ASSERT_NE(module, nullptr);
  // RCDATA "CONFIG": 1 as a WORD, 2L as a DWORD, then "ab" without a NUL.
  for (LPCWSTR name : {u"CONFIG", u"config"}) {
    HRSRC found = FindResourceW(module, name, RT_RCDATA);
    ASSERT_NE(found, nullptr);
    // 2 bytes for the WORD, 4 for the DWORD and 2 for each of the two wide characters.
    EXPECT_EQ(SizeofResource(module, found), 10u);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    EXPECT_EQ(std::vector<BYTE>(data, data + 10), (std::vector<BYTE>{1, 0, 2, 0, 0, 0, 'a', 0, 'b', 0}));
  }
  // A name of the form "#102" is the number 102 written as text; the comparison with IDD_PAGE
  // below relies on it.
  HRSRC dialog = FindResourceW(module, u"#102", RT_DIALOG);
  EXPECT_EQ(LoadResource(nullptr, dialog), LoadResource(module, dialog));  // NULL: found by the HRSRC
  // A template handed over by pointer is parsed within its resource's bounds.
  auto bytes = platform::modules::ResourceBytesAt(LockResource(LoadResource(module, dialog)));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), SizeofResource(module, dialog));
  EXPECT_EQ(platform::modules::ParseDialogTemplate(*bytes)->caption, u"Device Options");
  // The address of a local variable lies in no module's resources, so there are no bounds to give
  // and the result is empty.
  EXPECT_FALSE(platform::modules::ResourceBytesAt(&dialog));
  EXPECT_EQ(dialog, FindResourceW(module, MAKEINTRESOURCEW(IDD_PAGE), RT_DIALOG));
  EXPECT_NE(FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(IDD_PAGE), 0x0409), nullptr);

  // The lookup goes by type, then name, then language, and the error tells at which step it ended.
  // "#x1" has no number after the '#', and must end as an unknown name.
  struct Case {
    LPCWSTR name, type;
    WORD language;
    DWORD error;
  } cases[] = {
      {MAKEINTRESOURCEW(IDD_PAGE), MAKEINTRESOURCEW(23), 0xFFFF, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(999), RT_DIALOG, 0xFFFF, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"#x1", RT_DIALOG, 0xFFFF, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(IDD_PAGE), RT_DIALOG, 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(kSentinel);
    // FindResourceExW takes the type before the name, the reverse of FindResourceW. Both are the
    // same pointer type, so the compiler does not catch a swap.
    EXPECT_EQ(FindResourceExW(module, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  int notAHandle = 0;
  SetLastError(kSentinel);
  // The address is a readable one that is no module. It has to be refused by comparing it with the
  // known handles and not by looking at what it points to.
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&notAHandle), u"CONFIG", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(module, reinterpret_cast<HRSRC>(&notAHandle)), 0u);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, VersionInformationIsReadFromTheFileWithoutLoadingIt) {
  // Starts as the sentinel to show that the call really writes zero.
  DWORD handle = kSentinel;
  DWORD size = GetFileVersionInfoSizeW(kModulePath, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kModulePath, 0, size, block.data()));
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);  // never loaded

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into block and makes no copy, so block has to outlive every result
  // taken from it.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // Each half holds two 16-bit numbers: 0x00020000 and 0x00010007 make version 2.0.1.7.
  EXPECT_EQ(std::tuple(fixed->dwFileVersionMS, fixed->dwFileVersionLS), std::tuple(0x00020000u, 0x00010007u));
  EXPECT_EQ(std::tuple(fixed->dwProductVersionMS, fixed->dwProductVersionLS), std::tuple(0x00020000u, 0u));
  EXPECT_EQ(std::tuple(fixed->dwFileOS, fixed->dwFileType), std::tuple(VOS_NT_WINDOWS32, VFT_DLL));

  // 040904b0 is language 0x0409 followed by code page 0x04B0. The rows also show that keys match
  // in any case, and that forward slashes and a missing leading separator are accepted.
  struct Case {
    const char16_t* path;
    std::u16string text;
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\ModuleType", u"00000013"},
      {u"\\StringFileInfo\\040904b0\\ModulePlatform", u"1"},
      {u"\\stringfileinfo\\040904B0\\productversion", u"2, 0, 0, 0"},
      {u"StringFileInfo/040904b0/CompanyName", u"Orv test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    LPVOID text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), c.path, &text, &length));
    EXPECT_EQ(length, c.text.size() + 1);  // characters with the NUL
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(text)), c.text);
  }
  LPVOID translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &length));
  // The length is in bytes here, not characters: two little-endian WORDs, the language 0x0409 and
  // the code page 0x04B0.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(translation), static_cast<BYTE*>(translation) + 4),
            (std::vector<BYTE>{0x09, 0x04, 0xB0, 0x04}));
  // Starts as a non-null address, so the check below shows that a failed query clears it.
  LPVOID missing = &length;
  SetLastError(kSentinel);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\NoSuchKey", &missing, &length));
  EXPECT_EQ(missing, nullptr);

  // The ANSI forms: the text lands inside the caller's block.
  std::vector<BYTE> ansiBlock(GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\2\\TESTMOD.DLL", nullptr));
  ASSERT_TRUE(GetFileVersionInfoA("C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\2\\TESTMOD.DLL", 0,
                                  static_cast<DWORD>(ansiBlock.size()), ansiBlock.data()));
  LPVOID ansi = nullptr;
  ASSERT_TRUE(VerQueryValueA(ansiBlock.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &ansi, &length));
  EXPECT_STREQ(static_cast<const char*>(ansi), "2, 0, 0, 0");
  EXPECT_GE(static_cast<BYTE*>(ansi), ansiBlock.data());
  EXPECT_LT(static_cast<BYTE*>(ansi), ansiBlock.data() + ansiBlock.size());

  // A copy cut short answers only what it holds.
  std::vector<BYTE> cut(60);
  // Copying fewer bytes than the resource has still succeeds. The fixed information takes 52 bytes
  // from offset 40, so a block of 60 bytes ends inside it, and the queries must respect that end.
  ASSERT_TRUE(GetFileVersionInfoW(kModulePath, 0, 60, cut.data()));
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_FALSE(VerQueryValueA(cut.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &ansi, &length));
}

TEST_F(ModulesTest, FilesWithoutVersionInformationGiveSizeZeroAndTheLastError) {
  CopyBuiltFile("REFUSE.DLL", driverDir);  // a module without resources
  std::ofstream(driverDir / "TEXT.DLL") << "not a module";
  const std::string driver = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\";
  // The codes differ from those of LoadLibraryExW: a file that is no module gives ERROR_BAD_FORMAT
  // here and not ERROR_BAD_EXE_FORMAT, and a missing one ERROR_FILE_NOT_FOUND and not
  // ERROR_MOD_NOT_FOUND.
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {driver + "REFUSE.DLL", ERROR_RESOURCE_DATA_NOT_FOUND},
      {driver + "TEXT.DLL", ERROR_BAD_FORMAT},
      {driver + "MISSING.DLL", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DWORD handle = kSentinel;
    SetLastError(kSentinel);
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    // The handle is cleared on failure too.
    EXPECT_EQ(handle, 0u);
    BYTE buffer[64];
    EXPECT_FALSE(GetFileVersionInfoA(c.path.c_str(), 0, sizeof buffer, buffer));
  }
}

// Eight threads make 160 loads and 152 frees in all, so exactly eight loads are left. The count
// may touch zero on the way, which mixes full unloads with the loads of other threads.
TEST_F(ModulesTest, ConcurrentLoadsAndFreesKeepTheCountRight) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread writes its own element, so the
  // vector needs no lock.
  std::vector<HMODULE> handles(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, because i changes while the threads run.
    threads.emplace_back([&handles, i] {
      for (int round = 0; round < 20; ++round) {
        HMODULE m = LoadLibraryW(kModulePath);
        WCHAR text[8];
        // Returns before the handle is stored, so a failure in the first round leaves a null entry
        // that the comparison after the joins reports.
        if (m == nullptr || LoadStringW(m, IDS_HELLO, text, 8) != 5) return;
        // The last round keeps its load for the count below.
        if (round < 19) FreeLibrary(m);
        handles[i] = m;
      }
    });
  }
  // The handles may be read only after all threads have ended.
  for (std::thread& t : threads) t.join();
  // Asking for the handle by name adds no reference, so the count is still eight.
  HMODULE module = GetModuleHandleW(u"TESTMOD.DLL");
  ASSERT_NE(module, nullptr);
  for (HMODULE h : handles) EXPECT_EQ(h, module);
  // Each thread still holds one load: seven frees keep it, the eighth unloads.
  for (int i = 0; i < kThreads - 1; ++i) EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(u"TESTMOD.DLL"), nullptr);
}

}  // namespace
