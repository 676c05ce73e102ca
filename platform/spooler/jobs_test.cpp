// Jobs from StartDocPrinterW to the port: spool files, acceptance, the
// language monitor and port monitor road, the local "FILE:" port, kept jobs
// and retries, and the user-mode driver hook (FAKEUM.DLL).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/include/host/test_root.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace platform::spooler {
namespace {

namespace fs = std::filesystem;

// ---- a port monitor and a language monitor in this process -------------------
struct FakePrinter {
  bool down = false;          // StartDocPort fails
  bool failMidJob = false;    // the second WritePort fails
  DWORD takeAtMost = 0;       // WritePort takes this many bytes at a time (0: all)
  int writes = 0;
  std::string current;
  std::vector<std::string> delivered;  // one per EndDocPort after a good job
  std::vector<std::u16string> lmOpens;  // ports OpenPortEx was asked for
  bool lmSawPortTable = false;
};
FakePrinter* printer = nullptr;
constexpr const char16_t* kNetPort = u"NET1:";

BOOL WINAPI PmEnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  static const char16_t name[] = u"NET1:";
  const DWORD total = sizeof(PORT_INFO_1W) + sizeof name;
  *needed = total;
  *returned = 0;
  if (level != 1) return FALSE;
  if (!ports || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(ports + sizeof(PORT_INFO_1W), name, sizeof name);
  PORT_INFO_1W info{reinterpret_cast<LPWSTR>(ports + sizeof(PORT_INFO_1W))};
  std::memcpy(ports, &info, sizeof info);
  *returned = 1;
  return TRUE;
}
BOOL WINAPI PmOpenPort(LPWSTR, PHANDLE h) {
  *h = reinterpret_cast<HANDLE>(0x1234);
  return TRUE;
}
BOOL WINAPI PmStartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
  if (printer->down) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  printer->current.clear();
  printer->writes = 0;
  return TRUE;
}
BOOL WINAPI PmWritePort(HANDLE, LPBYTE buffer, DWORD size, LPDWORD written) {
  if (printer->failMidJob && ++printer->writes == 2) {
    SetLastError(ERROR_NETWORK_UNREACHABLE);
    return FALSE;
  }
  DWORD n = printer->takeAtMost ? std::min(size, printer->takeAtMost) : size;
  printer->current.append(reinterpret_cast<char*>(buffer), n);
  *written = n;
  return TRUE;
}
BOOL WINAPI PmEndDocPort(HANDLE) {
  if (!printer->failMidJob) printer->delivered.push_back(printer->current);
  return TRUE;
}
BOOL WINAPI PmClosePort(HANDLE) { return TRUE; }
MONITOREX portMonitor = {MONITOREX_SIZE_32BIT,
                         {PmEnumPorts, PmOpenPort, nullptr, PmStartDocPort, PmWritePort, nullptr, PmEndDocPort,
                          PmClosePort, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

// The language monitor passes everything on and answers one value itself.
MONITOR lmPort{};
HANDLE lmHandle = nullptr;
BOOL WINAPI LmOpenPortEx(LPWSTR port, LPWSTR, PHANDLE h, LPMONITOR pm) {
  printer->lmOpens.emplace_back(base::View(port));
  printer->lmSawPortTable = pm && pm->pfnWritePort == PmWritePort;
  lmPort = *pm;
  return lmPort.pfnOpenPort(port, &lmHandle) && (*h = reinterpret_cast<HANDLE>(0x5678));
}
BOOL WINAPI LmStartDocPort(HANDLE, LPWSTR p, DWORD j, DWORD l, LPBYTE d) { return lmPort.pfnStartDocPort(lmHandle, p, j, l, d); }
BOOL WINAPI LmWritePort(HANDLE, LPBYTE b, DWORD s, LPDWORD w) { return lmPort.pfnWritePort(lmHandle, b, s, w); }
BOOL WINAPI LmEndDocPort(HANDLE) { return lmPort.pfnEndDocPort(lmHandle); }
BOOL WINAPI LmClosePort(HANDLE) { return lmPort.pfnClosePort(lmHandle); }
BOOL WINAPI LmGetPrinterDataFromPort(HANDLE, DWORD, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD size, LPDWORD got) {
  if (base::View(name) != u"Default Roll1 Size") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  static const char16_t text[] = u"Roll A0";
  if (size < sizeof text) return FALSE;
  std::memcpy(out, text, sizeof text);
  *got = sizeof text;
  return TRUE;
}
MONITOREX languageMonitor = {MONITOREX_SIZE_32BIT,
                             {nullptr, nullptr, LmOpenPortEx, LmStartDocPort, LmWritePort, nullptr, LmEndDocPort,
                              LmClosePort, nullptr, nullptr, nullptr, nullptr, LmGetPrinterDataFromPort, nullptr}};

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    printer = &fake;
    RegisterBuiltInMonitor(u"Fake Port", &portMonitor);
    RegisterBuiltInMonitor(u"Fake LM", &languageMonitor);
    ASSERT_EQ(AddPrinterDriver({u"Plain", u"PLOTKM.DLL", u"", u"", u"", u"", {}}), DWORD{ERROR_SUCCESS});
    ASSERT_EQ(AddPrinterDriver({u"With LM", u"PLOTKM.DLL", u"", u"", u"", u"Fake LM", {}}), DWORD{ERROR_SUCCESS});
  }
  void TearDown() override {
    for (HANDLE h : handles) ClosePrinter(h);
    CloseMonitors();
    SetPortDataReader(nullptr);
    RegisterBuiltInMonitor(u"Fake Port", nullptr);
    RegisterBuiltInMonitor(u"Fake LM", nullptr);
    printer = nullptr;
  }
  HANDLE AddPrinter(const char16_t* name, const char16_t* driver, const char16_t* port) {
    HANDLE h = nullptr;
    EXPECT_TRUE(orv::testing::InstallTestPrinter(name, driver, port, &h));
    handles.push_back(h);
    return h;
  }
  // One document of the given buffers; the job id, or 0.
  DWORD Print(HANDLE h, const std::vector<std::string>& buffers, const char16_t* output = nullptr) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Drawing"), const_cast<LPWSTR>(output), nullptr};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    if (id == 0) return 0;
    orv::testing::FinishDocument(h, buffers);
    return id;
  }
  // A child sends the job and is killed after the port took its first bytes.
  void KillSenderAfterFirstChunk(DWORD id) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      fake.down = false;
      SetDespoolProgress([&](DWORD, uint64_t sent, uint64_t) {
        if (sent == 0) return;
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
      });
      RetryJob(id);
      _exit(1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
  }
  std::vector<std::string> SpoolDir() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.path() / "spool"))
      if (e.path().extension() != ".lock") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  files::ScopedTestRoot root;
  FakePrinter fake;
  std::vector<HANDLE> handles;
};

TEST_F(Jobs, AJobReachesThePortMonitorWholeAndLeavesTheSpool) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  fake.takeAtMost = 3;  // a port that takes part of each buffer
  DWORD id = Print(h, {"\x1b%-12345X@PJL", std::string("\0bin\xff", 5), "EOJ"});
  ASSERT_NE(id, 0u);
  ASSERT_EQ(fake.delivered.size(), 1u);
  EXPECT_EQ(fake.delivered[0], std::string("\x1b%-12345X@PJL\0bin\xff" "EOJ", 21));
  EXPECT_FALSE(FindJob(id));
  EXPECT_TRUE(SpoolDir().size() <= 1u);  // at most the id lock
  EXPECT_TRUE(platform::spooler::Jobs().empty());
  ASSERT_TRUE(LastEndedJob());
  EXPECT_EQ(LastEndedJob()->state, JobState::Printed);
}

TEST_F(Jobs, ThroughTheLanguageMonitorWithThePortMonitorsTable) {
  HANDLE h = AddPrinter(u"P", u"With LM", kNetPort);
  ASSERT_NE(Print(h, {"abc"}), 0u);
  ASSERT_NE(Print(h, {"def"}), 0u);
  // One port handle serves both jobs.
  EXPECT_EQ(fake.lmOpens, std::vector<std::u16string>{kNetPort});
  EXPECT_TRUE(fake.lmSawPortTable);
  EXPECT_EQ(fake.delivered, (std::vector<std::string>{"abc", "def"}));
}

TEST_F(Jobs, PrinterDataReadsAskTheLanguageMonitorFirst) {
  HANDLE h = AddPrinter(u"P", u"With LM", kNetPort);
  HANDLE plain = AddPrinter(u"Q", u"Plain", kNetPort);
  UseLanguageMonitorForPrinterData();
  for (HANDLE p : {h, plain})
    ASSERT_EQ(SetPrinterDataW(p, const_cast<LPWSTR>(u"Default Roll1 Size"), REG_SZ, (LPBYTE)u"Stored", 12), 0u);
  auto read = [](HANDLE p) {
    char16_t out[32] = {};
    DWORD type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(p, const_cast<LPWSTR>(u"Default Roll1 Size"), &type, reinterpret_cast<LPBYTE>(out),
                              sizeof out, &needed),
              DWORD{ERROR_SUCCESS});
    EXPECT_EQ(type, DWORD{REG_SZ});
    return std::u16string(out, needed / 2);
  };
  EXPECT_EQ(read(h), u"Roll A0");  // answered by the monitor, without its NUL
  EXPECT_EQ(read(plain), u"Stored");  // no language monitor: the stored value
  // A value the monitor does not answer is the stored one.
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Other"), &type, nullptr, 0, &needed), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(Jobs, APortThatFailsKeepsTheJobAndARetryDeliversItOnce) {
  HANDLE h = AddPrinter(u"P", u"With LM", kNetPort);
  for (bool midJob : {false, true}) {
    SCOPED_TRACE(midJob ? "fails mid-job" : "printer down");
    fake.down = !midJob;
    fake.failMidJob = midJob;
    fake.delivered.clear();
    const std::string big(200 * 1024, 'x');  // more than one chunk, so a write fails mid-job
    DWORD id = Print(h, {"head", big});
    ASSERT_NE(id, 0u);
    auto kept = FindJob(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, JobState::Error);
    EXPECT_EQ(kept->error, midJob ? DWORD{ERROR_NETWORK_UNREACHABLE} : DWORD{ERROR_NOT_READY});
    EXPECT_EQ(kept->size, 4 + big.size());
    EXPECT_EQ(kept->document, u"Drawing");
    EXPECT_EQ(Slurp(root.path() / "spool" / (std::to_string(id) + ".spl")), "head" + big);

    // Still failing: kept again, attempts counted.
    EXPECT_NE(RetryJob(id), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(FindJob(id)->attempts, 2u);

    fake.down = fake.failMidJob = false;
    EXPECT_EQ(RetryJob(id), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(fake.delivered, std::vector<std::string>{"head" + big});
    EXPECT_FALSE(FindJob(id));
    EXPECT_EQ(RetryJob(id), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(fake.delivered.size(), 1u);
  }
}

TEST_F(Jobs, AJobWhoseSenderWasKilledIsInterruptedAndSentAgainOnlyWhenAskedTo) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  fake.down = true;
  const std::string data(200 * 1024, 'j');
  DWORD id = Print(h, {data});
  ASSERT_NE(id, 0u);
  KillSenderAfterFirstChunk(id);

  ASSERT_EQ(platform::spooler::Jobs().size(), 1u);
  JobInfo shown = platform::spooler::Jobs()[0];
  EXPECT_EQ(shown.state, JobState::Interrupted);
  EXPECT_STREQ(JobStateName(shown.state), "interrupted \u2014 may have printed");
  EXPECT_EQ(shown.sent, 64u * 1024u);  // the one chunk the port took
  EXPECT_EQ(shown.size, data.size());
  fake.down = false;
  EXPECT_EQ(RetryJob(id), kErrorJobMayHavePrinted);
  EXPECT_TRUE(fake.delivered.empty());
  EXPECT_EQ(FindJob(id)->state, JobState::Interrupted);
  EXPECT_EQ(RetryJob(id, true), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(fake.delivered, std::vector<std::string>{data});
  EXPECT_FALSE(FindJob(id));

  // Cancelled instead, it keeps in the history what its sender had sent.
  fake.down = true;
  DWORD cut = Print(h, {data});
  KillSenderAfterFirstChunk(cut);
  EXPECT_EQ(CancelJob(cut), DWORD{ERROR_SUCCESS});
  EXPECT_FALSE(FindJob(cut));
  ASSERT_TRUE(FindEndedJob(cut));
  EXPECT_EQ(FindEndedJob(cut)->state, JobState::Cancelled);
  EXPECT_EQ(FindEndedJob(cut)->sent, 64u * 1024u);
  fake.down = false;
  EXPECT_EQ(RetryJob(cut, true), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(fake.delivered.size(), 1u);

  // A record that does not parse is no job, and nothing is sent from it.
  fake.down = true;
  id = Print(h, {"more"});
  std::ofstream(root.path() / "spool" / (std::to_string(id) + ".job"), std::ios::trunc) << "id=x\nsize=1\n";
  EXPECT_TRUE(platform::spooler::Jobs().empty());
  fake.down = false;
  EXPECT_EQ(RetryJob(id, true), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(fake.delivered.size(), 1u);
}

// Stopped while the port takes it, a job ends at once with the universal
// exit ("ESC%-12345X") so that the printer does not wait for the rest:
// cancelled (as an application does with SetJobW) it leaves the spool for
// the history; stopped by this process (a signal) it stays to be sent again.
TEST_F(Jobs, AJobStoppedWhileItIsSentEndsWithTheUniversalExit) {
  HANDLE h = AddPrinter(u"P", u"With LM", kNetPort);
  const std::string data(200 * 1024, 'c');
  const std::string firstChunk(64 * 1024, 'c');
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "stopped");
    fake.delivered.clear();
    bool asked = false;
    SetDespoolProgress([&](DWORD id, uint64_t sent, uint64_t) {
      if (sent == 0 || asked) return;
      asked = true;
      if (cancel) EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_CANCEL));
      else RequestStop();
    });
    DWORD id = Print(h, {data});
    SetDespoolProgress(nullptr);
    RequestStop(false);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(fake.delivered.size(), 1u);
    EXPECT_EQ(fake.delivered[0], firstChunk + "\x1b%-12345X");
    ASSERT_TRUE(LastEndedJob());
    EXPECT_EQ(LastEndedJob()->sent, firstChunk.size());
    if (cancel) {
      EXPECT_EQ(LastEndedJob()->state, JobState::Cancelled);
      EXPECT_FALSE(FindJob(id));
      ASSERT_TRUE(FindEndedJob(id));
      EXPECT_EQ(FindEndedJob(id)->state, JobState::Cancelled);
      EXPECT_EQ(FindEndedJob(id)->sent, firstChunk.size());
      EXPECT_EQ(RetryJob(id), DWORD{ERROR_INVALID_PARAMETER});
    } else {
      // Known to be cut short, it is sent again without being forced to.
      ASSERT_TRUE(FindJob(id));
      EXPECT_EQ(FindJob(id)->state, JobState::Error);
      EXPECT_EQ(FindJob(id)->error, DWORD{ERROR_OPERATION_ABORTED});
      EXPECT_FALSE(FindJob(id)->ended.empty());
      EXPECT_FALSE(FindEndedJob(id));
      EXPECT_EQ(RetryJob(id), DWORD{ERROR_SUCCESS});
      EXPECT_EQ(fake.delivered.back(), data);
      EXPECT_EQ(FindEndedJob(id)->state, JobState::Printed);
    }
  }
}

// Ended jobs stay listed, in the order they ended, up to the history size
// (HKLM\...\Print "JobHistorySize"), the oldest going first; the history is
// files of the root, read afresh by every process.
TEST_F(Jobs, TheHistoryKeepsTheNewestEndedJobs) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  {
    registry::Key key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kPrintKey, KEY_ALL_ACCESS), DWORD{ERROR_SUCCESS});
    registry::WriteDword(key.get(), kJobHistorySizeValue, 3);
  }
  std::vector<DWORD> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(Print(h, {"job " + std::to_string(i)}));
  fake.down = true;
  DWORD failed = Print(h, {"kept"}), cancelled = Print(h, {"dropped"});
  EXPECT_EQ(CancelJob(cancelled), DWORD{ERROR_SUCCESS});

  std::vector<JobInfo> history = JobHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].id, ids[2]);
  EXPECT_EQ(history[1].id, ids[3]);
  EXPECT_EQ(history[2].id, cancelled);
  for (const JobInfo& j : history) {
    EXPECT_EQ(j.printer, u"P");
    EXPECT_EQ(j.document, u"Drawing");
    EXPECT_EQ(j.ended.size(), 20u) << j.ended;  // 2024-05-01T10:00:00Z
  }
  EXPECT_EQ(history[1].state, JobState::Printed);
  EXPECT_EQ(history[1].size, 5u);
  EXPECT_EQ(history[2].state, JobState::Cancelled);
  EXPECT_EQ(history[2].sent, 0u);
  EXPECT_FALSE(FindEndedJob(ids[0]));
  // A failed job is still in the spool, with the end of its last attempt.
  ASSERT_TRUE(FindJob(failed));
  EXPECT_FALSE(FindJob(failed)->ended.empty());
  EXPECT_FALSE(FindEndedJob(failed));
  // A record that does not parse is left out, the rest are read.
  std::ofstream(root.path() / "history" / "00000000000000000001-00007.job") << "id=7\nsize=x\n";
  EXPECT_EQ(JobHistory().size(), 3u);
}

TEST_F(Jobs, WhatAKilledRemovalLeftGoesWhenTheSpoolIsOpenedAndHeldFilesStay) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  fake.down = true;
  DWORD cut = Print(h, {"cut short"}), held = Print(h, {"being cancelled"}), kept = Print(h, {"kept"});
  const fs::path spool = root.path() / "spool";
  auto file = [&](DWORD id, const char* suffix) { return spool / (std::to_string(id) + suffix); };
  // Removal goes record first: killed after that, the data and lock stay.
  fs::remove(file(cut, ".job"));
  std::ofstream(file(cut, ".lock")) << "";
  std::ofstream(spool / "88.lock") << "";
  std::ofstream(spool / "4.job.k3j2h1.tmp") << "id=4";
  // Another process holds this one's lock while it removes the job.
  fs::remove(file(held, ".job"));
  base::UniqueFd lock(::open(file(held, ".lock").c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

  files::SetRoot(root.path());  // the next call opens the spool afresh
  EXPECT_EQ(platform::spooler::Jobs().size(), 1u);
  for (fs::path gone : {file(cut, ".spl"), file(cut, ".lock"), spool / "88.lock", spool / "4.job.k3j2h1.tmp"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(file(held, ".spl")));
  EXPECT_TRUE(fs::exists(file(kept, ".spl")));
  EXPECT_TRUE(FindJob(kept));
}

// Links planted in the spool, and beside an output file, are never followed:
// their targets stay as they were and nothing is sent from them.
TEST_F(Jobs, PlantedLinksAreNotFollowed) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  HANDLE file = AddPrinter(u"F", u"Plain", kFilePort);
  const fs::path spool = root.path() / "spool";
  const fs::path secret = root.path() / "secret";
  std::ofstream(secret) << "secret";
  fake.down = true;
  DWORD id = Print(h, {"job"});
  ASSERT_NE(id, 0u);
  const std::string n = std::to_string(id);
  // The record's old fixed temporary name, the lock, and the job's data.
  fs::create_symlink(secret, spool / (n + ".job.tmp"));
  fs::remove(spool / (n + ".spl"));
  fs::create_symlink(secret, spool / (n + ".spl"));
  fake.down = false;
  EXPECT_NE(RetryJob(id), DWORD{ERROR_SUCCESS});
  EXPECT_TRUE(fake.delivered.empty());
  EXPECT_FALSE(FindJob(id));
  // Dangling links where the next jobs' data is written block nothing.
  for (DWORD next = id + 1; next < id + 4; ++next)
    fs::create_symlink(root.path() / ("made-" + std::to_string(next)), spool / (std::to_string(next) + ".spl.part"));
  DWORD later = Print(h, {"later"});
  EXPECT_NE(later, 0u);
  EXPECT_EQ(fake.delivered, std::vector<std::string>{"later"});
  // The output file's partial file beside it.
  fs::create_directories(root.driveC() / "out");
  fs::create_symlink(secret, root.driveC() / "out" / "job.prn.part");
  ASSERT_NE(Print(file, {"to file"}, u"C:\\out\\job.prn"), 0u);
  EXPECT_EQ(Slurp(root.driveC() / "out" / "job.prn"), "to file");
  EXPECT_EQ(Slurp(secret), "secret");
  for (DWORD next = id + 1; next < id + 4; ++next)
    EXPECT_FALSE(fs::exists(root.path() / ("made-" + std::to_string(next))));
}

TEST_F(Jobs, SpoolFilesAreTheUsersOnlyWhateverTheUmask) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  mode_t old = umask(0);
  fake.down = true;
  DWORD id = Print(h, {"private"});
  EXPECT_EQ(RetryJob(id), DWORD{ERROR_NOT_READY});
  umask(old);
  auto mode = [](const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(root.path() / "spool"), 0700u);
  for (const auto& e : fs::directory_iterator(root.path() / "spool")) EXPECT_EQ(mode(e.path()), 0600u) << e.path();
}

TEST_F(Jobs, ACancelledJobIsGoneUnsent) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  fake.down = true;
  DWORD id = Print(h, {"data"});
  ASSERT_TRUE(FindJob(id));
  EXPECT_EQ(CancelJob(id), DWORD{ERROR_SUCCESS});
  EXPECT_FALSE(FindJob(id));
  EXPECT_EQ(CancelJob(id), DWORD{ERROR_INVALID_PARAMETER});
  fake.down = false;
  EXPECT_EQ(RetryJob(id), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_TRUE(fake.delivered.empty());

  // The same through SetJobW, as an application cancels a job.
  fake.down = true;
  id = Print(h, {"more"});
  ASSERT_TRUE(FindJob(id));
  EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_FALSE(FindJob(id));
  fake.down = false;
  EXPECT_EQ(RetryJob(id), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_TRUE(fake.delivered.empty());
}

TEST_F(Jobs, OnlyCompleteJobsAreJobs) {
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Drawing"), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(id, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("half"), 4, &written));
  // Written but not ended (the process could die here): no job to list or send.
  EXPECT_TRUE(platform::spooler::Jobs().empty());
  EXPECT_EQ(RetryJob(id), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);  // one document per handle
  EXPECT_TRUE(AbortPrinter(h));
  EXPECT_TRUE(fake.delivered.empty());
  EXPECT_TRUE(platform::spooler::Jobs().empty());
  for (const std::string& name : SpoolDir()) EXPECT_EQ(name.find(".spl"), std::string::npos) << name;
  SetLastError(0);
  EXPECT_FALSE(WritePrinter(h, const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SPL_NO_STARTDOC});
  EXPECT_FALSE(EndDocPrinter(h));
}

TEST_F(Jobs, PartsLeftByAKilledWriterGoButPartsBeingWrittenStay) {
  HANDLE writing = AddPrinter(u"P", u"Plain", kNetPort);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Drawing"), nullptr, nullptr};
  DWORD open = StartDocPrinterW(writing, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(open, 0u);
  // What a process killed while writing job 77 leaves behind: a part nobody holds.
  const fs::path abandoned = root.path() / "spool" / "77.spl.part";
  std::ofstream(abandoned, std::ios::binary) << "half a job";

  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P"), &other, nullptr));
  DWORD next = StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(next, 0u);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(root.path() / "spool" / (std::to_string(open) + ".spl.part")));
  EXPECT_TRUE(AbortPrinter(other));
  EXPECT_TRUE(AbortPrinter(writing));
  ClosePrinter(other);
}

TEST_F(Jobs, TheFilePortWritesTheOutputFile) {
  HANDLE file = AddPrinter(u"F", u"With LM", kFilePort);
  HANDLE net = AddPrinter(u"N", u"With LM", kNetPort);
  fs::create_directories(root.driveC() / "out");
  ASSERT_NE(Print(file, {"abc", "def"}, u"C:\\out\\job.prn"), 0u);
  EXPECT_EQ(Slurp(root.driveC() / "out" / "job.prn"), "abcdef");
  // An output file sends a job of a network printer there too, and past
  // its language monitor.
  ASSERT_NE(Print(net, {"xyz"}, u"C:\\out\\net.prn"), 0u);
  EXPECT_EQ(Slurp(root.driveC() / "out" / "net.prn"), "xyz");
  EXPECT_TRUE(fake.delivered.empty());
  EXPECT_TRUE(fake.lmOpens.empty());

  // "FILE:" without a file, and a file outside the root, are refused at once.
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"D"), nullptr, nullptr};
  SetLastError(0);
  EXPECT_EQ(StartDocPrinterW(file, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  doc.pOutputFile = const_cast<LPWSTR>(u"C:\\..\\..\\escape.prn");
  EXPECT_EQ(StartDocPrinterW(file, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  // A file in a folder that does not exist: the job is kept with the error.
  DWORD id = Print(file, {"abc"}, u"C:\\missing\\job.prn");
  ASSERT_TRUE(FindJob(id));
  EXPECT_EQ(FindJob(id)->error, DWORD{ERROR_PATH_NOT_FOUND});
}

TEST_F(Jobs, EnumPortsListsEveryPortMonitorsPorts) {
  DWORD needed = 0, count = 0;
  SetLastError(0);
  ASSERT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  std::vector<BYTE> buffer(needed);
  EXPECT_FALSE(EnumPortsW(nullptr, 2, buffer.data(), needed - 1, &needed, &count));
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
  EXPECT_EQ(base::View(ports[0].pPortName), kFilePort);
  EXPECT_EQ(base::View(ports[0].pMonitorName), kLocalPortMonitor);
  EXPECT_EQ(base::View(ports[1].pPortName), kNetPort);
  EXPECT_EQ(base::View(ports[1].pMonitorName), u"Fake Port");
  EXPECT_FALSE(EnumPortsW(nullptr, 3, buffer.data(), needed, &needed, &count));
  // Nobody lists "LPT9:"; the local port cannot be deleted.
  SetLastError(0);
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(kFilePort)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
  SetLastError(0);
  EXPECT_FALSE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"LPT9:")));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_UNKNOWN_PORT});
  // Configuring goes to the port's monitor; the local monitor has no dialog.
  SetLastError(0);
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, const_cast<LPWSTR>(kFilePort)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
  SetLastError(0);
  EXPECT_FALSE(ConfigurePortW(nullptr, nullptr, const_cast<LPWSTR>(u"LPT9:")));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_UNKNOWN_PORT});
  SetLastError(0);
  EXPECT_FALSE(AddPortExW(nullptr, 1, buffer.data(), const_cast<LPWSTR>(u"No Such Monitor")));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_UNKNOWN_PRINTER_MONITOR});
}

TEST_F(Jobs, TheUserModeDriverSeesEveryBufferAndWritesPastItself) {
  orv::testing::CopyBuiltFile("FAKEUM.DLL", orv::testing::DriverDir(root));
  HANDLE h = AddPrinter(u"P", u"Plain", kNetPort);
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ, (LPBYTE)u"FAKEUM.DLL", 20), 0u);
  DWORD id = Print(h, {"ab", "cd"});
  ASSERT_NE(id, 0u);
  ASSERT_EQ(fake.delivered.size(), 1u);
  EXPECT_EQ(fake.delivered[0], "[start " + std::to_string(id) + "]<ab><cd>[end 1 pages]");

  // The driver refuses: no job, nothing left in the spool.
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Refuse"), REG_DWORD, (LPBYTE)"\1\0\0\0", 4), 0u);
  SetLastError(0);
  EXPECT_EQ(Print(h, {"ab"}), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PRINT_CANCELLED});
  EXPECT_TRUE(platform::spooler::Jobs().empty());
  for (const std::string& name : SpoolDir()) EXPECT_EQ(name.find(".spl"), std::string::npos) << name;

  // A driver module that is not there fails the job rather than skip it.
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ, (LPBYTE)u"NONE.DLL", 16), 0u);
  EXPECT_EQ(Print(h, {"ab"}), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
  EXPECT_EQ(fake.delivered.size(), 1u);
}

}  // namespace
}  // namespace platform::spooler
