// The CUPS road end to end: a private cupsd (its own configuration, spool,
// logs and ServerBin in a temporary folder, on a free loopback port) with a
// queue added by orv cups add, documents printed with lp, and the jobs found
// in the printer simulator's captures. Needs root (cupsd runs its children
// as lp and refuses filters root does not own) and Debian's cups packages.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/paths.h"
#include "tools/documents/testing/pdf_writer.h"
#include "testing/sim_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a command line made by the test itself; its output and exit status.
std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

class PrivateCups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      skipReason = "needs root: cupsd runs filters as lp and takes only filters root owns";
      return;
    }
    if (access("/usr/sbin/cupsd", X_OK) != 0 || Shell("command -v lpadmin lp lpstat").first != 0) {
      skipReason = "needs the cups and cups-client packages (make bootstrap)";
      return;
    }
    const passwd* lp = getpwnam("lp");
    if (!lp) {
      skipReason = "needs the user lp";
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "orv-cups-test-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    // The scheduler the demo starts too; it stops with this process at the
    // latest, should the suite not reach its tear-down.
    const auto [rc, out] = Shell(Quote(orv::testing::SourceFile("scripts/private_cupsd.sh").string()) + " start " +
                                 Quote(dir.string()) + " " + Quote(orv::testing::BuildBin().string()) + " " +
                                 std::to_string(getpid()));
    started = true;
    const size_t at = out.rfind("127.0.0.1:");
    if (rc != 0 || at == std::string::npos) {
      skipReason = "the private cupsd did not start: " + out + Log();
      return;
    }
    server = out.substr(at, out.find_first_of("\r\n", at) - at);
    setenv("CUPS_SERVER", server.c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (started)
      Shell(Quote(orv::testing::SourceFile("scripts/private_cupsd.sh").string()) + " stop " + Quote(dir.string()));
    started = false;
    std::error_code ignore;
    if (!dir.empty()) fs::remove_all(dir, ignore);
  }

  void SetUp() override {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
  }

  static std::string Log() {
    // The lines of the jobs and of the scheduler's errors.
    std::ifstream in(dir / "log/error_log");
    std::string text, line;
    while (std::getline(in, line))
      if (line.find("[Job ") != std::string::npos || line.starts_with("E ")) text += line + "\n";
    return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
  }

  static std::pair<int, std::string> Orv(const std::string& args) {
    return Shell(Quote((orv::testing::BuildBin() / "orv").string()) + " --root " + Quote((dir / "root").string()) +
                 " " + args);
  }

  static void AddQueue(const std::string& name, uint16_t tcpPort) {
    const auto [rc, out] = Orv("cups add " + name + " --driver 'Lumeno Print System T50' --host 127.0.0.1:" +
                               std::to_string(tcpPort) + " --from " + Quote(orv::testing::BuildBin().string()));
    ASSERT_EQ(rc, 0) << out;
  }

  // lp's job id ("request id is Plotter-3 (1 file(s))"). Without a PDF, the
  // project's own drawing: line work, hatching, text and an image.
  static std::string Print(const std::string& queue, const std::string& args, fs::path pdf = {}) {
    if (pdf.empty()) {
      pdf = dir / "drawing.pdf";
      EXPECT_EQ(Shell(Quote((orv::testing::BuildBin() / "make-drawing").string()) + " " + Quote(pdf.string())).first, 0);
    }
    chmod(pdf.c_str(), 0644);
    const auto [rc, out] = Shell("lp -d " + queue + " " + args + " " + Quote(pdf.string()));
    EXPECT_EQ(rc, 0) << out;
    const size_t at = out.find("request id is ");
    return at == std::string::npos ? "" : out.substr(at + 14, out.find(' ', at + 14) - at - 14);
  }

  // The suite's jobs in the queues' root (--all: the history too), read as
  // the root's owner so that nothing in it becomes root's.
  static nlohmann::json SuiteJobs(bool all) {
    const auto [rc, out] = Shell("runuser -u lp -- " + Quote((orv::testing::BuildBin() / "orv").string()) +
                                 " --root " + Quote((dir / "root").string()) + " job list --json" +
                                 (all ? " --all" : ""));
    if (rc != 0) return nlohmann::json::array();
    return nlohmann::json::parse(out, nullptr, false).value("jobs", nlohmann::json::array());
  }

  static bool Completed(const std::string& job) {
    return Shell("lpstat -W completed -o").second.find(job) != std::string::npos;
  }

  static inline fs::path dir;
  static inline std::string server;  // CUPS_SERVER
  static inline bool started = false;
  static inline std::string skipReason;
};

std::string JobWith(const std::vector<std::string>& captures, const std::string& marker) {
  for (const std::string& c : captures)
    if (c.find(marker) != std::string::npos) return c;
  return {};
}

TEST_F(PrivateCups, GeneratedPpdsPassCupstestppd) {
  for (const char* model : {"Lumeno Print System T50", "Lumeno Color Print System V9 Pro PS", "Tandrel T40",
                            "Lumeno Print System R30dp"}) {
    SCOPED_TRACE(model);
    const fs::path ppd = dir / "model.ppd";
    const auto [rc, out] = Orv(std::string("cups ppd ") + Quote(model) + " > " + Quote(ppd.string()));
    ASSERT_EQ(rc, 0) << out;
    const auto [testRc, report] = Shell("cupstestppd -I filters " + Quote(ppd.string()));
    EXPECT_EQ(testRc, 0) << report;
    EXPECT_NE(report.find("PASS"), std::string::npos) << report;
  }
}

// The files the user lp (the root's owner, whom cupsd runs the filter as and
// the backend becomes) changed since the marker, outside the root. cupsd's
// own log folder is lp's; the other schedulers' folders of the CUPS tests
// and demos are theirs.
std::string WrittenOutsideTheRoot(const fs::path& dir, const fs::path& marker) {
  const std::string newer = " -newer " + Quote(marker.string()) + " -user lp";
  return Shell("find / \\( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /mnt -o -path " +
               Quote((fs::temp_directory_path() / "orv-cups-").string()) + "\\* -o -path " + Quote(dir.string()) +
               " \\) -prune -o" + newer + " -print 2>/dev/null; find " + Quote(dir.string()) + " -path " +
               Quote((dir / "root").string()) + " -prune -o" + newer + " ! -path " + Quote((dir / "log").string()) +
               " -print")
      .second;
}

TEST_F(PrivateCups, LpPrintsThroughTheQueueWithTheChosenPaperAndMedia) {
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string()});
  AddQueue("Plotter", sim.port());
  const fs::path marker = dir / "marker";
  std::ofstream(marker).put('\n');
  // The title is outside input: what follows a quote or a line break must
  // not become a PJL line of its own.
  const std::string job = Print("Plotter", "-o PageSize=ISO_A1 -o MediaType=Vellum -o InputSlot=Roll2 -o orv-user-id=anna "
                                           "-o orv-account-id=7 -t " + Quote("Site plan\"@PJL SET COPIES=98"));
  ASSERT_FALSE(job.empty());
  std::string capture;
  for (int i = 0; i < 300 && capture.empty(); ++i) {
    capture = JobWith(sim.WaitForCaptures(1, 100ms), "@PJL JOB NAME=");
    if (capture.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(capture.empty()) << Log();
  EXPECT_NE(capture.find("@PJL JOB NAME=\"Site plan\"\r\n"), std::string::npos) << capture.substr(0, 3000);
  EXPECT_NE(capture.find("@PJL SET PAPER=ISO_A1"), std::string::npos);
  EXPECT_NE(capture.find("@PJL SET MEDIANAME=\"VELLUM\""), std::string::npos);
  EXPECT_NE(capture.find("@PJL SET MEDIASOURCE=ROLL2"), std::string::npos);
  EXPECT_EQ(capture.find("COPIES=98"), std::string::npos);
  // The job's account data, through PLOTUM's filtering.
  EXPECT_NE(capture.find("@PJL SET JBA_USER_ID=\"anna\"\n@PJL SET JBA_ACCT_ID=\"7\"\n"), std::string::npos);
  // The drawing's line work arrives as HP-GL/2 vectors (encoded polylines).
  const size_t hpgl = capture.find("\x1b%0B");
  ASSERT_NE(hpgl, std::string::npos) << "no HP-GL/2 page";
  EXPECT_NE(capture.find("PE", hpgl), std::string::npos);
  for (int i = 0; i < 100 && !Completed(job); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Completed(job)) << Shell("lpstat -l -p Plotter").second;
  // The configuration query found roll 3 empty (the simulator's
  // configuration); lpstat shows what the backend reported.
  const std::string state = Shell("lpstat -l -p Plotter").second;
  EXPECT_NE(state.find("Alerts: media-empty-warning"), std::string::npos) << state;
  EXPECT_EQ(WrittenOutsideTheRoot(dir, marker), "");
}

TEST_F(PrivateCups, AJobOnAPaperThePrinterLacksIsStoppedNotPrinted) {
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string()});
  AddQueue("Narrow", sim.port());
  // Wider than the T50's widest (36-inch) roll.
  const std::string job = Print("Narrow", "-o PageSize=Custom.1200x2000mm -o orv-user-id=anna -o orv-account-id=7");
  ASSERT_FALSE(job.empty());
  const std::string stopped = "[Job " + job.substr(job.rfind('-') + 1) + "] Job stopped due to filter errors";
  for (int i = 0; i < 300 && Log().find(stopped) == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log().find(stopped), std::string::npos) << Log();
  EXPECT_NE(Log().find("cannot print with PageSize=Custom.1200x2000mm"), std::string::npos) << Log();
  EXPECT_FALSE(Completed(job));
  // Only the backend's configuration queries reached the printer; no job,
  // not even an empty one, was sent or reported sent.
  for (const std::string& capture : sim.WaitForCaptures(1, 1s)) {
    EXPECT_FALSE(capture.empty());
    EXPECT_EQ(capture.find("@PJL JOB"), std::string::npos) << capture.substr(0, 3000);
  }
  EXPECT_EQ(Log().find("[Job " + job.substr(job.rfind('-') + 1) + "] job sent to"), std::string::npos) << Log();
}

TEST_F(PrivateCups, APrinterThatIsDownKeepsTheJobUntilItAnswers) {
  const uint16_t nobody = FreePort();
  AddQueue("Down", nobody);
  const std::string job = Print("Down", "-o PageSize=ISO_A3 -o orv-user-id=anna -o orv-account-id=7");
  ASSERT_FALSE(job.empty());
  // While the backend waits for the printer, lpstat shows what it reported.
  std::string printer, alerts;
  for (int i = 0; i < 150; ++i) {
    printer = Shell("lpstat -p Down").second;
    alerts = Shell("lpstat -l -p Down").second;
    if (printer.find("does not answer") != std::string::npos && alerts.find("offline-report") != std::string::npos)
      break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(printer.find("printer 127.0.0.1:" + std::to_string(nobody) + " does not answer"), std::string::npos)
      << printer;
  EXPECT_NE(alerts.find("Alerts: offline-report"), std::string::npos) << alerts;
  // Not a glimpse as the backend ends: the state stays while it waits.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(Shell("lpstat -l -p Down").second.find("Alerts: offline-report"), std::string::npos) << i;
  }
  EXPECT_FALSE(Completed(job));
  EXPECT_NE(Shell("lpstat -o Down").second.find(job), std::string::npos) << "CUPS keeps the job";
  // Its wait over, the backend gives the job back to the queue, whose
  // error policy (retry-job) holds it to be tried again.
  const std::string held = "[Job " + job.substr(job.rfind('-') + 1) + "] Job held for";
  for (int i = 0; i < 200 && Log().find(held) == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log().find(held), std::string::npos) << Log();
  EXPECT_FALSE(Completed(job));

  // The printer comes back (at another address): the kept job is sent.
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string()});
  AddQueue("Down", sim.port());
  for (int i = 0; i < 300 && !Completed(job); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Completed(job)) << Shell("lpstat -l -p Down").second << Log();
  EXPECT_FALSE(JobWith(sim.WaitForCaptures(2), "@PJL SET PAPER=ISO_A3").empty());
  EXPECT_EQ(Shell("lpstat -l -p Down").second.find("offline-report"), std::string::npos);
}

// A job of some 10 MB, more than the connection's buffers hold: pages of
// dense line work, each stroke elsewhere.
fs::path WriteBigDrawing(const fs::path& file) {
  orv::documents::testing::PdfWriter pdf;
  unsigned seed = 1;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(range));
  };
  for (int page = 0; page < 50; ++page) {
    std::string content = "0 G 0.5 w\n";
    for (int i = 0; i < 16000; ++i)
      content += std::to_string(20 + next(1150)) + " " + std::to_string(20 + next(800)) + " m " +
                 std::to_string(20 + next(1150)) + " " + std::to_string(20 + next(800)) + " l\n";
    pdf.AddPage(1190, 842, content + "S\n", "<< >>");
  }
  std::ofstream(file, std::ios::binary) << pdf.Finish();
  return file;
}

// cupsd cancels a job being sent with SIGTERM to the backend: the sending
// stops at the next write, the printer gets the universal exit instead of
// the rest, and the suite's copy of the job goes to its history.
TEST_F(PrivateCups, AJobCancelledInCupsWhileBeingSentEndsWithTheUniversalExit) {
  // Reads 4 KiB every 5 ms: the job takes many seconds.
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string(), "--read-delay", "5"});
  AddQueue("Slow", sim.port());
  const std::string job = Print("Slow", "-o PageSize=ISO_A3 -o orv-user-id=anna -o orv-account-id=7",
                                WriteBigDrawing(dir / "big.pdf"));
  ASSERT_FALSE(job.empty());
  // The backend's job, not the filter's (which is "printing" while it
  // writes the job out to the backend).
  auto despooled = [](const nlohmann::json& j) { return j.value("printer", "") == "Slow (despool)"; };
  bool sending = false;
  for (int i = 0; i < 600 && !sending; ++i) {
    for (const auto& j : SuiteJobs(false))
      sending = sending || (despooled(j) && j.value("state", "") == "printing" &&
                            j.value("sent", uint64_t{0}) > 0 && j.value("sent", uint64_t{0}) < j.value("size", uint64_t{0}));
    if (!sending) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(sending) << Log();
  const auto [rc, out] = Shell("cancel " + job);
  ASSERT_EQ(rc, 0) << out;

  std::string capture;
  for (int i = 0; i < 300 && capture.empty(); ++i) {
    capture = JobWith(sim.WaitForCaptures(1, 100ms), "@PJL JOB NAME=");
    if (capture.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(capture.empty()) << Log();
  const std::string universalExit = "\x1b%-12345X";
  ASSERT_GE(capture.size(), universalExit.size());
  EXPECT_EQ(capture.substr(capture.size() - universalExit.size()), universalExit) << Log();
  EXPECT_EQ(capture.find("@PJL EOJ"), std::string::npos) << "the job's own end was sent";

  // Not kept in the suite's spool to be sent again: CUPS owns the job.
  nlohmann::json ended;
  for (int i = 0; i < 200 && ended.is_null(); ++i) {
    for (const auto& j : SuiteJobs(true))
      if (despooled(j) && !j.value("in_spool", true)) ended = j;
    if (ended.is_null()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(ended.is_null()) << SuiteJobs(true).dump() << Log();
  EXPECT_EQ(ended["state"], "cancelled") << ended.dump();
  EXPECT_EQ(ended["in_spool"], false);
  EXPECT_GT(ended["sent"].get<uint64_t>(), 0u);
  EXPECT_LT(ended["sent"].get<uint64_t>(), ended["size"].get<uint64_t>());
  EXPECT_EQ(SuiteJobs(false), nlohmann::json::array());
  const std::string said = "[Job " + job.substr(job.rfind('-') + 1) + "] job cancelled after ";
  for (int i = 0; i < 100 && Log().find(said) == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log().find(said), std::string::npos) << Log();
  // The backend's exit code says the job was cancelled (CUPS_BACKEND_CANCEL).
  const std::string code = "[Job " + job.substr(job.rfind('-') + 1) + "] Backend returned status 5";
  for (int i = 0; i < 100 && Log().find(code) == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log().find(code), std::string::npos) << Log();
}

}  // namespace
