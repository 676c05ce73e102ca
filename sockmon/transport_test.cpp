// SOCKMON's data path over real sockets against the printer simulator: each
// test runs its own simulator on a 127.x.y.z address and TCP port of its own.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/net.h"
#include "platform/include/winsock.h"
#include "platform/include/wsaerror.h"
#include "platform/include/host/spooler.h"
#include "sockmon/sockmon_test_support.h"
#include "testing/sim_process.h"
#include "testing/job_stream.h"
#include "testing/printers.h"

namespace orv::sockmon::testing {
namespace {

using orv::testing::SimProcess;

constexpr DWORD kDeviceIdControl = 0x0016000C;
using orv::testing::kUel;
const std::string kIdQuery = "@PJL INFO ID\r\n";
// What the simulator without a configuration answers to it.
const std::string kIdReply = "@PJL INFO ID\r\n\"T50\"\r\n\f";

std::vector<std::string> SimArgs(const std::string& address, std::vector<std::string> faults = {}) {
  std::vector<std::string> args = {"--address", address};
  args.insert(args.end(), faults.begin(), faults.end());
  return args;
}

class TransportTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_NE(Start(), nullptr);
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"", u"127.0.50.1"));
  }
  void TearDown() override {
    if (handle) monitor->pfnClosePort(handle);
    MonitorTest::TearDown();
  }

  // Adds the port named after the address, pointed at tcpPort, and opens it.
  void Open(const std::u16string& address, DWORD tcpPort, DWORD timeout = 2) {
    ASSERT_TRUE(AddPort(address));
    SetPortValue(address, u"Port", tcpPort);
    SetPortValue(address, u"Timeout", timeout);
    std::u16string name = address;
    ASSERT_TRUE(monitor->pfnOpenPort(name.data(), &handle));
  }

  BOOL StartJob(DWORD jobId) {
    std::u16string printer = u"Plotter", doc = u"drawing.plt";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    return monitor->pfnStartDocPort(handle, printer.data(), jobId, 1, reinterpret_cast<LPBYTE>(&info));
  }

  // WritePort until every byte is taken, as the spooler does.
  bool WriteAll(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      DWORD written = 0;
      if (!monitor->pfnWritePort(handle, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data() + at)),
                                 static_cast<DWORD>(bytes.size() - at), &written))
        return false;
      at += written;
    }
    return true;
  }

  std::string Read(BOOL* ok, DWORD capacity = 4096) {
    std::string buffer(capacity, '\0');
    DWORD read = 0xFFFF;
    *ok = monitor->pfnReadPort(handle, reinterpret_cast<LPBYTE>(buffer.data()), capacity, &read);
    buffer.resize(std::min<DWORD>(read, capacity));
    return buffer;
  }

  HANDLE handle = nullptr;
};

TEST_F(TransportTest, JobBytesArriveExactly) {
  SimProcess sim(SimArgs("127.0.50.1"));
  Open(u"127.0.50.1", sim.port());
  ASSERT_TRUE(StartJob(7));
  // A job already connected keeps the port busy.
  SetLastError(0);
  EXPECT_FALSE(StartJob(8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));

  std::string job = kUel + "@PJL JOB NAME=\"drawing\"\r\n";
  for (int i = 0; i < 256; ++i) job += static_cast<char>(i);
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  ASSERT_TRUE(WriteAll(job));
  ASSERT_TRUE(WriteAll(big));
  ASSERT_TRUE(WriteAll("PG;" + kUel));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  EXPECT_EQ(platform::spooler::LastJobControl(7), std::optional<DWORD>(JOB_CONTROL_SENT_TO_PRINTER));

  // The port is free for the next job, which has a connection of its own.
  ASSERT_TRUE(StartJob(9));
  ASSERT_TRUE(WriteAll("second"));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  std::vector<std::string> captures = sim.WaitForCaptures(2);
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_TRUE(captures[0] == job + big + "PG;" + kUel) << "the job was changed on the way";
  EXPECT_EQ(captures[1], "second");
}

TEST_F(TransportTest, QueryReplyInPiecesIsReadUpToItsFormFeed) {
  SimProcess sim(SimArgs("127.0.50.2", {"--split", "5", "--split-delay", "30"}));
  Open(u"127.0.50.2", sim.port());
  const std::string query = kUel + "@PJL\r\n" + kIdQuery + kUel;
  ASSERT_TRUE(WriteAll(query));
  BOOL ok = FALSE;
  EXPECT_EQ(Read(&ok), kIdReply);
  EXPECT_TRUE(ok);
  // The read closed the query's connection; the next query has its own.
  ASSERT_TRUE(WriteAll(query));
  EXPECT_EQ(Read(&ok), kIdReply);
  EXPECT_EQ(sim.WaitForCaptures(2), (std::vector<std::string>{query, query}));
}

TEST_F(TransportTest, ReplyCutShortIsGivenAsItCame) {
  struct Case {
    const char* fault;
    std::string expected;
  };
  // Without a form feed the reply ends with the time-out; when the printer
  // closes in the middle of it, at once. Either way ReadPort gives what came.
  const Case cases[] = {
      {"--no-formfeed", kIdReply.substr(0, kIdReply.size() - 1)},
      {"--close-mid-reply", kIdReply.substr(0, kIdReply.size() / 2)},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string address = "127.0.50." + std::to_string(30 + n++);
    SimProcess sim(SimArgs(address, {c.fault}));
    Open(platform::base::FromUtf8(address), sim.port(), 1);
    ASSERT_TRUE(WriteAll(kIdQuery));
    BOOL ok = FALSE;
    EXPECT_EQ(Read(&ok), c.expected) << c.fault;
    EXPECT_TRUE(ok) << c.fault;
    EXPECT_EQ(sim.WaitForCaptures(1).size(), 1u) << c.fault << ": the connection stayed open";
    EXPECT_TRUE(monitor->pfnClosePort(handle));
    handle = nullptr;
  }
}

// A listener that never accepts, its accept queue filled by connections
// nobody takes: the system drops further SYNs, and a blocking connect would
// wait for its retries (minutes) instead of the port's time-out.
class FullListener {
 public:
  explicit FullListener(const char* address) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr(address);
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener, 0);
    int length = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    // Non-blocking fillers: each one the queue takes completes at once.
    for (int i = 0; i < 8; ++i) {
      SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
      ULONG on = 1;
      ioctlsocket(s, FIONBIO, &on);
      connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
      fillers.push_back(s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullListener() {
    for (SOCKET s : fillers) closesocket(s);
    closesocket(listener);
  }
  USHORT port = 0;

 private:
  SOCKET listener;
  std::vector<SOCKET> fillers;
};

TEST_F(TransportTest, APrinterThatNeverAcceptsFailsWithinThePortTimeOut) {
  FullListener full("127.0.50.12");
  Open(u"127.0.50.12", full.port, 1);
  // A job, a query write and the device-ID query each connect.
  EXPECT_FALSE(StartJob(51));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  DWORD written = 1;
  EXPECT_FALSE(monitor->pfnWritePort(handle, reinterpret_cast<LPBYTE>(const_cast<char*>(kIdQuery.data())),
                                     static_cast<DWORD>(kIdQuery.size()), &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  char out[64];
  DWORD returned = 0;
  EXPECT_FALSE(monitor->pfnGetPrinterDataFromPort(handle, kDeviceIdControl, nullptr, nullptr, 0,
                                                  reinterpret_cast<LPWSTR>(out), sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
}

TEST_F(TransportTest, StalledPrinter) {
  SimProcess sim(SimArgs("127.0.50.3", {"--stall"}));
  Open(u"127.0.50.3", sim.port(), 1);
  // Nothing comes back within the time-out: outside a job that fails.
  ASSERT_TRUE(WriteAll(kIdQuery));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));

  // A job fills the connection until a send finds no room in time.
  ASSERT_TRUE(StartJob(31));
  std::string chunk(1 << 20, 'x');
  ok = TRUE;
  DWORD written = 1;
  for (int i = 0; i < 64 && ok; ++i)
    ok = monitor->pfnWritePort(handle, reinterpret_cast<LPBYTE>(chunk.data()), static_cast<DWORD>(chunk.size()),
                               &written);
  EXPECT_FALSE(ok) << "a printer that never reads took 64 MB";
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
}

// A printer that takes the connection and never reads: a test page fits in
// the socket buffers, so every send succeeds. Only the printer closing its
// side tells that it has read the job.
TEST_F(TransportTest, AJobThePrinterNeverReadsIsNotReportedSent) {
  SimProcess sim(SimArgs("127.0.50.8", {"--stall"}));
  Open(u"127.0.50.8", sim.port(), 1);
  ASSERT_TRUE(StartJob(41));
  ASSERT_TRUE(WriteAll(std::string(46 * 1024, 'x')));
  const auto start = std::chrono::steady_clock::now();
  SetLastError(0);
  EXPECT_FALSE(monitor->pfnEndDocPort(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait is not bounded";
  EXPECT_EQ(platform::spooler::LastJobControl(41), std::nullopt);
  // The port is free for the next job.
  EXPECT_TRUE(StartJob(42));
}

// One byte every 100 ms keeps every receive inside the time-out of 1 s, and
// the form feed never comes: the reply as a whole has its deadline.
TEST_F(TransportTest, ADrippingReplyEndsAtItsDeadline) {
  SimProcess sim(SimArgs("127.0.50.9", {"--drip", "100"}));
  Open(u"127.0.50.9", sim.port(), 1);
  ASSERT_TRUE(WriteAll(kIdQuery));
  const auto start = std::chrono::steady_clock::now();
  BOOL ok = TRUE;
  SetLastError(0);
  std::string got = Read(&ok, 65535);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the reply has no deadline";
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(got.substr(0, 12), "@PJL INFO ID") << "what came is given";
  // The connection is closed: the simulator's session ends.
  EXPECT_EQ(sim.WaitForCaptures(1).size(), 1u);
}

TEST_F(TransportTest, EveryReadDuringAJobEndsWithANewConnection) {
  SimProcess sim(SimArgs("127.0.50.4"));
  Open(u"127.0.50.4", sim.port());
  ASSERT_TRUE(StartJob(11));
  ASSERT_TRUE(WriteAll(kIdQuery));
  BOOL ok = FALSE;
  EXPECT_EQ(Read(&ok), kIdReply);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(WriteAll("rest of the job"));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  EXPECT_EQ(sim.WaitForCaptures(2), (std::vector<std::string>{kIdQuery, "rest of the job"}));
}

TEST_F(TransportTest, ReadTimeOutDuringAJobKeepsTheConnection) {
  SimProcess sim(SimArgs("127.0.50.5", {"--no-formfeed"}));
  Open(u"127.0.50.5", sim.port(), 1);
  ASSERT_TRUE(StartJob(12));
  ASSERT_TRUE(WriteAll(kIdQuery));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), kIdReply.substr(0, kIdReply.size() - 1));
  EXPECT_FALSE(ok);
  ASSERT_TRUE(WriteAll("more"));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  EXPECT_EQ(sim.WaitForCaptures(1), std::vector<std::string>{kIdQuery + "more"});
}

TEST_F(TransportTest, TimeOutZeroIsAPurePoll) {
  SimProcess sim(SimArgs("127.0.50.6", {"--delay", "300"}));
  Open(u"127.0.50.6", sim.port(), 0);
  // Nothing there yet: the read does not wait.
  ASSERT_TRUE(WriteAll(kIdQuery));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), "");
  EXPECT_FALSE(ok);
  // Arrived already: the same poll takes it.
  ASSERT_TRUE(WriteAll(kIdQuery));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(Read(&ok), kIdReply);
  EXPECT_TRUE(ok);
}

TEST_F(TransportTest, DeviceIdQuery) {
  SimProcess sim(SimArgs("127.0.50.7"));
  Open(u"127.0.50.7", sim.port());
  WCHAR out[64];
  DWORD returned = 0;
  std::u16string value = u"ignored";
  ASSERT_TRUE(monitor->pfnGetPrinterDataFromPort(handle, kDeviceIdControl, value.data(), nullptr, 0, out, sizeof out,
                                                 &returned));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), returned), kIdReply);

  // A small buffer gets the first part only.
  char small[8];
  ASSERT_TRUE(monitor->pfnGetPrinterDataFromPort(handle, kDeviceIdControl, nullptr, nullptr, 0,
                                                 reinterpret_cast<LPWSTR>(small), sizeof small, &returned));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(std::string(small, 8), kIdReply.substr(0, 8));

  SetLastError(0);
  EXPECT_FALSE(monitor->pfnGetPrinterDataFromPort(handle, 0x160010, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const std::string query = kUel + "@PJL\r\n@PJL INFO ID\r\n" + kUel;
  EXPECT_EQ(sim.WaitForCaptures(2), (std::vector<std::string>{query, query}));
}

TEST_F(TransportTest, RefusedConnectionAndBadNames) {
  SimProcess refusing(SimArgs("127.0.50.8", {"--refuse"}));
  Open(u"127.0.50.8", refusing.port());
  SetLastError(0);
  EXPECT_FALSE(StartJob(21));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
  DWORD written = 7;
  BYTE data[] = "x";
  EXPECT_FALSE(monitor->pfnWritePort(handle, data, 1, &written));
  EXPECT_EQ(written, 0u);

  // The port's values are read again at every job, and the failed start
  // left nothing behind.
  SimProcess sim(SimArgs("127.0.50.8"));
  SetPortValue(u"127.0.50.8", u"Port", sim.port());
  ASSERT_TRUE(StartJob(22));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));

  // An address that is no host name fails without reaching a resolver.
  SetPortAddress(u"127.0.50.8", u"no such printer; reboot");
  SetLastError(0);
  EXPECT_FALSE(StartJob(23));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND));
  // A host name is resolved.
  SimProcess local(SimArgs("127.0.0.1"));
  SetPortAddress(u"127.0.50.8", u"localhost");
  SetPortValue(u"127.0.50.8", u"Port", local.port());
  EXPECT_TRUE(StartJob(24));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
}

TEST_F(TransportTest, APrinterThatDoesNotAnswerEchoCannotBePrintedTo) {
  if (!orv::testing::CanOpenRawSockets())
    GTEST_SKIP() << "no raw sockets for this process, so there is no echo check to fail";
  std::string whyNot;
  BOOL silent = TRUE, answering = FALSE;
  DWORD error = 0;
  bool ran = orv::testing::RunInPrivateNetwork(
      [&] {
        // Started from this thread, the simulator lives in the private network.
        SimProcess sim(SimArgs("127.0.50.9"));
        Open(u"127.0.50.9", sim.port());
        if (!orv::testing::SetEchoAnswered(false, &whyNot)) return;
        // The TCP port is open, but the echo request goes unanswered.
        silent = StartJob(41);
        error = GetLastError();
        orv::testing::SetEchoAnswered(true, &whyNot);
        answering = StartJob(42);
        if (answering) monitor->pfnEndDocPort(handle);
      },
      &whyNot);
  if (!ran || !whyNot.empty()) GTEST_SKIP() << "no private network to silence echo in: " << whyNot;
  EXPECT_FALSE(silent);
  EXPECT_EQ(error, static_cast<DWORD>(WSAEHOSTDOWN)) << "told apart from a connection not accepted in time";
  EXPECT_TRUE(answering);
}

}  // namespace
}  // namespace orv::sockmon::testing
