/*
 * Checks the printer model tables and the ModelInfo class against fixed expectations. The
 * ModelTableTest cases go from driver name to model type, from model type to the option lists it
 * hands out, and from stored codes to text numbers and PJL keywords. The ModelInfoTest cases cover
 * resolutions, media names and GetPaperSize, which changes the DEVMODEW it is given as well as
 * returning an extent. The tests share no fixture. Many expected numbers are list positions or
 * table rows, so reordering a table breaks them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/devmode.h"
#include "settings/model_info.h"
#include "platform/include/host/base.h"

namespace orv::settings {
namespace {

// A name has to match a whole table entry, apart from ASCII case. Everything else, even an empty
// string or a known name with a trailing space, falls back to kModelColour.
TEST(ModelTableTest, DriverNamesSelectTheModel) {
  struct Case {
    const char16_t* name;
    int type;
  } cases[] = {
      {u"Tandrel T40", kModelT40},
      {u"ORV Lumeno T50", kModelT50},
      {u"Lumeno Print System T60 PS", kModelT60},
      {u"lumeno print system t70", kModelT70},
      {u"V9-PRO With Tandrel PS", kModelColour},
      {u"Lumeno Print System R20p", kModelR10R20},
      {u"LUMENO PRINT SYSTEM R30DP PS", kModelR30},
      {u"Lumeno Print System T70 ", kModelColour},  // no trimming
      {u"Something else", kModelColour},
      {u"", kModelColour},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelTypeFromDriverName(c.name), c.type) << platform::base::ToUtf8(c.name);
  // Only A–Z fold: a non-ASCII letter is not taken for its capital.
  EXPECT_EQ(ModelTypeFromDriverName(u"Lumeno T4\u00F0"), kModelColour);
}

TEST(ModelTableTest, ModelsOfferTheirRollsSourcesAndMedia) {
  struct Case {
    int type;
    int rollSources;
    bool manualFeed;
    // Counts leave out the {0, 0} terminator. In each row bins is rollSources + 2, because the bin
    // lists end with two entries that are not rolls.
    size_t bins, media, rolls, mediaNames;
  } cases[] = {
      {kModelT50, 3, true, 5, 4, 21, 4},     {kModelT40, 2, true, 4, 4, 21, 4},
      {kModelT70, 4, true, 6, 4, 21, 4},     {kModelT60, 3, true, 5, 4, 21, 4},
      {kModelColour, 2, false, 4, 16, 28, 16}, {kModelR10R20, 4, true, 6, 4, 21, 4},
      {kModelR30, 3, true, 5, 4, 21, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ModelInfo m(c.type);
    EXPECT_EQ(m.RollSources(), c.rollSources);
    EXPECT_EQ(m.HasManualFeed(), c.manualFeed);
    EXPECT_EQ(OptionCount(m.Lists().bins), c.bins);
    EXPECT_EQ(OptionCount(m.Lists().media), c.media);
    EXPECT_EQ(OptionCount(m.Lists().rolls), c.rolls);
    // The fixed entries precede the rolls: 5 + 21 = 26 for the monochrome models and 5 + 28 = 33
    // for the colour one.
    EXPECT_EQ(OptionCount(m.Lists().outputSizes), 5 + c.rolls);
    EXPECT_EQ(OptionCount(m.Lists().scalingSizes), 22 + c.rolls);
    EXPECT_EQ(m.MediaCount(), c.mediaNames);
    // The full bin list does not depend on the model, so it has eight entries even where bins has
    // four.
    EXPECT_EQ(OptionCount(m.Lists().allBins), 8u);
    EXPECT_EQ(m.DefaultResolution(), 400);
  }
}

TEST(ModelTableTest, ListsCarryTextNumbersAndValues) {
  ModelInfo mono(kModelT50);
  ModelInfo colour(kModelColour);
  // The monochrome roll list skips codes 9–15.
  EXPECT_EQ(FindOption(mono.Lists().rolls, 9), nullptr);
  // Options are looked up by value, not by position: code 16 sits at index 9 here, right behind
  // code 8.
  EXPECT_EQ(FindOption(mono.Lists().rolls, 16)->textId, 5604u);
  EXPECT_EQ(FindOption(colour.Lists().rolls, 15)->textId, 5628u);
  // Output sizes: five fixed entries, then rolls at code + 5.
  EXPECT_EQ(mono.Lists().outputSizes[4].textId, 5727u);
  EXPECT_EQ(FindOption(mono.Lists().outputSizes, 8 + 5)->textId, 5621u);
  // Scaling sizes: papers 1…22, then rolls at code + 23.
  EXPECT_EQ(FindOption(mono.Lists().scalingSizes, 18)->textId, 5708u);
  EXPECT_EQ(FindOption(colour.Lists().scalingSizes, 27 + 23)->textId, 5609u);
  // The colour media list order.
  const OptionItem* media = colour.Lists().media;
  // Codes 17 and 18 are moved up behind 8, so index 5 holds 17 rather than 10, and code 3 closes
  // the list.
  EXPECT_EQ(media[5].value, 17);
  EXPECT_EQ(media[15].value, 3);
  EXPECT_EQ(OptionCount(colour.Lists().mediaMismatch), 3u);
  EXPECT_EQ(OptionCount(mono.Lists().mediaMismatch), 4u);
  // All papers: 257…278 then Custom; the manual feed list ends B4, B3, B2, B1.
  EXPECT_EQ(OptionCount(mono.Lists().allPapers), 23u);
  EXPECT_EQ(mono.Lists().allPapers[22].value, 256);
  const OptionItem* manual = mono.Lists().manualFeedPapers;
  // The values are positions, not paper codes: 22 stands for code 278, whose text is 5709.
  EXPECT_EQ(manual[18].value, 22);
  EXPECT_EQ(manual[18].textId, 5709u);
  EXPECT_EQ(manual[21].value, 19);
  // Label fonts: 39 values, texts 4033–4039, 4017–4032, 4001–4016.
  const OptionItem* fonts = mono.Lists().labelFonts;
  EXPECT_EQ(OptionCount(fonts), 39u);
  EXPECT_EQ(fonts[0].textId, 4033u);
  EXPECT_EQ(fonts[7].textId, 4017u);
  EXPECT_EQ(fonts[38].textId, 4016u);
  // The three text ranges give 7 + 16 + 16 = 39 fonts, so the last value is 38.
  EXPECT_EQ(fonts[38].value, 38);
  EXPECT_EQ(OptionCount(mono.Lists().foldPrograms[3]), 4u);
  // Fold entries are not in numeric order; this list runs 0, 5, 4.
  EXPECT_EQ(mono.Lists().foldPrograms[4][1].value, 5);
}

TEST(ModelTableTest, KeywordsAndFallbacks) {
  EXPECT_STREQ(MediaPjlKeyword(0, 7), "PAPER");
  // Firmware level 8 is the first that gets BOND for code 0, so levels 7 and 8 test both sides of
  // the limit.
  EXPECT_STREQ(MediaPjlKeyword(0, 8), "BOND");
  EXPECT_STREQ(MediaPjlKeyword(42, 9), "BOND");  // unknown codes take row 0
  EXPECT_STREQ(MediaPjlKeyword(9, 0), "BACKLIT_FILM_360/720");
  EXPECT_EQ(MediaByCode(-1).textId, 5253u);
  EXPECT_STREQ(OutputSizePjlKeyword(0), "ANY_ANSI");
  EXPECT_STREQ(OutputSizePjlKeyword(5 + 21), "ROLL_A1+");
  // 33 - 5 = 28 is one past the last roll code, 27, so the generic keyword comes back.
  EXPECT_STREQ(OutputSizePjlKeyword(33), "ANY_ROLL");
  EXPECT_STREQ(ScalingSizePjlKeyword(1), "LETTER");
  EXPECT_STREQ(ScalingSizePjlKeyword(22), "ISO_B4");
  EXPECT_STREQ(ScalingSizePjlKeyword(23 + 26), "ROLL_A0++");
  EXPECT_STREQ(ScalingSizePjlKeyword(0), "ANY_ROLL");
  // 51 - 23 = 28 is again one past the last roll code.
  EXPECT_STREQ(ScalingSizePjlKeyword(51), "ANY_ROLL");
  EXPECT_EQ(ResolutionDpi(3), 600);
  EXPECT_EQ(ResolutionDpi(7), 400);
}

TEST(ModelInfoTest, ResolutionSupport) {
  for (int type : {kModelT40, kModelT50, kModelT60, kModelT70, kModelColour, kModelR10R20, kModelR30}) {
    ModelInfo m(type);
    // ResolutionDpi knows a code for 600, yet none of the seven models accepts it.
    EXPECT_FALSE(m.IsResolutionSupported(600));
    EXPECT_TRUE(m.IsResolutionSupported(400));
    EXPECT_TRUE(m.IsResolutionSupported(200));
    EXPECT_FALSE(m.IsResolutionSupported(720));
  }
}

TEST(ModelInfoTest, MediaNamesInTheAnsiCodePage) {
  ModelInfo colour(kModelColour);
  EXPECT_EQ(colour.MediaName(0), "PRODUCTION_360");
  // The name list stays in code order, so index 5 is code 10 here, while index 5 of the colour
  // option list is code 17.
  EXPECT_EQ(colour.MediaName(5), "POLY_CLOTH_360");
  EXPECT_EQ(colour.MediaName(15), "Any");
  // The colour model has 16 names, so index 16 is the first one out of range and gives an empty
  // string.
  EXPECT_EQ(colour.MediaName(16), "");
  EXPECT_EQ(ModelInfo(kModelT40).MediaName(2), "Film");
}

TEST(ModelInfoTest, GetPaperSize) {
  ModelInfo m(kModelT50);
  m.userFormCount = 3;
  for (int i = 0; i < 3; ++i) {
    m.userForms[i].width = 1000 + i;
    m.userForms[i].length = 2000 + i;
  }
  // User forms follow code 280, so 282 is the second form, index 1. With three forms, 290 matches
  // nothing and turns into custom paper (256) that takes its size from the devmode fields, as the
  // unknown code 100 does.
  struct Case {
    const char* what;
    SHORT paper;
    // Raw Measures are a thousand times the devmode's tenths of a millimetre: 4000 corresponds to
    // 4000000.
    LONG dmxWidth;  // Measure raw
    SHORT width, length;
    SHORT wantPaper;
    LONG wantWidth, wantLength;
  } cases[] = {
      {"standard A4", 9, 0, 0, 0, 274, 2100, 2970},
      {"table row", 263, 0, 0, 0, 263, 8636, 11176},
      {"any", 280, 0, 0, 0, 280, 9144, 32767},
      {"user form 2", 282, 0, 0, 0, 282, 1001, 2001},
      {"beyond the forms", 290, 0, 4000, 5000, 256, 4000, 5000},
      {"unknown standard code", 100, 0, 1234, 2345, 256, 1234, 2345},
      {"custom, Measures disagree", 256, 5000000, 4000, 2794, 256, 4000, 2794},
      {"custom, Measures agree", 256, 4000000, 4000, 2794, 256, 4000, 2794},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DevmodeWrapper w;
    DEVMODEW* dm = w.Devmode();
    dm->dmPaperSize = c.paper;
    dm->dmPaperWidth = c.width;
    dm->dmPaperLength = c.length;
    // Starts away from 100 so that the reset done by GetPaperSize shows up in the check below.
    dm->dmScale = 50;
    if (c.dmxWidth) w.Extra()->dmxPaperWidth = c.dmxWidth;
    PaperExtent e = m.GetPaperSize(dm);
    EXPECT_EQ(dm->dmPaperSize, c.wantPaper);
    EXPECT_EQ(e.width, c.wantWidth);
    EXPECT_EQ(e.length, c.wantLength);
    EXPECT_EQ(dm->dmScale, 100);
  }
  // A table row is also written into the devmode.
  DevmodeWrapper w;
  w.Devmode()->dmPaperSize = 9;
  m.GetPaperSize(w.Devmode());
  EXPECT_EQ(w.Devmode()->dmPaperWidth, 2100);
  EXPECT_EQ(w.Extra()->dmxPaperLength, 2970000);
  // Custom paper rounds the Measures to whole tenths.
  w.Devmode()->dmPaperSize = 256;
  // This is 3000.6 tenths, which rounds up to 3001.
  w.Extra()->dmxPaperWidth = 3000600;
  m.GetPaperSize(w.Devmode());
  EXPECT_EQ(w.Extra()->dmxPaperWidth, 3001000);
}

}  // namespace
}  // namespace orv::settings
