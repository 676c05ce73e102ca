// SOCKMON's data path over real sockets on loopback: each test talks to a
// printer of its own on a 127.x.y.z address and TCP port of its own.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/net/net_test_support.h"
#include "platform/net/wsa_errors.h"
#include "platform/spooler/spooler.h"
#include "sockmon/sockmon_test_support.h"
#include "sockmon/testing/fake_printer.h"

namespace orv::sockmon::testing {
namespace {

constexpr DWORD kDeviceIdControl = 0x0016000C;
const std::string kUel = "\x1b%-12345X";

class TransportTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_NE(Start(), nullptr);
    platform::spooler::PrinterSpec spec;
    spec.name = u"Plotter";
    spec.portName = u"127.0.50.1";
    ASSERT_EQ(platform::spooler::CreatePrinter(spec), static_cast<DWORD>(ERROR_SUCCESS));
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
  FakePrinter printer("127.0.50.1");
  Open(u"127.0.50.1", printer.Port());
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

  ASSERT_TRUE(printer.WaitClosed(0, 5000));
  std::vector<std::string> received = printer.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0] == job + big + "PG;" + kUel) << "the job was changed on the way";
  EXPECT_EQ(platform::spooler::LastJobControl(7), std::optional<DWORD>(JOB_CONTROL_SENT_TO_PRINTER));

  // The port is free for the next job.
  ASSERT_TRUE(StartJob(9));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  EXPECT_TRUE(printer.WaitFor(2, 0, 5000));
}

TEST_F(TransportTest, QueryReplyInPiecesIsReadUpToItsFormFeed) {
  FakePrinter printer("127.0.50.2");
  printer.SetReply({{"@PJL INFO CONFIG\r\n", "MEMORY=64\r\n", "ROLLS=2\r\n\f"}, 100, false});
  Open(u"127.0.50.2", printer.Port());
  const std::string query = kUel + "@PJL INFO CONFIG\r\n" + kUel;
  ASSERT_TRUE(WriteAll(query));
  BOOL ok = FALSE;
  EXPECT_EQ(Read(&ok), "@PJL INFO CONFIG\r\nMEMORY=64\r\nROLLS=2\r\n\f");
  EXPECT_TRUE(ok);
  // The read closes the query's connection.
  EXPECT_TRUE(printer.WaitClosed(0, 5000));
  EXPECT_EQ(printer.Received()[0], query);

  // The next query opens a connection of its own.
  ASSERT_TRUE(WriteAll(query));
  EXPECT_EQ(Read(&ok).back(), '\f');
  EXPECT_EQ(printer.Connections(), 2u);
}

TEST_F(TransportTest, ReplyEndsWithoutFormFeedOrConnection) {
  struct Case {
    const char* what;
    bool closeAfter;
  };
  // Without a form feed the reply ends with the time-out; when the printer
  // closes in the middle of it, at once. Either way ReadPort gives what came.
  for (const Case& c : {Case{"time-out", false}, Case{"closed", true}}) {
    FakePrinter printer(c.closeAfter ? "127.0.50.3" : "127.0.50.4");
    printer.SetReply({{"@PJL INFO ID\r\n", "\"T70"}, 50, c.closeAfter});
    std::u16string address = c.closeAfter ? u"127.0.50.3" : u"127.0.50.4";
    Open(address, printer.Port(), 1);
    ASSERT_TRUE(WriteAll(kUel + "@PJL INFO ID\r\n"));
    BOOL ok = FALSE;
    EXPECT_EQ(Read(&ok), "@PJL INFO ID\r\n\"T70") << c.what;
    EXPECT_TRUE(ok) << c.what;
    EXPECT_TRUE(printer.WaitClosed(0, 5000)) << c.what;
    EXPECT_TRUE(monitor->pfnClosePort(handle));
    handle = nullptr;
  }
}

TEST_F(TransportTest, NothingBackOutsideAJobFails) {
  FakePrinter printer("127.0.50.5");
  Open(u"127.0.50.5", printer.Port(), 1);
  ASSERT_TRUE(WriteAll("@PJL INFO ID\r\n"));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_TRUE(printer.WaitClosed(0, 5000));
}

TEST_F(TransportTest, EveryReadDuringAJobEndsWithANewConnection) {
  FakePrinter printer("127.0.50.6");
  printer.SetReply({{"@PJL USTATUS JOB\r\n\f"}, 0, false});
  Open(u"127.0.50.6", printer.Port());
  ASSERT_TRUE(StartJob(11));
  ASSERT_TRUE(WriteAll("first part"));
  BOOL ok = FALSE;
  EXPECT_EQ(Read(&ok), "@PJL USTATUS JOB\r\n\f");
  EXPECT_TRUE(ok);
  ASSERT_TRUE(printer.WaitFor(2, 10, 5000));
  ASSERT_TRUE(WriteAll("second part"));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  ASSERT_TRUE(printer.WaitClosed(1, 5000));
  EXPECT_EQ(printer.Received(), (std::vector<std::string>{"first part", "second part"}));
}

TEST_F(TransportTest, ReadTimeOutDuringAJobKeepsTheConnection) {
  FakePrinter printer("127.0.50.7");
  printer.SetReply({{"partial"}, 0, false});
  Open(u"127.0.50.7", printer.Port(), 1);
  ASSERT_TRUE(StartJob(12));
  ASSERT_TRUE(WriteAll("job data"));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), "partial");
  EXPECT_FALSE(ok);
  ASSERT_TRUE(WriteAll(" goes on"));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
  ASSERT_TRUE(printer.WaitClosed(0, 5000));
  EXPECT_EQ(printer.Received(), std::vector<std::string>{"job data goes on"});
}

TEST_F(TransportTest, TimeOutZeroIsAPurePoll) {
  FakePrinter printer("127.0.50.8");
  printer.SetReply({{"late reply\f"}, 400, false});
  Open(u"127.0.50.8", printer.Port(), 0);
  // Nothing there yet: the read does not wait.
  ASSERT_TRUE(WriteAll("@PJL INFO ID\r\n"));
  BOOL ok = TRUE;
  EXPECT_EQ(Read(&ok), "");
  EXPECT_FALSE(ok);
  // Arrived already: the same poll takes it.
  ASSERT_TRUE(WriteAll("@PJL INFO ID\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(Read(&ok), "late reply\f");
  EXPECT_TRUE(ok);
}

TEST_F(TransportTest, DeviceIdQuery) {
  FakePrinter printer("127.0.50.9");
  const std::string reply = "@PJL INFO ID\r\n\"ORV T70\"\r\n\f";
  printer.SetReply({{reply}, 0, false});
  Open(u"127.0.50.9", printer.Port());
  WCHAR out[64];
  DWORD returned = 0;
  std::u16string value = u"ignored";
  ASSERT_TRUE(monitor->pfnGetPrinterDataFromPort(handle, kDeviceIdControl, value.data(), nullptr, 0, out, sizeof out,
                                                 &returned));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), returned), reply);
  ASSERT_TRUE(printer.WaitClosed(0, 5000));
  EXPECT_EQ(printer.Received()[0], kUel + "@PJL\r\n@PJL INFO ID\r\n" + kUel);

  // A small buffer gets the first part only.
  char small[8];
  ASSERT_TRUE(monitor->pfnGetPrinterDataFromPort(handle, kDeviceIdControl, nullptr, nullptr, 0,
                                                 reinterpret_cast<LPWSTR>(small), sizeof small, &returned));
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(std::string(small, 8), reply.substr(0, 8));

  SetLastError(0);
  EXPECT_FALSE(monitor->pfnGetPrinterDataFromPort(handle, 0x160010, nullptr, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(printer.Connections(), 2u);
}

TEST_F(TransportTest, RefusedConnectionAndBadNames) {
  DWORD closedPort;
  {
    FakePrinter gone("127.0.50.10");
    closedPort = gone.Port();
  }
  Open(u"127.0.50.10", closedPort);
  SetLastError(0);
  EXPECT_FALSE(StartJob(21));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
  DWORD written = 7;
  BYTE data[] = "x";
  EXPECT_FALSE(monitor->pfnWritePort(handle, data, 1, &written));
  EXPECT_EQ(written, 0u);

  // Once the printer is up, the next job goes through: the failed start
  // left nothing behind.
  FakePrinter printer("127.0.50.10", static_cast<uint16_t>(closedPort));
  ASSERT_TRUE(StartJob(22));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));

  // An address that is no host name fails without reaching a resolver; the
  // address is read again at every job.
  SetPortAddress(u"127.0.50.10", u"no such printer; reboot");
  SetLastError(0);
  EXPECT_FALSE(StartJob(23));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND));
  SetPortAddress(u"127.0.50.10", u"localhost");
  FakePrinter local("127.0.0.1");
  SetPortValue(u"127.0.50.10", u"Port", local.Port());
  EXPECT_TRUE(StartJob(24));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
}

TEST_F(TransportTest, StalledPrinterEndsInSendTimeout) {
  FakePrinter printer("127.0.50.11");
  printer.SetStalled(true);
  Open(u"127.0.50.11", printer.Port(), 1);
  ASSERT_TRUE(StartJob(31));
  std::string chunk(1 << 20, 'x');
  BOOL ok = TRUE;
  DWORD written = 1;
  for (int i = 0; i < 64 && ok; ++i)
    ok = monitor->pfnWritePort(handle, reinterpret_cast<LPBYTE>(chunk.data()), static_cast<DWORD>(chunk.size()),
                               &written);
  EXPECT_FALSE(ok) << "a printer that never reads took 64 MB";
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_TRUE(monitor->pfnEndDocPort(handle));
}

TEST_F(TransportTest, APrinterThatDoesNotAnswerEchoCannotBePrintedTo) {
  std::string whyNot;
  BOOL silent = TRUE, answering = FALSE;
  DWORD error = 0;
  if (!platform::net::testing::CanOpenRawSockets())
    GTEST_SKIP() << "no raw sockets for this process, so no echo check to fail";
  bool ran = platform::net::testing::RunInPrivateNetwork(
      [&] {
        FakePrinter printer("127.0.50.12");
        Open(u"127.0.50.12", printer.Port());
        if (!platform::net::testing::SetEchoAnswered(false, &whyNot)) return;
        // The TCP port is open, but the echo request goes unanswered.
        silent = StartJob(41);
        error = GetLastError();
        platform::net::testing::SetEchoAnswered(true, &whyNot);
        answering = StartJob(42);
        if (answering) monitor->pfnEndDocPort(handle);
      },
      &whyNot);
  if (!ran || !whyNot.empty()) GTEST_SKIP() << "no private network to silence echo in: " << whyNot;
  EXPECT_FALSE(silent);
  EXPECT_EQ(error, static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_TRUE(answering);
}

}  // namespace
}  // namespace orv::sockmon::testing
