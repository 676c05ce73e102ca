// PJLMON.DLL as the spooler uses it: loaded by path, started with
// InitializePrintMonitor, and driven through its table over a TCP port
// monitor to the printer simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pjlmon/finisher_record.h"
#include "pjlmon/testing/tcp_port.h"
#include "platform/include/host/test_root.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/host/spooler.h"
#include "settings/refresh_code.h"
#include "testing/sim_process.h"
#include "testing/last_error.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::pjlmon {
namespace {

using orv::testing::SimProcess;

using orv::testing::kSentinel;

std::string PrinterConfigPath() { return orv::testing::SimConfigFile().string(); }

// Google Test builds a new fixture for each test, so each one loads the DLL, starts the monitor
// and unloads it again. The port map and the read time-out live outside the fixture and carry over
// between tests unless they are set or cleared here.
class PjlmonDll : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy has to come before the load below, which looks for the DLL in the system directory.
    orv::testing::CopyBuiltFile("PJLMON.DLL", orv::testing::SystemDir(root));
    module = LoadLibraryW(u"C:\\WINDOWS\\system32\\PJLMON.DLL");
    ASSERT_NE(module, nullptr);
    // A failed ASSERT in SetUp skips the test body, so the tests use table and m without checking
    // them again.
    auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
    ASSERT_NE(init, nullptr);
    table = init(const_cast<LPWSTR>(u"System\\CurrentControlSet\\Control\\Print\\Monitors\\PJL Language Monitor"));
    ASSERT_NE(table, nullptr);
    // Points into the table that the DLL holds as a static, so it is valid only until FreeLibrary.
    m = &table->Monitor;
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"", u"SIM:"));
    // Set for each test because the fault tests lower it and TearDown does not put it back.
    testing::ReadTimeoutMs() = 1000;
  }
  // Runs even when SetUp stopped early, hence the check of module. Handles are not closed here: a
  // test closes its own port while the DLL is still loaded.
  void TearDown() override {
    testing::TcpPorts().clear();
    if (module) FreeLibrary(module);
  }

  // The name is mapped to the simulator's TCP port before the open, so that the port monitor can
  // find it. EXPECT is used because ASSERT cannot stand in a function that returns a value; after
  // a failed open the caller gets null unless the call wrote a handle.
  HANDLE Open(uint16_t simPort) {
    testing::TcpPorts()[u"SIM:"] = simPort;
    MONITOR tcp = testing::TcpMonitor();
    HANDLE h = nullptr;
    EXPECT_TRUE(m->pfnOpenPortEx(const_cast<LPWSTR>(u"SIM:"), const_cast<LPWSTR>(u"Plotter"), &h, &tcp));
    return h;
  }

  // The code comes back as four bytes in what the interface types as a text buffer. It starts as
  // the sentinel, so a test that expects 0 after a failure also proves that the monitor wrote the
  // 0.
  std::pair<BOOL, DWORD> Refresh(HANDLE h) {
    DWORD code = kSentinel, returned = 0;
    BOOL ok = m->pfnGetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), nullptr, 0,
                                           reinterpret_cast<LPWSTR>(&code), sizeof code, &returned);
    return {ok, code};
  }

  std::u16string Value(HANDLE h, const char16_t* name) {
    std::vector<WCHAR> out(4096);
    DWORD returned = 0;
    if (!m->pfnGetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(name), nullptr, 0, out.data(),
                                      static_cast<DWORD>(out.size() * 2), &returned)) {
      return u"<none>";
    }
    // Lists keep their NULs; texts end at the first.
    std::u16string_view n(name);
    // The returned size is in bytes, so half of it is the length in characters: "Stick\0Roman\0"
    // comes back as 24 bytes and gives 12 characters, both NULs included.
    if (n == u"ORV Fonts" || n == u"ORV Raster Stamps") return std::u16string(out.data(), returned / 2);
    return out.data();
  }

  // Members are destroyed after TearDown has run, so the DLL is unloaded before the test root
  // goes.
  platform::files::ScopedTestRoot root;
  HMODULE module = nullptr;
  LPMONITOREX table = nullptr;
  LPMONITOR m = nullptr;
};

// The null entries are part of the contract as much as the filled ones: a caller can tell from
// them which functions this monitor leaves out.
TEST_F(PjlmonDll, OffersTheLanguageMonitorTable) {
  // The 32-bit size of the table: fourteen function pointers of 4 bytes each.
  EXPECT_EQ(table->dwMonitorSize, 56u);
  EXPECT_EQ(m->pfnEnumPorts, nullptr);
  EXPECT_EQ(m->pfnOpenPort, nullptr);
  EXPECT_NE(m->pfnOpenPortEx, nullptr);
  EXPECT_NE(m->pfnStartDocPort, nullptr);
  EXPECT_NE(m->pfnWritePort, nullptr);
  EXPECT_NE(m->pfnReadPort, nullptr);
  EXPECT_NE(m->pfnEndDocPort, nullptr);
  EXPECT_NE(m->pfnClosePort, nullptr);
  EXPECT_EQ(m->pfnAddPort, nullptr);
  EXPECT_EQ(m->pfnAddPortEx, nullptr);
  EXPECT_EQ(m->pfnConfigurePort, nullptr);
  EXPECT_EQ(m->pfnDeletePort, nullptr);
  EXPECT_NE(m->pfnGetPrinterDataFromPort, nullptr);
  EXPECT_EQ(m->pfnSetPortTimeOuts, nullptr);

  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
  // SetUp has already started the monitor, and a null or empty registry root must still be
  // refused. The sentinel is set anew for each call, so an error left by the one before cannot
  // pass the check.
  for (LPWSTR bad : {static_cast<LPWSTR>(nullptr), const_cast<LPWSTR>(u"")}) {
    SetLastError(kSentinel);
    EXPECT_EQ(init(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  auto ex = reinterpret_cast<PFN_InitializeMonitorEx>(GetProcAddress(module, "InitializeMonitorEx"));
  ASSERT_NE(ex, nullptr);
  // Both arguments are non-null, so the refusal does not hang on a missing one.
  MONITOR out{};
  EXPECT_FALSE(ex(const_cast<LPWSTR>(u"x"), &out));
}

TEST_F(PjlmonDll, AnExceptionInsideAnEntryBecomesFalseAndKeepsTheLastError) {
  // No simulator runs in this test. The entry only gives the name a port number, since reads and
  // writes go to the throwing function below.
  testing::TcpPorts()[u"SIM:"] = 1;
  MONITOR throwing = testing::TcpMonitor();
  // The error is set before the throw, so it can reach the caller only if the guard leaves it
  // alone while it handles the exception. The lambda captures nothing, which lets it convert to a
  // plain function pointer.
  throwing.pfnWritePort = [](HANDLE, LPBYTE, DWORD, LPDWORD) -> BOOL {
    SetLastError(ERROR_NOT_READY);
    throw std::runtime_error("port monitor failed");
  };
  // Reading and writing have the same signature, so one function serves for both.
  throwing.pfnReadPort = throwing.pfnWritePort;
  HANDLE h = nullptr;
  ASSERT_TRUE(m->pfnOpenPortEx(const_cast<LPWSTR>(u"SIM:"), const_cast<LPWSTR>(u"Plotter"), &h, &throwing));
  BYTE data[4] = {};
  DWORD n = 0;
  // A value other than ERROR_NOT_READY, so the check after the write proves that the error came
  // from the port monitor's function.
  SetLastError(kSentinel);
  EXPECT_FALSE(m->pfnWritePort(h, data, 4, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  // Inside a query batch the exception ends the batch like a failed write.
  EXPECT_EQ(Refresh(h), std::make_pair(FALSE, 0u));
  EXPECT_TRUE(m->pfnClosePort(h));
}

// The same values are expected from both passes, so the result must not depend on how the replies
// are cut up on the way.
TEST_F(PjlmonDll, ARefreshLearnsThePrinterFromTheSimulator) {
  // Plain replies, and replies that come in pieces with pauses between them.
  const std::vector<std::vector<std::string>> faults = {{}, {"--split", "64", "--split-delay", "5"}};
  for (const auto& args : faults) {
    std::vector<std::string> all = {"--config", PrinterConfigPath()};
    all.insert(all.end(), args.begin(), args.end());
    // Each pass has its own simulator and its own port handle, so nothing learnt in the first pass
    // can satisfy the second.
    SimProcess sim(all);
    HANDLE h = Open(sim.port());
    ASSERT_EQ(Refresh(h), std::make_pair(TRUE, orv::kRefreshSuccessCode));
    // The two lists are built with an explicit length, as the constructor would otherwise stop at
    // the first NUL. The manual feed shows that fields stand alone: its size is missing while its
    // type and state are answered.
    const std::pair<const char16_t*, std::u16string> values[] = {
        {u"Printer Firmware Version Last Used", u"7.5"},
        {u"Default Finisher Type", u"GFI Finisher"},
        {u"Default Accounting", u"ENABLED"},
        {u"Default Roll1 Size", u"Roll A0"},
        {u"Default Roll1 Type", u"Paper"},
        {u"Default Roll1 Stat", u"Full"},
        {u"Default Roll2 Size", u"Roll 880mm"},
        {u"Default Roll2 Type", u"DISPLAY_PAPER_720"},
        {u"Default Roll2 Stat", u"Low"},
        {u"Default Roll3 Size", u"Roll 11in"},
        {u"Default Roll3 Type", u"Film"},
        {u"Default Roll3 Stat", u"Empty"},
        {u"Default Roll4 Size", u"Roll 36in"},
        {u"Default Roll4 Type", u"PRESENTATION_360"},
        {u"Default Roll5 Type", u"Vellum"},
        {u"Default Roll6 Size", u"Roll 24in"},
        {u"Default Roll6 Type", u"Paper"},
        {u"Default Manual Feed Size", u"<none>"},  // "ANY" is no paper
        {u"Default Manual Feed Type", u"Film"},
        {u"Default Manual Feed Stat", u"None"},
        {u"ORV Fonts", std::u16string(u"Stick\0Roman\0", 12)},
        {u"ORV Raster Stamps", std::u16string(u"APPROVED\0DRAFT\0", 15)},
    };
    for (const auto& [name, value] : values) {
      EXPECT_EQ(Value(h, name), value) << platform::base::ToUtf8(name) << " with " << args.size() << " fault args";
    }
    // Zeroed first, so a field the monitor leaves unwritten reads as 0 and fails the non-zero
    // checks below.
    FinisherRecord record{};
    DWORD returned = 0;
    ASSERT_TRUE(m->pfnGetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"ORV Finisher"), nullptr, 0,
                                             reinterpret_cast<LPWSTR>(&record), sizeof record, &returned));
    EXPECT_EQ(returned, kFinisherRecordSize);
    EXPECT_EQ(std::u16string(record.model), u"GFI Folder 2");
    EXPECT_EQ(std::u16string(record.version), u"0.01");
    // Two programs, so entries 0 and 1 of the array are the ones looked at.
    EXPECT_EQ(record.programCount, 2);
    EXPECT_EQ(record.sortBins, 3);
    EXPECT_EQ(record.minMargin, 5);
    EXPECT_EQ(record.margin, 25);
    const FinisherProgram& p = record.programs[0];
    EXPECT_EQ(std::u16string(p.name), u"FOLD_A4");
    EXPECT_EQ(p.fanFold, 7);
    EXPECT_EQ(p.crossFold, 4);
    EXPECT_EQ(p.width, 210);
    EXPECT_EQ(p.length, 297);
    EXPECT_EQ(p.punch, 2);
    EXPECT_EQ(p.tab, 2);
    // Too large for 16 bits: a field or a conversion of that width would give 70000 - 65536 =
    // 4464.
    EXPECT_EQ(p.maxLength, 70000);
    EXPECT_EQ(p.sheetDelivery, 1);
    EXPECT_EQ(p.edge, 0);
    EXPECT_EQ(std::u16string(record.programs[1].name), u"BYPASS");
    EXPECT_EQ(record.programs[1].edge, 1);
    EXPECT_TRUE(m->pfnClosePort(h));
  }
}

TEST_F(PjlmonDll, JobsReachThePrinterByteForByteAndAreReportedPrinted) {
  SimProcess sim({"--config", PrinterConfigPath()});
  HANDLE h = Open(sim.port());
  std::string job = "\x1b%-12345X@PJL JOB NAME=\"plan\"\r\n@PJL ENTER LANGUAGE=HPGL2\r\nIN;";
  // 7 and 256 share no factor, so the low byte runs through all 256 values before it repeats. The
  // job thus holds NULs, escapes and bytes above 127, and any handling of it as text would show.
  for (int i = 0; i < 20000; ++i) job += static_cast<char>(i * 7);
  job += "PG;\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"plan.dwg"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_TRUE(m->pfnStartDocPort(h, const_cast<LPWSTR>(u"Plotter"), 77, 1, reinterpret_cast<LPBYTE>(&doc)));
  // The job has 20092 bytes: 61 before the pattern, 20000 of pattern and 31 after it. That makes
  // five writes of 4000 and a last one of 92.
  for (size_t at = 0; at < job.size(); at += 4000) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(4000, job.size() - at));
    DWORD written = 0;
    ASSERT_TRUE(m->pfnWritePort(h, reinterpret_cast<LPBYTE>(job.data() + at), n, &written));
    ASSERT_EQ(written, n);
  }
  ASSERT_TRUE(m->pfnEndDocPort(h));
  // 77 is the job number given to StartDocPort, and the report is looked up under it.
  EXPECT_EQ(platform::spooler::LastJobControl(77), JOB_CONTROL_LAST_PAGE_EJECTED);
  // The simulator takes the data in on its own time, so the capture has to be waited for.
  auto captures = sim.WaitForCaptures(1);
  ASSERT_EQ(captures.size(), 1u);
  // Compared with == inside EXPECT_TRUE, because a failed EXPECT_EQ would print both binary
  // strings in full.
  EXPECT_TRUE(captures[0] == job) << "capture of " << captures[0].size() << " bytes differs";
  EXPECT_TRUE(m->pfnClosePort(h));
}

// A peer that misbehaves: what the refresh answers and what it learnt.
struct PeerFault {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::vector<std::string> args;
  // TRUE goes with the success code, FALSE with a code of 0.
  BOOL refreshed;
  std::u16string firmware;
  std::u16string roll6;
};

// Google Test finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const PeerFault& f, std::ostream* os) { *os << f.name; }

class PjlmonDllFaults : public PjlmonDll, public ::testing::WithParamInterface<PeerFault> {};

TEST_P(PjlmonDllFaults, RefreshAnswersWhatThePeerGave) {
  const PeerFault& f = GetParam();
  // Replaces the 1000 from SetUp before the port is opened, and shortens the cases that must wait
  // for a read to time out.
  testing::ReadTimeoutMs() = 600;
  std::vector<std::string> args = {"--config", PrinterConfigPath()};
  args.insert(args.end(), f.args.begin(), f.args.end());
  SimProcess sim(args);
  HANDLE h = Open(sim.port());
  auto [ok, code] = Refresh(h);
  EXPECT_EQ(ok, f.refreshed);
  EXPECT_EQ(code, f.refreshed ? orv::kRefreshSuccessCode : 0u);
  // Asked even when the refresh failed, because values learnt before the fault are kept:
  // ClosedInVariables answers FALSE and still gives firmware 7.5.
  EXPECT_EQ(Value(h, u"Printer Firmware Version Last Used"), f.firmware);
  EXPECT_EQ(Value(h, u"Default Roll6 Size"), f.roll6);
  if (f.roll6 == u"<none>") {
    // Nothing read: no value at all is answered.
    for (const char16_t* name :
         {u"Default Finisher Type", u"ORV Fonts", u"ORV Raster Stamps", u"Default Accounting", u"ORV Finisher",
          u"Default Manual Feed Type", u"Default Manual Feed Stat", u"Default Manual Feed Size",
          u"Default Roll1 Size", u"Default Roll1 Type", u"Default Roll1 Stat", u"Default Roll6 Stat"}) {
      EXPECT_EQ(Value(h, name), u"<none>") << platform::base::ToUtf8(name);
    }
  }
  // Closing must succeed whatever the peer did, even if it refused the connection.
  EXPECT_TRUE(m->pfnClosePort(h));
}

// Success does not mean that all values were learnt: NoFormFeeds and Garbled expect TRUE with no
// firmware version. Roll 24in is the size a full refresh gives for roll 6, so Roll 36in marks the
// cases where that answer was not taken in.
INSTANTIATE_TEST_SUITE_P(
    Simulator, PjlmonDllFaults,
    ::testing::Values(PeerFault{"Refused", {"--refuse"}, FALSE, u"<none>", u"<none>"},
                      PeerFault{"Stalled", {"--stall"}, FALSE, u"<none>", u"<none>"},
                      PeerFault{"Silent", {"--ignore", "ID"}, FALSE, u"<none>", u"<none>"},
                      // The first batch read half the rolls and stops at the cut reply; the
                      // finisher is not asked, so the refresh fails with what it learnt kept.
                      PeerFault{"ClosedInVariables", {"--close-mid-reply", "--only", "VARIABLES"}, FALSE, u"7.5",
                                u"Roll 36in"},
                      // Without form feeds each reply ends at the read time-out, and
                      // the first reply's skip runs over all the others.
                      PeerFault{"NoFormFeeds", {"--no-formfeed"}, TRUE, u"<none>", u"Roll 36in"},
                      PeerFault{"Delayed", {"--delay", "100"}, TRUE, u"7.5", u"Roll 24in"},
                      PeerFault{"Garbled", {"--garble"}, TRUE, u"<none>", u"Roll 36in"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::pjlmon
