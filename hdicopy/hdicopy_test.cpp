// HDICOPY as a program: started from the driver directory of a test root
// with CAD installations made in its registry, judged by its exit code, what
// it said, the files it placed and the values it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "hdicopy/installer.h"
#include "platform/include/host/base.h"
#include "platform/include/host/files.h"
#include "platform/include/host/process.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/test_root.h"
#include "settings/model_info.h"
#include "testing/paths.h"

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;
using platform::files::ScopedTestRoot;
using platform::registry::Key;

namespace {

constexpr const char16_t* kListKey = u"SOFTWARE\\Autodesk\\Hardcopy";
constexpr const char16_t* kSupportKey = u"SOFTWARE\\Autodesk\\CSP";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
  DWORD code = 0xFFFFFFFF;
  std::string said;  // standard error
};

class HdicopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivers = orv::testing::DriverDir(root);
    for (const char* file : {"HDICOPY.EXE", "CADPLOT7.HDI", "CADMSG.DLL", "Drv_ORVG.hlp", "Drv_ORVG.cnt"})
      orv::testing::CopyBuiltFile(file, drivers);
    fs::create_directories(C("Program Files/Common Files/Autodesk Shared"));
  }

  fs::path C(const std::string& relative) const { return root.driveC() / relative; }

  // One installation: a value of the list key naming its key below SOFTWARE
  // with the level as a DWORD, and the folder value in that key. The folder
  // (a path below C:\ on the host) gets drv\ and help\ unless told not to.
  void AddInstallation(const std::u16string& key, DWORD level, const char16_t* folderValue,
                       const std::u16string& folder, bool makeFolders = true) {
    Key list;
    ASSERT_EQ(list.Create(HKEY_LOCAL_MACHINE, kListKey), ERROR_SUCCESS);
    platform::registry::WriteDword(list.get(), key, level);
    if (folderValue) {
      Key installation;
      ASSERT_EQ(installation.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\" + key), ERROR_SUCCESS);
      platform::registry::WriteString(installation.get(), folderValue, folder);
    }
    if (makeFolders && folder.size() > 3) {
      const fs::path host = *platform::files::ToHostPath(folder);
      fs::create_directories(host / "drv");
      fs::create_directories(host / "help");
    }
  }

  void MakeSupportKey() {
    Key support;
    ASSERT_EQ(support.Create(HKEY_LOCAL_MACHINE, kSupportKey), ERROR_SUCCESS);
  }

  RunResult Run() {
    RunResult result;
    const std::u16string saidPath = *platform::files::ToWindowsPath(root.driveC() / "said.txt");
    HANDLE said = CreateFileW(saidPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    EXPECT_NE(said, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = said;
    PROCESS_INFORMATION info{};
    const std::u16string program = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\HDICOPY.EXE";
    std::u16string line = u"HDICOPY.EXE";
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
      ADD_FAILURE() << "HDICOPY did not start: " << GetLastError();
      CloseHandle(said);
      return result;
    }
    CloseHandle(said);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &result.code));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    result.said = ReadBytes(root.driveC() / "said.txt");
    return result;
  }

  std::vector<std::pair<std::u16string, std::u16string>> SupportValues() {
    std::vector<std::pair<std::u16string, std::u16string>> values;
    Key support;
    if (support.Open(HKEY_LOCAL_MACHINE, kSupportKey) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
      WCHAR name[400];
      DWORD size = 400;
      if (RegEnumValueW(support.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      const std::u16string n(name, size);
      values.emplace_back(n, platform::registry::ReadString(support.get(), n).value_or(u"?"));
    }
    return values;
  }

  bool HasPlugInAndHelp(const std::string& folder) const {
    return fs::exists(C(folder + "/drv/cadplot7.hdi")) && fs::exists(C(folder + "/help/Drv_ORVG.hlp")) &&
           fs::exists(C(folder + "/help/Drv_ORVG.cnt"));
  }

  ScopedTestRoot root;
  fs::path drivers;
};

TEST_F(HdicopyTest, InstallsIntoEveryUsableInstallationSkippingTheOthers) {
  // In value order: too old, missing key, usable (no trailing backslash),
  // data longer than 4 bytes, an empty folder, a relative folder, usable
  // through "Location".
  AddInstallation(u"Autodesk\\AutoCAD\\R14.0", 6, u"AcadLocation", u"C:\\CAD\\R14");
  AddInstallation(u"Autodesk\\AutoCAD\\Gone", 7, nullptr, u"");
  AddInstallation(u"Autodesk\\AutoCAD\\R15.0\\ACAD-1:409", 7, u"AcadLocation", u"C:\\CAD\\R15");
  {
    Key list;
    ASSERT_EQ(list.Open(HKEY_LOCAL_MACHINE, kListKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    const BYTE eight[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    platform::registry::WriteValue(list.get(), u"Autodesk\\AutoCAD\\Long", REG_BINARY, eight, sizeof eight);
    Key longKey;
    ASSERT_EQ(longKey.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Autodesk\\AutoCAD\\Long"), ERROR_SUCCESS);
    platform::registry::WriteString(longKey.get(), u"AcadLocation", u"C:\\CAD\\Long");
    fs::create_directories(C("CAD/Long/drv"));
  }
  AddInstallation(u"Autodesk\\AutoCAD\\Empty", 7, u"AcadLocation", u"");
  AddInstallation(u"Autodesk\\AutoCAD\\Relative", 7, u"AcadLocation", u"CAD\\Relative");
  fs::create_directories(C("CAD/Relative/drv"));
  AddInstallation(u"Autodesk\\AutoCAD\\R16.0", 8, u"Location", u"C:\\CAD\\R16\\");
  MakeSupportKey();

  const RunResult run = Run();
  EXPECT_EQ(run.code, 0u) << run.said;
  EXPECT_EQ(run.said, "");
  EXPECT_TRUE(HasPlugInAndHelp("CAD/R15"));
  EXPECT_TRUE(HasPlugInAndHelp("CAD/R16"));
  EXPECT_EQ(ReadBytes(C("CAD/R15/drv/cadplot7.hdi")), ReadBytes(drivers / "CADPLOT7.HDI"));
  EXPECT_EQ(ReadBytes(C("CAD/R16/help/Drv_ORVG.cnt")), ReadBytes(drivers / "Drv_ORVG.cnt"));
  for (const char* skipped : {"CAD/R14/drv", "CAD/Long/drv", "CAD/Relative/drv", "drv"})
    EXPECT_FALSE(fs::exists(C(skipped) / "cadplot7.hdi")) << skipped;
  EXPECT_TRUE(fs::exists(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll")));

  const auto values = SupportValues();
  ASSERT_EQ(values.size(), std::size(orv::hdicopy::kModelNames));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].first, FromUtf8(orv::hdicopy::kModelNames[i]));
    EXPECT_EQ(values[i].second, u"C:\\Program Files\\Common Files\\Autodesk Shared\\CADMSG.dll");
  }
}

TEST_F(HdicopyTest, RegistersTheMessageDllWhereThisSystemKeepsCommonFiles) {
  AddInstallation(u"Autodesk\\AutoCAD\\R15.0", 7, u"AcadLocation", u"C:\\CAD\\R15");
  MakeSupportKey();
  Key currentVersion;
  ASSERT_EQ(currentVersion.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), ERROR_SUCCESS);
  platform::registry::WriteString(currentVersion.get(), u"CommonFilesDir", u"C:\\Shared Files");
  fs::create_directories(C("Shared Files/Autodesk Shared"));

  const RunResult run = Run();
  EXPECT_EQ(run.code, 0u) << run.said;
  EXPECT_TRUE(fs::exists(C("Shared Files/Autodesk Shared/CADMSG.dll")));
  EXPECT_FALSE(fs::exists(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll")));
  const auto values = SupportValues();
  ASSERT_EQ(values.size(), std::size(orv::hdicopy::kModelNames));
  for (const auto& [name, data] : values) EXPECT_EQ(data, u"C:\\Shared Files\\Autodesk Shared\\CADMSG.dll");
}

TEST_F(HdicopyTest, PlugInIsReplacedOnlyByAHigherWholeVersion) {
  struct Case {
    const char* source;     // built file put in as the plug-in to install
    const char* installed;  // built file already in drv\, or nullptr
    bool replaced;
  } cases[] = {
      {"VERSION_1_5.DLL", "VERSION_2_0.DLL", false},  // 1.5.0.0 is older than 2.0.0.0 though its second part is larger
      {"VERSION_2_0.DLL", "VERSION_1_5.DLL", true},
      {"VERSION_1_10.DLL", "VERSION_1_5.DLL", true},  // parts are numbers, not digits
      {"VERSION_1_5.DLL", "VERSION_1_10.DLL", false},
      {"VERSION_1_5.DLL", "VERSION_1_5.DLL", false},  // equal versions are never copied
      {"Drv_ORVG.cnt", "VERSION_2_0.DLL", true},      // a source without a version is always copied
      {"VERSION_1_5.DLL", "Drv_ORVG.hlp", true},      // so is one over a destination without
      {"VERSION_1_5.DLL", nullptr, true},
  };
  AddInstallation(u"Autodesk\\AutoCAD\\R15.0", 7, u"AcadLocation", u"C:\\CAD\\R15");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " over " + (c.installed ? c.installed : "nothing"));
    fs::remove_all(C("CAD/R15/drv"));
    fs::remove_all(C("CAD/R15/help"));
    fs::create_directories(C("CAD/R15/drv"));
    fs::create_directories(C("CAD/R15/help"));
    orv::testing::CopyBuiltFile(c.source, drivers, "CADPLOT7.HDI");
    const fs::path target = C("CAD/R15/drv/cadplot7.hdi");
    if (c.installed) orv::testing::CopyBuiltFile(c.installed, target.parent_path(), "cadplot7.hdi");
    const std::string before = ReadBytes(target);

    const RunResult run = Run();
    EXPECT_EQ(run.code, 0u) << run.said;
    EXPECT_EQ(ReadBytes(target), c.replaced ? ReadBytes(drivers / "CADPLOT7.HDI") : before);
    // The help files go only with a plug-in that was put in place.
    EXPECT_EQ(fs::exists(C("CAD/R15/help/Drv_ORVG.hlp")), c.replaced);
  }
}

TEST_F(HdicopyTest, FailuresExitOneAndSayWhichCopyFailed) {
  // No list key at all: nothing is done.
  RunResult run = Run();
  EXPECT_EQ(run.code, 1u);
  EXPECT_FALSE(fs::exists(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll")));

  // Only unusable installations.
  AddInstallation(u"Autodesk\\AutoCAD\\R14.0", 6, u"AcadLocation", u"C:\\CAD\\R14");
  EXPECT_EQ(Run().code, 1u);

  // An installation without a drv folder fails its copy; the next one still
  // gets the plug-in, and the message DLL is placed.
  AddInstallation(u"Autodesk\\AutoCAD\\Broken", 7, u"AcadLocation", u"C:\\CAD\\Broken", false);
  AddInstallation(u"Autodesk\\AutoCAD\\R15.0", 7, u"AcadLocation", u"C:\\CAD\\R15");
  MakeSupportKey();
  run = Run();
  EXPECT_EQ(run.code, 1u);
  EXPECT_NE(run.said.find("C:\\CAD\\Broken\\drv\\cadplot7.hdi"), std::string::npos) << run.said;
  EXPECT_TRUE(HasPlugInAndHelp("CAD/R15"));
  EXPECT_TRUE(fs::exists(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll")));
  EXPECT_FALSE(fs::exists(C("CAD/Broken/help")));

  // A help file missing from the source folder.
  fs::create_directories(C("CAD/Broken/drv"));
  fs::create_directories(C("CAD/Broken/help"));
  fs::remove(drivers / "Drv_ORVG.cnt");
  run = Run();
  EXPECT_EQ(run.code, 1u);
  EXPECT_NE(run.said.find("Drv_ORVG.cnt"), std::string::npos) << run.said;
  EXPECT_EQ(run.said.find("cadplot7.hdi"), std::string::npos) << run.said;
  orv::testing::CopyBuiltFile("Drv_ORVG.cnt", drivers);

  // The common Autodesk folder is missing: the message DLL cannot be placed
  // and no model is registered with a path to it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSupportKey);
  MakeSupportKey();
  fs::remove_all(C("Program Files/Common Files/Autodesk Shared"));
  run = Run();
  EXPECT_EQ(run.code, 1u);
  EXPECT_NE(run.said.find("Autodesk Shared\\CADMSG.dll"), std::string::npos) << run.said;
  EXPECT_TRUE(SupportValues().empty());
}

TEST_F(HdicopyTest, MissingPlotterSupportKeyIsNotCreatedAndIsNoFailure) {
  AddInstallation(u"Autodesk\\AutoCAD\\R15.0", 7, u"AcadLocation", u"C:\\CAD\\R15");
  const RunResult run = Run();
  EXPECT_EQ(run.code, 0u) << run.said;
  Key support;
  EXPECT_EQ(support.Open(HKEY_LOCAL_MACHINE, kSupportKey), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::exists(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll")));
}

TEST(HdicopyModelsTest, EveryRegisteredNameIsAModelOfTheDriver) {
  const std::vector<std::u16string_view> models = orv::settings::ModelDriverNames();
  for (const char* name : orv::hdicopy::kModelNames)
    EXPECT_NE(std::find(models.begin(), models.end(), FromUtf8(name)), models.end()) << name;
}

}  // namespace
