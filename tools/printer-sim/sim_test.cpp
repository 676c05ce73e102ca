/*
 * Checks the simulator at two levels: ParseConfig and BuildReply called directly, with replies
 * compared byte for byte, and a simulator started through SimProcess with command-line options and
 * spoken to over loopback. Client is the socket side of the second group; its receive time-out
 * keeps a missing reply from blocking a test for good.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tools/printer-sim/sim_config.h"
#include "testing/sim_process.h"

namespace orv::printersim {
namespace {

using orv::testing::SimProcess;

TEST(PrinterSimReplies, FollowTheReplyGrammarLineForLine) {
  // The roll type carries its leading space, and row_end is a bare LF, to show that both reach the
  // reply unchanged.
  PrinterConfig c = ParseConfig(R"({
    "variables": {"rolls": [{"size": "ISO_A0", "type": " \"PSV_360\"", "stat": "FULL"}],
                  "accounting": "OPTIONAL"},
    "finisher": {"model": "F", "version": "0.0", "row_end": "\n",
                 "programs": [{"name": "P", "edge": "SHORTEDGE"}]}
  })");
  EXPECT_EQ(BuildReply(c, "VARIABLES"),
            "@PJL INFO VARIABLES\r\n"
            "INROLL1SIZE = ISO_A0 [1 ENUMERATED]\r\n\tISO_A0\r\n"
            "INROLL1TYPE =  \"PSV_360\" [1 ENUMERATED]\r\n\t \"PSV_360\"\r\n"
            "INROLL1STAT = FULL [1 ENUMERATED]\r\n\tFULL\r\n"
            "PRTACCTMODE = OPTIONAL [3 ENUMERATED]\r\n\tENABLED\r\n\tDISABLED\r\n\tOPTIONAL\r\n"
            "\f");
  // Fields not configured show the struct defaults, and NUMPROGRAMS is counted from the single
  // row. Only that row ends in a bare LF.
  EXPECT_EQ(BuildReply(c, "ORVFINISHER"),
            "@PJL INFO ORVFINISHER\r\nMODEL = F\r\nVERSION = 0.0\r\nNUMPROGRAMS = 1\r\nNUMBINS = 1\r\n"
            "FANFOLDS = NONE\r\nCROSSFOLDS = NONE\r\nPUNCH = NONE\r\nTABS = NONE\r\n"
            "MINMARGIN = 0\r\nMAXMARGIN = 0\r\nFINISHERPROGRAMS\r\n"
            "NAME\tFANFOLD\tCROSSFOLD\tWIDTH\tLENGTH\tMARGIN\tPUNCH\tTAB\tBINS\tMAXLENGTH\tSHEETDELIVERY\t"
            "TITLE\tEDGE\r\n"
            "P\tNONE\tNONE\t0\t0\t0\tNONE\tNONE\t1\t0\tFACEUP\t0\tSHORTEDGE\n"
            "\f");
  EXPECT_EQ(BuildReply(c, "ID"), "@PJL INFO ID\r\n\"T50\"\r\n\f");
}

TEST(PrinterSimReplies, RejectsABadConfigurationWithOneLine) {
  // The first text is valid JSON but 5 is not a list; the second fails in the parser, whose own
  // exception must arrive converted.
  EXPECT_THROW(ParseConfig("{\"variables\": {\"rolls\": 5}}"), std::runtime_error);
  EXPECT_THROW(ParseConfig("{"), std::runtime_error);
}

// A client connection on loopback.
class Client {
 public:
  // A failed connect is recorded, not asserted, because the refusal test expects one.
  explicit Client(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // errno is saved before the setsockopt call below can overwrite it.
    error = connected ? 0 : errno;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { close(fd); }
  void Send(const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
  // Reads until a form feed, the peer's close or the time-out; counts reads.
  std::string ReadReply(int* reads = nullptr) {
    std::string got;
    char buf[4096];
    while (got.find('\f') == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, n);
      if (reads) ++*reads;
    }
    return got;
  }
  // Shuts only the sending side: the server reads end of stream and finishes, while its reply can
  // still be received.
  void Close() { shutdown(fd, SHUT_WR); }

  int fd;
  bool connected;
  int error;
};

const std::string kQuery = "\x1b%-12345X@PJL\r\n@PJL INFO ID\r\n\x1b%-12345X";

TEST(PrinterSimOverTcp, AnswersQueriesAndCapturesTheBytes) {
  SimProcess sim;
  std::string job = std::string("\x1b%-12345X@PJL JOB NAME=\"x\"\r\nIN;PG;\x00\xff", 32) + kQuery;
  {
    Client c(sim.port());
    ASSERT_TRUE(c.connected);
    // The query arrives in two sends and is still found.
    c.Send(job.substr(0, job.size() - 20));
    // The last 20 bytes begin at "L INFO ID", so the first send ends in "@PJ" and the cut falls
    // inside the prefix the server searches for.
    c.Send(job.substr(job.size() - 20));
    EXPECT_EQ(c.ReadReply(), "@PJL INFO ID\r\n\"T50\"\r\n\f");
  }
  // The client's scope has ended by now; its close is what lets the server finish the capture.
  auto captures = sim.WaitForCaptures(1);
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0], job);
}

TEST(PrinterSimOverTcp, ShowsTheReplyFaults) {
  {
    SimProcess sim({"--split", "4", "--split-delay", "20"});
    Client c(sim.port());
    c.Send(kQuery);
    int reads = 0;
    EXPECT_EQ(c.ReadReply(&reads), "@PJL INFO ID\r\n\"T50\"\r\n\f");
    // The reply goes out in six pieces, but TCP may join some, so only more than one read is
    // required.
    EXPECT_GT(reads, 1);
  }
  {
    SimProcess sim({"--no-formfeed"});
    Client c(sim.port());
    c.Send(kQuery);
    // With no form feed, ReadReply stops only at the peer's close or the time-out; ending the
    // sending side brings the close at once.
    c.Close();
    EXPECT_EQ(c.ReadReply(), "@PJL INFO ID\r\n\"T50\"\r\n");
  }
  {
    SimProcess sim({"--close-mid-reply"});
    Client c(sim.port());
    c.Send(kQuery);
    EXPECT_EQ(c.ReadReply(), "@PJL INFO I");  // half of 22 bytes, then the close
  }
  {
    // A byte at a time, the reply without its form feed and then filler,
    // for as long as anyone reads.
    SimProcess sim({"--drip", "5"});
    Client c(sim.port());
    c.Send(kQuery);
    std::string got;
    char byte;
    while (got.size() < 40 && recv(c.fd, &byte, 1, 0) == 1) got += byte;
    // The reply without its form feed is 21 bytes, and 19 filler spaces make up the 40 read.
    EXPECT_EQ(got, "@PJL INFO ID\r\n\"T50\"\r\n" + std::string(19, ' '));
  }
  {
    SimProcess sim({"--ignore", "ID"});
    Client c(sim.port());
    // The ignored ID query comes first, so receiving CONFIG first shows that ID was skipped and
    // the connection stayed open.
    c.Send(kQuery + "@PJL INFO CONFIG\r\n");
    EXPECT_EQ(c.ReadReply().substr(0, 18), "@PJL INFO CONFIG\r\n");
  }
}

TEST(PrinterSimOverTcp, RefusesConnections) {
  SimProcess sim({"--refuse"});
  Client c(sim.port());
  EXPECT_FALSE(c.connected);
  EXPECT_EQ(c.error, ECONNREFUSED);
}

}  // namespace
}  // namespace orv::printersim
