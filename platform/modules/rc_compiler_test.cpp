// The resource compiler on small scripts: binary forms it writes and the
// file and line of its errors.

#include "platform/modules/rc_compiler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/modules/resource_blob.h"
#include "platform/modules/resource_types.h"
#include "testing/paths.h"

namespace rc = platform::modules::rc;
using platform::modules::ResourceDirectory;
using platform::modules::ResourceKey;

namespace {

ResourceKey Id(WORD id) {
  ResourceKey key;
  key.id = id;
  return key;
}

std::vector<BYTE> Words(std::initializer_list<uint32_t> words) {
  std::vector<BYTE> out;
  for (uint32_t w : words) {
    out.push_back(static_cast<BYTE>(w));
    out.push_back(static_cast<BYTE>(w >> 8));
  }
  return out;
}

TEST(RcCompilerTest, StringTableBlocksHoldSixteenCountedTexts) {
  rc::Output out = rc::Compile("STRINGTABLE BEGIN 17 \"ab\" 31, \"c\" 1 L\"\\x41\" END", {});
  auto directory = ResourceDirectory::Parse(out.blob);
  ASSERT_TRUE(directory);
  ASSERT_EQ(directory->Records().size(), 2u);
  // Ids 0..15 are block 1, 16..31 block 2; each entry is a length and its characters.
  const auto* first = directory->Find(Id(platform::modules::kRtString), Id(1));
  const auto* second = directory->Find(Id(platform::modules::kRtString), Id(2));
  ASSERT_TRUE(first && second);
  std::vector<BYTE> expectFirst = Words({0, 1, u'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<BYTE> expectSecond = Words({0, 2, u'a', u'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, u'c'});
  EXPECT_EQ(std::vector<BYTE>(first->data.begin(), first->data.end()), expectFirst);
  EXPECT_EQ(std::vector<BYTE>(second->data.begin(), second->data.end()), expectSecond);
  EXPECT_EQ(first->language, 0x0409);
}

TEST(RcCompilerTest, ErrorsCarryTheFileAndLineOfTheLineMarkers) {
  struct Case {
    std::string script;
    const char* file;
    int line;
    const char* message;
  } cases[] = {
      {"# 1 \"a.rc\"\nSTRINGTABLE\nBEGIN\n  1 \"x\"\n  1 \"y\"\nEND\n", "a.rc", 4, "duplicate string id 1"},
      {"# 1 \"a.rc\"\n# 1 \"ids.h\" 1\n# 7 \"a.rc\" 2\n\n1 FOO BEGIN END\n", "a.rc", 8, "unsupported resource type 'FOO'"},
      {"# 3 \"b.rc\"\nSTRINGTABLE BEGIN\n IDS_MISSING \"x\"\nEND\n", "b.rc", 4, "undefined symbol 'IDS_MISSING'"},
      {"# 1 \"c.rc\"\n1 DIALOG 0, 0, 10\nBEGIN END\n", "c.rc", 2, "expected ',' after the width"},
      {"# 1 \"d.rc\"\nSTRINGTABLE BEGIN 1 \"unterminated\nEND\n", "d.rc", 1, "unterminated string"},
      {"# 1 \"e.rc\"\n1 DIALOG 0,0,10,10\nBEGIN\n  WIDGET 1, 2, 3, 4, 5\nEND\n", "e.rc", 3, "unknown control statement 'WIDGET'"},
      {"# 1 \"f.rc\"\n1 MENU\nBEGIN\n  POPUP \"x\"\n  BEGIN\n  END\nEND\n", "f.rc", 3, "empty POPUP"},
      {"# 1 \"g.rc\"\n1 ICON \"no-such.ico\"\n", "g.rc", 1, "cannot find file 'no-such.ico'"},
      {"# 1 \"h.rc\"\nSTRINGTABLE BEGIN 1 \"x\"\n", "h.rc", 2, "expected END to close STRINGTABLE"},
      {"# 1 \"i.rc\"\n1 DIALOG 0,0,10,10 BEGIN END\n1 DIALOG 0,0,10,10 BEGIN END\n", "i.rc", 2, "duplicate resource 1"},
      {"# 1 \"j.rc\"\nSTRINGTABLE BEGIN 70000 \"x\" END\n", "j.rc", 1, "string id does not fit in 16 bits"},
      {"# 1 \"l.rc\"\nSTRINGTABLE BEGIN\n" + std::string(500, '(') + "1" + std::string(500, ')') + " \"x\" END\n", "l.rc", 2,
       "expression nested too deeply"},
      // Found by fuzzing: a line number too large for an int.
      {"# 1 \"k.rc\"\n# 33333333333333 \"k.rc\"\n", "k.rc", 1, "line number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      rc::Compile(c.script, {});
      ADD_FAILURE() << "compiled";
    } catch (const rc::CompileError& e) {
      EXPECT_EQ(e.file, c.file);
      EXPECT_EQ(e.line, c.line);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ":" + std::to_string(c.line) + ": error: ", 0), 0u);
    }
  }
}

// Builds expected bytes field by field.
struct Expect {
  std::vector<BYTE> bytes;
  Expect& W(uint32_t v) {
    bytes.push_back(static_cast<BYTE>(v));
    bytes.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Expect& D(uint32_t v) { return W(v & 0xFFFF).W(v >> 16); }
  Expect& S(std::u16string_view text) {
    for (char16_t c : text) W(c);
    return W(0);
  }
  Expect& Pad() {
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
};

std::vector<BYTE> Compiled(const char* script, WORD type, WORD name) {
  rc::Output out = rc::Compile(script, {});
  auto directory = ResourceDirectory::Parse(out.blob);
  if (!directory) return {};
  const auto* record = directory->Find(Id(type), Id(name));
  return record ? std::vector<BYTE>(record->data.begin(), record->data.end()) : std::vector<BYTE>{};
}

TEST(RcCompilerTest, DialogIsWrittenAsADlgTemplate) {
  std::vector<BYTE> got = Compiled(
      "5 DIALOG 1, 2, 30, 40\nSTYLE 0x80000000\nCAPTION \"Hi\"\nFONT 8, \"A\"\n"
      "BEGIN\n  PUSHBUTTON \"B\", 7, 3, 4, 5, 6\nEND\n",
      platform::modules::kRtDialog, 5);
  Expect e;
  e.D(0x80C00040)  // WS_POPUP, WS_CAPTION for the caption, DS_SETFONT for the font
      .D(0)        // extended style
      .W(1)        // one control
      .W(1).W(2).W(30).W(40)
      .W(0)        // no menu
      .W(0)        // the dialog class
      .S(u"Hi")
      .W(8).S(u"A")
      .Pad()
      .D(0x50010000)  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
      .D(0)
      .W(3).W(4).W(5).W(6)
      .W(7)               // id
      .W(0xFFFF).W(0x80)  // class atom: BUTTON
      .S(u"B")
      .W(0);  // no creation data
  EXPECT_EQ(got, e.bytes);
}

TEST(RcCompilerTest, ComboBoxTypeReplacesTheDefaultSimpleType) {
  // A one-control DIALOG without caption or font: the control's style is at
  // offset 24, after the 22-byte header padded to a DWORD.
  const struct {
    const char* styles;
    DWORD expected;
  } cases[] = {
      {"", 0x50010001},                           // CBS_SIMPLE | WS_TABSTOP
      {", 0x2", 0x50010002},                     // CBS_DROPDOWN: not a drop-down list
      {", 0x3 | 0x200000", 0x50210003},          // CBS_DROPDOWNLIST | WS_VSCROLL
      {", 0x2 | NOT 0x10000", 0x50000002},       // CBS_DROPDOWN | NOT WS_TABSTOP
  };
  for (const auto& c : cases) {
    std::string script = std::string("5 DIALOG 0, 0, 10, 10\nBEGIN\n  COMBOBOX 7, 1, 2, 3, 4") + c.styles +
                         "\nEND\n";
    std::vector<BYTE> got = Compiled(script.c_str(), platform::modules::kRtDialog, 5);
    ASSERT_GE(got.size(), 28u) << c.styles;
    DWORD style = got[24] | got[25] << 8 | got[26] << 16 | static_cast<DWORD>(got[27]) << 24;
    EXPECT_EQ(style, c.expected) << c.styles;
  }
}

TEST(RcCompilerTest, MenuIsWrittenAsAMenuItemTemplate) {
  std::vector<BYTE> got = Compiled(
      "9 MENU BEGIN POPUP \"P\" BEGIN MENUITEM \"X\", 3 MENUITEM SEPARATOR END "
      "MENUITEM \"Y\", 4, GRAYED END",
      platform::modules::kRtMenu, 9);
  Expect e;
  e.W(0).W(0)             // header: version 0, no extra bytes
      .W(0x10).S(u"P")    // MF_POPUP
      .W(0).W(3).S(u"X")
      .W(0x80).W(0).S(u"")        // separator, MF_END: last of the popup
      .W(0x81).W(4).S(u"Y");      // MF_GRAYED | MF_END: last of the menu
  EXPECT_EQ(got, e.bytes);
}

TEST(RcCompilerTest, VersionInfoIsWrittenAsAVsVersionInfoTree) {
  std::vector<BYTE> got = Compiled(
      "1 VERSIONINFO FILEVERSION 1,2,3,4\nBEGIN\n BLOCK \"S\"\n BEGIN\n  VALUE \"K\", \"v\"\n END\nEND\n",
      platform::modules::kRtVersion, 1);
  Expect e;
  e.W(120).W(52).W(0).S(u"VS_VERSION_INFO").Pad()
      .D(0xFEEF04BD).D(0x00010000)
      .D(0x00010002).D(0x00030004)  // file version 1.2.3.4
      .D(0).D(0).D(0).D(0).D(0).D(0).D(0).D(0).D(0)
      .W(28).W(0).W(1).S(u"S").Pad()
      .W(16).W(2).W(1).S(u"K").Pad()  // text value: its length in characters with the NUL
      .S(u"v");
  EXPECT_EQ(got, e.bytes);
}

TEST(RcCompilerTest, TextsAreReadInTheScriptsCodePage) {
  struct Case {
    std::string script;
    std::u16string text;
  } cases[] = {
      {"STRINGTABLE BEGIN 1 \"caf\xC3\xA9\" END", u"café"},  // UTF-8 unless told otherwise
      {"#pragma code_page(1252)\nSTRINGTABLE BEGIN 1 \"caf\xE9 \x80\" END", u"café €"},
      {"#pragma code_page(65001)\nSTRINGTABLE BEGIN 1 \"\xE2\x82\xAC\" END", u"€"},
      {"STRINGTABLE BEGIN 1 \"a\\x263Ab\\101\" END", u"a☺bA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<BYTE> block = Compiled(c.script.c_str(), platform::modules::kRtString, 1);
    auto text = platform::modules::StringInBlock(block, 1);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(*text), c.text);
  }
}

TEST(RcCompilerTest, DialogExIsWrittenAsADlgTemplateEx) {
  std::vector<BYTE> got = Compiled(
      "6 DIALOGEX 0, 0, 20, 10, 99\nSTYLE 0x80000000\nEXSTYLE 0x400\nFONT 9, \"F\", 700, 1, 2\nMENU 3\n"
      "BEGIN\n  CONTROL \"\", 1003, \"msctls_updown32\", 0x2, 1, 2, 3, 4, 0x200, 55\nEND\n",
      platform::modules::kRtDialog, 6);
  Expect e;
  e.W(1).W(0xFFFF)   // dlgVer, signature
      .D(99)         // help id
      .D(0x400)      // extended style
      .D(0x80000040) // style, DS_SETFONT for the font
      .W(1)
      .W(0).W(0).W(20).W(10)
      .W(0xFFFF).W(3)  // menu by number
      .W(0)            // the dialog class
      .S(u"")          // no caption
      .W(9).W(700)     // point size, weight
      .W(0x0201)       // the bytes italic (1) and charset (2)
      .S(u"F")
      .Pad()
      .D(55)           // control help id
      .D(0x200)        // control extended style
      .D(0x50000002)   // WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT
      .W(1).W(2).W(3).W(4)
      .D(1003)         // DWORD id
      .S(u"msctls_updown32")
      .S(u"")
      .W(0);
  EXPECT_EQ(got, e.bytes);
}

TEST(RcCompilerTest, IconFilesBecomeIconImagesAndAGroup) {
  rc::Options options;
  options.includeDirs.push_back(orv::testing::SourceFile("platform/modules/testdata"));
  rc::Output out = rc::Compile("4 ICON \"two_sizes.ico\"\n", options);
  auto directory = ResourceDirectory::Parse(out.blob);
  ASSERT_TRUE(directory);
  const auto* group = directory->Find(Id(platform::modules::kRtGroupIcon), Id(4));
  const auto* small = directory->Find(Id(platform::modules::kRtIcon), Id(1));
  const auto* large = directory->Find(Id(platform::modules::kRtIcon), Id(2));
  ASSERT_TRUE(group && small && large);
  // The 16 x 16 image: its 40-byte header, 16 * 16 pixels of 4 bytes, 16 mask rows of 4 bytes.
  const uint32_t smallBytes = 40 + 16 * 16 * 4 + 16 * 4, largeBytes = 40 + 32 * 32 * 4 + 32 * 4;
  EXPECT_EQ(small->data.size(), smallBytes);
  EXPECT_EQ(large->data.size(), largeBytes);
  Expect e;
  e.W(0).W(1).W(2);                                                  // GRPICONDIR: icons, two entries
  e.W(0x1010).W(0).W(1).W(32).D(smallBytes).W(1);                    // 16 x 16, planes 1, 32 bits, id 1
  e.W(0x2020).W(0).W(1).W(32).D(largeBytes).W(2);                    // 32 x 32, id 2
  EXPECT_EQ(std::vector<BYTE>(group->data.begin(), group->data.end()), e.bytes);
  EXPECT_NE(std::find_if(out.dependencies.begin(), out.dependencies.end(),
                         [](const std::string& d) { return d.ends_with("two_sizes.ico"); }),
            out.dependencies.end());
}

}  // namespace
