/*
 * Runs the PJL monitor against scripted port monitors and checks what each call returns, which
 * error it leaves and what reached the port in which order. The fixture initialises the monitor,
 * shortens its pauses, installs a printer and registers four ports by name; a test then scripts
 * replies, opens a port, starts a job or asks for a refresh, and reads back values, port events
 * and job reports. The fault table alters one scripted printer per case. The lock tests use real
 * threads, and the last group turns on the answer cache, which the base fixture keeps off.
 */
#include "pjlmon/pjl_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "pjlmon/testing/scripted_port.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/test_root.h"
#include "platform/include/winreg.h"
#include "platform/include/wsaerror.h"
#include "platform/include/host/spooler.h"
#include "settings/refresh_code.h"
#include "testing/last_error.h"
#include "testing/printers.h"

namespace orv::pjlmon {
namespace {

using testing::Pieces;
using testing::Ports;
using testing::ReadStep;
using testing::ScriptedPort;

using orv::testing::kSentinel;

// The closing form feed ends the reply, so cutting the last byte makes a reply that looks
// unfinished. "GFI" must occur here just once, since ScriptPrinterWithFinisher replaces the first
// match.
const std::string kConfigReply =
    "@PJL INFO CONFIG\r\nMEMORY=1048576\r\nESS SW REV=7.5\r\nSCANNER TYPE=S900\r\nMODEM TYPE=NONE\r\n"
    "FINISHER TYPE=GFI\r\n\f";
// The gaps are deliberate test input: roll 2 and roll 4 have no type line and roll 3 is absent, so
// their answers show the defaults. The first 58 bytes are the 21-byte heading and the 37-byte
// INROLL1SIZE line, a cut that ReplyPastThePortsDeadline relies on.
const std::string kVariablesReply =
    "@PJL INFO VARIABLES\r\n"
    "INROLL1SIZE = ISO_A0 [2 ENUMERATED]\r\n\tISO_A0\r\n\tISO_A1\r\n"
    "INROLL1TYPE = FILM\r\nINROLL1STAT = FULL\r\n"
    "INROLL2SIZE = ROLL_A0++\r\nINROLL2STAT = LOW\r\n"
    "INROLL4SIZE = ROLL_24\r\nINROLL4STAT = FULL\r\n"
    "MANUALSIZE = ISO_A4\r\nPRTACCTMODE = ENABLED\r\n\f";
const std::string kFontsReply =
    "@PJL INFO ORVFONTS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\nR\tNO\t1\t\"Stick\"\t\"Stick\"\r\n\f";
const std::string kStampsReply =
    "@PJL INFO ORVRASTERSTAMPS\r\nR/W\tDELETE\tSIZE\tOBJECT NAME\r\nRW\tYES\t9\t\"DRAFT\"\r\n\f";
// The program row has 13 tab-separated fields, matching the 13 column names above it, and
// NUMPROGRAMS agrees with the single row. Keep these in step when adding a program.
const std::string kFinisherReply =
    "@PJL INFO ORVFINISHER\r\nMODEL = GFI Folder\r\nVERSION = 0.0\r\nNUMPROGRAMS = 1\r\nNUMBINS = 2\r\n"
    "FINISHERPROGRAMS\r\n"
    "NAME\tFANFOLD\tCROSSFOLD\tWIDTH\tLENGTH\tMARGIN\tPUNCH\tTAB\tBINS\tMAXLENGTH\tSHEETDELIVERY\tTITLE\tEDGE\r\n"
    "FOLD_A4\tMIN_COMP_INTERNAL\tNONE\t210\t297\t0\tNONE\tNONE\t1\t0\tFACEUP\t4\tSHORTEDGE\r\n\f";

// Overwrites the six replies and leaves the port's other settings alone, so a test can call it
// again after clearing the replies. The default piece size exceeds the length of each reply, which
// then arrives in one read; a small one splits lines and keywords across reads.
void ScriptPrinter(ScriptedPort& port, size_t pieceSize = 100000) {
  port.replies["ID"] = Pieces("@PJL INFO ID\r\n\"T50\"\r\n\f", pieceSize);
  port.replies["CONFIG"] = Pieces(kConfigReply, pieceSize);
  port.replies["VARIABLES"] = Pieces(kVariablesReply, pieceSize);
  port.replies["ORVFONTS"] = Pieces(kFontsReply, pieceSize);
  port.replies["ORVRASTERSTAMPS"] = Pieces(kStampsReply, pieceSize);
  port.replies["ORVFINISHER"] = Pieces(kFinisherReply, pieceSize);
}

// The scripted printer with another finisher type in its CONFIG reply.
void ScriptPrinterWithFinisher(ScriptedPort& port, std::string_view finisherType) {
  ScriptPrinter(port);
  std::string config = kConfigReply;
  // The new type may be longer than the three letters it replaces, as GERA_ISO is; the string
  // grows to fit.
  config.replace(config.find("GFI"), 3, finisherType);
  port.replies["CONFIG"] = {{TRUE, config}};
}

constexpr const char16_t* kMonitorKey = u"System\\CurrentControlSet\\Control\\Print\\Monitors\\PJL";

// The key is either the monitor's own or one port's below it. The ASSERTs leave just this helper
// when they fail, and the calling test runs on.
void SetValidity(const std::u16string& key, DWORD seconds) {
  platform::registry::Key k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
  ASSERT_EQ(platform::registry::WriteDword(k.get(), orv::kAnswerValidityValue, seconds), ERROR_SUCCESS);
}

// Members are destroyed in reverse order, the scripted ports first, then the monitor, then the
// root. Tests therefore close their handles before they end, so that no open entry of the monitor
// outlasts the port behind it.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor.Initialize(nullptr);
    ASSERT_TRUE(monitor.InitializeMonitor(kMonitorKey));
    // Has to follow InitializeMonitor, which sets the default timing and would undo this. The
    // fields not named here keep their defaults, so one failing read or one form feed still ends a
    // reply and the batch deadline stays at 120 s, out of reach of these tests.
    Timing fast;
    fast.readPause = 0;
    fast.writePauseLpt = 0;
    fast.replyPauseLpt = 0;
    // Replies whose reads succeed without data end through this limit alone, so it sets how long
    // such a test takes.
    fast.replyIdleLimit = 200;
    monitor.SetTiming(fast);
    // Every refresh of these tests asks the printer; the answer cache has
    // tests of its own that set the port's validity.
    SetValidity(kMonitorKey, 0);
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"", u"TCP_1"));
    // Has no read flag and is marked redirected, which is what keeps the monitor from querying it.
    network.portType = PORT_TYPE_WRITE | PORT_TYPE_REDIRECTED;
    // The map holds addresses of fixture members, keyed by the port name passed to OpenPortEx.
    Ports() = {{u"TCP_1", &port}, {u"TCP_2", &other}, {u"NE01:", &network}, {u"NEPTUNE", &neptune}};
  }
  // Drops the addresses of the scripted ports before those members are destroyed; otherwise the
  // shared map would point at dead objects between tests.
  void TearDown() override { Ports().clear(); }

  // The table parameter is a copy that ends with this call, so the monitor has to keep its own;
  // PORTENTRY holds a MONITOR by value for that. EXPECT is used because ASSERT cannot return from
  // a function with a result.
  HANDLE Open(const char16_t* name, MONITOR table = testing::ScriptedMonitor()) {
    HANDLE h = nullptr;
    EXPECT_TRUE(monitor.OpenPortEx(const_cast<LPWSTR>(name), const_cast<LPWSTR>(u"Plotter"), &h, &table));
    return h;
  }

  // The structure is laid out for level 1 whatever level is passed, so a test of level 2 exercises
  // the refusal of the level and not another layout. It lives just for the duration of the call.
  BOOL StartJob(HANDLE h, DWORD jobId, const char16_t* docName = u"drawing.dwg", DWORD level = 1,
                const char16_t* printer = u"Plotter") {
    DOC_INFO_1W doc{const_cast<LPWSTR>(docName), nullptr, const_cast<LPWSTR>(u"RAW")};
    return monitor.StartDocPort(h, const_cast<LPWSTR>(printer), jobId, level, reinterpret_cast<LPBYTE>(&doc));
  }

  // The refresh answer: the code written, and whether the call succeeded.
  std::pair<BOOL, DWORD> Refresh(HANDLE h) {
    // Starting from the sentinel tells a code of 0 that was written from one left untouched: a
    // failed refresh is expected to write 0.
    DWORD code = kSentinel;
    DWORD returned = kSentinel;
    BOOL ok = monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), nullptr,
                                             0, reinterpret_cast<LPWSTR>(&code), sizeof code, &returned);
    EXPECT_EQ(returned, kSentinel) << "the refresh answer sets no size";
    return {ok, code};
  }

  // A text value, or "<none>" when it is not answered.
  std::u16string Value(HANDLE h, const char16_t* name) {
    WCHAR out[256];
    DWORD returned = 0;
    SetLastError(kSentinel);
    if (!monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(name), nullptr, 0, out, sizeof out, &returned)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      return u"<none>";
    }
    return out;
  }

  platform::files::ScopedTestRoot root;  // outlives the monitor's printer handles
  PjlMonitor monitor;
  ScriptedPort port, other, network, neptune;
};

TEST_F(MonitorTest, OpenPortExChecksThePortMonitorAndRefusesASecondOpen) {
  MONITOR noRead = testing::ScriptedMonitor();
  // ReadPort is required because the configuration is learnt by reading replies; EndDocPort,
  // removed further down, is optional.
  noRead.pfnReadPort = nullptr;
  HANDLE h = nullptr;
  SetLastError(kSentinel);
  EXPECT_FALSE(monitor.OpenPortEx(const_cast<LPWSTR>(u"TCP_1"), nullptr, &h, &noRead));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
  EXPECT_FALSE(monitor.OpenPortEx(const_cast<LPWSTR>(u"TCP_1"), nullptr, &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));

  MONITOR noEnd = testing::ScriptedMonitor();
  noEnd.pfnEndDocPort = nullptr;
  HANDLE first = Open(u"TCP_1", noEnd);
  ASSERT_NE(first, nullptr);
  MONITOR table = testing::ScriptedMonitor();
  // The name differs from the open one in case alone, so this also shows that port names are
  // compared without regard to case.
  EXPECT_FALSE(monitor.OpenPortEx(const_cast<LPWSTR>(u"tcp_1"), nullptr, &h, &table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // A port monitor without EndDocPort still runs jobs.
  ASSERT_TRUE(StartJob(first, 3));
  EXPECT_TRUE(monitor.EndDocPort(first));
  EXPECT_TRUE(monitor.ClosePort(first));
  HANDLE again = Open(u"TCP_1");
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(monitor.ClosePort(again));
}

TEST_F(MonitorTest, AFailedOpenAtThePortMonitorLeavesNoEntry) {
  port.openOk = FALSE;
  MONITOR table = testing::ScriptedMonitor();
  HANDLE h = nullptr;
  SetLastError(kSentinel);
  EXPECT_FALSE(monitor.OpenPortEx(const_cast<LPWSTR>(u"TCP_1"), nullptr, &h, &table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  port.openOk = TRUE;
  // Succeeds because the failed attempt left nothing behind; a leftover entry for the name would
  // give ERROR_BUSY.
  h = Open(u"TCP_1");
  EXPECT_TRUE(monitor.ClosePort(h));
}

// Only a port this monitor opened and has not closed is taken: a closed
// handle, and a block that merely starts with the port signature, are
// refused by every port call without being read.
TEST_F(MonitorTest, AClosedOrForgedHandleIsRefused) {
  HANDLE closed = Open(u"TCP_1");
  ASSERT_TRUE(monitor.ClosePort(closed));
  // The first word is the port signature and the rest is zero, so a check that trusted the
  // signature in the block would accept it. Being refused shows that the handle has to be one the
  // table knows.
  DWORD forged[64] = {kPortSignature};
  for (HANDLE h : {closed, static_cast<HANDLE>(forged)}) {
    BYTE buffer[4];
    DWORD count = 0;
    WCHAR out[8];
    const std::pair<const char*, std::function<BOOL()>> calls[] = {
        {"StartDocPort", [&] { return StartJob(h, 1); }},
        {"WritePort", [&] { return monitor.WritePort(h, buffer, sizeof buffer, &count); }},
        {"ReadPort", [&] { return monitor.ReadPort(h, buffer, sizeof buffer, &count); }},
        {"EndDocPort", [&] { return monitor.EndDocPort(h); }},
        {"GetPrinterDataFromPort",
         [&] {
           return monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"Memory"), nullptr, 0, out, sizeof out,
                                                 &count);
         }},
        {"ClosePort", [&] { return monitor.ClosePort(h); }},
    };
    for (const auto& [name, call] : calls) {
      // Set again for each call, so an error left by the previous one cannot pass for this one's.
      SetLastError(kSentinel);
      EXPECT_FALSE(call()) << name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << name;
    }
  }
  // The name is free again.
  EXPECT_TRUE(monitor.ClosePort(Open(u"TCP_1")));
}

TEST_F(MonitorTest, StartDocPortChecksItsArguments) {
  HANDLE h = Open(u"TCP_1");
  // The first word differs from kPortSignature, unlike the forged block in the test above, which
  // starts with it.
  DWORD bogus[4] = {0x1234, 0, 0, 0};
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"x"), nullptr, nullptr};
  auto* info = reinterpret_cast<LPBYTE>(&doc);
  LPWSTR printer = const_cast<LPWSTR>(u"Plotter");
  struct Case {
    const char* name;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"null handle", [&] { return monitor.StartDocPort(nullptr, printer, 1, 1, info); }, ERROR_INVALID_PARAMETER},
      {"no signature", [&] { return monitor.StartDocPort(bogus, printer, 1, 1, info); }, ERROR_INVALID_PARAMETER},
      {"no doc info", [&] { return monitor.StartDocPort(h, printer, 1, 1, nullptr); }, ERROR_INVALID_PARAMETER},
      {"no printer", [&] { return monitor.StartDocPort(h, nullptr, 1, 1, info); }, ERROR_INVALID_PARAMETER},
      {"empty printer", [&] { return monitor.StartDocPort(h, const_cast<LPWSTR>(u""), 1, 1, info); },
       ERROR_INVALID_PARAMETER},
      {"level 2", [&] { return monitor.StartDocPort(h, printer, 1, 2, info); }, ERROR_INVALID_LEVEL},
      {"unknown printer", [&] { return StartJob(h, 1, u"x", 1, u"Nobody"); }, ERROR_INVALID_PRINTER_NAME},
  };
  for (const Case& c : cases) {
    // Each case is refused with its own error, and since the port is free throughout, a failure
    // that kept the port lock would show in the start after the loop.
    SetLastError(kSentinel);
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // None of them left the port held.
  ASSERT_TRUE(StartJob(h, 7));
  SetLastError(kSentinel);
  // A second job is refused at once instead of waiting for the first. Waiting would hang here, as
  // the same thread has to end job 7; a job that meets a query does wait, as
  // AJobWaitsForTheQueryAndOtherPortsDoNot shows.
  EXPECT_FALSE(StartJob(h, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, AFailedStartAtThePortMonitorFreesThePort) {
  HANDLE h = Open(u"TCP_1");
  port.startOk = FALSE;
  port.startError = ERROR_NOT_READY;
  SetLastError(kSentinel);
  EXPECT_FALSE(StartJob(h, 5));
  // The port monitor's own error has to survive the clean-up that follows the failed start, so
  // nothing in between may overwrite it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  port.startOk = TRUE;
  // Succeeds only if the failed start gave back the port lock and cleared the busy flag; job 5
  // must also leave no report at the spooler.
  EXPECT_TRUE(StartJob(h, 6));
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_EQ(platform::spooler::JobControls(5), std::vector<DWORD>{});
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, PassesJobsThroughUnchangedAndReportsThemPrinted) {
  HANDLE h = Open(u"TCP_1");
  ASSERT_TRUE(StartJob(h, 42));
  // The explicit length is needed because the data holds a zero byte, at which a constructor from
  // a plain literal would stop. With the 0xFF and the form feed it shows that job data is not
  // treated as text, and that the byte that ends a reply means nothing in a job.
  const std::string data("\x1b%-12345X@PJL JOB\r\n\0\xff\x0c" "PG;", 24);
  DWORD written = 0;
  ASSERT_TRUE(monitor.WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                                static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  // Nothing is reported while the job runs; the report comes from EndDocPort, after the port
  // monitor has ended the job.
  EXPECT_EQ(platform::spooler::LastJobControl(42), std::nullopt);
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_EQ(port.JobBytes(), data);
  EXPECT_EQ(port.Events(), (std::vector<std::string>{"open", "start:42:1", "write", "end"}));
  EXPECT_EQ(platform::spooler::LastJobControl(42), JOB_CONTROL_LAST_PAGE_EJECTED);
  EXPECT_TRUE(monitor.ClosePort(h));
}

// A port monitor that could not finish the job (its printer never took it)
// keeps it from being reported printed; the port is free again all the same.
TEST_F(MonitorTest, AJobThePortMonitorCouldNotEndIsNotReportedPrinted) {
  HANDLE h = Open(u"TCP_1");
  port.endOk = FALSE;
  port.endError = WSAETIMEDOUT;
  ASSERT_TRUE(StartJob(h, 43));
  SetLastError(0);
  EXPECT_FALSE(monitor.EndDocPort(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_EQ(platform::spooler::LastJobControl(43), std::nullopt);
  port.endOk = TRUE;
  // Starting another job proves that the port was released although the end had failed. Its report
  // also shows that the earlier failure does not stick to the port.
  ASSERT_TRUE(StartJob(h, 44));
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_EQ(platform::spooler::LastJobControl(44), JOB_CONTROL_LAST_PAGE_EJECTED);
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, ARefreshLearnsTheConfigurationAndAnswersIt) {
  ScriptPrinter(port);
  HANDLE h = Open(u"TCP_1");
  EXPECT_EQ(Value(h, u"Default Roll1 Size"), u"<none>") << "nothing before a refresh";
  EXPECT_EQ(Refresh(h), std::make_pair(TRUE, orv::kRefreshSuccessCode));
  // ORVFINISHER comes last because it depends on the CONFIG reply, which has to name a GFI
  // finisher first.
  EXPECT_EQ(port.Queries(), (std::vector<std::string>{"ID", "CONFIG", "VARIABLES", "ORVFONTS",
                                                       "ORVRASTERSTAMPS", "ORVFINISHER"}));
  // Several answers differ from the raw text: ISO_A0 on a roll becomes "Roll A0", ROLL_A0++
  // becomes "Roll 880mm" and ROLL_24 becomes "Roll 24in". Roll 2 sent no type and gets "Paper",
  // and the missing roll 3 has the state "None". The scanner type was in the CONFIG reply but is
  // not offered as a value here, though the query-configuration job stores it.
  const std::pair<const char16_t*, std::u16string> values[] = {
      {u"Printer Firmware Version Last Used", u"7.5"},
      {u"Default Finisher Type", u"GFI Finisher"},
      {u"Default Accounting", u"ENABLED"},
      {u"Default Roll1 Size", u"Roll A0"},
      {u"Default Roll1 Type", u"Film"},
      {u"Default Roll1 Stat", u"Full"},
      {u"Default Roll2 Size", u"Roll 880mm"},
      {u"Default Roll2 Type", u"Paper"},
      {u"Default Roll2 Stat", u"Low"},
      {u"Default Roll3 Stat", u"None"},
      {u"Default Roll4 Size", u"Roll 24in"},
      {u"Default Manual Feed Size", u"Iso A4"},  // a paper, as the printer data names it
      {u"Default Scanner Type", u"<none>"},
      {u"ORV Fonts", u"Stick"},
      {u"ORV Raster Stamps", u"DRAFT"},
  };
  for (const auto& [name, value] : values) EXPECT_EQ(Value(h, name), value) << platform::base::ToUtf8(name);

  // The finisher description is a binary record and not text, so the buffer has the record's full
  // size and is read through FinisherRecord.
  std::vector<BYTE> record(kFinisherRecordSize);
  DWORD returned = 0;
  ASSERT_TRUE(monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"ORV Finisher"), nullptr, 0,
                                             reinterpret_cast<LPWSTR>(record.data()), kFinisherRecordSize,
                                             &returned));
  const auto* finisher = reinterpret_cast<const FinisherRecord*>(record.data());
  EXPECT_EQ(std::u16string(finisher->model), u"GFI Folder");
  EXPECT_EQ(std::u16string(finisher->version), u"0.01");
  EXPECT_EQ(std::u16string(finisher->programs[0].name), u"FOLD_A4");
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, WithoutAGfiFinisherNoFinisherQueryIsSent) {
  ScriptPrinterWithFinisher(port, "GERA_ISO");
  HANDLE h = Open(u"TCP_1");
  EXPECT_EQ(Refresh(h).first, TRUE);
  // Five are the usual six without ORVFINISHER.
  EXPECT_EQ(port.Queries().size(), 5u);
  EXPECT_EQ(Value(h, u"Default Finisher Type"), u"Gera Iso");
  WCHAR out[4];
  DWORD returned = 0;
  EXPECT_FALSE(monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"ORV Finisher"), nullptr, 0, out,
                                              sizeof out, &returned));
  EXPECT_TRUE(monitor.ClosePort(h));
}

// The fault paths of the query, driven through the port monitor.
struct FaultCase {
  const char* name;
  std::function<void(ScriptedPort&)> script;
  // Independent of the two values below it: a refresh can fail and still have learnt something, as
  // in NoFormFeedThenAFailingRead, which expects FALSE together with firmware 7.5.
  BOOL refreshed;
  std::u16string firmware;
  std::u16string roll1;
  int queriesSent = -1;  // the queries written before the batch stopped; -1: not looked at
  DWORD error = 0;       // the refresh's error when it fails; 0: not looked at
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. Without it a failure would print the raw bytes of the structure.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RefreshFaults : public MonitorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RefreshFaults, AnswerWhatWasRead) {
  const FaultCase& c = GetParam();
  ScriptPrinter(port);
  // Runs after the full script, so a case states just what differs from a printer that answers
  // everything.
  c.script(port);
  HANDLE h = Open(u"TCP_1");
  auto [ok, code] = Refresh(h);
  // Taken before the checks and the Value calls, which set the thread's last error themselves.
  const DWORD error = GetLastError();
  EXPECT_EQ(ok, c.refreshed);
  EXPECT_EQ(code, c.refreshed ? orv::kRefreshSuccessCode : 0u);
  if (c.error) {
    EXPECT_EQ(error, c.error);
  }
  if (c.queriesSent >= 0) {
    EXPECT_EQ(port.Queries().size(), static_cast<size_t>(c.queriesSent));
  }
  EXPECT_EQ(Value(h, u"Printer Firmware Version Last Used"), c.firmware);
  EXPECT_EQ(Value(h, u"Default Roll1 Size"), c.roll1);
  EXPECT_TRUE(monitor.ClosePort(h));
}

INSTANTIATE_TEST_SUITE_P(
    Port, RefreshFaults,
    ::testing::Values(
        FaultCase{"FirstWriteFails", [](ScriptedPort& p) { p.failQueryWrite = 0; }, FALSE, u"<none>", u"<none>"},
        FaultCase{"NoReply", [](ScriptedPort& p) { p.replies.clear(); }, FALSE, u"<none>", u"<none>"},
        FaultCase{"ReadsSucceedWithNoData",
                  [](ScriptedPort& p) {
                    p.replies.clear();
                    // Reads now succeed with no bytes, so the rule that a failing read ends the
                    // reply does not apply and the idle limit has to end it.
                    p.emptyReadsSucceed = true;
                  },
                  FALSE, u"<none>", u"<none>"},
        FaultCase{"LaterWriteFails", [](ScriptedPort& p) { p.failQueryWrite = 2; }, TRUE, u"7.5", u"Roll 36in"},
        FaultCase{"RepliesInPieces", [](ScriptedPort& p) { ScriptPrinter(p, 3); }, TRUE, u"7.5", u"Roll A0"},
        FaultCase{"PiecesWithEmptyReadsBetween",
                  [](ScriptedPort& p) {
                    p.emptyReadsSucceed = true;
                    auto& v = p.replies["VARIABLES"];
                    v = Pieces(kVariablesReply, 10);
                    // Two pieces of 10 bytes come first, so the empty read falls after byte 20,
                    // between the carriage return and the line feed of the 21-byte heading. An
                    // empty read must neither end the reply nor break the line.
                    v.insert(v.begin() + 2, ReadStep{TRUE, ""});
                  },
                  TRUE, u"7.5", u"Roll A0"},
        // A printer that left the form feed out of the CONFIG reply would
        // keep each later reply waiting as long: the batch stops there and
        // uses what it read, and the GFI finisher it reported is not asked
        // for its description, so the refresh fails as when that query does.
        FaultCase{"NoFormFeedThenAFailingRead",
                  [](ScriptedPort& p) {
                    // All of the text arrives but the form feed is cut off, and the failing read
                    // that follows ends the reply. ID and CONFIG are thus the two queries sent.
                    p.replies["CONFIG"] = {{TRUE, kConfigReply.substr(0, kConfigReply.size() - 1)},
                                           {FALSE, "", ERROR_SEM_TIMEOUT}};
                  },
                  FALSE, u"7.5", u"Roll 36in", 2},
        // The port monitor gave up on a reply that never finished: what came
        // is used, and the refresh says the printer did not finish.
        FaultCase{"ReplyPastThePortsDeadline",
                  [](ScriptedPort& p) {
                    // 58 bytes cover the heading and the whole INROLL1SIZE line, so the size is
                    // learnt as "Roll A0" from a read that failed. The read's ERROR_TIMEOUT
                    // becomes the error of the refresh, after three queries.
                    p.replies["VARIABLES"] = {{FALSE, kVariablesReply.substr(0, 58), ERROR_TIMEOUT}};
                  },
                  FALSE, u"7.5", u"Roll A0", 3, ERROR_TIMEOUT},
        FaultCase{"ReadFailsWithTheLastBytes",
                  [](ScriptedPort& p) { p.replies["CONFIG"] = {{FALSE, kConfigReply, ERROR_SEM_TIMEOUT}}; }, TRUE,
                  u"7.5", u"Roll A0"},
        // A reply that never ends fills the buffer; the batch stops there.
        FaultCase{"FullReplyBuffer",
                  [](ScriptedPort& p) { p.replies["ID"] = Pieces("@PJL INFO ID\r\n" + std::string(70000, 'x'), 8000); },
                  TRUE, u"<none>", u"Roll 36in"},
        FaultCase{"GarbledVariables",
                  [](ScriptedPort& p) { p.replies["VARIABLES"] = {{TRUE, "@PJL INFO VARIABLES\r\nINROLL1SIZE = ?\f"}}; },
                  TRUE, u"7.5", u"Roll 36in"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies that each finish, but so slowly that the batch would outlast any
// wait a user sits through: the batch ends at its deadline and says so.
TEST_F(MonitorTest, ABatchEndsAtItsDeadline) {
  Timing slow;
  slow.readPause = 20;
  slow.replyIdleLimit = 200;
  // The ID reply has 22 bytes, so at 2 bytes a read and 20 ms after each it takes 11 reads and 220
  // ms. The deadline then falls within the CONFIG reply. The idle limit does not step in, because
  // bytes keep coming every 20 ms or so.
  slow.batchDeadline = 300;
  monitor.SetTiming(slow);
  ScriptPrinter(port, 2);  // about 20 reads, 400 ms, for the two first replies alone
  HANDLE h = Open(u"TCP_1");
  auto [ok, code] = Refresh(h);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(code, 0u);
  EXPECT_LT(port.Queries().size(), 5u);
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, APortItsMonitorReportsAsRedirectedIsNeverQueried) {
  ScriptPrinter(network);
  HANDLE h = Open(u"NE01:");
  // The printer is scripted to answer, so the failure comes from the port type and not from
  // silence; the empty query list confirms that nothing was written.
  EXPECT_EQ(Refresh(h), std::make_pair(FALSE, 0u));
  EXPECT_EQ(network.Queries(), std::vector<std::string>{});
  EXPECT_EQ(Value(h, u"Default Roll1 Size"), u"<none>");
  EXPECT_TRUE(monitor.ClosePort(h));
  // The name says nothing: a port of a monitor that reads is asked.
  ScriptPrinter(neptune);
  // Starts with the same two letters as the redirected port, so a test of the name's beginning
  // would wrongly leave it out.
  h = Open(u"NEPTUNE");
  EXPECT_EQ(Refresh(h).first, TRUE);
  EXPECT_EQ(neptune.Queries().size(), 6u);
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, ARefreshThatGetsNothingMakesEveryValueUnansweredAgain) {
  ScriptPrinter(port);
  HANDLE h = Open(u"TCP_1");
  ASSERT_EQ(Refresh(h).first, TRUE);
  ASSERT_EQ(Value(h, u"Default Roll1 Stat"), u"Full");
  // From here the same open entry meets a silent printer; since the validity is 0, the next
  // refresh really asks it.
  port.replies.clear();
  EXPECT_EQ(Refresh(h), std::make_pair(FALSE, 0u));
  for (const char16_t* name : {u"Default Roll1 Size", u"Default Roll1 Stat", u"Printer Firmware Version Last Used",
                               u"ORV Fonts", u"Default Accounting"}) {
    EXPECT_EQ(Value(h, name), u"<none>") << platform::base::ToUtf8(name);
  }
  // A later refresh without VARIABLES: the states read "None", the sizes stay.
  ScriptPrinter(port);
  // The reply is complete but names no rolls. States are reset by each refresh, while the sizes
  // from the first one were merely hidden by the failed refresh and are answered again.
  port.replies["VARIABLES"] = {{TRUE, "@PJL INFO VARIABLES\r\n\f"}};
  ASSERT_EQ(Refresh(h).first, TRUE);
  EXPECT_EQ(Value(h, u"Default Roll1 Stat"), u"None");
  EXPECT_EQ(Value(h, u"Default Roll1 Size"), u"Roll A0");
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, TheRefreshRequestNeedsAFourByteBuffer) {
  HANDLE h = Open(u"TCP_1");
  // One character is 2 bytes, too small for the 4-byte code. The request has to be refused before
  // the printer is asked, hence the check for no queries.
  WCHAR out[1];
  DWORD returned = 0;
  SetLastError(kSentinel);
  EXPECT_FALSE(monitor.GetPrinterDataFromPort(h, 0, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), nullptr, 0,
                                              out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(port.Queries(), std::vector<std::string>{});
  EXPECT_FALSE(monitor.GetPrinterDataFromPort(h, 0, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(monitor.ClosePort(h));
}

// ---- the query-configuration job ---------------------------------------------------------

std::u16string Stored(const char16_t* name) {
  // Reads back through the spooler what the query-configuration job wrote to the printer's
  // registry data. A binary value is shown by its size alone, and a failed read of whatever kind
  // becomes "<missing>".
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Plotter"), &printer, nullptr));
  std::vector<BYTE> data(8192);
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, data.data(), 8192, &needed);
  ClosePrinter(printer);
  if (rc != ERROR_SUCCESS) return u"<missing>";
  if (type == REG_BINARY) return u"<binary " + platform::base::FromUtf8(std::to_string(needed)) + u">";
  // The size is in bytes, two to a character, and the whole length is taken, so a stored
  // terminator would end up in the text and fail the comparison.
  return std::u16string(reinterpret_cast<const char16_t*>(data.data()), needed / 2);
}

TEST_F(MonitorTest, TheQueryConfigurationJobStoresTheConfigurationAndPrints) {
  ScriptPrinter(port);
  HANDLE h = Open(u"TCP_1");
  ASSERT_TRUE(StartJob(h, 9, u"ORV Query Configuration"));
  // The whole refresh has run by the time StartDocPort returns, before the first byte of the job
  // is written.
  EXPECT_EQ(port.Queries().size(), 6u);
  // What is stored differs from what is answered: roll 4 and the accounting mode are answered
  // after a refresh but not stored, and the scanner type the other way round. Roll 3 was not
  // reported and is stored with the default size.
  const std::pair<const char16_t*, std::u16string> stored[] = {
      {u"Default Roll1 Size", u"Roll A0"},
      {u"Default Roll1 Type", u"Film"},
      {u"Default Roll2 Stat", u"Low"},
      {u"Default Roll3 Size", u"Roll 36in"},
      {u"Default Roll4 Size", u"<missing>"},  // rolls 1 to 3 only
      {u"Printer Firmware Version Last Used", u"7.5"},
      {u"Default Scanner Type", u"S900"},
      {u"Default Modem Type", u"Not Installed"},
      {u"Default Finisher Type", u"GFI Finisher"},
      {u"ORV Finisher", u"<binary 5426>"},
      {u"Default Accounting", u"<missing>"},
  };
  for (const auto& [name, value] : stored) EXPECT_EQ(Stored(name), value) << platform::base::ToUtf8(name);
  // The job itself is printed like any other.
  DWORD written = 0;
  BYTE data[] = "@PJL\r\n";
  // Six bytes leave out the literal's terminator. JobBytes then has to hold these alone, without
  // the queries sent before the job.
  ASSERT_TRUE(monitor.WritePort(h, data, 6, &written));
  ASSERT_TRUE(monitor.EndDocPort(h));
  EXPECT_EQ(port.JobBytes(), "@PJL\r\n");
  EXPECT_EQ(platform::spooler::LastJobControl(9), JOB_CONTROL_LAST_PAGE_EJECTED);

  // At level 2 the refresh still runs before the level is refused.
  SetLastError(kSentinel);
  EXPECT_FALSE(StartJob(h, 10, u"ORV Query Configuration", 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  // Six queries for job 9 and six more for the refused job 10.
  EXPECT_EQ(port.Queries().size(), 12u);
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, TheQueryConfigurationJobStoresNoFinisherWithoutPrograms) {
  ScriptPrinterWithFinisher(port, "NONE");
  HANDLE h = Open(u"TCP_1");
  ASSERT_TRUE(StartJob(h, 11, u"ORV Query Configuration"));
  // The printer's NONE is stored as "Not Installed". No finisher query goes out for it, so there
  // is no record to store.
  EXPECT_EQ(Stored(u"Default Finisher Type"), u"Not Installed");
  EXPECT_EQ(Stored(u"ORV Finisher"), u"<missing>");
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_TRUE(monitor.ClosePort(h));
}

// ---- locks, with real threads ---------------------------------------------------------------

TEST_F(MonitorTest, AQueryWaitsForTheJobOnItsPort) {
  ScriptPrinter(port);
  HANDLE h = Open(u"TCP_1");
  ASSERT_TRUE(StartJob(h, 1));
  std::atomic<bool> done{false};
  std::thread query([&] {
    Refresh(h);
    done = true;
  });
  // Gives the thread time to reach the port lock. A slow thread would pass the next two checks as
  // well, so the order of events compared at the end is the firmer evidence.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  EXPECT_EQ(port.Queries(), std::vector<std::string>{});
  ASSERT_TRUE(monitor.EndDocPort(h));
  // Joined before the events are read, so the list is complete and nothing still writes to it.
  query.join();
  std::vector<std::string> events = port.Events();
  auto end = std::find(events.begin(), events.end(), "end");
  auto firstQuery = std::find(events.begin(), events.end(), "query:ID");
  EXPECT_LT(end, firstQuery);
  EXPECT_TRUE(monitor.ClosePort(h));
}

TEST_F(MonitorTest, AJobWaitsForTheQueryAndOtherPortsDoNot) {
  ScriptPrinter(port);
  HANDLE h = Open(u"TCP_1");
  HANDLE h2 = Open(u"TCP_2");
  // Closed before the thread starts, so the query is sure to be stuck waiting for its reply.
  port.CloseGate();
  std::thread query([&] { Refresh(h); });
  // Once the query text has been written the other thread holds the port lock, so the steps below
  // are certain to meet a running query.
  ASSERT_TRUE(port.WaitForEvent("query:ID"));

  // Another port is not held up by the query.
  ASSERT_TRUE(StartJob(h2, 20));
  ASSERT_TRUE(monitor.EndDocPort(h2));
  // An EndDocPort without a job must not free the port the query holds.
  ASSERT_TRUE(monitor.EndDocPort(h));

  std::atomic<bool> started{false};
  std::thread job([&] {
    started = StartJob(h, 21) == TRUE;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(started) << "the job waits while the query holds the port";
  // Lets the query finish. The waiting job then gets the port and succeeds, where a job that met
  // another job would have been refused as busy.
  port.OpenGate();
  query.join();
  job.join();
  EXPECT_TRUE(started);
  std::vector<std::string> events = port.Events();
  auto lastQuery = std::find(events.begin(), events.end(), "query:ORVFINISHER");
  auto start = std::find(events.begin(), events.end(), "start:21:1");
  // The finisher query depends on the CONFIG reply and is written last, yet the job starts after
  // it: the port stays held for the whole refresh and not for one query at a time.
  EXPECT_LT(lastQuery, start);
  EXPECT_TRUE(monitor.EndDocPort(h));
  EXPECT_TRUE(monitor.ClosePort(h));
  EXPECT_TRUE(monitor.ClosePort(h2));
}

// ---- the answer cache ------------------------------------------------------------

class AnswerCacheTest : public MonitorTest {
 public:
  void SetUp() override {
    MonitorTest::SetUp();
    // The base fixture stored 0 at the monitor's key; the port's own value overrides it, so for 10
    // seconds an answer on TCP_1 counts as fresh.
    SetValidity(std::u16string(kMonitorKey) + u"\\Ports\\TCP_1", 10);
    ScriptPrinter(port);
  }
  size_t Batches() {
    std::vector<std::string> q = port.Queries();
    // ID is the first query of a refresh and is sent once in each, so counting it counts how often
    // the printer was asked.
    return static_cast<size_t>(std::count(q.begin(), q.end(), "ID"));
  }
  HANDLE handle = nullptr;
  // As another process would: a new port entry that learnt nothing yet.
  void Reopen() {
    // Closing first is required, as a second open of the same name is refused as busy. The handle
    // is replaced so that the test's final close gets the new one.
    monitor.ClosePort(handle);
    handle = Open(u"TCP_1");
  }
  // Writes straight to the printer's driver data, standing in for whoever stores or clears the
  // refresh request there. The bytes are taken as given, so {1, 0, 0, 0} is the little-endian
  // DWORD 1.
  static void StoreRefreshRequest(DWORD type, const std::vector<BYTE>& data) {
    platform::registry::Key k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(u"Plotter") + u"\\PrinterDriverData"),
              ERROR_SUCCESS);
    ASSERT_EQ(platform::registry::WriteValue(k.get(), u"UILMRefreshRegistryString", type, data.data(), data.size()),
              ERROR_SUCCESS);
  }
};

TEST_F(AnswerCacheTest, RepeatedRefreshRequestsAreAnsweredFromTheLastAnswer) {
  HANDLE h = Open(u"TCP_1");
  // The first request asks the printer and the next two are answered from its result, well within
  // the 10 seconds. This entry learnt the answer itself, so it needs no stored request in the
  // printer data.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Refresh(h), std::make_pair(TRUE, orv::kRefreshSuccessCode));
  EXPECT_EQ(Batches(), 1u);
  EXPECT_EQ(Value(h, u"Default Roll1 Size"), u"Roll A0") << "the values of the answer stay answered";

  // Another monitor (another process) on the same port takes the answer
  // when the printer data holds what was answered.
  StoreRefreshRequest(REG_DWORD, {1, 0, 0, 0});
  PjlMonitor second;
  second.Initialize(nullptr);
  // The same registry root lets the second monitor find the answer the first one recorded for the
  // port.
  ASSERT_TRUE(second.InitializeMonitor(kMonitorKey));
  MONITOR table = testing::ScriptedMonitor();
  HANDLE h2 = nullptr;
  ASSERT_TRUE(monitor.ClosePort(h));
  ASSERT_TRUE(second.OpenPortEx(const_cast<LPWSTR>(u"TCP_1"), const_cast<LPWSTR>(u"Plotter"), &h2, &table));
  DWORD code = 0, returned = 0;
  EXPECT_TRUE(second.GetPrinterDataFromPort(h2, 0, const_cast<LPWSTR>(u"UILMRefreshRegistryString"), nullptr, 0,
                                            reinterpret_cast<LPWSTR>(&code), sizeof code, &returned));
  // The second monitor never asked the printer, so the code can only come from the recorded
  // answer; the batch count stays at 1.
  EXPECT_EQ(code, orv::kRefreshSuccessCode);
  EXPECT_EQ(Batches(), 1u);
  EXPECT_TRUE(second.ClosePort(h2));
}

TEST_F(AnswerCacheTest, ThePrinterIsAskedWhenTheCacheDoesNotHold) {
  struct Case {
    const char* name;
    std::function<void(AnswerCacheTest&)> between;
  };
  // Each entry is one change made between two refreshes that would otherwise share one answer; the
  // second must reach the printer in spite of the unexpired first.
  const Case cases[] = {
      {"another monitor, and the printer data does not hold the answer",
       [](AnswerCacheTest& t) {
         t.StoreRefreshRequest(REG_DWORD, {0, 0, 0, 0});
         t.Reopen();
       }},
      {"validity 0 turns the cache off",
       [](AnswerCacheTest&) { SetValidity(std::u16string(kMonitorKey) + u"\\Ports\\TCP_1", 0); }},
      {"the configuration was cleared (empty binary)",
       [](AnswerCacheTest& t) { t.StoreRefreshRequest(REG_BINARY, {}); }},
      {"the configuration was cleared (2-byte form)",
       [](AnswerCacheTest& t) { t.StoreRefreshRequest(REG_BINARY, {0, 0}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores what the previous case may have changed: the validity, the stored request and the
    // event list that Batches counts.
    SetValidity(std::u16string(kMonitorKey) + u"\\Ports\\TCP_1", 10);
    StoreRefreshRequest(REG_DWORD, {1, 0, 0, 0});
    port.ClearEvents();
    ScriptPrinter(port);
    handle = Open(u"TCP_1");
    ASSERT_EQ(Refresh(handle).first, TRUE);
    c.between(*this);
    EXPECT_EQ(Refresh(handle).first, TRUE);
    // One batch for the first refresh and one for the second; a count of 1 would mean the cache
    // had answered in spite of the change.
    EXPECT_EQ(Batches(), 2u);
    ASSERT_TRUE(monitor.ClosePort(handle));
    // The next case starts without a last answer.
    platform::registry::Key k;
    k.Open(HKEY_LOCAL_MACHINE, std::u16string(kMonitorKey) + u"\\Ports\\TCP_1", KEY_ALL_ACCESS);
    // The recorded answer stays in the registry after the port is closed. Left there, it would
    // answer the next case's first refresh and bring its count down to 1.
    RegDeleteValueW(k.get(), orv::kLastAnswerValue);
  }
}

TEST_F(AnswerCacheTest, AQueryNobodyAnsweredIsNeverTheLastAnswer) {
  HANDLE h = Open(u"TCP_1");
  port.replies.clear();
  EXPECT_EQ(Refresh(h), std::make_pair(FALSE, 0u));
  ScriptPrinter(port);
  EXPECT_EQ(Refresh(h), std::make_pair(TRUE, orv::kRefreshSuccessCode));
  // The unanswered attempt also wrote ID and counts as the first batch. The second shows that a
  // failure is not kept as an answer, even though the 10 seconds have not passed.
  EXPECT_EQ(Batches(), 2u);
  EXPECT_TRUE(monitor.ClosePort(h));
}

}  // namespace
}  // namespace orv::pjlmon
