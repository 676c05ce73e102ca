// The ICMP echo request and the judging of replies, byte for byte, and the
// echo check itself over loopback.
#include "sockmon/blocking_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/include/libloaderapi.h"
#include "testing/net.h"
#include "platform/include/host/ui_input.h"
#include "sockmon/port_monitor.h"
#include "sockmon/sockmon_test_support.h"
#include "testing/paths.h"

namespace orv::sockmon {
namespace {

// Fixed byte arrays pin down the checksum, the echo request and the judging of replies, so those
// cases need no network. The echo check itself then runs over loopback, and in a private network
// where echo is silenced, once with raw sockets and once without them. Cases that the process
// lacks the rights for are skipped with the reason. The last part adds a port by address and
// follows it into the registry values and the message box.
TEST(IcmpEcho, ChecksumIsRfc1071) {
  // The example of RFC 1071, section 3: the sum 0xddf2, so the checksum
  // field holds the bytes 22 0d.
  const BYTE data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The words add up to 0x2ddf0; folding the carry gives 0xddf0 + 2 = 0xddf2, and the complement
  // is 0x220d. The result is compared as bytes in memory, because its value as a USHORT depends on
  // the host's byte order.
  USHORT checksum = InternetChecksum(data, sizeof data);
  BYTE field[2];
  std::memcpy(field, &checksum, 2);
  EXPECT_EQ(field[0], 0x22);
  EXPECT_EQ(field[1], 0x0d);
  // An odd length pads with a zero byte.
  const BYTE odd[] = {0x01, 0x02, 0x03};  // 0x0102 + 0x0300 = 0x0402
  checksum = InternetChecksum(odd, sizeof odd);
  std::memcpy(field, &checksum, 2);
  EXPECT_EQ(field[0], 0xfb);
  EXPECT_EQ(field[1], 0xfd);
}

TEST(IcmpEcho, RequestBytes) {
  // No byte of the finished request is 0x99, so a 0x99 still found at index 44 shows that the
  // builder stopped there.
  BYTE request[kEchoBufferSize];
  std::memset(request, 0x99, sizeof request);
  BuildEchoRequest(request, 0x1234, 0, 0x0A0B0C0D);
  const BYTE header[] = {
      0x08, 0x00,              // echo request, code 0
      0x00, 0x00,              // checksum, below
      0x34, 0x12,              // identifier
      0x00, 0x00,              // sequence number
      0x0D, 0x0C, 0x0B, 0x0A,  // tick count
  };
  // 12 header bytes and 32 of 'E' make the 44; the header is then copied over the first 12.
  std::vector<BYTE> expected(sizeof header + 32, 'E');
  std::copy(std::begin(header), std::end(header), expected.begin());
  // Big-endian words: 0x0800 + 0x3412 + 0x0000 + 0x0D0C + 0x0B0A + 16 x 0x4545
  // = 0x4A878, folded 0xA87C, whose complement is 0x5783.
  expected[2] = 0x57;
  expected[3] = 0x83;
  ASSERT_EQ(std::vector<BYTE>(request, request + kEchoRequestSize), expected);
  EXPECT_EQ(request[kEchoRequestSize], 0x99) << "wrote past the 44 bytes";
  // With the checksum in place the words fold to 0xA87C + 0x5783 = 0xFFFF, whose complement is 0.
  EXPECT_EQ(InternetChecksum(request, kEchoRequestSize), 0) << "a valid checksum sums to zero";
}

TEST(IcmpEcho, JudgingReplies) {
  // Builds an IPv4 header of the given number of 32-bit words and an ICMP message behind it. With
  // 6 words the first byte is 0x46 and the message starts at byte 24. The identifier takes bytes 4
  // and 5 of the message, so it is written only when there are at least 6. Everything else stays
  // zero, checksums included, so the accepted cases also show that a verdict does not depend on
  // them.
  auto datagram = [](int headerWords, BYTE type, USHORT id, int icmpBytes) {
    std::vector<BYTE> d(static_cast<size_t>(headerWords * 4 + icmpBytes), 0);
    d[0] = static_cast<BYTE>(0x40 | headerWords);
    if (icmpBytes > 0) d[headerWords * 4] = type;
    if (icmpBytes >= 6) std::memcpy(&d[headerWords * 4 + 4], &id, 2);
    return d;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    EchoVerdict verdict;
  };
  // The limit is the IP header and 8 bytes: 28 bytes are accepted and 27 are not. The last case
  // passes length 0, so the length has to be tested before any byte is read.
  const Case cases[] = {
      {"our reply", datagram(5, 0, 0x4242, kEchoRequestSize), EchoVerdict::Answered},
      {"header and 8 bytes are enough", datagram(5, 0, 0x4242, 8), EchoVerdict::Answered},
      {"IP options move the ICMP message", datagram(6, 0, 0x4242, 8), EchoVerdict::Answered},
      {"one byte short", datagram(5, 0, 0x4242, 7), EchoVerdict::Wrong},
      {"unreachable", datagram(5, 3, 0x4242, 36), EchoVerdict::Wrong},
      {"a reply to another process", datagram(5, 0, 0x4343, kEchoRequestSize), EchoVerdict::NotOurs},
      {"our request on a local address", datagram(5, 8, 0x4242, kEchoRequestSize), EchoVerdict::NotOurs},
      {"nothing", {}, EchoVerdict::Wrong},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeEchoReply(c.bytes.data(), static_cast<int>(c.bytes.size()), 0x4242), c.verdict) << c.what;
}

TEST(ResourceBinding, NamesFromTheLanguage) {
  // 1033 is 0x0409; its low ten bits, the primary language, are 9.
  EXPECT_EQ(ResourceModuleName(1033), u"SOCKMENG.DLL");
  EXPECT_EQ(ResourceModuleName(0x0407), u"SOCKMGER.DLL");
  EXPECT_EQ(ResourceModuleName(0x0417), u"SOCKM.DLL");  // 23: not in the table
  EXPECT_EQ(LanguageAbbreviation(56), u"FAE");
  EXPECT_EQ(LanguageAbbreviation(0), u"");
  // The directory comes from the monitor's own path, the base name from the resource module, and
  // the extension becomes .HLP.
  EXPECT_EQ(HelpFilePath(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\SOCKMON.DLL", u"SOCKMENG.DLL"),
            u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\SOCKMENG.HLP");
}

class EchoCheckTest : public ::testing::Test {
 protected:
  // Windows Sockets must be started before the process makes any other call to it, and each
  // successful start needs its own WSACleanup.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(EchoCheckTest, LoopbackAnswersAndASilentHostFails) {
  // Holds with or without raw sockets, since a refused raw socket also counts as reachable.
  EXPECT_TRUE(EchoCheck(inet_addr("127.0.40.1")));
  if (!orv::testing::CanOpenRawSockets())
    GTEST_SKIP() << "no raw sockets for this process: the check is skipped, a silent host cannot be shown";

  std::string whyNot;
  // Both start with values that fail the expectations below, so a check that never ran cannot look
  // like a pass.
  bool answered = true;
  int error = 0;
  bool ran = orv::testing::RunInPrivateNetwork(
      [&] {
        if (!orv::testing::SetEchoAnswered(false, &whyNot)) return;
        answered = EchoCheck(inet_addr("127.0.40.2"));
        // Read straight after the check, before another socket call on this thread can replace the
        // error.
        error = WSAGetLastError();
      },
      &whyNot);
  if (!ran || !whyNot.empty()) GTEST_SKIP() << "no private network to silence echo in: " << whyNot;
  EXPECT_FALSE(answered);
  EXPECT_EQ(error, WSAEHOSTDOWN);
}

TEST_F(EchoCheckTest, PassesWhereRawSocketsAreRefused) {
  if (!orv::testing::CanOpenRawSockets())
    GTEST_SKIP() << "no raw sockets for this process: shown by the loopback case";
  // Echo is silenced, so only a check that is skipped can pass.
  std::string whyNot, whyNotInner;
  // Starts false, the opposite of the case above, because here the check has to return true.
  bool answered = false, ranInner = false;
  bool ran = orv::testing::RunInPrivateNetwork(
      [&] {
        if (!orv::testing::SetEchoAnswered(false, &whyNot)) return;
        ranInner = orv::testing::RunWithoutRawSockets(
            [&] { answered = EchoCheck(inet_addr("127.0.40.3")); }, &whyNotInner);
      },
      &whyNot);
  if (!ran || !whyNot.empty()) GTEST_SKIP() << "no private network to silence echo in: " << whyNot;
  if (!ranInner) GTEST_SKIP() << "cannot drop CAP_NET_RAW: " << whyNotInner;
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace orv::sockmon

namespace orv::sockmon {
namespace {

// What the add-port dialog does with the address it was given.
class AddPortForAddressTest : public testing::MonitorTest {};

TEST_F(AddPortForAddressTest, NamesThePortAndRefusesASecondOne) {
  orv::testing::CopyBuiltFile("SOCKMENG.DLL", systemDir);
  HMODULE resources = LoadLibraryW(u"SOCKMENG.DLL");
  ASSERT_NE(resources, nullptr);
  platform::ui::Reset();
  {
    // The inner scope destroys the monitor, which was handed the resource module, before
    // FreeLibrary releases that module.
    PortMonitor ports;
    ports.Initialize(resources);
    ports.InitializeMonitor(testing::kMonitorKey);
    EXPECT_TRUE(ports.AddPortForAddress(nullptr, u"plotter7", 2000));
    testing::PortValues values = testing::ReadPortValues(u"plotter7:2000");
    ASSERT_TRUE(values.exists);
    // Eight UTF-16 characters of two bytes each, with no terminating null stored.
    EXPECT_EQ(values.addressBytes.size(), 16u);
    EXPECT_EQ(std::memcmp(values.addressBytes.data(), u"plotter7", 16), 0);
    EXPECT_EQ(values.port, 2000u);
    EXPECT_EQ(values.timeout, 30u);

    // A second time: the message, TRUE, and nothing changed.
    testing::SetPortValue(u"plotter7:2000", u"Timeout", 45);
    platform::ui::Input().Answer(IDOK);
    // Registry key names ignore case, so PLOTTER7:2000 is the key that already exists. The
    // time-out of 45 differs from the default 30 and would reveal an overwrite.
    EXPECT_TRUE(ports.AddPortForAddress(nullptr, u"PLOTTER7", 2000));
    EXPECT_EQ(testing::ReadPortValues(u"plotter7:2000").timeout, 45u);
    DWORD needed = 0, returned = 0;
    // The first call has no buffer and only reports the size needed; the second fills a buffer of
    // that size.
    ports.EnumPorts(nullptr, 1, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(ports.EnumPorts(nullptr, 1, buffer.data(), needed, &needed, &returned));
    EXPECT_EQ(returned, 1u);

    // The configuration dialog's OK keeps address and TCP port.
    testing::SetPortValue(u"plotter7:2000", u"Port", 9100);
    // The stored TCP port no longer matches the 2000 in the port's name, so a port number rebuilt
    // from the name would show up here.
    EXPECT_TRUE(ports.SetPortTimeout(u"plotter7:2000", 120));
    values = testing::ReadPortValues(u"plotter7:2000");
    EXPECT_EQ(values.port, 9100u);
    EXPECT_EQ(values.timeout, 120u);
    EXPECT_EQ(values.addressBytes.size(), 16u);
  }
  EXPECT_TRUE(testing::ShowedOneErrorBox(u"Port PLOTTER7:2000 already exists."));
  EXPECT_TRUE(platform::ui::Errors().empty());
  FreeLibrary(resources);
}

}  // namespace
}  // namespace orv::sockmon
