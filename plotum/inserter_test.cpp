// Where the accounting lines go in a job stream that arrives in buffers, and
// what the lines say.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plotum/inserter.h"
#include "platform/include/host/base.h"
#include "testing/job_stream.h"

namespace orv::plotum {
namespace {

using orv::testing::kUelLine;

// The text itself starts with "@PJL SET", the second marker, so lines inserted twice, or inserted
// text searched again, would show up in the compared stream.
const std::string kLines = "@PJL SET ACCTNUM=7\n@PJL SET SUBACCTNUM=8\n";

// Records every write; fails the write with index failAt.
class RecordingSink : public ByteSink {
 public:
  // A write's index is the count of writes recorded before it, so failAt = 1 fails the second one.
  // The failed call is recorded too, which makes writes.size() the number of attempts and lets
  // later writes succeed: an inserter that carried on after a failure would be noticed.
  BOOL Write(const void* data, DWORD size) override {
    if (static_cast<int>(writes.size()) == failAt) {
      writes.emplace_back("<failed>");
      return FALSE;
    }
    // Built with the explicit size, so NUL bytes survive and a write of size 0 leaves an empty
    // entry rather than none.
    writes.emplace_back(static_cast<const char*>(data), size);
    return TRUE;
  }
  // The bytes the sink accepted, in order, with the cuts between writes no longer visible.
  std::string All() const {
    std::string all;
    for (const auto& w : writes)
      if (w != "<failed>") all += w;
    return all;
  }
  std::vector<std::string> writes;
  // No write has the index -1, so by default every write succeeds.
  int failAt = -1;
};

// The stream after a job of these buffers, ended normally.
std::string Through(const std::vector<std::string>& buffers, bool* stillPending = nullptr) {
  AccountingInserter inserter(kLines);
  RecordingSink sink;
  for (const std::string& b : buffers) {
    DWORD written = 0;
    // Write may be called only while Pending(). Later buffers go straight to the sink, so a second
    // marker in them gets no lines.
    if (inserter.Pending()) {
      EXPECT_TRUE(inserter.Write(b.data(), static_cast<DWORD>(b.size()), sink, &written));
    } else {
      EXPECT_TRUE(sink.Write(b.data(), static_cast<DWORD>(b.size())));  // what the filter does once the lines are in
      written = static_cast<DWORD>(b.size());
    }
    // Holds for each buffer, also when its last bytes are still kept back and have not reached the
    // sink.
    EXPECT_EQ(written, b.size());
  }
  // Read before Finish, so it tells whether the search was still open after the last buffer.
  if (stillPending) *stillPending = inserter.Pending();
  // Called after a completed insertion as well, where it has to succeed and add nothing to the
  // stream.
  EXPECT_TRUE(inserter.Finish(sink));
  return sink.All();
}

// Shares "@PJL " with both markers and is ruled out at the sixth byte, so it tests that a common
// beginning is not enough.
const std::string kComment = "@PJL COMMENT ORV HPGL/2 Printer Driver\r\n";
const std::string kJob = "@PJL JOB NAME=\"Drawing 1\"\r\n";
// Two SET lines, to show that the lines go ahead of the first one and not of each.
const std::string kSets = "@PJL SET OWNER=\"ann\"\r\n@PJL SET COPIES=1\r\n";
const std::string kBody = "@PJL ENTER LANGUAGE=HPGL2\r\nIN;PU0,0;PD100,100;\x1b%-12345X\r\n@PJL EOJ\r\n";

// Each case is one buffer followed by Finish, so the output also includes whatever Finish had to
// release. The substr(0, 26) of kBody keeps its ENTER line up to the CR, which leaves a stream of
// PJL lines that hold neither marker.
TEST(AccountingInserter, OneBufferTakesTheLinesAheadOfItsFirstMarker) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The length is needed: a string made from "\0" alone would be empty and the NUL cases would
  // test nothing.
  const std::string nul("\0", 1);
  const Case cases[] = {
      {"ahead of the job line", kUelLine + kComment + kJob + kSets, kUelLine + kComment + kLines + kJob + kSets},
      {"the job line wins over an earlier SET", kUelLine + kSets + kJob, kUelLine + kSets + kLines + kJob},
      {"no job line: ahead of the first SET", kUelLine + kComment + kSets + kBody, kUelLine + kComment + kLines + kSets + kBody},
      {"a JOB line other than JOB NAME= is no marker", "@PJL JOB\r\n" + kSets, "@PJL JOB\r\n" + kLines + kSets},
      {"neither marker", kUelLine + kComment + kBody.substr(0, 26), kUelLine + kComment + kBody.substr(0, 26)},
      {"a NUL ahead of the marker hides it", "AB" + nul + kJob, "AB" + nul + kJob},
      {"a marker after a NUL is not seen", kJob.substr(0, 4) + nul + kJob, kJob.substr(0, 4) + nul + kJob},
  };
  for (const Case& c : cases) EXPECT_EQ(Through({c.in}), c.out) << c.what;

  bool pending = false;
  // The job line of the second buffer stands behind a NUL and the third buffer has no marker, so
  // the search is still open at the end.
  Through({kUelLine + kComment, "AB" + nul + kJob, kBody}, &pending);
  EXPECT_TRUE(pending) << "without a marker every buffer is searched";
  // A NUL ends the search of its own buffer only, so the job line in the third buffer is found.
  Through({kUelLine + kComment, "AB" + nul, kJob}, &pending);
  EXPECT_FALSE(pending) << "the next buffer is searched again";
}

// An insertion is three writes: the bytes ahead of the marker, the lines, and the bytes from the
// marker on. With the marker at offset 0 the first has size 0 and is made all the same, so a sink
// has to accept an empty write.
TEST(AccountingInserter, AMarkerAtTheStartOfTheBufferGivesAnEmptyFirstWrite) {
  AccountingInserter inserter(kLines);
  RecordingSink sink;
  DWORD written = 0;
  const std::string buffer = kJob + kSets;
  EXPECT_TRUE(inserter.Write(buffer.data(), static_cast<DWORD>(buffer.size()), sink, &written));
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"", kLines, buffer}));
  EXPECT_EQ(written, buffer.size()) << "the inserted lines are not counted";
  EXPECT_FALSE(inserter.Pending());
}

// The job ticket cut into two and into three buffers at every place: the
// stream that leaves is always the same.
TEST(AccountingInserter, AMarkerSplitBetweenBuffersIsFound) {
  struct Case {
    const char* what;
    std::string stream, expected;
  };
  const Case cases[] = {
      {"job line", kUelLine + kComment + kJob + kSets + kBody, kUelLine + kComment + kLines + kJob + kSets + kBody},
      {"no job line", kUelLine + kComment + kSets + kBody, kUelLine + kComment + kLines + kSets + kBody},
  };
  for (const Case& c : cases) {
    const std::string& s = c.stream;
    // The range includes 0 and s.size(), so empty first and last buffers are covered, and j == i
    // below gives an empty middle one. The job marker has 14 bytes and the SET marker 8, so second
    // cuts up to 16 bytes on can spread either over three buffers.
    for (size_t i = 0; i <= s.size(); ++i) {
      // For example, a first buffer ending in "@PJL J" has to keep those six bytes back: once "OB
      // NAME=" arrives, the lines must still go ahead of the "@".
      ASSERT_EQ(Through({s.substr(0, i), s.substr(i)}), c.expected) << c.what << ", cut at " << i;
      // Cuts a few bytes apart inside the markers: a marker over three buffers.
      for (size_t j = i; j <= std::min(s.size(), i + 16); ++j)
        ASSERT_EQ(Through({s.substr(0, i), s.substr(i, j - i), s.substr(j)}), c.expected)
            << c.what << ", cut at " << i << " and " << j;
    }
  }
}

TEST(AccountingInserter, ASetLineWaitsForAJobLineThatMayBeStarting) {
  // Ends with 11 of the job marker's 14 bytes, after whole SET lines. The lines may belong ahead
  // of either place, so everything from the first "@PJL SET" on has to wait.
  const std::string first = "X\r\n" + kSets + "@PJL JOB NA";
  struct Case {
    const char* what;
    std::vector<std::string> buffers;
    std::string expected;
  };
  // "ME=" completes the marker and the job line wins. "TURE" differs at the twelfth byte, so the
  // lines fall back to the first SET. With no second buffer Finish decides, and a NUL ends the
  // search before the marker is complete; both also fall back to the SET.
  const Case cases[] = {
      {"the job line follows", {first, "ME=\"d\"\r\n" + kBody}, "X\r\n" + kSets + kLines + "@PJL JOB NAME=\"d\"\r\n" + kBody},
      {"it was no job line", {first, "TURE\r\n" + kBody}, "X\r\n" + kLines + kSets + "@PJL JOB NATURE\r\n" + kBody},
      {"the job ends first", {first}, "X\r\n" + kLines + kSets + "@PJL JOB NA"},
      {"a NUL cuts it off", {first, std::string("M\0E=", 4)}, "X\r\n" + kLines + kSets + "@PJL JOB NA" + std::string("M\0E=", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(Through(c.buffers), c.expected) << c.what;
}

TEST(AccountingInserter, AFailedWriteSkipsTheRestAndEndsTheSearch) {
  const std::string buffer = kUelLine + kJob + kSets;
  // The marker is inside the buffer, so the indexes 0, 1 and 2 fail the bytes ahead of it, the
  // lines, and the rest in turn.
  for (int failAt = 0; failAt < 3; ++failAt) {
    AccountingInserter inserter(kLines);
    RecordingSink sink;
    sink.failAt = failAt;
    DWORD written = 0;
    EXPECT_FALSE(inserter.Write(buffer.data(), static_cast<DWORD>(buffer.size()), sink, &written)) << failAt;
    EXPECT_EQ(sink.writes.size(), static_cast<size_t>(failAt + 1)) << "no write after the failed one";
    EXPECT_EQ(written, buffer.size()) << "the whole buffer is reported";
    EXPECT_FALSE(inserter.Pending()) << "no second try";
  }
  // A plain pass-through that fails reports nothing written.
  AccountingInserter inserter(kLines);
  RecordingSink sink;
  sink.failAt = 0;
  // A stale value, so that the 0 expected below must have been stored by the call.
  DWORD written = 99;
  // "IN;" cannot be the start of a marker, so nothing is kept back and the write is tried at once.
  EXPECT_FALSE(inserter.Write("IN;", 3, sink, &written));
  EXPECT_EQ(written, 0u);
}

TEST(AccountingLines, NumericBelowLevelSixAndQuotedIdsFromIt) {
  // Zeroed as a whole: the ID fields start empty, and the IDs copied in later without a NUL are
  // still terminated.
  settings::DMEXTRA x{};
  x.dmxAccount = 999999;
  x.dmxSubAccount = 1;
  for (LONG level : {0, 5}) {
    x.dmxFirmwareRevision = level;
    EXPECT_EQ(AccountingLines(x), "@PJL SET ACCTNUM=999999\n@PJL SET SUBACCTNUM=1\n") << level;
  }
  // The number is printed with its sign and is not checked here; the dialog is where the range is
  // enforced.
  x.dmxAccount = -5;
  EXPECT_EQ(AccountingLines(x), "@PJL SET ACCTNUM=-5\n@PJL SET SUBACCTNUM=1\n");

  // From level 6 on the numbers still set in x are ignored. Empty IDs give a quoted empty value,
  // not a missing line.
  x.dmxFirmwareRevision = 6;
  EXPECT_EQ(AccountingLines(x), "@PJL SET JBA_USER_ID=\"\"\n@PJL SET JBA_ACCT_ID=\"\"\n") << "empty IDs";
  std::u16string user = u"ann", account = u"CAD-7";
  std::copy(user.begin(), user.end(), x.dmxJBAUserID);
  std::copy(account.begin(), account.end(), x.dmxJBAAccountID);
  x.dmxFirmwareRevision = 10;
  EXPECT_EQ(AccountingLines(x), "@PJL SET JBA_USER_ID=\"ann\"\n@PJL SET JBA_ACCT_ID=\"CAD-7\"\n");
}

TEST(AccountingLines, AnIdStaysOneQuotedValue) {
  struct Case {
    std::u16string id;  // up to 32 characters go into the field
    std::string text;
  };
  // Quote, CR, LF and ESC each end the text, and what follows is dropped, not escaped. A tab is
  // kept although it is a control character.
  const Case cases[] = {
      {u"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz012345"},  // 32: whole, no NUL needed
      {u"ann\"\n@PJL SET COPIES=99", "ann"},
      {u"ann\r@PJL", "ann"},
      {u"ann\nx", "ann"},
      {u"ann\x1b%-12345X", "ann"},
      {u"\"", ""},
      {u"tab\tok", "tab\tok"},
      {u"Jos\u00e9 \u4e2d", "Jos\xe9 ?"},  // the ANSI code page; what it lacks becomes '?'
  };
  for (const Case& c : cases) {
    // Zeroed first, so shorter IDs end in a NUL. The 32-character ID fills the field and leaves
    // none, so PjlIdText has to stop at the field's end by itself.
    WCHAR field[32] = {};
    std::copy_n(c.id.begin(), std::min<size_t>(c.id.size(), 32), field);
    EXPECT_EQ(PjlIdText(field), c.text) << platform::base::ToUtf8(c.id);
  }
}

}  // namespace
}  // namespace orv::plotum
