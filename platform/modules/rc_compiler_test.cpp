// The resource compiler on small scripts: binary forms it writes and the
// file and line of its errors.

#include "platform/modules/rc_compiler.h"

#include <gtest/gtest.h>

#include "platform/modules/resource_blob.h"
#include "platform/modules/resource_types.h"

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
    const char* script;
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

}  // namespace
