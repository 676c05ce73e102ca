/*
 * Checks the finisher record through its public interface: its size and byte layout, the
 * acceptance of stored bytes, the cutting of names, the style codes and the built-in folders.
 * Valid records are built in memory and their bytes are then lengthened, altered or shortened to
 * reach each outcome of FromBytes. The expected sizes and offsets are written as plain numbers, so
 * a change of the stored layout shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/include/host/base.h"
#include "settings/finisher.h"

namespace orv::settings {
namespace {

TEST(FinisherTest, RecordSizeFollowsTheProgramCount) {
  EXPECT_EQ(Finisher(0).Size(), 498u);
  EXPECT_EQ(Finisher(1).Size(), 652u);
  EXPECT_EQ(Finisher(32).Size(), 5426u);
  Finisher f(2);
  EXPECT_EQ(f.ProgramCount(), 2u);
  f.Program(1).tabStyle = 3;
  // Program 1 starts at 498 + 154 and tabStyle lies 140 bytes into it; the low byte comes first,
  // so it holds the 3.
  EXPECT_EQ(f.Bytes()[498 + 154 + 140], 3);
}

TEST(FinisherTest, StoredBytesMustHoldEveryProgramTheyCount) {
  Finisher one(1);
  one.SetModelName(u"Folder");
  std::vector<BYTE> bytes(one.Bytes(), one.Bytes() + one.Size());
  ASSERT_TRUE(Finisher::FromBytes(bytes));
  EXPECT_EQ(Finisher::FromBytes(bytes)->ModelName(), u"Folder");

  Finisher copy = one.Clone();
  EXPECT_EQ(std::memcmp(copy.Bytes(), one.Bytes(), one.Size()), 0);
  // Equal contents at different addresses show that the clone has its own storage.
  EXPECT_NE(copy.Bytes(), one.Bytes());

  // Extra bytes are dropped.
  std::vector<BYTE> longer = bytes;
  // Adds 48 bytes behind a 652-byte record.
  longer.resize(700, 0xCC);
  EXPECT_EQ(Finisher::FromBytes(longer)->Size(), 652u);

  // A count larger than the value, a value shorter than the header.
  std::vector<BYTE> lying = bytes;
  // Byte 496 is the low byte of programCount. Five programs would need 1268 bytes, but only 652
  // are there.
  lying[496] = 5;
  EXPECT_FALSE(Finisher::FromBytes(lying));
  // One byte short of the header, so the count itself would be incomplete.
  EXPECT_FALSE(Finisher::FromBytes(std::span<const BYTE>(bytes.data(), 497)));
  EXPECT_FALSE(Finisher::FromBytes({}));
}

TEST(FinisherTest, NamesAreCutToTheirFields) {
  Finisher f(0);
  // The field has 64 units and the last is kept for the NUL, leaving 63 of the 100.
  f.SetModelName(std::u16string(100, u'M'));
  f.SetVersion(u"12345678901234567890");
  EXPECT_EQ(f.ModelName().size(), 63u);
  EXPECT_EQ(f.Version(), u"123456789012345");
}

// Known and unknown names are mixed: NONE gives 0 while a name not found gives 1, and a trailing
// space is enough to miss.
TEST(FinisherTest, StyleNamesAreCaseSensitive) {
  struct Case {
    WORD (*lookup)(std::u16string_view);
    const char16_t* name;
    WORD code;
  } cases[] = {
      {FanFoldStyleCode, u"NONE", 0},
      {FanFoldStyleCode, u"FULL_FRONT_AND_BACK_END_LEFT", 4},
      {FanFoldStyleCode, u"MIN_COMP_ENDLESS", 8},
      {FanFoldStyleCode, u"", 1},
      {CrossFoldStyleCode, u"Z_BACK_FROM_TOP", 2},
      {CrossFoldStyleCode, u"WALLET", 10},
      {CrossFoldStyleCode, u"RESERVED", 11},
      {PunchStyleCode, u"PUNCH_2", 2},
      {PunchStyleCode, u"punch_2", 1},
      {PunchStyleCode, u"PUNCH_5", 1},
      {TabStyleCode, u"REINFORCEMENT_STRIP", 3},
      {TabStyleCode, u"TABS ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lookup(c.name), c.code) << platform::base::ToUtf8(c.name);
}

TEST(FinisherTest, BuiltInFolders) {
  // 0 and 4 are the values just outside the accepted types 1 to 3.
  EXPECT_FALSE(BuiltInFolder(0));
  EXPECT_FALSE(BuiltInFolder(4));
  auto iso = BuiltInFolder(1);
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->ModelName(), u"Carvell T50 Folder");
  EXPECT_EQ(iso->Version(), u"0.0");
  EXPECT_EQ(iso->Record().sortBins, 1);
  EXPECT_EQ(iso->Record().titleBlock, 4);
  ASSERT_EQ(iso->ProgramCount(), 4u);
  const FinisherProgram& margin = iso->Program(3);
  EXPECT_EQ(platform::base::FieldView(margin.name, 64), u"FOLD_190_MARGIN");
  EXPECT_EQ(margin.fanFoldStyle, 2);
  EXPECT_EQ(margin.crossFoldStyle, 4);
  EXPECT_EQ(margin.length, 297);
  EXPECT_EQ(margin.width, 190);
  EXPECT_EQ(margin.margin, 20);
  EXPECT_EQ(margin.titleBlock, 4);
  // The fold tables carry no punch style, so this 0 comes from the zeroed storage.
  EXPECT_EQ(margin.punchStyle, 0);
  EXPECT_EQ(platform::base::FieldView(iso->Program(0).name, 64), u"FOLD_BYPASS");
  EXPECT_EQ(BuiltInFolder(2)->ProgramCount(), 4u);
  auto special = BuiltInFolder(3);
  ASSERT_EQ(special->ProgramCount(), 3u);
  EXPECT_EQ(platform::base::FieldView(special->Program(2).name, 64), u"FOLD_ARCH_A");
  EXPECT_EQ(special->Program(2).length, 305);
  EXPECT_EQ(special->Program(2).width, 229);
}

}  // namespace
}  // namespace orv::settings
