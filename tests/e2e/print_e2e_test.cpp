// The whole road of a job with real processes: the orv command installs the
// suite into a fresh root, adds a network port and a printer, and prints
// through PLOTKM, the spooler, PJLMON and SOCKMON to the printer simulator.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/sim_process.h"
#include "testing/installed_suite.h"
#include "testing/net.h"
#include "testing/paths.h"
#include "testing/programs.h"
#include "testing/stream_matchers.h"
#include "tools/documents/testing/pdf_writer.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using orv::testing::SimProcess;

using Result = orv::testing::ProgramResult;
using orv::testing::ReadFileBytes;

class Road : public orv::testing::InstalledSuite {
 protected:
  void SetUp() override {
    if (!orv::testing::CanOpenRawSockets()) GTEST_SKIP() << orv::testing::NoRawSocketReason();
    InstalledSuite::SetUp();
  }

  // A port for the simulator and a printer on it.
  void AddPrinter(uint16_t simPort) {
    Expect({"port", "add", "127.0.0.1"});
    Expect({"port", "set", "127.0.0.1", "--tcp-port", std::to_string(simPort), "--timeout", "5"});
    Expect({"printer", "add", "Plotter", "--driver", "Lumeno Print System T50", "--port", "127.0.0.1"});
  }
  static std::vector<std::string> PrintJobs(const std::vector<std::string>& captures) {
    // Configuration queries come as connections of their own.
    std::vector<std::string> jobs;
    for (const auto& c : captures)
      if (c.find("@PJL JOB NAME=") != std::string::npos) jobs.push_back(c);
    return jobs;
  }
  static std::string ConfigPath() {
    return orv::testing::SimConfigFile().string();
  }
  static std::vector<std::string> WithCaptures(SimProcess& sim) {
    sim.Stop();  // every capture is finished once the simulator has ended
    return sim.WaitForCaptures(0);
  }

  // orv job show ID --json, parsed; null when orv fails.
  nlohmann::json JobJson(int id) {
    Result r = Orv({"job", "show", std::to_string(id), "--json"});
    return r.code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // Waits until the port has taken part of the job and it is still being sent.
  ::testing::AssertionResult WaitUntilSending(int id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      nlohmann::json job = JobJson(id);
      if (job.is_object() && job["state"] == "printing" && job["sent"].get<uint64_t>() > 0)
        return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "job " << id << " was never seen being sent";
  }
  // A job of several seconds to a printer that reads 4 KiB every 2 ms: one
  // HP-GL/2 page of many strokes in a PJL job, written to big.prn.
  std::string WriteBigJob() {
    std::string job = "\x1b%-12345X@PJL JOB NAME=\"big\"\r\n@PJL ENTER LANGUAGE=HPGL2\r\nIN;";
    while (job.size() < 12 * 1024 * 1024) job += "PU0,0;PD1000,1000;";
    job += "PG;\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
    std::ofstream(dir / "big.prn", std::ios::binary) << job;
    return job;
  }
  orv::testing::StartedProgram PrintBigJob() {
    return orv::testing::StartedProgram({(binDir / "orv").string(), "--root", (dir / "root").string(), "print",
                                         "--printer", "Plotter", "--raw", (dir / "big.prn").string(), "--user-id",
                                         "drafter", "--account-id", "A1"});
  }
  static bool EndsWithUniversalExit(const std::string& capture) {
    return capture.size() >= 9 && capture.compare(capture.size() - 9, 9, "\x1b%-12345X") == 0;
  }
};

TEST_F(Road, TheSimulatorReceivesWhatTheFilePortWrites) {
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  // A job to a file asks no printer and takes the stored configuration: the
  // refresh stores what the printer's own jobs learn from it.
  Expect({"printer", "refresh", "Plotter"});
  const std::vector<std::vector<std::string>> settings = {
      {}, {"--landscape", "--paper", "274", "--copies", "2"}};
  std::vector<std::string> files;
  for (size_t i = 0; i < settings.size(); ++i) {
    // The simulator's printer requires account data, to the port and to a file alike.
    std::vector<std::string> print = {"print", "--printer", "Plotter", "--test-page",
                                      "--user-id", "drafter", "--account-id", "P-17"};
    print.insert(print.end(), settings[i].begin(), settings[i].end());
    Expect(print);
    const fs::path file = dir / ("job" + std::to_string(i) + ".prn");
    print.insert(print.end(), {"--output", file.string()});
    Expect(print);
    files.push_back(ReadFileBytes(file));
  }
  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), settings.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_STREAM_EQ(jobs[i], files[i]);
    EXPECT_EQ(jobs[i].rfind("\x1b%-12345X\r\n@PJL COMMENT ORV HPGL/2", 0), 0u);
    EXPECT_NE(jobs[i].find("@PJL JOB NAME=\"Test page\""), std::string::npos);
  }
  EXPECT_NE(jobs[1].find("@PJL SET COPIES=2"), std::string::npos);
  EXPECT_NE(jobs[1].find("@PJL SET PAPER=ISO_A4"), std::string::npos);
  EXPECT_NE(jobs[0].find("@PJL SET COPIES=1"), std::string::npos);
}

TEST_F(Road, APrinterThatIsDownKeepsTheJobUntilARetryDeliversItOnce) {
  uint16_t port = 0;
  {
    SimProcess probe;  // a free port with nobody listening once it ends
    port = probe.port();
  }
  AddPrinter(port);
  Result printed = Orv({"print", "--printer", "Plotter", "--test-page"});
  EXPECT_EQ(printed.code, 1);
  EXPECT_NE(printed.err.find("kept in the spool"), std::string::npos) << printed.err;
  // The cause in words, the socket error's number after it.
  EXPECT_NE(printed.err.find("Plotter refused the connection on 127.0.0.1:" + std::to_string(port) +
                             " (socket error 10061)"),
            std::string::npos)
      << printed.err;
  EXPECT_EQ(std::count(printed.err.begin(), printed.err.end(), '\n'), 1) << printed.err;
  Result list = Orv({"job", "list"});
  ASSERT_EQ(list.code, 0);
  ASSERT_EQ(list.out.rfind("1\terror\tPlotter\tTest page\t", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("the printer refused the connection (socket error 10061)"), std::string::npos) << list.out;
  const std::string kept = ReadFileBytes(dir / "root" / "spool" / "1.spl");
  ASSERT_NE(kept.find("@PJL EOJ"), std::string::npos);

  SimProcess sim({"--config", ConfigPath()});
  Expect({"port", "set", "127.0.0.1", "--tcp-port", std::to_string(sim.port())});
  Expect({"job", "retry", "1"});
  Result again = Orv({"job", "retry", "1"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not in the spool"), std::string::npos) << again.err;
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_STREAM_EQ(jobs[0], kept);
}

// Printers that take the connection and then fail the job or the query: a
// job the printer never read stays in the spool, and a printer that drips
// its answer without ever ending it holds neither a refresh nor a print for
// longer than a few of the port's time-outs (here 1 s).
TEST_F(Road, AJobThePrinterNeverReadsStaysInTheSpool) {
  SimProcess sim({"--config", ConfigPath(), "--stall"});
  AddPrinter(sim.port());
  Expect({"port", "set", "127.0.0.1", "--timeout", "1"});
  Result printed = Orv({"print", "--printer", "Plotter", "--test-page"});
  EXPECT_EQ(printed.code, 1) << printed.out << printed.err;
  EXPECT_NE(printed.err.find("job 1 kept in the spool"), std::string::npos) << printed.err;
  Result list = Orv({"job", "list"});
  EXPECT_EQ(list.out.rfind("1\terror\tPlotter\tTest page\t", 0), 0u) << list.out;
}

// A job cancelled from another process while it is sent: its sender stops
// at its next write and ends the job at the printer with the universal exit,
// and the history lists it cancelled beside the job that was printed.
TEST_F(Road, ACancelledJobStopsItsSenderAndTheHistoryListsEveryEndedJob) {
  SimProcess sim({"--config", ConfigPath(), "--read-delay", "2"});
  AddPrinter(sim.port());
  Expect({"print", "--printer", "Plotter", "--test-page", "--user-id", "drafter", "--account-id", "A1"});
  const std::string whole = WriteBigJob();
  orv::testing::StartedProgram print = PrintBigJob();
  ASSERT_TRUE(WaitUntilSending(2));
  Result cancel = Orv({"job", "cancel", "2"});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  EXPECT_EQ(cancel.out.rfind("job 2 cancelled after ", 0), 0u) << cancel.out;
  Result printed = print.Wait();
  EXPECT_EQ(printed.code, 1);
  EXPECT_NE(printed.err.find("job 2: cancelled after "), std::string::npos) << printed.err;

  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 2u);
  const std::string& cut = jobs[1];
  EXPECT_TRUE(EndsWithUniversalExit(cut)) << orv::testing::Escaped(cut.substr(cut.size() - 20));
  EXPECT_LT(cut.size(), whole.size());
  EXPECT_EQ(cut.find("@PJL EOJ"), std::string::npos);  // the job's own end never went

  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
  Result all = Orv({"job", "list", "--all", "--json"});
  ASSERT_EQ(all.code, 0) << all.err;
  const nlohmann::json history = nlohmann::json::parse(all.out).at("jobs");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["id"], 1);
  EXPECT_EQ(history[0]["state"], "printed");
  EXPECT_EQ(history[0]["document"], "Test page");
  EXPECT_EQ(history[0]["in_spool"], false);
  EXPECT_TRUE(history[0]["ended"].is_string());
  EXPECT_EQ(history[1]["id"], 2);
  EXPECT_EQ(history[1]["state"], "cancelled");
  EXPECT_EQ(history[1]["printer"], "Plotter");
  EXPECT_EQ(history[1]["document"], "big.prn");
  EXPECT_EQ(history[1]["sent"].get<uint64_t>(), cut.size() - 9);
  EXPECT_GT(history[1]["size"].get<uint64_t>(), whole.size());  // with the accounting lines
  EXPECT_EQ(JobJson(2), history[1]);
  Result text = Orv({"job", "list", "--all"});
  EXPECT_NE(text.out.find("\n2\tcancelled\tPlotter\tbig.prn\t"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.rfind("1\tprinted\tPlotter\tTest page\t", 0), 0u) << text.out;
}

// Killed, an orv print leaves its job interrupted with the bytes it had
// sent, and only a forced retry sends it again; stopped by SIGTERM it ends
// the job at the printer and keeps it in the spool for a plain retry.
TEST_F(Road, AKilledSenderLeavesAnInterruptedJobAndAStoppedOneIsKeptToBeSentAgain) {
  SimProcess sim({"--config", ConfigPath(), "--read-delay", "2"});
  AddPrinter(sim.port());
  WriteBigJob();
  {
    orv::testing::StartedProgram print = PrintBigJob();
    ASSERT_TRUE(WaitUntilSending(1));
    print.Signal(SIGKILL);
    EXPECT_EQ(print.Wait().code, 128 + SIGKILL);
  }
  nlohmann::json job = JobJson(1);
  EXPECT_EQ(job["state"], "interrupted");
  EXPECT_GT(job["sent"].get<uint64_t>(), 0u);
  Result list = Orv({"job", "list"});
  EXPECT_EQ(list.out.rfind("1\tinterrupted \u2014 may have printed\tPlotter\tbig.prn\t", 0), 0u) << list.out;
  EXPECT_NE(list.out.find(", " + std::to_string(job["sent"].get<uint64_t>()) + " sent"), std::string::npos)
      << list.out;
  Result retry = Orv({"job", "retry", "1"});
  EXPECT_EQ(retry.code, 1);
  EXPECT_NE(retry.err.find("may have printed; orv job retry --force 1"), std::string::npos) << retry.err;
  Expect({"job", "retry", "--force", "1"});

  {
    orv::testing::StartedProgram print = PrintBigJob();
    ASSERT_TRUE(WaitUntilSending(2));
    print.Signal(SIGTERM);
    Result stopped = print.Wait();
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.err.find("job 2 kept in the spool: sending was stopped after "), std::string::npos)
        << stopped.err;
    EXPECT_NE(stopped.err.find("orv job retry 2 sends it again"), std::string::npos) << stopped.err;
  }
  job = JobJson(2);
  EXPECT_EQ(job["state"], "error");
  EXPECT_EQ(job["in_spool"], true);
  Expect({"job", "retry", "2"});

  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 4u);  // killed, forced again, stopped, sent again
  EXPECT_FALSE(EndsWithUniversalExit(jobs[0]));
  EXPECT_TRUE(EndsWithUniversalExit(jobs[2]));
  EXPECT_EQ(jobs[2].find("@PJL EOJ"), std::string::npos);
  for (size_t i : {1u, 3u}) EXPECT_NE(jobs[i].find("@PJL EOJ"), std::string::npos) << i;
  EXPECT_STREAM_EQ(jobs[1], jobs[3]);
}

// Kept jobs of a printer that is down: deleting the printer is refused
// while it has jobs, unless they are cancelled with it.
TEST_F(Road, EveryJobOfAPrinterIsCancelledAtOnceOrWithThePrinter) {
  uint16_t port = 0;
  {
    SimProcess probe;
    port = probe.port();
  }
  AddPrinter(port);
  for (int i = 0; i < 2; ++i) Expect({"print", "--printer", "Plotter", "--test-page"}, 1);
  Result refused = Orv({"printer", "delete", "Plotter"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("job 1 is still in the spool (orv printer delete --cancel-jobs"), std::string::npos)
      << refused.err;
  Result cancel = Orv({"job", "cancel", "--printer", "Plotter", "--all"});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "job 1 cancelled\njob 2 cancelled\n");
  Expect({"print", "--printer", "Plotter", "--test-page"}, 1);
  Expect({"printer", "delete", "Plotter", "--cancel-jobs"});
  EXPECT_EQ(Orv({"printer", "list", "--json"}).out, "[]\n");
  Result all = Orv({"job", "list", "--all", "--json"});
  const nlohmann::json history = nlohmann::json::parse(all.out).at("jobs");
  ASSERT_EQ(history.size(), 3u);
  for (const auto& j : history) EXPECT_EQ(j["state"], "cancelled") << j;
  EXPECT_EQ(Orv({"job", "cancel", "--all"}).out, "no jobs\n");
  Result usage = Orv({"job", "cancel", "--printer", "Plotter"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("--printer goes with --all"), std::string::npos) << usage.err;
}

TEST_F(Road, APrinterThatDripsItsAnswerHoldsNothingForEver) {
  SimProcess sim({"--config", ConfigPath(), "--drip", "200"});
  AddPrinter(sim.port());
  Expect({"port", "set", "127.0.0.1", "--timeout", "1"});
  const auto start = std::chrono::steady_clock::now();
  Result refresh = Orv({"printer", "refresh", "Plotter"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the answer has no deadline";
  EXPECT_EQ(refresh.code, 1);
  EXPECT_NE(refresh.err.find("printer Plotter: did not finish its answer to the configuration query"),
            std::string::npos)
      << refresh.err;
  const auto printStart = std::chrono::steady_clock::now();
  Result printed = Orv({"print", "--printer", "Plotter", "--test-page"});
  EXPECT_LT(std::chrono::steady_clock::now() - printStart, std::chrono::seconds(20)) << printed.err;
  EXPECT_EQ(printed.code, 0) << printed.err;
}

TEST_F(Road, ARefreshFillsThePrinterDataFromTheSimulator) {
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  Result refresh = Orv({"printer", "refresh", "Plotter", "--json"});
  ASSERT_EQ(refresh.code, 0) << refresh.err;
  // What the simulator's configuration reports (tools/printer-sim/testdata/printer.json).
  const nlohmann::json status = nlohmann::json::parse(refresh.out);
  EXPECT_EQ(status["firmware"], "7.5");
  EXPECT_EQ(status["accounting"], "required");  // PRTACCTMODE = ENABLED
  EXPECT_EQ(status["finisher_type"], "GFI Finisher");
  EXPECT_EQ(status["answered"], true);
  EXPECT_TRUE(status["last_answer"].is_string());
  ASSERT_EQ(status["rolls"].size(), 6u);
  EXPECT_EQ(status["rolls"][0]["size"], "Roll A0");
  EXPECT_EQ(status["rolls"][0]["width_mm"], 841.0);
  EXPECT_EQ(status["rolls"][0]["state"], "full");
  EXPECT_EQ(status["rolls"][0]["loaded"], true);
  EXPECT_EQ(status["rolls"][2]["media"], "Film");
  EXPECT_EQ(status["rolls"][2]["loaded"], false);  // EMPTY
  EXPECT_EQ(status["rolls"][4]["media"], "Vellum");
  EXPECT_EQ(status["fonts"], nlohmann::json({"Stick", "Roman"}));
  EXPECT_EQ(status["raster_stamps"], nlohmann::json({"APPROVED", "DRAFT"}));
  ASSERT_TRUE(status["finisher"].is_object());
  EXPECT_EQ(status["finisher"]["model"], "GFI Folder 2");
  EXPECT_EQ(status["finisher"]["programs"][0]["name"], "FOLD_A4");
  EXPECT_EQ(status["finisher"]["programs"][0]["width_mm"], 210);
  // What was learnt stays in the printer data and reaches the devmode.
  Result show = Orv({"printer", "show", "Plotter", "--json"});
  ASSERT_EQ(show.code, 0) << show.err;
  nlohmann::json shown = nlohmann::json::parse(show.out);
  EXPECT_EQ(shown["status"]["rolls"][0]["size"], "Roll A0");
  EXPECT_EQ(shown["devmode"]["dmxBiDi"], 1);
  // The words say the same: no registry dump.
  Result words = Orv({"printer", "status", "Plotter"});
  EXPECT_NE(words.out.find("Firmware:       7.5\n"), std::string::npos) << words.out;
  EXPECT_EQ(words.out.find("REG_"), std::string::npos) << words.out;

  // A printer that does not answer: one line, non-zero.
  sim.Stop();
  Result down = Orv({"printer", "refresh", "Plotter"});
  EXPECT_EQ(down.code, 1);
  EXPECT_NE(down.err.find("Plotter refused the connection on 127.0.0.1:" + std::to_string(sim.port()) +
                          " (socket error 10061)"),
            std::string::npos)
      << down.err;
  // What the printer told before is kept; only bidirectional communication is off.
  Result after = Orv({"printer", "status", "Plotter", "--json"});
  ASSERT_EQ(after.code, 0) << after.err;
  const nlohmann::json kept = nlohmann::json::parse(after.out);
  EXPECT_EQ(kept["rolls"][0]["size"], "Roll A0");
  EXPECT_EQ(kept["finisher_type"], "GFI Finisher");
  EXPECT_EQ(kept["firmware"], "7.5");
  EXPECT_EQ(kept["answered"], false);
  EXPECT_EQ(nlohmann::json::parse(Orv({"printer", "show", "Plotter", "--json"}).out)["devmode"]["dmxBiDi"], 0);
}

// The devmode fields of orv printer show --json, as text.
std::map<std::string, std::string> ShownSettings(const std::string& shown) {
  std::map<std::string, std::string> settings;
  const nlohmann::json json = nlohmann::json::parse(shown);
  for (const auto& [key, value] : json["devmode"].items())
    settings[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return settings;
}

// A person's steps on the document sheet become the printer's default
// settings, and its next job carries them to the printer.
TEST_F(Road, TheDocumentSheetStoresTheDefaultsThatTheNextJobCarries) {
  SimProcess sim({"--config", ConfigPath()});
  Expect({"port", "add", "127.0.0.1"});
  Expect({"port", "set", "127.0.0.1", "--tcp-port", std::to_string(sim.port()), "--timeout", "5"});
  Expect({"printer", "add", "Colour", "--driver", "Lumeno Color Print System V9 Pro", "--port", "127.0.0.1"});
  Expect({"printer", "refresh", "Colour"});  // firmware 7.5: the quality control is enabled
  const auto before = ShownSettings(Orv({"printer", "show", "Colour", "--json"}).out);
  ASSERT_EQ(before.at("dmPaperSize"), "274");

  const fs::path script = dir / "steps.txt";
  std::ofstream(script) << "page 106\n"
                           "select 1009 ISO A3 (297x420 mm)\n"
                           "click 1094   # landscape\n"
                           "type 1044 3\n"
                           "page 103\n"
                           "click 1099   # fixed scaling\n"
                           "type 1069 150\n"
                           "page 108\n"
                           "select 1324 Best\n"
                           "ok\n";
  Result stored = Orv({"printer", "properties", "Colour", "--script", script.string()});
  ASSERT_EQ(stored.code, 0) << stored.out << stored.err;
  auto after = ShownSettings(Orv({"printer", "show", "Colour", "--json"}).out);
  std::map<std::string, std::string> changed;
  for (const auto& [key, value] : after)
    if (before.count(key) == 0 || before.at(key) != value) changed[key] = value;
  const std::map<std::string, std::string> expected = {
      {"dmPaperSize", "273"},     {"dmFormName", "ISO A3 (297x420 mm)"}, {"dmOrientation", "2"},
      {"dmCopies", "3"},          {"dmxScalingMode", "1"},               {"dmxScalingFixed", "150"},
      {"dmxQualityMode", "2"},
      // The Paper page keeps the roll count to the model's two roll
      // sources; the simulator reports six rolls.
      {"dmxNumRolls", "2"},
  };
  EXPECT_EQ(changed, expected);

  // The simulator's printer requires accounting: the jobs give their IDs.
  Expect({"print", "--printer", "Colour", "--test-page", "--user-id", "drafter", "--account-id", "A1"});
  // One job's settings through the sheet: that job only, the default stays.
  const fs::path once = dir / "once.txt";
  std::ofstream(once) << "page 106\ntype 1044 2\nok\n";
  Expect({"print", "--printer", "Colour", "--test-page", "--properties-script", once.string(), "--user-id", "drafter",
          "--account-id", "A1"});
  EXPECT_EQ(ShownSettings(Orv({"printer", "show", "Colour", "--json"}).out).at("dmCopies"), "3");

  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 2u);
  for (const char* line : {"@PJL SET COPIES=3\r\n", "@PJL SET PAGESCALING=150\r\n", "@PJL SET QUALITYMODE=BEST\r\n",
                           // a fixed scale leaves the paper to the roll
                           "@PJL SET PAPER=ANY_ROLL\r\n"})
    EXPECT_NE(jobs[0].find(line), std::string::npos) << line;
  // A3 (297 x 420 mm at 40 plotter units a millimetre) turned to landscape.
  EXPECT_NE(jobs[0].find("PS11880,16800RO90"), std::string::npos);
  EXPECT_NE(jobs[1].find("@PJL SET COPIES=2\r\n"), std::string::npos);
}

TEST_F(Road, TheDevicePageRefreshesFromTheSimulatorAndTakesAFinisherDescription) {
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  const fs::path snapshots = dir / "snapshots";
  const fs::path refresh = dir / "refresh.txt";
  std::ofstream(refresh) << "click 1252\nsnapshot refreshed\nclick 1100\nsnapshot rolls\nok\napply\nok\n";
  Result shown = Orv({"printer", "properties", "Plotter", "--device", "--script", refresh.string(), "--snapshot",
                      snapshots.string()});
  ASSERT_EQ(shown.code, 0) << shown.err;
  // What the page and Roll Configuration showed after the refresh.
  const std::string page = ReadFileBytes(snapshots / "refreshed.txt"), rolls = ReadFileBytes(snapshots / "rolls.txt");
  EXPECT_TRUE(fs::exists(snapshots / "refreshed.png"));
  EXPECT_NE(page.find("\"7.5\""), std::string::npos) << page;
  EXPECT_NE(rolls.find("841 mm (A0 Roll)"), std::string::npos) << rolls;
  EXPECT_NE(rolls.find("\"Full\""), std::string::npos) << rolls;

  // The printer gone: Refresh asks in vain and what it told is kept; with
  // bidirectional communication off the finisher can be chosen, and a
  // description file is taken.
  sim.Stop();
  fs::copy_file(orv::testing::SourceFile("plotui/testdata/finishers/a4_folder.FIN"),
                dir / "root" / "drive_c" / "a4_folder.FIN");
  const fs::path add = dir / "add.txt";
  std::ofstream(add) << "click 1252\nselect 1066 <add finisher>\npick C:\\a4_folder.FIN\napply\nok\n";
  Result added = Orv({"printer", "properties", "Plotter", "--device", "--script", add.string()});
  ASSERT_EQ(added.code, 0) << added.err;
  const std::string key = "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Plotter\\PrinterDriverData";
  Result finisher = Orv({"reg", "query", key, "Finisher1"});
  ASSERT_EQ(finisher.code, 0) << finisher.err;
  // One record of one program, 498 + 154 bytes in hexadecimal, named by the file's model.
  const std::string prefix = "Finisher1\tREG_BINARY\t";
  ASSERT_EQ(finisher.out.rfind(prefix, 0), 0u) << finisher.out;
  const std::string hex = finisher.out.substr(prefix.size(), finisher.out.find('\n') - prefix.size());
  EXPECT_EQ(hex.size(), 2u * 652u);
  EXPECT_EQ(hex.rfind("4b00650073007400720065006c00", 0), 0u) << "\"Kestrel\" in UTF-16";
  Result status = Orv({"printer", "status", "Plotter", "--json"});
  ASSERT_EQ(status.code, 0) << status.err;
  const nlohmann::json kept = nlohmann::json::parse(status.out);
  EXPECT_EQ(kept["rolls"][0]["size"], "Roll A0");
  EXPECT_EQ(kept["firmware"], "7.5");
  // The finisher is now the first entry of the list: the file's description.
  EXPECT_EQ(kept["finisher_type"], "described");
  ASSERT_TRUE(kept["finisher"].is_object()) << status.out;
  EXPECT_EQ(kept["finisher"]["model"].get<std::string>().rfind("Kestrel", 0), 0u) << status.out;
}

TEST_F(Road, APrinterThatRequiresAccountingGetsTheIdsAheadOfTheJobOrNoJob) {
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  // The printer's answer stays fresh for the whole test, so the jobs ask it nothing.
  Expect({"reg", "set", "HKLM\\System\\CurrentControlSet\\Control\\Print\\Monitors\\PJL Language Monitor",
          "Answer Validity", "REG_DWORD", "600"});
  Expect({"printer", "refresh", "Plotter"});
  const size_t queries = sim.WaitForCaptures(1).size();

  // Firmware 7.5: job-based accounting, the IDs as quoted PJL values; a
  // quote in an ID ends it, so the line stays one value.
  Expect({"print", "--printer", "Plotter", "--test-page", "--user-id", "drafter", "--account-id", "P-17\"X"});
  std::vector<std::string> captures = sim.WaitForCaptures(queries + 1);
  ASSERT_EQ(captures.size(), queries + 1);
  const std::string& job = captures.back();
  const size_t name = job.find("@PJL JOB NAME=");
  ASSERT_NE(name, std::string::npos);
  const std::string lines = "@PJL SET JBA_USER_ID=\"drafter\"\n@PJL SET JBA_ACCT_ID=\"P-17\"\n";
  ASSERT_GE(name, lines.size());
  EXPECT_EQ(job.substr(name - lines.size(), lines.size()), lines);
  EXPECT_EQ(job.find("@PJL SET JBA_USER_ID="), name - lines.size()) << "the IDs go in once";
  EXPECT_EQ(job.find("JBA_", name), std::string::npos) << "the IDs go in once";

  // No IDs: refused in one line that says what to give; nothing is sent or kept.
  Result refused = Orv({"print", "--printer", "Plotter", "--test-page"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("no account information has been entered"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--user-id and --account-id"), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
  EXPECT_EQ(WithCaptures(sim).size(), queries + 1);
  // The IDs of the printed job are nowhere in what orv showed.
  EXPECT_EQ(refused.err.find("drafter"), std::string::npos);
}

// The job option dialogs, opened from the Job page and driven by a script,
// reach the job ticket: a label with a page-number code from the Special
// menu, a raster stamp the printer reported, a nesting margin and a program
// of the printer's finisher.
TEST_F(Road, JobOptionDialogsReachTheTicket) {
  // Millimetres, whatever the machine's locale, so the margin below is 13 mm as typed.
  setenv("ORV_IMEASURE", "0", 1);
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  Expect({"printer", "refresh", "Plotter"});
  const fs::path script = dir / "job-options.txt", snapshots = dir / "snapshots";
  std::ofstream(script) << R"(page 104
select 1006 User defined
click 1123
type 1050 Sheet
click 1082
menu 2004
select 1032 Left
type 1059 12
snapshot label
ok
select 1126 User defined
click 1125
type 1012 DRAFT"; @PJL SET COPIES=9
type 1057 200
select 1015 180 degrees
snapshot stamp
ok
select 1085 Single job
click 1124
type 1053 13
snapshot nesting
ok
select 1067 User defined
click 1122
select 1265 FOLD_A4
click 1267
select 1249 2
select 1274 Lower Left
snapshot finishing
ok
ok
)";
  Result properties = Orv({"printer", "properties", "Plotter", "--script", script.string(), "--snapshot",
                           snapshots.string()});
  unsetenv("ORV_IMEASURE");
  ASSERT_EQ(properties.code, 0) << properties.out << properties.err;
  for (const char* name : {"label", "stamp", "nesting", "finishing"})
    EXPECT_TRUE(fs::exists(snapshots / (std::string(name) + ".png"))) << name;
  // The simulator's printer requires accounting: the job gives its IDs.
  Expect({"print", "--printer", "Plotter", "--test-page", "--user-id", "drafter", "--account-id", "A1"});
  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 1u);
  const std::string& job = jobs[0];
  // Firmware 7.5 (level 8) on a monochrome model; the stamp name is cut before its quote.
  const std::string expected[] = {
      "@PJL SET NESTINGMODE=ON\r\n@PJL SET NESTINGEXCLUSIVE=ON\r\n@PJL SET NESTINGMARGIN=13\r\n",
      "@PJL SET COPIES=1\r\n@PJL SET FINISHPROGID=\"FOLD_A4\"\r\n@PJL SET FINISHCROSSFOLD=USEPROGRAM\r\n"
      "@PJL SET FINISHMARGINS=USEPROGRAM\r\n@PJL SET FINISHPUNCH=PUNCHOFF\r\n@PJL SET FINISHTABS=USEPROGRAM\r\n"
      "@PJL SET FINISHBIN=BIN_2\r\n@PJL SET TITLEBLOCK=LOWERLEFT\r\n@PJL SET PRIORITY=",
      "@PJL SET RASTERSTAMPID=\"DRAFT\"\r\n@PJL SET RASTERSTAMPLOCX=CENTER\r\n@PJL SET RASTERSTAMPLOCY=CENTER\r\n"
      "@PJL SET RASTERSTAMPSCALING=200\r\n@PJL SET RASTERSTAMPSCALEMODE=RELATIVE\r\n@PJL SET RASTERSTAMPROTATE=180\r\n"
      "@PJL SET LABELSTRING=\"Sheet%p\"\r\n@PJL SET LABELFONTOBJ=\"HP Stick Font\"\r\n@PJL SET LABELLOCX=LEFT\r\n"
      "@PJL SET LABELLOCY=BOTTOM\r\n@PJL SET LABELSIZE=12\r\n@PJL SET LABELSHADING=100\r\n"
      "@PJL SET LABELROTATE=90\r\n@PJL SET MIRRORIMAGE="};
  for (const std::string& lines : expected) EXPECT_NE(job.find(lines), std::string::npos) << lines << "\n" << job.substr(0, 3000);
  EXPECT_EQ(job.find("COPIES=9"), std::string::npos);
}

TEST_F(Road, ASavedUserFormAndItsMarginsReachThePrinter) {
  // Inches, whatever the machine's locale, so the sizes below are as typed.
  setenv("ORV_IMEASURE", "1", 1);
  SimProcess sim({"--config", ConfigPath()});
  AddPrinter(sim.port());
  Expect({"printer", "refresh", "Plotter"});
  const fs::path script = dir / "form.txt";
  std::ofstream(script) << R"(page 106
click 1121             # Media Sizes
click 1234             # User Defined Media
type 1229 Sheet24
type 1063 24
type 1052 36
select 1007 Any Roll
click 1232             # Save
ok
ok
select 1009 Sheet24 (24.00x36.00")
click 1083             # Margins
type 1061 0.5
type 1051 0.25
type 1054 0.75
type 1048 1
ok
ok
)";
  Result properties = Orv({"printer", "properties", "Plotter", "--script", script.string()});
  unsetenv("ORV_IMEASURE");
  ASSERT_EQ(properties.code, 0) << properties.out << properties.err;

  // The first user form takes code 281; 24 x 36 inches is 609.6 x 914.4 mm.
  Result papers = Orv({"paper", "list", "Plotter", "--json"});
  ASSERT_EQ(papers.code, 0) << papers.err;
  bool listed = false;
  for (const nlohmann::json& paper : nlohmann::json::parse(papers.out))
    if (paper["name"] == "Sheet24") {
      listed = true;
      EXPECT_EQ(paper["code"], 281);
      EXPECT_EQ(paper["kind"], "form");
      EXPECT_EQ(paper["width_mm"], 609.6);
      EXPECT_EQ(paper["length_mm"], 914.4);
    }
  EXPECT_TRUE(listed) << papers.out;

  Expect({"print", "--printer", "Plotter", "--test-page", "--user-id", "drafter", "--account-id", "A1"});
  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 1u);
  const std::string& job = jobs[0];
  // A form of kind "Any Roll" asks for any roll; its margins go in inches.
  EXPECT_NE(job.find("@PJL SET PAPER=ANY_ROLL\r\n"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET MARGINLEFT=0.250\r\n@PJL SET MARGINRIGHT=0.750\r\n@PJL SET MARGINTOP=0.500\r\n"
                     "@PJL SET MARGINBOTTOM=1.000\r\n"),
            std::string::npos)
      << job.substr(0, 3000);
  // The plot size is the form less its margins, in plotter units (1016 an
  // inch), less a unit each way: length 36 - 0.5 - 1 = 34.5 in (35052),
  // width 24 - 0.25 - 0.75 = 23 in (23368). Portrait: no rotation.
  EXPECT_NE(job.find("PS35050,23366SC;"), std::string::npos) << job.substr(0, 3000);
}

TEST_F(Road, APngImagePrintsAsARasterToTheFilePort) {
  Expect({"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  const std::string image = orv::testing::SourceFile("tests/e2e/testdata/tiny.png").string();
  const fs::path file = dir / "image.prn";
  Expect({"print", "--printer", "Files", "--output", file.string(), image});
  const std::string job = ReadFileBytes(file);
  EXPECT_NE(job.find("@PJL JOB NAME=\"tiny.png\""), std::string::npos);
  EXPECT_NE(job.find("\x1b%0A"), std::string::npos) << "no HP-RTL raster block";
  EXPECT_NE(job.find("@PJL EOJ"), std::string::npos);

  // "FILE:" without --output, and a file that is no PNG: one line each, nothing kept.
  Result noFile = Orv({"print", "--printer", "Files", image});
  EXPECT_EQ(noFile.code, 1);
  EXPECT_NE(noFile.err.find("the job did not start"), std::string::npos) << noFile.err;
  Result notPng = Orv({"print", "--printer", "Files", "--output", file.string(), ConfigPath()});
  EXPECT_EQ(notPng.code, 1);
  EXPECT_NE(notPng.err.find("image "), std::string::npos) << notPng.err;
  EXPECT_EQ(std::count(notPng.err.begin(), notPng.err.end(), '\n'), 1) << notPng.err;
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
}

TEST_F(Road, ADocumentPrintsAsVectorsAndItsJobAgainUnchangedWithRaw) {
  Expect({"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  documents::testing::PdfWriter pdf;
  for (int page = 0; page < 3; ++page) pdf.AddPage(1190, 842, "2 w 72 72 m 1000 700 l S 300 300 200 100 re f", "<< >>");
  const fs::path drawing = dir / "drawing.pdf", first = dir / "first.prn", again = dir / "again.prn";
  ASSERT_TRUE(documents::testing::WriteFile(drawing.string(), pdf.Finish()));
  Expect({"print", "--printer", "Files", "--output", first.string(), "--pages", "1,3", "--paper", "auto",
          drawing.string()});
  const std::string job = ReadFileBytes(first);
  // Two pages of HP-GL/2 on A3 turned to landscape, no raster.
  size_t pages = 0;
  for (size_t at = job.find("PG;"); at != std::string::npos; at = job.find("PG;", at + 1)) ++pages;
  EXPECT_EQ(pages, 2u);
  EXPECT_NE(job.find("@PJL SET PAPER=ISO_A3"), std::string::npos);
  EXPECT_EQ(job.find("\x1b%0A"), std::string::npos);
  EXPECT_NE(job.find("PE"), std::string::npos);

  Expect({"print", "--printer", "Files", "--output", again.string(), "--raw", first.string()});
  const std::string raw = ReadFileBytes(again);
  EXPECT_STREAM_EQ(raw, job);
}

TEST_F(Road, APreviewDrawsEveryPageAndSendsNothing) {
  Expect({"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  documents::testing::PdfWriter pdf;
  for (int page = 0; page < 2; ++page) pdf.AddPage(612, 792, "4 w 72 72 m 500 700 l S", "<< >>");
  const fs::path drawing = dir / "two.pdf", pictures = dir / "pictures";
  ASSERT_TRUE(documents::testing::WriteFile(drawing.string(), pdf.Finish()));
  // No --output: a FILE: printer would refuse the job, so nothing reached a port.
  Result r = Orv({"print", "--printer", "Files", "--preview", pictures.string(), drawing.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name : {"page-1.png", "page-2.png"}) {
    EXPECT_GT(fs::file_size(pictures / name), 0u) << name;
    EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(pictures / "page-3.png"));
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
}

TEST_F(Road, ABadDocumentIsOneLineAndLeavesNothingInTheSpool) {
  Expect({"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  documents::testing::PdfWriter good, claim;
  good.AddPage(612, 792, "72 72 m 300 300 l S", "<< >>");
  claim.AddPage(612, 792, "", "<< >>");
  documents::testing::PdfWriter::Options million;
  million.claimedPages = 1000000;
  const std::string whole = good.Finish();
  const fs::path fine = dir / "fine.pdf", cut = dir / "cut.pdf", many = dir / "many.pdf";
  ASSERT_TRUE(documents::testing::WriteFile(fine.string(), whole));
  ASSERT_TRUE(documents::testing::WriteFile(cut.string(), whole.substr(0, whole.size() - 40)));
  ASSERT_TRUE(documents::testing::WriteFile(many.string(), claim.Finish(million)));
  // A bad file among good ones: no job starts, not even for the good one before it.
  for (const fs::path& bad : {cut, many}) {
    Result r = Orv({"print", "--printer", "Files", "--output", (dir / "out.prn").string(), fine.string(), bad.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("orv: " + bad.string() + ": ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.prn"));
  }
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
}

TEST_F(Road, EveryFailureIsOneLineAndNonZero) {
  Expect({"port", "add", "127.0.0.1"});
  Expect({"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"printer", "add", "P", "--driver", "No Such Model", "--port", "127.0.0.1"}, 1, "no such printer driver"},
      {{"printer", "add", "P", "--driver", "Lumeno T50", "--port", "LPT9:"}, 1, "no such port"},
      {{"print", "--printer", "Nobody", "--test-page"}, 1, "no such printer"},
      {{"print", "--printer", "Nobody"}, 2, "--test-page, --raw FILE or the FILEs"},
      {{"print", "--printer", "Files", "--test-page", "--paper", "12"}, 2, "no such paper"},
      {{"print", "--printer", "Files", "--test-page", "--paper", "ISO_A9"}, 2, "did you mean \"ISO_A0\""},
      {{"printer", "set", "Files", "--media", "PSV_360"}, 1, "not a medium of the Lumeno Print System T50"},
      {{"printer", "set", "Files", "--quality", "bets"}, 2, "did you mean \"best\""},
      {{"printer", "set", "Files"}, 2, "nothing to set"},
      {{"printer", "show", "Flies"}, 1, "did you mean \"Files\""},
      {{"prnter", "list"}, 2, "did you mean \"printer\""},
      {{"printer", "shwo", "Files"}, 2, "not an orv printer command; did you mean \"show\""},
      {{"port", "add", "127.0.0.1"}, 1, "already exists"},
      {{"port", "set", "10.9.9.9", "--timeout", "3"}, 1, "not a port of"},
      {{"port", "set", "127.0.0.1", "--tcp-port", "70000"}, 2, "1 to 65535"},
      {{"job", "show", "42"}, 1, "not in the spool"},
      {{"job", "cancel", "42"}, 1, "not in the spool"},
  };
  for (const auto& c : cases) {
    Result r = Orv(c.args);
    EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A port still used by a printer is not deleted.
  Expect({"printer", "add", "P", "--driver", "Lumeno T50", "--port", "127.0.0.1"});
  Result r = Orv({"port", "delete", "127.0.0.1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("used by printer P"), std::string::npos) << r.err;
  Expect({"printer", "delete", "P"});
  Expect({"port", "delete", "127.0.0.1"});
  EXPECT_EQ(Orv({"port", "list"}).out, "FILE:\tLocal Port\n");
}

}  // namespace
}  // namespace orv::e2e

namespace orv::e2e {
namespace {

// What an office administrator does with orv --help alone: find a
// monochrome model that takes A0 rolls, add it, make an A0 roll its default
// paper by name, see the roll the printer reports, print and see the job.
TEST_F(Road, AnAdministratorSetsUpAnA0RollPrinterByName) {
  SimProcess sim({"--config", ConfigPath()});
  Result drivers = Orv({"driver", "list", "--json"});
  ASSERT_EQ(drivers.code, 0) << drivers.err;
  std::string model;
  for (const nlohmann::json& d : nlohmann::json::parse(drivers.out))
    if (d["colour"] == false && d["widest_roll_mm"].get<double>() >= 841 && model.empty()) model = d["name"];
  ASSERT_EQ(model, "Tandrel T40");  // the first monochrome model of the table

  Expect({"port", "add", "127.0.0.1"});
  Expect({"port", "set", "127.0.0.1", "--tcp-port", std::to_string(sim.port()), "--timeout", "5"});
  const nlohmann::json ports = nlohmann::json::parse(Orv({"port", "list", "--json"}).out);
  bool simPort = false;
  for (const nlohmann::json& p : ports)
    simPort = simPort || (p["name"] == "127.0.0.1" && p["tcp_port"] == sim.port() && p["timeout_s"] == 5);
  EXPECT_TRUE(simPort) << ports.dump();
  Expect({"printer", "add", "Drafts", "--driver", model, "--port", "127.0.0.1"});
  const nlohmann::json printers = nlohmann::json::parse(Orv({"printer", "list", "--json"}).out);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0]["driver"], model);

  // The A0 roll by its name; near names for a typo, a reason for a width the model lacks.
  Result typo = Orv({"printer", "set", "Drafts", "--paper", "Rol A0"});
  EXPECT_EQ(typo.code, 2);
  EXPECT_NE(typo.err.find("did you mean \"Roll A0\""), std::string::npos) << typo.err;
  Result wide = Orv({"printer", "set", "Drafts", "--paper", "Roll 54in"});
  EXPECT_EQ(wide.code, 1);
  EXPECT_NE(wide.err.find("takes no roll of this width"), std::string::npos) << wide.err;
  Result third = Orv({"printer", "set", "Drafts", "--roll", "3"});
  EXPECT_EQ(third.code, 1);
  EXPECT_NE(third.err.find("has 2 roll sources"), std::string::npos) << third.err;
  Expect({"printer", "set", "Drafts", "--paper", "Roll A0", "--media", "bond", "--roll", "1", "--copies", "2"});

  const nlohmann::json papers = nlohmann::json::parse(Orv({"paper", "list", "Drafts", "--json"}).out);
  bool a0Roll = false;
  for (const nlohmann::json& p : papers) a0Roll = a0Roll || (p["name"] == "Roll A0" && p["kind"] == "roll");
  EXPECT_TRUE(a0Roll);
  const nlohmann::json media = nlohmann::json::parse(Orv({"media", "list", "Drafts", "--json"}).out);
  ASSERT_EQ(media.size(), 4u);
  EXPECT_EQ(media[1]["name"], "Vellum");

  // The roll the printer reports.
  Result status = Orv({"printer", "status", "Drafts", "--refresh", "--json"});
  ASSERT_EQ(status.code, 0) << status.err;
  const nlohmann::json reported = nlohmann::json::parse(status.out);
  EXPECT_EQ(reported["rolls"][0]["size"], "Roll A0");
  EXPECT_EQ(reported["rolls"][0]["loaded"], true);

  const nlohmann::json shown = nlohmann::json::parse(Orv({"printer", "show", "Drafts", "--json"}).out);
  EXPECT_EQ(shown["defaults"]["paper"]["name"], "Roll A0");
  EXPECT_EQ(shown["defaults"]["paper"]["width_mm"], 841.0);
  EXPECT_EQ(shown["defaults"]["source"], "roll 1");
  EXPECT_EQ(shown["defaults"]["copies"], 2);
  EXPECT_EQ(shown["status"]["accounting"], "required");

  Result printed = Orv({"print", "--printer", "Drafts", "--test-page", "--user-id", "drafter", "--account-id", "A1"});
  ASSERT_EQ(printed.code, 0) << printed.err;
  EXPECT_NE(printed.out.find("sent to Drafts"), std::string::npos);
  std::vector<std::string> jobs = PrintJobs(WithCaptures(sim));
  ASSERT_EQ(jobs.size(), 1u);
  // The roll's width names the paper; the source and copies are the defaults set.
  for (const char* line : {"@PJL SET PAPER=ROLL_A0\r\n", "@PJL SET MEDIASOURCE=ROLL1\r\n", "@PJL SET COPIES=2\r\n"})
    EXPECT_NE(jobs[0].find(line), std::string::npos) << line;
  // The job is gone from the spool: delivered.
  EXPECT_EQ(Orv({"job", "list"}).out, "no jobs\n");
}

}  // namespace
}  // namespace orv::e2e
