/*
 * Checks the profile-reading calls against small files written for each test. The path is the same
 * throughout: a ScopedTestRoot is created first, WriteProfile puts raw bytes below its driveC(),
 * and Read or a direct call then asks for the file by a Windows path or bare name. The encoding
 * suite runs one text through Encode in four forms and expects identical answers, while the later
 * tests cover absent files, bare names and short buffers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/include/host/files.h"
#include "platform/include/host/test_root.h"

namespace fs = std::filesystem;
using platform::files::ScopedTestRoot;

namespace {

// A finisher description in the profile format, with the spacing, case and
// quoting differences the reader must absorb.
constexpr char16_t kProfile[] =
    u"; finisher description\r\n"
    u"[Finisher]\r\n"
    u"Model = Folder Caf\u00e9 \r\n"
    u"version=\"1.0 \"\r\n"
    u"Programs=3\r\n"
    u"Margin=12mm\r\n"
    u"Hex=0x1F\n"
    u"Negative=-3\n"
    u"Empty=\n"
    u"Word=abc\n"
    u"Programs=99\n"
    u"\n"
    u"[ Program A ]\r\n"
    u"Width=210\r\n"
    u"[finisher]\r\n"
    u"Later=1\r\n";

// Both Unicode forms start with a byte order mark, the ANSI form has none. A name that matches
// none of the comparisons is encoded as big-endian UTF-16.
std::string Encode(std::u16string_view text, const std::string& encoding) {
  std::string bytes;
  if (encoding == "ansi") return platform::base::ToAnsi(text);
  if (encoding == "utf8") return "\xEF\xBB\xBF" + platform::base::ToUtf8(text);
  bool little = encoding == "utf16le";
  bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    // The braces build a two-character string even when one byte is zero: M becomes 4D 00 in
    // little-endian order and 00 4D in big-endian.
    bytes += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return bytes;
}

// Binary mode keeps the mixed line ends and UTF-16 bytes unchanged. The temporary stream closes at
// the end of its statement, so the data is written out before a test reads it.
void WriteProfile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::u16string Read(const char16_t* section, const char16_t* key, const char16_t* fallback,
                    const char16_t* file = u"C:\\Drivers\\folder.fin") {
  WCHAR buffer[128];
  DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, 128, file);
  return std::u16string(buffer, length);
}

class ProfileEncodingTest : public testing::TestWithParam<const char*> {};

TEST_P(ProfileEncodingTest, ReadsValuesWithoutRegardToCase) {
  ScopedTestRoot root;
  // The case of this path differs from both paths used for reading below, so file lookup must
  // ignore case as well.
  WriteProfile(root.driveC() / "Drivers/Folder.FIN", Encode(kProfile, GetParam()));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } strings[] = {
      {u"Finisher", u"Model", u"Folder Caf\u00e9"},
      {u"FINISHER", u"VERSION", u"1.0 "},  // quotes keep the blank inside
      {u"finisher", u"programs", u"3"},    // the first of two keys
      {u"Program A", u"width", u"210"},
      {u"Finisher", u"Later", u"dflt"},  // a repeated section is not read
      {u"Finisher", u"Empty", u""},
      {u"Finisher", u"Missing", u"dflt"},
      {u"Nothing", u"Model", u"dflt"},
  };
  for (const Case& item : strings) {
    SCOPED_TRACE(platform::base::ToUtf8(item.key));
    EXPECT_EQ(Read(item.section, item.key, u"dflt"), item.value);
  }
  struct IntCase {
    const char16_t* key;
    UINT value;
  } ints[] = {{u"Programs", 3},  {u"margin", 12},  {u"Hex", 0x1F},    {u"Negative", static_cast<UINT>(-3)},
              {u"Word", 0},      {u"Empty", 77},   {u"Missing", 77},  {u"Model", 0}};
  // Digits count up to the first other character, so 12mm gives 12, and -3 wraps to 4294967293.
  // Text without a leading number gives 0, but an empty or missing value gives the default 77.
  for (const IntCase& item : ints) {
    SCOPED_TRACE(platform::base::ToUtf8(item.key));
    EXPECT_EQ(GetPrivateProfileIntW(u"Finisher", item.key, 77, u"c:\\drivers\\FOLDER.fin"), item.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, ProfileEncodingTest, testing::Values("ansi", "utf8", "utf16le", "utf16be"));

TEST(ProfileTest, MissingFilesGiveTheDefault) {
  ScopedTestRoot root;
  // Clears the error code so that one left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(Read(u"Finisher", u"Model", u"none  "), u"none");  // trailing blanks of the default go
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Read(u"Finisher", u"Model", nullptr), u"");
  EXPECT_EQ(Read(u"Finisher", u"Model", u"x", u"C:\\..\\outside.ini"), u"x");
  EXPECT_EQ(GetPrivateProfileIntW(u"Finisher", u"Programs", 5, u"C:\\missing.fin"), 5u);
}

TEST(ProfileTest, BareFileNamesAreInTheWindowsDirectory) {
  ScopedTestRoot root;
  WriteProfile(root.driveC() / "WINDOWS/orv.ini", "[Main]\nKey=Value\n");
  EXPECT_EQ(Read(u"main", u"key", u"", u"ORV.INI"), u"Value");
}

TEST(ProfileTest, CutsValuesAndListsToTheBuffer) {
  ScopedTestRoot root;
  WriteProfile(root.driveC() / "p.ini", "[One]\nalpha=abcdef\nbeta=2\n[Two]\n");
  WCHAR buffer[32];
  // Filling with # first shows which characters the call left untouched. The result pairs the
  // returned length with the first `size` characters, terminators included.
  auto read = [&](const char16_t* section, const char16_t* key, DWORD size) {
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD length = GetPrivateProfileStringW(section, key, u"", buffer, size, u"C:\\p.ini");
    return std::make_pair(length, std::u16string(buffer, std::min<DWORD>(size, 32)));
  };
  using Result = std::pair<DWORD, std::u16string>;
  EXPECT_EQ(read(u"One", u"alpha", 7), (Result{6, std::u16string(u"abcdef\0", 7)}));
  // A cut value returns size - 1: three letters and the terminator fill four places.
  EXPECT_EQ(read(u"One", u"alpha", 4), (Result{3, std::u16string(u"abc\0", 4)}));
  // A null key lists the section's key names, each ended by a zero, with one more zero closing the
  // list. The length, 6 + 5 = 11, leaves out that last zero.
  EXPECT_EQ(read(u"One", nullptr, 13), (Result{11, std::u16string(u"alpha\0beta\0\0", 12) + u"#"}));
  // A cut list returns size - 2, here 7, because two zeros must still fit at the end.
  EXPECT_EQ(read(u"One", nullptr, 9), (Result{7, std::u16string(u"alpha\0b\0\0", 9)}));
  EXPECT_EQ(read(nullptr, nullptr, 10), (Result{8, std::u16string(u"One\0Two\0\0", 9) + u"#"}));
  // A section without keys gives length 0 but still writes both closing zeros.
  EXPECT_EQ(read(u"Two", nullptr, 4), (Result{0, std::u16string(u"\0\0##", 4)}));
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 32, u"C:\\p.ini"), 8u);
  EXPECT_EQ(GetPrivateProfileStringW(u"One", u"alpha", u"", buffer, 0, u"C:\\p.ini"), 0u);
}

}  // namespace
