// The devmode, Measure and Merge; built into both the kernel-mode and the
// user-mode test binaries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/include/winddi.h"
#include "settings/devmode.h"
#include "testing/paths.h"

namespace orv::settings {
namespace {

// Pins down the rounding of Measure, the defaults and ownership of DevmodeWrapper, and which side
// wins when one devmode is merged into another. The merge tests build an input block, mark fields
// in a fresh wrapper, merge, and then see which marks remain. Input with the driver's signature
// can bring its private part along, foreign input only has its public fields taken and repaired,
// and truncated input must still leave a complete devmode. Many expected numbers are layout sizes
// and offsets, so a change to either structure shows up here. This constant picks the expectations
// that differ between the two builds.
constexpr bool kKernel = ORV_SETTINGS_KERNEL_MODE != 0;

// Raw values are thousandths. The expected whole numbers fit (raw + 500) / 1000 cut toward zero:
// 1500 gives 2000 / 1000 = 2, and -2250 gives -1750 / 1000 = -1.
TEST(MeasureTest, ConvertsAndFormats) {
  struct Case {
    LONG raw;
    LONG whole;
    const char16_t* text;
  } cases[] = {
      {0, 0, u"0.000"},       {1500, 2, u"1.500"},     {999, 1, u"1.000"},    {2999, 3, u"3.000"},
      {-500, 0, u"-0.500"},   {-2250, -1, u"-2.250"},  {12345, 12, u"12.345"}, {2794000, 2794, u"2794.000"},
      {1998, 2, u"1.998"},
  };
  for (const Case& c : cases) {
    Measure m = Measure::FromRaw(c.raw);
    EXPECT_EQ(m.ToInt(), c.whole) << c.raw;
    EXPECT_EQ(m.ToText(), c.text) << c.raw;
  }
  EXPECT_EQ(Measure(7).Raw(), 7000);
}

TEST(MeasureTest, MultipliesAndDividesByTheFractionRules) {
  auto raw = [](LONG r) { return Measure::FromRaw(r); };
  // First without fraction: (a/1000) × b.
  EXPECT_EQ((Measure(3) * raw(1500)).Raw(), 4500);
  // Second without fraction: a × (b/1000).
  EXPECT_EQ((raw(1500) * Measure(2)).Raw(), 3000);
  // Both with fractions: (a × b + 500) / 1000.
  EXPECT_EQ((raw(1500) * raw(2500)).Raw(), 3750);
  EXPECT_EQ((raw(1) * raw(500)).Raw(), 1);  // (500 + 500) / 1000: halves round up
  EXPECT_EQ((raw(1) * raw(499)).Raw(), 0);
  // Division: 0 by a zero divisor.
  EXPECT_EQ((Measure(5) / Measure(0)).Raw(), 0);
  // Whole divisor: (2a / (b/1000) + 1) / 2.
  EXPECT_EQ((Measure(10) / Measure(4)).Raw(), 2500);
  // An exact half goes up here: 2 × 1001 / 2 = 1001, plus 1 is 1002, halved is 501.
  EXPECT_EQ((raw(1001) / Measure(2)).Raw(), 501);
  // Fractional divisor: (a × 1000 + 500) / b.
  EXPECT_EQ((Measure(3) / raw(1500)).Raw(), 2000);
}

TEST(DevmodeTest, NewDevmodeCarriesTheDefaults) {
  DevmodeWrapper w;
  const DEVMODEW* dm = w.Devmode();
  const DMEXTRA* x = w.Extra();
  EXPECT_TRUE(w.Owns());
  EXPECT_EQ(dm->dmSpecVersion, 0x400);
  EXPECT_EQ(dm->dmDriverVersion, 0x500);
  EXPECT_EQ(dm->dmSize, 212);
  EXPECT_EQ(dm->dmDriverExtra, 3658);
  // Merge puts this same mask back whatever the input carried, as the merge tests check.
  EXPECT_EQ(dm->dmFields, 0x1C703u);
  EXPECT_EQ(std::memcmp(x->dmxSignature, "Dorv", 4), 0);
  EXPECT_EQ(dm->dmPrintQuality, 400);
  EXPECT_EQ(dm->dmYResolution, 400);
  EXPECT_EQ(dm->dmDefaultSource, 7);
  EXPECT_EQ(dm->dmCollate, 0);
  EXPECT_EQ(x->dmxNumRolls, 6);
  EXPECT_EQ(x->dmxRollSize[5], 8);
  EXPECT_EQ(x->dmxRollStat[0], 1);
  // The private paper size is in thousandths of the public field's unit: a dmPaperWidth of 2159
  // corresponds to 2159000 here.
  EXPECT_EQ(x->dmxPaperWidth, 2159000);
  EXPECT_EQ(x->dmxPaperLength, 2794000);
  EXPECT_EQ(x->dmxShowPaperTypes, 0xFFFF);
  EXPECT_EQ(x->dmxInkLimit[31][3], 100);
  EXPECT_EQ(x->dmxGamma[0][0], 5);
  EXPECT_EQ(x->dmxRelativeLabelPlacementX, 4);
  EXPECT_EQ(x->dmxRevision, 10);
  EXPECT_EQ(x->dmxRasterMode, 1);
  EXPECT_EQ(x->dmxAccountingMode, 1);
  EXPECT_EQ(x->dmxTopMargin, kKernel ? 0 : 200);
  EXPECT_EQ(x->dmxLeftMargin, kKernel ? 0 : 200);
  // Reserved blocks stay zero.
  for (BYTE b : x->reserved1) EXPECT_EQ(b, 0);
  for (BYTE b : x->reserved2) EXPECT_EQ(b, 0);
}

TEST(DevmodeTest, BorrowedDevmodeIsLeftToItsOwnerAndDetachGivesOneAway) {
  std::vector<BYTE> block(kDevmodeSize, 0);
  {
    // The vector owns this block, so the wrapper's destructor must not free it. The check after
    // the scope reads the block again to show that the defaults were written in place and outlive
    // the wrapper.
    DevmodeWrapper borrowed(reinterpret_cast<DEVMODEW*>(block.data()));
    EXPECT_FALSE(borrowed.Owns());
    borrowed.SetDefaults();
  }
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(block.data())->dmSize, 212);

  DEVMODEW* kept;
  {
    DevmodeWrapper owner;
    kept = owner.Devmode();
    // After this the destructor leaves the block alone and the caller has to free it, with the
    // function that matches the build's allocator.
    owner.Detach();
  }
  EXPECT_EQ(kept->dmDriverExtra, 3658);  // still alive (LeakSanitizer checks the free)
  if constexpr (kKernel)
    EngFreeMem(kept);  // the kernel-mode build's devmode is the engine's block
  else
    GlobalFree(kept);
}

// A devmode of another driver: its public part with a private part of
// `extra` bytes of `fill`.
std::vector<BYTE> Foreign(WORD extra = 0, BYTE fill = 0) {
  std::vector<BYTE> bytes(kPublicSize + extra, fill);
  std::memset(bytes.data(), 0, kPublicSize);
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  // Both version numbers differ from the driver's own 0x400 and 0x500.
  dm->dmSpecVersion = 0x401;
  dm->dmDriverVersion = 0x100;
  dm->dmSize = kPublicSize;
  dm->dmDriverExtra = extra;
  dm->dmOrientation = 2;
  dm->dmPaperSize = 1;
  dm->dmPrintQuality = 300;
  dm->dmScale = 100;
  dm->dmCopies = 2;
  dm->dmDefaultSource = 7;
  return bytes;
}

TEST(DevmodeMergeTest, RepairsPublicFieldsOfForeignDevmodes) {
  // Each case edits the foreign input before the merge and checks the wrapper after it.
  struct Case {
    const char* what;
    void (*edit)(DEVMODEW*);
    void (*check)(const DEVMODEW*, const DMEXTRA*);
  } cases[] = {
      {"A4 translates into both paper fields", [](DEVMODEW* d) { d->dmPaperSize = 9; },
       [](const DEVMODEW* d, const DMEXTRA* x) {
         EXPECT_EQ(d->dmPaperSize, 274);
         EXPECT_EQ(x->dmxPaperSize, 274);
       }},
      {"unknown paper keeps the current one", [](DEVMODEW* d) { d->dmPaperSize = 100; },
       [](const DEVMODEW* d, const DMEXTRA* x) {
         EXPECT_EQ(d->dmPaperSize, 261);
         EXPECT_EQ(x->dmxPaperSize, 7);
       }},
      {"720 dpi becomes 400 and the Y resolution follows", [](DEVMODEW* d) { d->dmPrintQuality = 720; },
       [](const DEVMODEW* d, const DMEXTRA*) {
         EXPECT_EQ(d->dmPrintQuality, 400);
         EXPECT_EQ(d->dmYResolution, 400);
       }},
      {"a DMRES value becomes 400", [](DEVMODEW* d) { d->dmPrintQuality = DMRES_HIGH; },
       [](const DEVMODEW* d, const DMEXTRA*) { EXPECT_EQ(d->dmPrintQuality, 400); }},
      {"600 dpi stays", [](DEVMODEW* d) { d->dmPrintQuality = 600; },
       [](const DEVMODEW* d, const DMEXTRA*) { EXPECT_EQ(d->dmYResolution, 600); }},
      {"custom paper without a width gets Letter",
       [](DEVMODEW* d) {
         // A zero width discards the length as well: the valid-looking 5000 is replaced, so the
         // two sides always come from the same paper.
         d->dmPaperSize = 256;
         d->dmPaperWidth = 0;
         d->dmPaperLength = 5000;
       },
       [](const DEVMODEW* d, const DMEXTRA* x) {
         EXPECT_EQ(d->dmPaperWidth, 2159);
         EXPECT_EQ(d->dmPaperLength, 2794);
         EXPECT_EQ(x->dmxPaperWidth, 2159000);
         EXPECT_EQ(x->dmxPaperLength, 2794000);
       }},
      {"source 15 becomes automatic", [](DEVMODEW* d) { d->dmDefaultSource = 15; },
       [](const DEVMODEW* d, const DMEXTRA*) { EXPECT_EQ(d->dmDefaultSource, 7); }},
      {"source 260 (roll 4) stays", [](DEVMODEW* d) { d->dmDefaultSource = 260; },
       [](const DEVMODEW* d, const DMEXTRA*) { EXPECT_EQ(d->dmDefaultSource, 260); }},
      {"orientation 3 keeps the current one", [](DEVMODEW* d) { d->dmOrientation = 3; },
       [](const DEVMODEW* d, const DMEXTRA*) { EXPECT_EQ(d->dmOrientation, 1); }},
      {"zero scale and copies are repaired",
       [](DEVMODEW* d) {
         d->dmScale = 0;
         d->dmCopies = 0;
         // Every bit is set to show that the input's mask is not carried over.
         d->dmFields = 0xFFFFFFFF;
       },
       [](const DEVMODEW* d, const DMEXTRA*) {
         EXPECT_EQ(d->dmScale, 100);
         EXPECT_EQ(d->dmCopies, 1);
         EXPECT_EQ(d->dmFields, 0x1C703u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DevmodeWrapper w;
    w.Extra()->dmxRollSize[2] = 17;  // private part must survive a foreign merge
    // Known starting values for the cases that expect the current paper to be kept. The public and
    // private fields differ on purpose, so a mix-up between them would show.
    w.Devmode()->dmPaperSize = 261;
    w.Extra()->dmxPaperSize = 7;
    // 212 + 40 = 252 bytes, enough for the signature check at offset 244 to read real bytes that
    // do not match. The 0xEE fill would also be visible if private data were copied.
    std::vector<BYTE> in = Foreign(40, 0xEE);
    c.edit(reinterpret_cast<DEVMODEW*>(in.data()));
    ASSERT_EQ(w.Merge(reinterpret_cast<DEVMODEW*>(in.data())), 1u);
    c.check(w.Devmode(), w.Extra());
    EXPECT_EQ(w.Extra()->dmxRollSize[2], 17);
    EXPECT_EQ(std::memcmp(w.Extra()->dmxSignature, "Dorv", 4), 0);
    EXPECT_EQ(w.Devmode()->dmDriverExtra, 3658);
    EXPECT_EQ(w.Devmode()->dmSpecVersion, 0x400);
  }
}

TEST(DevmodeMergeTest, OwnDevmodeIsTakenWhole) {
  DevmodeWrapper source;
  source.Extra()->dmxRollSize[1] = 12;
  source.Extra()->dmxBiDi = 0;
  source.Extra()->dmxRefreshOnOpen = 1;
  source.Extra()->dmxIntelligentTitleBlock = 1;
  // Cleared so that the final check proves Merge sets the mask itself, even for an input otherwise
  // taken whole.
  source.Devmode()->dmFields = 0;
  DevmodeWrapper w;
  ASSERT_EQ(w.Merge(source.Devmode()), 1u);
  EXPECT_EQ(w.Extra()->dmxRollSize[1], 12);
  EXPECT_EQ(w.Extra()->dmxIntelligentTitleBlock, 1);
  EXPECT_EQ(w.Extra()->dmxRefreshOnOpen, 0);  // forced off without bidirectional communication
  EXPECT_EQ(w.Devmode()->dmFields, 0x1C703u);
}

TEST(DevmodeMergeTest, PreviousFormatKeepsTheNewerTail) {
  DevmodeWrapper source;
  // Only the header shrinks; the block keeps its full size. The values set beyond the old format
  // are therefore readable, and copying too much would bring them into the result.
  source.Devmode()->dmDriverExtra = kPreviousExtraSize;
  source.Extra()->dmxLabel = 2;                  // offset 1230, inside the old format
  source.Extra()->dmxLabelPointSize = 24;        // offset 3332, beyond it
  source.Extra()->dmxIntelligentTitleBlock = 1;  // offset 3866, beyond it
  DevmodeWrapper w;
  // Differs from the source's 24, so the check can tell which side the tail came from.
  w.Extra()->dmxLabelPointSize = 99;
  ASSERT_EQ(w.Merge(source.Devmode()), 1u);
  EXPECT_EQ(w.Extra()->dmxLabel, 2);
  EXPECT_EQ(w.Extra()->dmxLabelPointSize, 99);
  EXPECT_EQ(w.Extra()->dmxIntelligentTitleBlock, 0);
  EXPECT_EQ(w.Devmode()->dmDriverExtra, 3658);
}

TEST(DevmodeMergeTest, OwnHeaderWithOtherPublicSizes) {
  // dmSize below 212: the private bytes follow the shorter public part.
  {
    std::vector<BYTE> in(200 + kExtraSize, 0);
    DevmodeWrapper own;
    std::memcpy(in.data(), own.Devmode(), 200);
    std::memcpy(in.data() + 200, own.Extra(), kExtraSize);
    auto* dm = reinterpret_cast<DEVMODEW*>(in.data());
    // The private part now starts at 200, which puts its own signature at 232 instead of 244. That
    // is why the signature is written again below, at the offset the check reads.
    dm->dmSize = 200;
    // The signature check reads offset 244 of the input as it stands.
    std::memcpy(in.data() + 244, "Dorv", 4);
    auto* shifted = reinterpret_cast<DMEXTRA*>(in.data() + 200);
    shifted->dmxRollSize[0] = 21;
    DevmodeWrapper w;
    ASSERT_EQ(w.Merge(dm), 1u);
    EXPECT_EQ(w.Extra()->dmxRollSize[0], 21);
  }
  // dmSize above 212 with an all-zero private part: only the public part.
  {
    // The zero fill leaves no signature at offset 244, so the private part must be ignored
    // although the versions are the driver's own. Roll size 19 has to survive while the public
    // copy count of 3 is taken.
    std::vector<BYTE> in(220 + kExtraSize, 0);
    DevmodeWrapper own;
    std::memcpy(in.data(), own.Devmode(), kPublicSize);
    auto* dm = reinterpret_cast<DEVMODEW*>(in.data());
    dm->dmSize = 220;
    dm->dmCopies = 3;
    DevmodeWrapper w;
    w.Extra()->dmxRollSize[0] = 19;
    ASSERT_EQ(w.Merge(dm), 1u);
    EXPECT_EQ(w.Devmode()->dmCopies, 3);
    EXPECT_EQ(w.Extra()->dmxRollSize[0], 19);
    EXPECT_EQ(std::memcmp(w.Extra()->dmxSignature, "Dorv", 4), 0);
  }
}

TEST(DevmodeMergeTest, NeverReadsPastTheGivenBytes) {
  // Headers that claim more than was given; AddressSanitizer sees any overread.
  struct Case {
    // length is what Merge is given, size and extra are what the header claims. Length 72 ends
    // right after dmDriverExtra, 247 cuts the last signature byte (244 to 247), and 3869 is one
    // short of 212 + 3658 = 3870.
    size_t length;
    WORD size, extra;
    bool ownSignature;
  } cases[] = {
      {0, 0, 0, false},        {10, 212, 3658, false},  {72, 212, 3658, true},  {247, 212, 3658, true},
      {300, 212, 3658, true},  {300, 212, 3016, true},  {300, 100, 3658, true}, {400, 300, 3658, true},
      {3869, 212, 3658, true}, {212, 4000, 0, false},   {100, 65535, 65535, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The header is filled in on a full-size image and cut afterwards, so these writes stay in
    // bounds even for the shortest lengths.
    std::vector<BYTE> full(kDevmodeSize + 64, 0x01);
    auto* dm = reinterpret_cast<DEVMODEW*>(full.data());
    dm->dmSpecVersion = 0x400;
    dm->dmDriverVersion = 0x500;
    dm->dmSize = c.size;
    dm->dmDriverExtra = c.extra;
    if (c.ownSignature) std::memcpy(full.data() + 244, "Dorv", 4);
    // The block is allocated at the tested length, so a read past the given bytes leaves the
    // allocation. Length 0 still gets one byte.
    auto* heap = new BYTE[c.length ? c.length : 1];
    std::memcpy(heap, full.data(), c.length);
    DevmodeWrapper w;
    EXPECT_EQ(w.MergeBytes(heap, c.length), 1u);
    EXPECT_EQ(w.Devmode()->dmSize, 212);
    EXPECT_EQ(w.Devmode()->dmDriverExtra, 3658);
    delete[] heap;
  }
}

TEST(DevmodeMergeTest, MalformedDevmodesFromTestdataMergeSafely) {
  std::filesystem::path dir = orv::testing::SourceFile("settings/testdata/devmodes");
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The spare byte lets an empty file be tested with a real block. The copy is skipped then,
    // because an empty vector's data may be null.
    auto* heap = new BYTE[bytes.size() + 1];
    if (!bytes.empty()) std::memcpy(heap, bytes.data(), bytes.size());
    DevmodeWrapper w;
    EXPECT_EQ(w.MergeBytes(heap, bytes.size()), 1u);
    EXPECT_EQ(w.Devmode()->dmFields, 0x1C703u);
    // Holds for any input, since the Y resolution follows the repaired print quality.
    EXPECT_EQ(w.Devmode()->dmYResolution, w.Devmode()->dmPrintQuality);
    delete[] heap;
    ++seen;
  }
  // Without this an empty directory would pass with nothing tested.
  EXPECT_GT(seen, 0u);
}

TEST(DevmodeTest, CopyDeviceFieldsTakesOnlyThePrinterFields) {
  DevmodeWrapper from;
  DMEXTRA* f = from.Extra();
  f->dmxDistanceUnits = 1;
  f->dmxBiDi = 1;
  f->dmxRefreshOnOpen = 1;
  f->dmxFirmwareRevision = 3;
  f->dmxFinisherType[0] = 2;
  // The roll fields use different, later elements, so copying only the first roll would fail.
  f->dmxRollStat[5] = 3;
  f->dmxRollSize[4] = 20;
  f->dmxRollType[3] = 2;
  f->dmxManualFeedType = 1;
  f->dmxAccountingEnable = 1;
  // From here on the fields, dmxAccount and dmxMediaType included, belong to no printer copy: the
  // target must keep its defaults of 6 rolls, accounting mode 1, account 0 and media type 0.
  f->dmxNumRolls = 2;
  f->dmxAccountingMode = 2;
  f->dmxAccount = 77;
  f->dmxMediaType = 2;
  DevmodeWrapper to;
  to.CopyDeviceFields(from.Devmode());
  const DMEXTRA* t = to.Extra();
  EXPECT_EQ(t->dmxDistanceUnits, 1);
  EXPECT_EQ(t->dmxBiDi, 1);
  EXPECT_EQ(t->dmxRefreshOnOpen, 1);
  EXPECT_EQ(t->dmxFirmwareRevision, 3);
  EXPECT_EQ(t->dmxFinisherType[0], 2);
  EXPECT_EQ(t->dmxRollStat[5], 3);
  EXPECT_EQ(t->dmxRollSize[4], 20);
  EXPECT_EQ(t->dmxRollType[3], 2);
  EXPECT_EQ(t->dmxManualFeedType, 1);
  EXPECT_EQ(t->dmxAccountingEnable, 1);
  EXPECT_EQ(t->dmxNumRolls, 6);
  EXPECT_EQ(t->dmxAccountingMode, 1);
  EXPECT_EQ(t->dmxAccount, 0);
  EXPECT_EQ(t->dmxMediaType, 0);
}

}  // namespace
}  // namespace orv::settings
