// Installing a printer puts the CAD plot module into the CAD installations:
// the real orv command installs the suite and adds a printer, PLOTUI's
// printer event for it starts HDICOPY from the driver directory as a
// process, and the files and registry values it leaves are read back with
// orv and from the root.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/process.h"
#include "testing/installed_suite.h"
#include "testing/paths.h"
#include "testing/programs.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;

using Result = orv::testing::ProgramResult;
using orv::testing::ReadFileBytes;

class CadInstall : public orv::testing::InstalledSuite {
 protected:
  fs::path C(const std::string& relative) const { return Root() / "drive_c" / relative; }

  // Runs a program of the installation with the root in ORV_ROOT.
  Result Spawn(std::vector<std::string> argv) {
    return orv::testing::RunProgram(std::move(argv), {"ORV_ROOT=" + Root().string()});
  }

  // A CAD installation: its entry in the list key with its plot interface
  // level, its key with the folder, and the folder with drv\ and help\.
  void AddInstallation(const std::string& key, int level, const std::string& folder) {
    Expect({"reg", "set", "HKLM\\SOFTWARE\\Autodesk\\Hardcopy", key, "REG_DWORD", std::to_string(level)});
    if (folder.empty()) return;
    Expect({"reg", "set", "HKLM\\SOFTWARE\\" + key, "AcadLocation", "REG_SZ", "C:\\" + folder});
    std::string host = folder;
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::create_directories(C(host) / "drv");
    fs::create_directories(C(host) / "help");
  }

  // The spooler's event for a printer just created, sent to the installed
  // PLOTUI.DLL from this process, which then lets the programs it started
  // finish.
  void SendPrinterCreatedEvent(std::u16string printer) {
    const auto previous = platform::files::RootOverride();
    platform::files::SetRoot(dir / "root");
    {
      const std::u16string plotui = platform::files::DriverDirectory() + u"\\PLOTUI.DLL";
      platform::modules::UniqueModule module(LoadLibraryW(plotui.c_str()));
      ASSERT_TRUE(module) << GetLastError();
      using PrinterEvent = BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM);
      auto event = reinterpret_cast<PrinterEvent>(reinterpret_cast<void*>(GetProcAddress(module.get(), "DrvPrinterEvent")));
      ASSERT_NE(event, nullptr);
      constexpr INT kPrinterEventInitialize = 3;
      EXPECT_TRUE(event(printer.data(), kPrinterEventInitialize, 0, 0));
      EXPECT_TRUE(platform::files::WaitForStartedPrograms(60000));
    }
    platform::files::SetRoot(previous.value_or(fs::path()));
  }
};

TEST_F(CadInstall, AddingAPrinterInstallsThePlugInIntoTheCurrentInstallationOnly) {
  AddInstallation("Autodesk\\AutoCAD\\R14.0", 6, "CAD\\R14");
  AddInstallation("Autodesk\\AutoCAD\\Removed", 7, "");  // listed, but its key is gone
  AddInstallation("Autodesk\\AutoCAD\\R15.0\\ACAD-1:409", 7, "CAD\\R15");
  // The CAD host's plotter support key exists before the driver comes.
  Expect({"reg", "set", "HKLM\\SOFTWARE\\Autodesk\\CSP", "HostVersion", "REG_DWORD", "15"});
  fs::create_directories(C("Program Files/Common Files/Autodesk Shared"));

  Expect({"printer", "add", "Plotter", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  SendPrinterCreatedEvent(u"Plotter");

  const fs::path drivers = C("WINDOWS/system32/spool/drivers/w32x86/2");
  auto same = [](const fs::path& a, const fs::path& b) { return fs::exists(a) && ReadFileBytes(a) == ReadFileBytes(b); };
  EXPECT_TRUE(same(C("CAD/R15/drv/cadplot7.hdi"), drivers / "CADPLOT7.HDI"));
  EXPECT_TRUE(same(C("CAD/R15/help/Drv_ORVG.hlp"), drivers / "Drv_ORVG.hlp"));
  EXPECT_TRUE(same(C("CAD/R15/help/Drv_ORVG.cnt"), drivers / "Drv_ORVG.cnt"));
  EXPECT_TRUE(fs::is_empty(C("CAD/R14/drv")));
  EXPECT_TRUE(fs::is_empty(C("CAD/R14/help")));
  EXPECT_TRUE(same(C("Program Files/Common Files/Autodesk Shared/CADMSG.dll"), drivers / "CADMSG.DLL"));

  const Result query = Orv({"reg", "query", "HKLM\\SOFTWARE\\Autodesk\\CSP"});
  ASSERT_EQ(query.code, 0) << query.err;
  for (const char* model : {"Tandrel T40", "Lumeno Print System T50", "V9-PRO With Tandrel",
                            "Lumeno Print System R30dp"}) {
    EXPECT_NE(query.out.find(std::string(model) +
                             "\tREG_SZ\tC:\\Program Files\\Common Files\\Autodesk Shared\\CADMSG.dll\n"),
              std::string::npos)
        << model << " in\n" << query.out;
  }

  // Run again by itself: everything is up to date and it ends with 0; with
  // the current installation's drv folder gone, its copy fails and it says
  // so and ends with 1.
  const std::string hdicopy = (drivers / "HDICOPY.EXE").string();
  Result again = Spawn({hdicopy});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err, "");
  fs::remove_all(C("CAD/R15/drv"));
  again = Spawn({hdicopy});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("C:\\CAD\\R15\\drv\\cadplot7.hdi"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace orv::e2e
