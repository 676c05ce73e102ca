/*
 * Checks the job stream by giving it writer functions that record, refuse or shorten what they are
 * handed, then comparing the calls made and the bytes received. A table of sizes around the
 * 4000-byte limit covers buffering, and single tests cover the end of a job, failures, number
 * formats and the base class. The last test covers the helpers that cut a finished stream into
 * commands and make it printable.
 */
#include "plotkm/job_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plotkm/testing/memory_stream.h"
#include "testing/stream_matchers.h"

namespace orv::plotkm {
namespace {

using testing::WriteRecorder;

// The writer is a plain function pointer without state, so the recorder travels in as the printer
// handle. It accepts all bytes, which keeps the stream from marking the job failed.
BOOL Record(HANDLE printer, LPVOID buffer, DWORD count, LPDWORD written) {
  static_cast<WriteRecorder*>(printer)->calls.emplace_back(static_cast<const char*>(buffer), count);
  *written = count;
  return TRUE;
}

struct BufferCase {
  const char* name;
  size_t prefill;  // bytes written before the operation, in one write
  size_t count;    // bytes of the operation; 0 means one Put
  std::vector<size_t> callsDuring;  // EngWritePrinter sizes caused by the operation
  size_t bufferedAfter;
};

class JobStreamBuffering : public ::testing::TestWithParam<BufferCase> {};

TEST_P(JobStreamBuffering, WritesOutOnlyWhenTheBufferWouldReach4000Bytes) {
  const BufferCase& c = GetParam();
  WriteRecorder recorder;
  {
    // The inner scope ends the stream before the final checks, since its destructor sends the
    // rest. The recorder is declared outside because it must still exist then.
    JobStream stream(&recorder, Record);
    std::string prefill(c.prefill, 'a');
    stream.Write(prefill.data(), prefill.size());
    // Calls are counted from here, so the sizes compared below belong to the operation and not to
    // the prefill.
    size_t before = recorder.calls.size();
    std::string data(c.count, 'b');
    LONG result = c.count == 0 ? stream.Put('b') : stream.Write(data.data(), data.size());
    // Buffering returns 1 and a successful write-out returns TRUE, so both paths give the same
    // result here.
    EXPECT_EQ(result, 1);
    std::vector<size_t> sizes;
    for (size_t k = before; k < recorder.calls.size(); ++k) sizes.push_back(recorder.calls[k].size());
    EXPECT_EQ(sizes, c.callsDuring);
    EXPECT_EQ(stream.Buffered(), c.bufferedAfter);
    EXPECT_LE(stream.Buffered(), 3999u);
  }
  // Destruction writes out the rest in one call, and every byte arrived in order.
  size_t total = c.prefill + (c.count == 0 ? 1 : c.count);
  std::string expected = std::string(c.prefill, 'a') + std::string(c.count == 0 ? 1 : c.count, 'b');
  EXPECT_EQ(recorder.All(), expected);
  // With nothing left buffered the destructor makes no call, and the last one recorded would be
  // the operation's own.
  if (c.bufferedAfter != 0) {
    EXPECT_EQ(recorder.calls.back().size(), c.bufferedAfter);
  }
  EXPECT_EQ(recorder.All().size(), total);
}

// The pairs sit on both sides of the limit: 3989 + 10 = 3999 stays buffered, while 3990 + 10 =
// 4000 sends the 3990 bytes and keeps the 10 new ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobStreamBuffering,
    ::testing::Values(BufferCase{"LargeWriteIntoEmptyBufferGoesDirectly", 0, 5000, {5000}, 0},
                      BufferCase{"ExactlyFullWriteGoesDirectly", 0, 4000, {4000}, 0},
                      BufferCase{"3999BytesStayBuffered", 0, 3999, {}, 3999},
                      BufferCase{"SmallWriteAfter3995WritesOutFirst", 3995, 10, {3995}, 10},
                      BufferCase{"WriteThatWouldFillTo4000WritesOut", 3990, 10, {3990}, 10},
                      BufferCase{"WriteThatStaysBelow4000IsBuffered", 3989, 10, {}, 3999},
                      BufferCase{"LargeWriteAfterBufferedBytesGoesDirectlyToo", 10, 4500, {10, 4500}, 0},
                      BufferCase{"PutOnto3998Buffered", 3998, 0, {}, 3999},
                      BufferCase{"PutOnto3999BufferedWritesOut", 3999, 0, {3999}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobStream, ShortJobReachesThePrinterInOneCallAtDestruction) {
  WriteRecorder recorder;
  {
    JobStream stream(&recorder, Record);
    // Neither the line end nor the flush may cause a call; the text stays buffered until the scope
    // closes.
    stream << "@PJL SET COPIES=" << int32_t{3} << EndLine << FlushStream;
    stream.Put('x');
    EXPECT_TRUE(recorder.calls.empty());
  }
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_STREAM_EQ(recorder.calls[0], "@PJL SET COPIES=3\r\nx");
}

TEST(JobStream, NothingBufferedWritesNothingAtDestruction) {
  WriteRecorder recorder;
  { JobStream stream(&recorder, Record); }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(JobStream, WriteResultIsPassedBackAndTheJobContinues) {
  struct Failing {
    static BOOL Write(HANDLE, LPVOID, DWORD, LPDWORD written) {
      *written = 0;
      return FALSE;
    }
  };
  JobStream stream(nullptr, Failing::Write);
  // Larger than the buffer, so it goes directly to the writer and the refusal comes back as the
  // result of Write.
  std::string big(4500, 'z');
  EXPECT_EQ(stream.Write(big.data(), big.size()), FALSE);
  // Returns 1 despite the earlier failure, because two bytes are only buffered and the writer is
  // not asked.
  EXPECT_EQ(stream.Write("ok", 2), 1);
  EXPECT_EQ(stream.Buffered(), 2u);
}

TEST(JobStream, AFailedOrShortWriteOutStaysFailedForTheRestOfTheJob) {
  // Static because the writer cannot capture a local variable; it is set back to 0 for each round.
  static int calls;
  struct Spooler {
    static BOOL Write(HANDLE handle, LPVOID, DWORD count, LPDWORD written) {
      // The handle says how: 1 refuses the first write-out, 2 takes one byte less.
      const auto how = reinterpret_cast<intptr_t>(handle);
      const bool first = calls++ == 0;
      *written = count;
      if (how == 1 && first) {
        *written = 0;
        return FALSE;
      }
      // Returns TRUE with 4499 of 4500 bytes taken, so only the comparison of the counts can
      // reveal the loss.
      if (how == 2 && first) *written = count - 1;
      return TRUE;
    }
  };
  std::string big(4500, 'z');
  // Round 0 is the control, in which the spooler takes everything and Close must return true.
  for (intptr_t how : {0, 1, 2}) {
    SCOPED_TRACE(how);
    calls = 0;
    JobStream stream(reinterpret_cast<HANDLE>(how), Spooler::Write);
    stream.Write(big.data(), big.size());
    // Stays buffered until Close, whose own write-out succeeds; Close must still report the first
    // failure.
    stream.Write("later", 5);
    EXPECT_EQ(stream.Failed(), how != 0);
    // The job's end still writes out the rest, and says it is incomplete.
    EXPECT_EQ(stream.Close(), how == 0);
    EXPECT_EQ(stream.Buffered(), 0u);
  }
}

TEST(JobStream, InsertersFormatAsTheJobTicketExpects) {
  WriteRecorder recorder;
  {
    JobStream stream(&recorder, Record);
    stream << int32_t{-42} << "|" << int32_t{0} << "|" << uint32_t{0xFFFFFFFFu} << "|" << uint32_t{123} << "|"
           << uint16_t{65535} << "|" << uint8_t{255} << "|" << 1.5 << "|" << int32_t{INT32_MIN};
    // Called by name because a float given to << is promoted to double and would reach
    // InsertDouble instead.
    stream.InsertFloat(0.25f);
  }
  // 0xFFFFFFFF reads as -1, and the tail is -2147483648 followed directly by 0.250, as no
  // separator was written between them.
  EXPECT_EQ(recorder.All(), "-42|0|-1|123|65535|255|1.500|-21474836480.250");
}

TEST(OutputStream, BaseOperationsFailAndWriteNothing) {
  OutputStream base;
  EXPECT_EQ(base.Put('a'), E_FAIL);
  EXPECT_EQ(base.Write("a", 1), E_FAIL);
  EXPECT_EQ(base.WriteBytes("a", 1), E_FAIL);
  EXPECT_EQ(base.WriteText("a"), E_FAIL);
  EXPECT_EQ(&base.Flush(), &base);
}

TEST(StreamSplitter, CutsPjlHpglAndRasterApart) {
  // Holds the awkward cases: a semicolon inside a quoted string, which must not end the command,
  // and two escape bytes that are the data announced by "2W" and not the start of new commands.
  std::string s =
      "\x1b%-12345X\r\n@PJL SET A=1\r\n@PJL ENTER LANGUAGE = HPGL2\r\n\x1b%0BBPINCO\"x;y\"PE\xbf\xbf;SP2"
      "\x1b%0A\x1b*b2W\x1b\x1b\x1b*rC\x1b%0BPG;";
  std::vector<std::string> expected = {"\x1b%-12345X\r\n", "@PJL SET A=1\r\n", "@PJL ENTER LANGUAGE = HPGL2\r\n",
                                       "\x1b%0B",          "BP",               "IN",
                                       "CO\"x;y\"",        "PE\xbf\xbf;",      "SP2",
                                       "\x1b%0A",          "\x1b*b2W\x1b\x1b", "\x1b*rC",
                                       "\x1b%0B",          "PG;"};
  EXPECT_EQ(orv::testing::SplitStream(s), expected);
  EXPECT_EQ(orv::testing::Escaped("\x1b\r\n\x01"), "\\e\\r\\n\\x01");
}

}  // namespace
}  // namespace orv::plotkm
