// Finisher description files read into finisher records: the fixtures in
// testdata/finishers are small real files, each record checked at the byte
// offsets of the record layout; refused files name their line and reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winspool.h"
#include "plotui/finisher_file.h"
#include "settings/printer_data.h"
#include "testing/paths.h"
#include "testing/printers.h"

namespace orv::plotui {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using ::testing::HasSubstr;

// Reads the file in binary mode, so its line ends and any byte order mark reach the parser
// unchanged. A file that can't be opened is only a non-fatal failure: the caller goes on with an
// empty vector.
std::vector<BYTE> Fixture(const std::string& name) {
  std::ifstream in(orv::testing::SourceFile("plotui/testdata/finishers/" + name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian fields at the record's documented offsets.
WORD WordAt(const settings::Finisher& f, size_t offset) {
  // The low byte comes first: bytes 0x29 0x01 give 0x29 | 0x01 << 8 = 297. There is no bounds
  // check, so a test has to settle the record's size before it reads a program's fields.
  return static_cast<WORD>(f.Bytes()[offset] | (f.Bytes()[offset + 1] << 8));
}
// `offset` is in bytes but `chars` is in 16-bit units: 16 units at offset 256 end just before the
// sort bins at 288. The limit keeps a field that has no terminating zero from running into the
// next one.
std::u16string TextAt(const settings::Finisher& f, size_t offset, size_t chars) {
  std::u16string text;
  for (size_t i = 0; i < chars; ++i) {
    WORD c = WordAt(f, offset + 2 * i);
    if (c == 0) break;
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}
// The programs follow a fixed part of 498 bytes, so a record with N programs is 498 + N * 154
// bytes long and program i (from 0) starts at 498 + i * 154.
constexpr size_t kProgram = 498, kProgramSize = 154;
// Each offset begins a table of 16-bit style codes. Slot N of the file's keys, which count from 1,
// lies at the table's offset + 2 * (N - 1).
constexpr size_t kFanFold = 298, kCrossFold = 364, kPunch = 430, kTab = 464;

settings::Finisher Parsed(const std::string& name) {
  FinisherFileResult result = ParseFinisherDescription(Fixture(name));
  EXPECT_TRUE(result.finisher) << name << ": " << platform::base::ToUtf8(result.error);
  // After a refusal the test still gets a record, one made for no programs, so tests that read
  // program fields assert the expected size first.
  return result.finisher ? std::move(*result.finisher) : settings::Finisher(0);
}

TEST(FinisherFile, OneProgramFolderGivesTheRecordItsFileDescribes) {
  settings::Finisher f = Parsed("a4_folder.FIN");
  // A fatal assertion, because the reads below would run past the end of a shorter record.
  ASSERT_EQ(f.Size(), 652u);  // 498 + 154
  EXPECT_EQ(TextAt(f, 0, 64), u"Kestrel A4 Folder");
  EXPECT_EQ(TextAt(f, 256, 16), u"1.0");
  EXPECT_EQ(WordAt(f, 288), 2) << "sort bins";
  EXPECT_EQ(WordAt(f, 496), 1) << "program count";
  EXPECT_EQ(WordAt(f, kFanFold), 2) << "FULL_FRONT_END_LEFT";
  EXPECT_EQ(WordAt(f, kFanFold + 2), 0);
  EXPECT_EQ(TextAt(f, kProgram, 64), u"A4FOLD");
  // Offsets count from the program's start, and length (132) comes before width (134): this sheet
  // is 297 long and 210 wide.
  const std::pair<size_t, WORD> program[] = {{128, 2},  {130, 2},  {132, 297}, {134, 210},
                                             {136, 20}, {138, 2},  {140, 0},   {144, 0}};
  for (auto [offset, value] : program) EXPECT_EQ(WordAt(f, kProgram + offset), value) << "program byte " << offset;
}

TEST(FinisherFile, StyleNamesAreTakenExactlyAndSectionsWithoutRegardToCase) {
  settings::Finisher f = Parsed("every_style.FIN");
  ASSERT_EQ(f.Size(), 498u + 3 * kProgramSize);
  EXPECT_EQ(WordAt(f, 290), 3) << "title block";
  EXPECT_EQ(WordAt(f, 294), 15) << "margin";
  EXPECT_EQ(WordAt(f, 288), 4) << "sort bins";
  // Each kind: every name in table order, then the first real name in lower
  // case and an unknown name, both 1; the slots after them stay 0.
  const struct {
    size_t offset;
    // No listed name has code 1, because the parser keeps it for a name it does not know. A
    // misspelt style therefore shows up as 1 in its slot and does not get the file refused.
    std::vector<WORD> codes;
  } kinds[] = {
      {kFanFold, {0, 2, 3, 4, 5, 6, 7, 8, 1, 1, 0}},
      {kCrossFold, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1, 0}},
      {kPunch, {0, 2, 3, 4, 1, 1, 0}},
      {kTab, {0, 2, 3, 1, 1, 0}},
  };
  for (const auto& kind : kinds)
    for (size_t i = 0; i < kind.codes.size(); ++i)
      EXPECT_EQ(WordAt(f, kind.offset + 2 * i), kind.codes[i]) << "offset " << kind.offset << " slot " << i + 1;

  struct Program {
    std::u16string name;
    WORD fan, cross, length, width, margin, punch, tab, titleBlock;
  };
  const Program programs[] = {
      {u"ANSI_D", 7, 10, 279, 216, 25, 4, 3, 2},
      {u"ARCH E", 5, 9, 305, 229, 0, 1, 1, 0},  // quoted name; "punch_2" and an empty tab are unknown
      {u"NO_SECTION", 1, 1, 0, 0, 0, 1, 1, 0},  // no section: zero sizes, unknown styles
  };
  for (size_t i = 0; i < std::size(programs); ++i) {
    const Program& p = programs[i];
    // With i = 1 this is 498 + 154 = 652, with i = 2 it is 806; the third program ends at 960, the
    // size asserted above.
    const size_t at = kProgram + i * kProgramSize;
    SCOPED_TRACE(platform::base::ToUtf8(p.name));
    EXPECT_EQ(TextAt(f, at, 64), p.name);
    const std::pair<size_t, WORD> fields[] = {{128, p.fan},    {130, p.cross}, {132, p.length},
                                              {134, p.width},  {136, p.margin}, {138, p.punch},
                                              {140, p.tab},    {144, p.titleBlock}};
    for (auto [offset, value] : fields) EXPECT_EQ(WordAt(f, at + offset), value) << "program byte " << offset;
  }
}

TEST(FinisherFile, ThirtyTwoProgramsFillTheLargestRecordAndExtraStyleKeysAreNotRead) {
  settings::Finisher f = Parsed("thirty_two_programs.FIN");
  // 498 + 32 * 154 = 5426.
  ASSERT_EQ(f.Size(), 5426u);
  EXPECT_EQ(WordAt(f, 496), 32);
  for (size_t slot = 0; slot < 32; ++slot) EXPECT_EQ(WordAt(f, kFanFold + 2 * slot), 3) << slot;
  // "Accordion=40" fills only the 32 fan-fold slots; the word after them and
  // the cross-fold slots are untouched.
  EXPECT_EQ(WordAt(f, 362), 0);
  for (size_t slot = 0; slot < 32; ++slot) EXPECT_EQ(WordAt(f, kCrossFold + 2 * slot), 0) << slot;
  // 498 + 31 * 154 = 5272; another 154 bytes reach the record's end at 5426.
  const size_t last = kProgram + 31 * kProgramSize;
  EXPECT_EQ(TextAt(f, last, 64), u"P32");
  // 65535 still fits the 16-bit field; one more is refused, as width_too_large.FIN shows for a
  // width.
  EXPECT_EQ(WordAt(f, last + 132), 65535) << "the largest length a field holds";
  EXPECT_EQ(WordAt(f, last + 134), 132);
}

TEST(FinisherFile, EncodingsOfProfileFilesReadAlike) {
  const std::vector<BYTE> ansi = Fixture("a4_folder.FIN");
  std::vector<BYTE> utf16le = {0xFF, 0xFE}, utf16be = {0xFE, 0xFF}, utf8 = {0xEF, 0xBB, 0xBF};
  for (BYTE b : ansi) {
    // Adding a zero byte makes valid UTF-16 here only while the fixture is plain ASCII. The same
    // holds for the UTF-8 copy, which takes the bytes as they are.
    utf16le.insert(utf16le.end(), {b, 0});
    utf16be.insert(utf16be.end(), {0, b});
    utf8.push_back(b);
  }
  utf16le.push_back(0x41);  // an odd last byte is no character
  // The file itself has no byte order mark, so this record comes from the ANSI path and the three
  // marked encodings are compared with it.
  const settings::Finisher expected = Parsed("a4_folder.FIN");
  for (const auto& bytes : {utf16le, utf16be, utf8}) {
    FinisherFileResult result = ParseFinisherDescription(bytes);
    ASSERT_TRUE(result.finisher) << platform::base::ToUtf8(result.error);
    // Must be fatal: the comparison below walks both buffers by the expected size.
    ASSERT_EQ(result.finisher->Size(), expected.Size());
    EXPECT_TRUE(std::equal(expected.Bytes(), expected.Bytes() + expected.Size(), result.finisher->Bytes()));
  }
}

TEST(FinisherFile, RefusedFilesNameTheLineAndTheReason) {
  // The values are picked to catch careless conversion. 4294967297 is 2^32 + 1 and would pass as 1
  // if cut to 32 bits, 65536 would become 0 in a 16-bit field, and "21O" ends in a letter, so a
  // leading number is not enough.
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"programs_33.FIN", "line 4: \"Programs\" must be a number from 1 to 32, not \"33\""},
      {"programs_negative.FIN", "line 4: \"Programs\" must be a number from 1 to 32, not \"-1\""},
      {"programs_zero.FIN", "line 4: \"Programs\" must be a number from 1 to 32, not \"0\""},
      {"programs_huge.FIN", "line 4: \"Programs\" must be a number from 1 to 32, not \"4294967297\""},
      {"width_too_large.FIN", "line 7: \"Width\" must be a number from 0 to 65535, not \"65536\""},
      {"width_not_a_number.FIN", "line 7: \"Width\" must be a number from 0 to 65535, not \"21O\""},
      {"no_model.FIN", "line 2: the [Finisher] section gives no \"Model\""},
      {"no_finisher_section.FIN", "there is no [Finisher] section"},
  };
  for (const auto& c : cases) {
    FinisherFileResult result = ParseFinisherDescription(Fixture(c.file));
    EXPECT_FALSE(result.finisher) << c.file;
    EXPECT_EQ(platform::base::ToUtf8(result.error), c.error) << c.file;
  }
  // Bytes that are no profile at all, and too many of them.
  const std::vector<BYTE> noise = {0xFE, 0xFF, 0x00, 0x5B, 0xD8, 0x00, 0x00};
  // The bytes are a big-endian mark, a "[" that is never closed, half of a surrogate pair and an
  // odd last byte.
  EXPECT_FALSE(ParseFinisherDescription(noise).finisher);
  // One byte over the limit. Blank text would be refused in any case for lacking a section, so the
  // check below looks for the size message in particular.
  std::vector<BYTE> large(kMaxFinisherFileBytes + 1, ' ');
  EXPECT_THAT(platform::base::ToUtf8(ParseFinisherDescription(large).error), HasSubstr("too large"));
}

// Adding through the printer: the list is written to the printer data at once.
class AddFinisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    // The message texts and the caption the tests compare are resources of PLOTRES, so the library
    // has to be in the driver directory.
    orv::testing::CopyBuiltFile("PLOTRES.DLL", orv::testing::DriverDir(root));
    ASSERT_TRUE(orv::testing::InstallTestPrinter(u"Plotter", u"Lumeno Print System T50", u"FILE:", &printer));
    // The tests name this directory as C:\Finishers, the Windows path that the virtual root maps
    // to it.
    dir = root.driveC() / "Finishers";
    fs::create_directories(dir);
    for (const char* name : {"a4_folder.FIN", "every_style.FIN", "programs_33.FIN"})
      fs::copy_file(orv::testing::SourceFile(std::string("plotui/testdata/finishers/") + name), dir / name);
  }
  void TearDown() override {
    ClosePrinter(printer);
    ui::Reset();
  }
  // Reads the printer data and not the model, so a test sees what was really written.
  std::optional<std::vector<BYTE>> Stored(const char16_t* name) {
    return settings::PrinterDataReader(printer).Binary(name, 16, 1u << 16);
  }

  // Built before SetUp and destroyed after TearDown, so the printer is closed while the root still
  // exists.
  platform::files::ScopedTestRoot root;
  // Starts as null because TearDown runs even when SetUp stops at a failed installation.
  HANDLE printer = nullptr;
  fs::path dir;
};

TEST_F(AddFinisherTest, AFileIsAddedOnceAndReplacedInPlaceByTheSameModel) {
  settings::ModelInfo model(u"Lumeno Print System T50");
  // Takes list index 0, so the first file added gets index 1 and the value 1 + 5 = 6, and the
  // second gets 7.
  model.AddBuiltInFolder(1);
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\Finishers\\a4_folder.FIN", nullptr), 6);
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\FINISHERS\\EVERY_STYLE.fin", nullptr), 7);
  EXPECT_EQ(settings::PrinterDataReader(printer).Dword(u"FinisherCount"), 3u);
  // The stored names count from 1, so "Finisher2" is list index 1, the entry from a4_folder.FIN.
  auto second = Stored(u"Finisher2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), 652u);

  // The same model again, now with other contents: same place, same value.
  std::string text = R"([Finisher]
Model=Kestrel A4 Folder
Version=1.1
Programs=2
)";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next line reads it.
  std::ofstream(dir / "again.FIN", std::ios::binary) << text;
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\Finishers\\again.FIN", nullptr), 6);
  EXPECT_EQ(settings::PrinterDataReader(printer).Dword(u"FinisherCount"), 3u);
  second = Stored(u"Finisher2");
  ASSERT_TRUE(second);
  // The new size, 806 bytes against 652 before, proves that the contents were replaced. The text
  // names neither program, so the size follows from "Programs" alone.
  EXPECT_EQ(second->size(), 498u + 2 * 154u);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
}

TEST_F(AddFinisherTest, ARefusedFileOrAFullListAddsNothingAndSaysWhy) {
  settings::ModelInfo model(u"Lumeno Print System T50");
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\Finishers\\programs_33.FIN", nullptr), 0);
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\Finishers\\missing.FIN", nullptr), 0);
  // Steps above the drive's root do not lead out of it: the path is reported like a file that does
  // not exist.
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\..\\..\\etc\\passwd", nullptr), 0);
  // Fatal, because the checks below index the three boxes.
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 3u);
  EXPECT_EQ(ui::Recorded().messageBoxes[0].caption, u"Add Finishing Error");
  EXPECT_EQ(ui::Recorded().messageBoxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_THAT(platform::base::ToUtf8(ui::Recorded().messageBoxes[0].text),
              HasSubstr("programs_33.FIN is not added.\nline 4: \"Programs\" must be a number from 1 to 32"));
  EXPECT_THAT(platform::base::ToUtf8(ui::Recorded().messageBoxes[1].text), HasSubstr("cannot be opened"));
  EXPECT_THAT(platform::base::ToUtf8(ui::Recorded().messageBoxes[2].text), HasSubstr("cannot be opened"));
  // The count is absent, not 0: a refusal does not write the list at all.
  EXPECT_FALSE(settings::PrinterDataReader(printer).Dword(u"FinisherCount"));

  // 64 models: a 65th is refused with the message, one already listed is still replaced.
  for (int i = 0; i < 64; ++i) {
    settings::Finisher f(1);
    // The names must differ, since an entry with a listed model name replaces the old one. None is
    // "Kestrel A4 Folder", so the file below would be a 65th entry.
    f.SetModelName(u"Folder " + platform::base::FromUtf8(std::to_string(i)));
    // Goes into the model only, which is why the last check can still expect no count in the
    // printer data.
    model.AddFinisher(std::move(f));
  }
  // Drops the three boxes recorded above, so that the next count covers the full list's message
  // alone.
  ui::Reset();
  EXPECT_EQ(AddFinisherFromFile(model, printer, u"C:\\Finishers\\a4_folder.FIN", nullptr), 0);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  EXPECT_EQ(ui::Recorded().messageBoxes[0].text, u"You can not add any more Finishers.");
  EXPECT_EQ(ui::Recorded().messageBoxes[0].owner, GetDesktopWindow());
  EXPECT_EQ(model.finishers.size(), 64u);
  EXPECT_FALSE(settings::PrinterDataReader(printer).Dword(u"FinisherCount"));
}

}  // namespace
}  // namespace orv::plotui
