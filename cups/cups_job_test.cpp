// The job options CUPS hands the filter, mapped onto the devmode: papers by
// PPD keyword, IPP media name and custom size, media types, rolls, quality,
// colour, copies and account data, and what becomes of values a model does
// not have.
#include "cups/cups_job.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/devmode.h"
#include "settings/model_info.h"

namespace {

using orv::cups::Options;

constexpr const char16_t* kT50 = u"Lumeno Print System T50";            // monochrome, 3 rolls up to 36 in
constexpr const char16_t* kV9 = u"Lumeno Color Print System V9 Pro";   // colour, rolls up to 54 in

struct Applied {
  orv::settings::DevmodeWrapper devmode;
  orv::cups::JobSettings job;
};

// A fresh devmode of the model's defaults with the options applied.
std::unique_ptr<Applied> Apply(const char16_t* model, const Options& options, std::string_view copies = "1") {
  auto applied = std::make_unique<Applied>();
  orv::settings::ModelInfo info{std::u16string_view(model)};
  applied->job = orv::cups::ApplyOptions(options, copies, info, applied->devmode.Devmode(), applied->devmode.Extra());
  return applied;
}

struct PaperCase {
  const char* value;
  // Expected size in tenths of a millimetre; custom: not a standard code.
  long width, length;
  bool custom;
};

// Sizes from ISO 216 and ANSI/ARCH drawing sizes; custom sizes as asked,
// narrow side first.
TEST(CupsJobOptions, PapersFromPpdKeywordsIppNamesAndCustomSizes) {
  const PaperCase cases[] = {
      {"ISO_A1", 5940, 8410, false},
      {"iso_a1", 5940, 8410, false},                      // keywords compared ignoring case
      {"iso_a0_841x1189mm", 8410, 11890, false},          // IPP media name
      {"na_arch-d_24x36in", 6096, 9144, false},
      {"Custom.11.69x16.54in", 2970, 4200, false},        // within a millimetre of ISO A3: A3
      {"Custom.600x1500mm", 6000, 15000, true},           // cut from a roll
      {"Custom.1500x600mm", 6000, 15000, true},           // either way round
      {"Custom.914.4x2000mm", 9144, 20000, true},         // the full 36-inch roll
      {"Custom.600x3276.7mm", 6000, 32767, true},         // the longest a devmode holds
      {"Custom.1700.79x4251.97", 6000, 15000, true},      // points when no unit is given
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto a = Apply(kT50, {{"PageSize", c.value}});
    EXPECT_TRUE(a->job.refused.empty());
    ASSERT_TRUE(a->job.paper.has_value());
    EXPECT_EQ(a->job.paper->width, c.width);
    EXPECT_EQ(a->job.paper->length, c.length);
    EXPECT_EQ(a->job.paper->code == orv::settings::kCustomPaper, c.custom) << a->job.paper->code;
  }
}

// A paper the printer cannot put the job on is refused: the job is not
// printed on the PPD's default paper, or on the page's size, instead.
TEST(CupsJobOptions, PapersTheModelLacksAreRefusedNotReplaced) {
  const char* const values[] = {
      "ISO_Z9", "", "Letterish", "UserForm1",       // no user forms stored for a fresh model
      "UserForm0", "UserForm99999999999",
      "Custom.915x2000mm",                          // wider than the widest (36-inch) roll
      "Custom.600x3277mm",                          // longer than a devmode holds
      "Custom.0x100mm", "Custom.-5x100mm", "Custom.600x1500furlong", "Custom.600", "Custom.x1500mm",
      "Custom.1e9x1e9mm", "iso_zz_2000x3000mm",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    // The PPD's defaults come first, as the filter merges them.
    auto a = Apply(kT50, {{"PageRegion", "ISO_A4"}, {"PageSize", value}});
    ASSERT_EQ(a->job.refused.size(), 1u);
    EXPECT_EQ(a->job.refused[0], std::string("PageSize=") + value);
  }
  // The colour model's rolls are wider: 1300 mm fits its 54-inch roll.
  EXPECT_TRUE(Apply(kV9, {{"PageSize", "Custom.1300x2000mm"}})->job.refused.empty());
  EXPECT_FALSE(Apply(kT50, {{"PageSize", "Custom.1300x2000mm"}})->job.refused.empty());
}

TEST(CupsJobOptions, MediaTypesAndSlotsOfTheModelOnly) {
  {
    auto a = Apply(kT50, {{"media", "iso_a2_420x594mm,Vellum"}, {"InputSlot", "Roll2"}});
    EXPECT_TRUE(a->job.refused.empty());
    ASSERT_TRUE(a->job.paper.has_value());
    EXPECT_EQ(a->job.paper->width, 4200);
    EXPECT_STREQ(orv::settings::MediaByCode(a->devmode.Extra()->dmxMediaType).pjlKeyword, "VELLUM");
    EXPECT_EQ(a->devmode.Devmode()->dmDefaultSource, 258);  // the second roll
  }
  EXPECT_STREQ(orv::settings::MediaByCode(Apply(kT50, {{"MediaType", "film"}})->devmode.Extra()->dmxMediaType).pjlKeyword,
               "FILM");
  EXPECT_STREQ(orv::settings::MediaByCode(Apply(kV9, {{"MediaType", "PRODUCTION_360"}})->devmode.Extra()->dmxMediaType)
                   .pjlKeyword,
               "PRODUCTION_360");
  EXPECT_EQ(Apply(kT50, {{"InputSlot", "ManualFeed"}})->devmode.Devmode()->dmDefaultSource, DMBIN_MANUAL);
  EXPECT_EQ(Apply(kT50, {{"media-source", "auto"}})->devmode.Devmode()->dmDefaultSource, DMBIN_AUTO);

  const std::pair<const char16_t*, Options> refused[] = {
      {kT50, {{"MediaType", "Cardboard"}}},
      {kV9, {{"MediaType", "Vellum"}}},                  // a monochrome model's media
      {kT50, {{"MediaType", "PHOTOGLOSSY_PAPER_360"}}},  // a colour model's media
      {kT50, {{"InputSlot", "Roll4"}}},                  // the T50 has three rolls
      {kT50, {{"InputSlot", "Roll0"}}},
      {kT50, {{"media", "iso_a2_420x594mm,Cardboard"}}},
      {kT50, {{"media", "Vellum,"}}},
  };
  for (const auto& [model, options] : refused) {
    SCOPED_TRACE(options.begin()->first + "=" + options.begin()->second);
    auto a = Apply(model, options);
    ASSERT_EQ(a->job.refused.size(), 1u);
    EXPECT_EQ(a->job.refused[0], options.begin()->first + "=" + options.begin()->second);
  }
}

// Resolution, quality and colour mode the model lacks keep the printer's
// default and are named as not used.
TEST(CupsJobOptions, QualityResolutionAndColourFallBackToTheDefaults) {
  {
    auto a = Apply(kT50, {{"cupsPrintQuality", "High"}, {"Resolution", "300dpi"}});
    EXPECT_EQ(a->devmode.Extra()->dmxQualityMode, 2);
    EXPECT_EQ(a->devmode.Devmode()->dmPrintQuality, 300);
    EXPECT_EQ(a->devmode.Devmode()->dmYResolution, 300);
    EXPECT_TRUE(a->job.ignored.empty());
  }
  EXPECT_EQ(Apply(kT50, {{"print-quality", "3"}})->devmode.Extra()->dmxQualityMode, 0);  // IPP draft
  {
    orv::settings::DevmodeWrapper defaults;
    auto a = Apply(kT50, {{"cupsPrintQuality", "Ultra"}, {"Resolution", "600dpi"}, {"print-quality", "9"}});
    EXPECT_EQ(a->devmode.Extra()->dmxQualityMode, defaults.Extra()->dmxQualityMode);
    EXPECT_EQ(a->devmode.Devmode()->dmPrintQuality, defaults.Devmode()->dmPrintQuality);
    EXPECT_EQ(a->job.ignored,
              (std::vector<std::string>{"Resolution=600dpi", "cupsPrintQuality=Ultra", "print-quality=9"}));
    EXPECT_TRUE(a->job.refused.empty());
  }
  {
    auto colour = Apply(kV9, {{"ColorModel", "RGB"}});
    EXPECT_FALSE(colour->job.monochrome);
    EXPECT_EQ(colour->devmode.Devmode()->dmColor, DMCOLOR_COLOR);
    auto grey = Apply(kV9, {{"print-color-mode", "monochrome"}});
    EXPECT_TRUE(grey->job.monochrome);
    EXPECT_EQ(grey->devmode.Devmode()->dmColor, DMCOLOR_MONOCHROME);
    // A monochrome printer prints colour asked for in grey, and says so.
    auto mono = Apply(kT50, {{"ColorModel", "RGB"}});
    EXPECT_TRUE(mono->job.monochrome);
    EXPECT_EQ(mono->job.ignored, std::vector<std::string>{"ColorModel=RGB"});
  }
}

TEST(CupsJobOptions, CopiesOneTo999) {
  EXPECT_EQ(Apply(kT50, {}, "1")->devmode.Devmode()->dmCopies, 1);
  EXPECT_EQ(Apply(kT50, {}, "999")->devmode.Devmode()->dmCopies, 999);
  for (const char* copies : {"0", "1000", "-2", "", "3x", "abc", "99999999999999"}) {
    SCOPED_TRACE(copies);
    auto a = Apply(kT50, {}, copies);
    EXPECT_EQ(a->job.refused, std::vector<std::string>{std::string("copies=") + copies});
  }
}

TEST(CupsJobOptions, AccountDataIsTakenWholeOrRefused) {
  {
    auto a = Apply(kT50, {{"orv-account", "1234"}, {"orv-subaccount", "56"}});
    EXPECT_TRUE(a->job.accounting.given);
    EXPECT_EQ(static_cast<LONG>(a->devmode.Extra()->dmxAccount), 1234);
    EXPECT_EQ(static_cast<LONG>(a->devmode.Extra()->dmxSubAccount), 56);
  }
  {
    const std::string longest(31, 'u');  // the IDs' fields hold 31 characters and the NUL
    auto a = Apply(kT50, {{"orv-user-id", longest}, {"orv-account-id", "A-1.7"}});
    EXPECT_TRUE(a->job.refused.empty());
    EXPECT_EQ(std::u16string(a->devmode.Extra()->dmxJBAUserID), std::u16string(31, u'u'));
    EXPECT_EQ(std::u16string(a->devmode.Extra()->dmxJBAAccountID), u"A-1.7");
  }
  // Account values are never repeated in what is logged.
  const Options refused[] = {
      {{"orv-account", "-1"}},          {{"orv-account", "12abc"}},      {{"orv-subaccount", "2147483648"}},
      {{"orv-account", ""}},            {{"orv-account-id", "7\"@PJL"}}, {{"orv-user-id", "anna\r\n@PJL"}},
      {{"orv-user-id", std::string(32, 'u')}},
  };
  for (const Options& options : refused) {
    SCOPED_TRACE(options.begin()->first);
    auto a = Apply(kT50, options);
    EXPECT_EQ(a->job.refused, std::vector<std::string>{options.begin()->first + "=..."});
    EXPECT_EQ(static_cast<LONG>(a->devmode.Extra()->dmxAccount), 0);
    EXPECT_EQ(a->devmode.Extra()->dmxJBAUserID[0], u'\0');
    EXPECT_EQ(a->devmode.Extra()->dmxJBAAccountID[0], u'\0');
  }
}

// libcups' option syntax as lp writes it into the filter's argv.
TEST(CupsJobOptions, ParsesTheFiltersOptionString) {
  const Options options = orv::cups::ParseOptions("PageSize=ISO_A0 orv-user-id='a b' noCollate landscape job-uuid=x");
  EXPECT_EQ(options.at("PageSize"), "ISO_A0");
  EXPECT_EQ(options.at("orv-user-id"), "a b");
  EXPECT_EQ(options.at("Collate"), "false");
  EXPECT_EQ(options.at("landscape"), "true");
  const Options defaults = orv::cups::PpdDefaults("*PPD-Adobe: \"4.3\"\r\n*DefaultPageSize: ISO_A4\r\n*DefaultMediaType: Film\n");
  EXPECT_EQ(defaults, (Options{{"MediaType", "Film"}, {"PageSize", "ISO_A4"}}));
}

}  // namespace
