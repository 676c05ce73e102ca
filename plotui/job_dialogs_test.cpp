// The job option dialogs as a person reaches them: the document sheet's Job
// page opens Label, Raster Stamp, Plot Nesting and Finishing from its
// Settings buttons, and scripts drive them.
#include <string>

#include "plotui/sheets_test_fixture.h"
#include "settings/finisher.h"
#include "settings/printer_data.h"

namespace {

using orv::settings::DMEXTRA;

// The Job page with its labeling set to "User defined" and the Label dialog open.
constexpr const char* kOpenLabel = "page 104\nselect 1006 User defined\nclick 1123\n";
constexpr const char* kOpenStamp = "page 104\nselect 1126 User defined\nclick 1125\n";
constexpr const char* kOpenNesting = "page 104\nselect 1085 Single job\nclick 1124\n";
constexpr const char* kOpenFinishing = "page 104\nselect 1067 User defined\nclick 1122\n";

std::u16string Text(const WCHAR* field, size_t size) { return std::u16string(platform::base::FieldView(field, size)); }

std::u16string RangeMessage(const char16_t* field, const char16_t* low, const char16_t* high) {
  return std::u16string(u"The value entered for the \"") + field + u"\" field is invalid.  It must be between " + low +
         u" and " + high + u".";
}

class JobDialogsTest : public SheetsTest {
 protected:
  void SetUp() override {
    SheetsTest::SetUp();
    AddPrinter();
    in.LoadPrinterDevmode(printer, kPrinter);
  }
  // The sheet over `in` driven by script; the outcome must have run through.
  LONG Run(const std::string& script) {
    WriteFinisherType();
    std::shared_ptr<ui::ScriptOutcome> outcome;
    LONG result = Sheet(script, out.Devmode(), in.Devmode(), &outcome);
    EXPECT_FALSE(outcome->failed) << outcome->error;
    return result;
  }
  // A script that must stop at the line naming `error`.
  void Refused(const std::string& script, const std::string& error) {
    WriteFinisherType();
    std::shared_ptr<ui::ScriptOutcome> outcome;
    Sheet(script, out.Devmode(), in.Devmode(), &outcome);
    EXPECT_TRUE(outcome->failed) << script;
    EXPECT_THAT(outcome->error, HasSubstr(error));
  }
  const DMEXTRA& Out() { return *out.Extra(); }
  // A finisher described in the printer's finisher list ("Finisher1") and
  // chosen as the printer's finisher (type 5, the list's first entry).
  void DescribeFinisher(const orv::settings::Finisher& finisher) {
    ASSERT_EQ(orv::settings::WriteDword(printer, orv::settings::kFinisherCountValue, 1), 0u);
    ASSERT_EQ(orv::settings::WriteBinary(printer, u"Finisher1", std::span(finisher.Bytes(), finisher.Size())), 0u);
    finisherType = orv::settings::FinisherTypeText(5);
  }
  // A printer that does not talk back has its queried values cleared each
  // time a sheet opens: the finisher type is written again before each run.
  void WriteFinisherType() {
    if (finisherType.empty()) return;
    ASSERT_EQ(orv::settings::WriteText(printer, orv::settings::kFinisherTypeValue, finisherType), 0u);
  }
  void Units(LONG units) {
    ASSERT_EQ(orv::settings::WriteText(printer, orv::settings::kDistanceUnitsValue, units ? u"Millimeter" : u"Inch"), 0u);
  }
  void Firmware(const char16_t* version) {
    ASSERT_EQ(orv::settings::WriteText(printer, orv::settings::kFirmwareValue, version), 0u);
  }

  DevmodeWrapper in, out;
  std::u16string finisherType;
};

TEST_F(JobDialogsTest, SpecialMenuAppendsTheCodeOfTheCommandChosen) {
  // Seven commands, eight codes in the string table: each command has its own.
  const std::pair<int, const char16_t*> cases[] = {{IDM_PERCENT, u"%%"},   {IDM_DATE, u"%d"},  {IDM_JOB_NAME, u"%n"},
                                                   {IDM_PAGE_NUMBER, u"%p"}, {IDM_PRINT_TIME, u"%t"},
                                                   {IDM_QUOTE, u"%x"},     {IDM_NEW_LINE, u"%c"}};
  for (auto [command, code] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run(std::string(kOpenLabel) + "type 1050 Sheet-\nclick 1082\nmenu " + std::to_string(command) +
                  "\nok\nok\n"),
              IDOK);
    EXPECT_EQ(Out().dmxLabel, 2);
    EXPECT_EQ(Text(Out().dmxLabelText, 1049), u"Sheet-" + std::u16string(code));
    ASSERT_EQ(ui::Recorded().menus.size(), 1u);
    const ui::MenuRecord& menu = ui::Recorded().menus[0];
    EXPECT_EQ(menu.flags, static_cast<UINT>(TPM_LEFTBUTTON));
    ASSERT_EQ(menu.items.size(), 7u);
    EXPECT_EQ(menu.items[3], (std::pair<UINT, std::u16string>{IDM_PAGE_NUMBER, u"Page &Number (%p)"}));
    ui::Reset();
  }
}

TEST_F(JobDialogsTest, ACodeIsAppendedOnlyWhileTheLabelStaysWithinItsField) {
  for (auto [length, appended] : {std::pair{1046, true}, std::pair{1047, false}}) {
    SCOPED_TRACE(length);
    const std::string typed(static_cast<size_t>(length), 'x');
    EXPECT_EQ(Run(std::string(kOpenLabel) + "type 1050 " + typed + "\nclick 1082\nmenu 2004\nok\nok\n"), IDOK);
    std::u16string expected(static_cast<size_t>(length), u'x');
    if (appended) expected += u"%p";
    EXPECT_EQ(Text(Out().dmxLabelText, 1049), expected);
    EXPECT_EQ(ui::Recorded().beeps, appended ? std::vector<UINT>{} : std::vector<UINT>{static_cast<UINT>(-1)});
    ui::Reset();
  }
}

TEST_F(JobDialogsTest, LabelFieldsOutsideTheirRangesKeepTheDialogOpen) {
  Units(0);
  const struct {
    const char* steps;
    std::u16string message;
  } cases[] = {
      {"type 1058 101\n", RangeMessage(u"Shading:", u"0", u"100")},
      {"type 1059 5\n", RangeMessage(u"Size:", u"6", u"72")},
      {"type 1055 360\n", RangeMessage(u"Rotation:", u"0", u"359")},
      {"select 1032 Absolute\ntype 1064 1300\n", RangeMessage(u"X position:", u"0", u"1200")},
      {"select 1033 Absolute\ntype 1065 -1\n", RangeMessage(u"Y position:", u"0", u"1200")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    // The refused OK leaves the dialog in front: the first cancel closes it, the second the sheet.
    EXPECT_EQ(Run(std::string(kOpenLabel) + c.steps + "ok\nanswer OK\ncancel\ncancel\n"), IDCANCEL);
    ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(ui::Recorded().messageBoxes[0].text, c.message);
    EXPECT_EQ(ui::Recorded().messageBoxes[0].type, static_cast<UINT>(MB_ICONWARNING));
    ui::Reset();
  }
  // An absolute X out of range counts only while X is "Absolute": its edit is disabled otherwise.
  in.Extra()->dmxAbsoluteLabelPlacementX = 1300000;
  Refused(std::string(kOpenLabel) + "type 1064 5\n", "type 1064 5");
  ui::Reset();
  EXPECT_EQ(Run(std::string(kOpenLabel) + "ok\nok\n"), IDOK);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
  EXPECT_EQ(Out().dmxAbsoluteLabelPlacementX, 1300000);
}

TEST_F(JobDialogsTest, LabelStoresWhatItShowsInTheDialogsUnits) {
  const struct {
    LONG units;
    const char* typed;
    LONG inches;  // raw Measure
  } cases[] = {{0, "2.5", 2500}, {1, "254", 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Units(c.units);
    EXPECT_EQ(Run(std::string(kOpenLabel) + "type 1050 Plot %p\nselect 1032 Absolute\ntype 1064 " + c.typed +
                  "\nselect 1033 Top\ntype 1055 45\ntype 1058 50\ntype 1059 24\nselect 1004 Courier\nok\nok\n"),
              IDOK);
    const DMEXTRA& x = Out();
    EXPECT_EQ(Text(x.dmxLabelText, 1049), u"Plot %p");
    EXPECT_EQ(x.dmxRelativeLabelPlacementX, 5);
    EXPECT_EQ(x.dmxAbsoluteLabelPlacementX, c.inches);
    EXPECT_EQ(x.dmxRelativeLabelPlacementY, 7);
    EXPECT_EQ(x.dmxLabelRotation, 45);
    EXPECT_EQ(x.dmxLabelShadingPercentage, 50);
    EXPECT_EQ(x.dmxLabelPointSize, 24);
    EXPECT_EQ(x.dmxLabelFontFamily, 26);
    EXPECT_EQ(Text(x.dmxLabelFont, 65), u"Courier");
    ui::Reset();
  }
  // Cancel keeps nothing of the dialog; Restore Defaults puts back the defaults.
  in.Extra()->dmxLabel = 2;
  in.Extra()->dmxLabelPointSize = 30;
  EXPECT_EQ(Run("page 104\nclick 1123\ntype 1059 40\ncancel\nok\n"), IDOK);
  EXPECT_EQ(Out().dmxLabelPointSize, 30);
  ui::Reset();
  EXPECT_EQ(Run("page 104\nclick 1123\nclick 1045\nok\nok\n"), IDOK);
  EXPECT_EQ(Out().dmxLabelPointSize, 18);
  EXPECT_EQ(Out().dmxLabelRotation, 90);
  EXPECT_EQ(Out().dmxRelativeLabelPlacementX, 4);
  EXPECT_EQ(Out().dmxRelativeLabelPlacementY, 8);
}

TEST_F(JobDialogsTest, RasterStampChecksOnlyWhatThePersonCanEdit) {
  Units(0);
  EXPECT_EQ(Run(std::string(kOpenStamp) + "type 1057 5\nok\nanswer OK\ncancel\ncancel\n"), IDCANCEL);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  EXPECT_EQ(ui::Recorded().messageBoxes[0].text, RangeMessage(u"Factor:", u"10", u"999"));
  ui::Reset();
  // Positions that are not "Absolute" keep whatever their disabled edits hold.
  in.Extra()->dmxAbsoluteStampPlacementX = 1300000;
  in.Extra()->dmxAbsoluteStampPlacementY = -5000;
  EXPECT_EQ(Run(std::string(kOpenStamp) +
                "type 1012 APPROVED\ntype 1057 150\nclick 1089\nselect 1032 Right\nselect 1033 Absolute\n"
                "type 1065 3.25\nselect 1015 90 degrees\nok\nok\n"),
            IDOK);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
  const DMEXTRA& x = Out();
  EXPECT_EQ(x.dmxRasterStamp, 2);
  EXPECT_EQ(Text(x.dmxRasterStampName, 48), u"APPROVED");
  EXPECT_EQ(x.dmxRasterStampScalingPercentage, 150);
  EXPECT_EQ(x.dmxRasterStampScalingMode, 1);
  EXPECT_EQ(x.dmxRelativeStampPlacementX, 1);
  EXPECT_EQ(x.dmxAbsoluteStampPlacementX, 1300000);
  EXPECT_EQ(x.dmxRelativeStampPlacementY, 5);
  EXPECT_EQ(x.dmxAbsoluteStampPlacementY, 3250);
  EXPECT_EQ(x.dmxRasterStampRotation, 1);
}

TEST_F(JobDialogsTest, StampNamesAreListedOnlyFromAPrinterThatTalksBack) {
  const char16_t names[] = u"APPROVED\0DRAFT\0";
  ASSERT_EQ(orv::settings::WriteBinary(printer, orv::settings::kRasterStampsValue,
                                       std::span(reinterpret_cast<const BYTE*>(names), sizeof names)),
            0u);
  std::vector<std::u16string> items;
  ui::Input().SelectPage(1).Select(IDC_STAMP, u"User defined").Click(IDC_STAMP_SETTINGS).Call([&] {
    for (const auto& child : ui::Inspect(ui::ActiveInputWindow()).children)
      if (child.id == IDC_STAMP_NAME) items = child.items;
  });
  ui::Input().Click(IDCANCEL).Click(IDCANCEL);
  EXPECT_EQ(Prompt(out.Devmode(), in.Devmode()), IDCANCEL);
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_EQ(in.Extra()->dmxBiDi, 0);
  EXPECT_TRUE(items.empty());
}

TEST_F(JobDialogsTest, NestingMarginIsKeptInWholeMillimetres) {
  const struct {
    LONG units;
    const char* typed;
    int margin;  // -1: refused
    std::u16string high;
  } cases[] = {{0, "0.5", 13, u"1"}, {0, "1.5", -1, u"1"}, {1, "25", 25, u"25"}, {1, "26", -1, u"25"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Units(c.units);
    std::string script = std::string(kOpenNesting) + "type 1053 " + c.typed + "\nok\n";
    if (c.margin < 0) {
      EXPECT_EQ(Run(script + "answer OK\ncancel\ncancel\n"), IDCANCEL);
      ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
      EXPECT_EQ(ui::Recorded().messageBoxes[0].text, RangeMessage(u"Margin:", u"0", c.high.c_str()));
    } else {
      EXPECT_EQ(Run(script + "ok\n"), IDOK);
      EXPECT_EQ(Out().dmxPlotNestMode, 2);
      EXPECT_EQ(Out().dmxPlotNestMargin, c.margin);
    }
    ui::Reset();
  }
}

// A finisher with one program that folds, punches and tabs and one that does nothing.
orv::settings::Finisher TestFinisher() {
  orv::settings::Finisher f(2);
  f.SetModelName(u"Test Finisher");
  f.SetVersion(u"1.0");
  f.Record().sortBins = 2;
  auto program = [&](size_t i, const char16_t* name, WORD fan, WORD cross, WORD margin, WORD punch, WORD tab) {
    orv::settings::FinisherProgram& p = f.Program(i);
    std::u16string_view n(name);
    std::copy(n.begin(), n.end(), p.name);
    p.fanFoldStyle = fan;
    p.crossFoldStyle = cross;
    p.width = 210;
    p.length = 297;
    p.margin = margin;
    p.punchStyle = punch;
    p.tabStyle = tab;
  };
  program(0, u"FOLD_Z", 6, 4, 20, 2, 2);
  program(1, u"FLAT", 0, 0, 0, 0, 0);
  return f;
}

TEST_F(JobDialogsTest, FinishingShowsTheFinisherItsProgramAndItsBins) {
  DescribeFinisher(TestFinisher());
  in.Extra()->dmxFinishingBin = 7;  // a bin this finisher does not have
  for (LONG units : {0, 1}) {
    SCOPED_TRACE(units);
    Units(units);
    WriteFinisherType();
    ui::WindowInfo dialog;
    ui::Input().SelectPage(1).Select(IDC_FINISHING, u"User defined").Click(IDC_FINISHING_SETTINGS).Call([&] {
      dialog = ui::Inspect(ui::ActiveInputWindow());
    });
    ui::Input().Click(IDOK).Click(IDOK);
    EXPECT_EQ(Prompt(out.Devmode(), in.Devmode()), IDOK);
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
    EXPECT_EQ(dialog.text, u"Finishing - [Test Finisher]");
    for (const auto& child : dialog.children) {
      if (child.id == IDC_PROGRAM) {
        EXPECT_EQ(child.items, (std::vector<std::u16string>{u"FOLD_Z", u"FLAT"}));
      } else if (child.id == IDC_BIN) {
        EXPECT_EQ(child.items, (std::vector<std::u16string>{u"Default", u"1", u"2"}));
        EXPECT_EQ(child.selection, 0);
      } else if (child.id == IDC_PROGRAM_DESCRIPTION) {
        EXPECT_EQ(child.text, std::u16string(u"Accordion Fold: Min. comp., Half Back\r\nCross fold: Z, Back from Bottom\r\n") +
                                  (units ? u"210.0 x 297.0 mm with 20.0 mm margin" : u"8.30 x 11.70 \" with 0.80 \" margin") +
                                  u"\r\n2 hole punch and tab");
      }
    }
    // What is shown is what is kept: the bin it lacks shows and stores as "Default".
    EXPECT_EQ(Out().dmxFinisherOptions, 9);
    EXPECT_EQ(Out().dmxFinishingBin, 0);
    ui::Reset();
  }
}

TEST_F(JobDialogsTest, FinishingStoresTheProgramAndWhatItOffers) {
  DescribeFinisher(TestFinisher());
  Firmware(u"6.0");  // level 4: title blocks
  // A program without cross fold cannot have it: the box is out of reach and first fold only is kept.
  Refused(std::string(kOpenFinishing) + "select 1265 FLAT\nclick 1266\n", "click 1266");
  ui::Reset();
  EXPECT_EQ(Run(std::string(kOpenFinishing) + "select 1265 FLAT\nselect 1249 2\nselect 1274 Upper Left\nok\nok\n"), IDOK);
  EXPECT_EQ(Out().dmxFinishingProgIndex, 1);
  EXPECT_EQ(Out().dmxFinishingFirstFoldOnly, 1);
  EXPECT_EQ(Out().dmxFinishingPunch, 0);
  EXPECT_EQ(Out().dmxFinishingTab, 0);
  EXPECT_EQ(Out().dmxFinishingMargin, 0);
  EXPECT_EQ(Out().dmxFinishingBin, 2);
  EXPECT_EQ(Out().dmxTitleBlock, 3);
  ui::Reset();
  EXPECT_EQ(Run(std::string(kOpenFinishing) + "select 1265 FOLD_Z\nclick 1266\nclick 1267\nok\nok\n"), IDOK);
  EXPECT_EQ(Out().dmxFinishingProgIndex, 0);
  EXPECT_EQ(Out().dmxFinishingFirstFoldOnly, 1);  // cross fold unchecked
  EXPECT_EQ(Out().dmxFinishingPunch, 0);
  EXPECT_EQ(Out().dmxFinishingTab, 1);
  EXPECT_EQ(Out().dmxFinishingMargin, 1);
  ui::Reset();
  // Firmware level 3 has no title blocks.
  Firmware(u"5.0");
  Refused(std::string(kOpenFinishing) + "select 1274 Upper Left\n", "select 1274 Upper Left");
}

TEST_F(JobDialogsTest, AFinisherTypeOutsideTheListOpensNoFinishingDialog) {
  // A type past the finisher list (5 + 4 with an empty list) names no description.
  finisherType = orv::settings::FinisherTypeText(9);
  EXPECT_EQ(Run(std::string(kOpenFinishing) + "answer OK\nok\n"), IDOK);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  EXPECT_EQ(ui::Recorded().messageBoxes[0].text, u"The selected finisher is no longer installed.");
  EXPECT_EQ(Out().dmxFinisherType[0], 9);
}

}  // namespace
