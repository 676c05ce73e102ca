// The CUPS road end to end: a private cupsd (its own configuration, spool,
// logs and ServerBin in a temporary folder, on a free loopback port) with a
// queue added by orv cups add, documents printed with lp, and the jobs found
// in the printer simulator's captures. Needs root (cupsd runs its children
// as lp and refuses filters root does not own) and Debian's cups packages.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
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

#include "testing/paths.h"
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

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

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
    chmod(dir.c_str(), 0755);
    for (const char* sub : {"conf", "spool", "spool/tmp", "cache", "state", "log", "serverbin/filter",
                            "serverbin/backend"})
      fs::create_directories(dir / sub);
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log"})
      chown((dir / sub).c_str(), lp->pw_uid, lp->pw_gid);
    // The system's helpers (cups-exec, ...) and filters beside ours.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
      const std::string name = entry.path().filename().string();
      if (name == "filter" || name == "backend") {
        for (const auto& inner : fs::directory_iterator(entry.path()))
          fs::create_symlink(inner.path(), dir / "serverbin" / name / inner.path().filename());
      } else {
        fs::create_symlink(entry.path(), dir / "serverbin" / name);
      }
    }
    port = FreePort();
    std::string env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(name)) env += std::string("SetEnv ") + name + " " + v + "\n";
    Write(dir / "conf/cupsd.conf",
          "Listen 127.0.0.1:" + std::to_string(port) +
              "\nLogLevel debug\nBrowsing No\nWebInterface No\nJobRetryInterval 1\nJobRetryLimit 1000\n"
              "DefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    Write(dir / "conf/cups-files.conf",
          "ServerRoot " + (dir / "conf").string() + "\nServerBin " + (dir / "serverbin").string() +
              "\nRequestRoot " + (dir / "spool").string() + "\nTempDir " + (dir / "spool/tmp").string() +
              "\nCacheDir " + (dir / "cache").string() + "\nStateDir " + (dir / "state").string() +
              "\nErrorLog " + (dir / "log/error_log").string() + "\nAccessLog " + (dir / "log/access_log").string() +
              "\nPageLog " + (dir / "log/page_log").string() + "\nUser lp\nGroup lp\nSystemGroup root\n" +
              "SetEnv ORV_ROOT " + (dir / "root").string() + "\n" + env);
    cupsd = fork();
    if (cupsd == 0) {
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir / "conf/cupsd.conf").c_str(), "-s",
            (dir / "conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    for (int i = 0; i < 100 && Shell("lpstat -r").second.find("is running") == std::string::npos; ++i)
      std::this_thread::sleep_for(100ms);
    if (Shell("lpstat -r").second.find("is running") == std::string::npos) {
      skipReason = "the private cupsd did not start: " + Log();
      return;
    }
    const auto [rc, out] = Orv("cups install --from " + Quote(orv::testing::BuildBin().string()) + " --server-bin " +
                               Quote((dir / "serverbin").string()));
    if (rc != 0) skipReason = "orv cups install failed: " + out;
  }

  static void TearDownTestSuite() {
    if (cupsd > 0) {
      kill(cupsd, SIGTERM);
      waitpid(cupsd, nullptr, 0);
      cupsd = -1;
    }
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

  // lp's job id ("request id is Plotter-3 (1 file(s))").
  static std::string Print(const std::string& queue, const std::string& args) {
    const fs::path pdf = dir / "drawing.pdf";
    // The project's own drawing: line work, hatching, text and an image.
    EXPECT_EQ(Shell(Quote((orv::testing::BuildBin() / "make-drawing").string()) + " " + Quote(pdf.string())).first, 0);
    chmod(pdf.c_str(), 0644);
    const auto [rc, out] = Shell("lp -d " + queue + " " + args + " " + Quote(pdf.string()));
    EXPECT_EQ(rc, 0) << out;
    const size_t at = out.find("request id is ");
    return at == std::string::npos ? "" : out.substr(at + 14, out.find(' ', at + 14) - at - 14);
  }

  static bool Completed(const std::string& job) {
    return Shell("lpstat -W completed -o").second.find(job) != std::string::npos;
  }

  static inline fs::path dir;
  static inline uint16_t port = 0;
  static inline pid_t cupsd = -1;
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

TEST_F(PrivateCups, LpPrintsThroughTheQueueWithTheChosenPaperAndMedia) {
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string()});
  AddQueue("Plotter", sim.port());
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
}

TEST_F(PrivateCups, APrinterThatIsDownKeepsTheJobUntilItAnswers) {
  const uint16_t nobody = FreePort();
  AddQueue("Down", nobody);
  const std::string job = Print("Down", "-o PageSize=ISO_A3");
  ASSERT_FALSE(job.empty());
  // CUPS retries the job every second; it stays queued while nobody answers.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(Completed(job));
  EXPECT_NE(Shell("lpstat -o Down").second.find(job), std::string::npos) << "CUPS keeps the job";

  // The printer comes back (at another address): the kept job is sent.
  orv::testing::SimProcess sim({"--config", orv::testing::SimConfigFile().string()});
  AddQueue("Down", sim.port());
  for (int i = 0; i < 300 && !Completed(job); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Completed(job)) << Shell("lpstat -l -p Down").second << Log();
  EXPECT_FALSE(JobWith(sim.WaitForCaptures(2), "@PJL SET PAPER=ISO_A3").empty());
}

}  // namespace
