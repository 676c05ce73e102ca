// The paper and media dialogs driven from the Paper page the way a person
// does, through DocumentPropertiesW and PLOTUI.DLL; the user forms they save
// are read back from the printer data and through DeviceCapabilitiesW.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/include/host/print_binding.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/wingdi.h"
#include "platform/include/winspool.h"
#include "plotui/printer_interface.h"
#include "plotui/sheets_test_fixture.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "testing/paths.h"

using orv::settings::UserForm;
using ::testing::AllOf;
using ::testing::ElementsAre;

namespace {

// Each test installs a printer, plays a script of clicks and typed values against the document
// sheet, and checks what remains. The sheet starts from the devmode in and leaves its result in
// out; user forms live in the printer data and are read back from there. AddPrinter comes first,
// because it loads in and the other helpers need its printer. A user form's paper code is 281 plus
// its slot in the stored table, and the list ends with 256, the custom size.
constexpr const char16_t* kMonochrome = u"Lumeno Print System T50";
constexpr const char16_t* kColour = u"V9 Pro";


class PaperDialogsTest : public DriverUiTest {
 protected:
  // Writing the units before in is loaded makes the devmode start with the units the test asked
  // for. Loading replaces what in held, so tests change their own fields of it after this call.
  void AddPrinter(const char16_t* driverName, bool millimetres = false) {
    AddDriver(driverName);
    AddPrinterOn(driverName);
    // The defaults follow the user's locale; the printer's units decide.
    orv::settings::WriteText(printer, orv::settings::kDistanceUnitsValue, millimetres ? u"Millimeter" : u"Inch");
    in.LoadPrinterDevmode(printer, kPrinter);
    in.ReadPrinterData(printer);
  }
  // The document sheet over `in`, its result in `out`: IDOK or IDCANCEL.
  LONG Sheet(std::string_view script, std::shared_ptr<ui::ScriptOutcome>* outcome = nullptr) {
    ui::ScriptOptions options;
    // The script's snapshot commands write here, so the directory has to exist before the sheet
    // opens.
    options.snapshotDir = (root.path() / "snapshots").string();
    std::filesystem::create_directories(options.snapshotDir);
    return DriverUiTest::Sheet(script, out.Devmode(), in.Devmode(), outcome, std::move(options));
  }
  // The record starts zeroed, so a name shorter than 32 characters ends in NULs; one of 32 fills
  // the field without a terminator, and a longer one is cut there.
  static UserForm Form(std::u16string_view name, LONG width, LONG length, LONG outputSize = 3) {
    UserForm form{};
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), form.name);
    form.width = width;
    form.length = length;
    form.outputSize = outputSize;
    return form;
  }
  // Forms fill the slots from 0 in the order given: the first gets paper code 281, the third 283.
  void StoreForms(const std::vector<UserForm>& forms) {
    orv::settings::ModelInfo model(kMonochrome);
    for (const UserForm& form : forms) model.userForms[model.userFormCount++] = form;
    model.WriteUserForms(printer);
  }
  // Reads the printer data afresh on each call, so a test sees what the dialogs stored rather than
  // what they held. The monochrome model is used for the colour printer's forms as well.
  std::unique_ptr<orv::settings::ModelInfo> StoredForms() {
    auto model = std::make_unique<orv::settings::ModelInfo>(kMonochrome);
    model->ReadUserForms(printer);
    return model;
  }
  std::vector<std::u16string> MessageTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : ui::Recorded().messageBoxes) texts.push_back(box.text);
    return texts;
  }
  // DC_PAPERS as an application asks it, with every paper group shown.
  std::vector<WORD> Papers() {
    DevmodeWrapper devmode;
    // With the user form group alone set, the standard papers stay out and the answer is the codes
    // of the forms in use followed by 256.
    devmode.Extra()->dmxShowPaperTypes = orv::settings::kShowUserForms;
    platform::spooler::BindEngine();
    // Asked without a buffer, the call gives the number of codes, which sizes the vector for the
    // second call.
    DWORD n = DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, nullptr, devmode.Devmode());
    std::vector<WORD> codes(n);
    DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(codes.data()), devmode.Devmode());
    platform::spooler::UnbindEngine();
    return codes;
  }

  DevmodeWrapper in, out;
};

// Control 1063 is the width and 1052 the length. Entered as 40 × 30, the form is listed and stored
// as 30 × 40, the shorter side as the width. The three ok lines close the form dialog, the media
// sizes and the sheet in that order.
TEST_F(PaperDialogsTest, SavedFormIsStoredSwappedAndReachesTheListsAndCapabilities) {
  AddPrinter(kColour);
  EXPECT_EQ(Sheet(R"(click 1121             # Media Sizes
click 1234             # User Defined Media
type 1229 Banner
type 1063 40
type 1052 30
select 1007 Any ISO
click 1232
snapshot user-defined-media
ok                     # Close
snapshot media-sizes
ok
select 1009 Banner (30.00x40.00")
ok
)"),
            IDOK);
  // The streamed text is evaluated when the check fails and not otherwise, so front() is not
  // called on an empty vector.
  EXPECT_TRUE(MessageTexts().empty()) << platform::base::ToUtf8(MessageTexts().front());
  auto stored = StoredForms();
  ASSERT_EQ(stored->userFormCount, 1);
  EXPECT_EQ(orv::settings::UserFormNameView(stored->userForms[0]), u"Banner");
  // 30 × 40 inches: 762.0 × 1016.0 mm, in tenths.
  EXPECT_EQ(stored->userForms[0].width, 7620);
  EXPECT_EQ(stored->userForms[0].length, 10160);
  // "Any ISO" in list 1007 is stored as 2, which differs from the 3 that Form uses by default.
  EXPECT_EQ(stored->userForms[0].outputSize, 2);
  // The form went into slot 0, hence 281 + 0, and choosing it in list 1009 made it the document's
  // paper.
  EXPECT_EQ(out.Devmode()->dmPaperSize, 281);
  EXPECT_THAT(Papers(), ElementsAre(281, 256));

  DWORD shown = 0, type = 0, needed = 0;
  // The shown groups are kept both in the printer data and in the private devmode, and the two
  // have to agree after OK.
  ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"Show Media"), &type, reinterpret_cast<BYTE*>(&shown),
                            sizeof shown, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(shown, static_cast<DWORD>(out.Extra()->dmxShowPaperTypes));
}

// Saving under a name already in the table overwrites that slot and needs no free one, so it works
// at 64 forms where a new name is refused. After the refusal the size fields still hold 20 × 30
// inches, which Form7 then receives.
TEST_F(PaperDialogsTest, FullFormTableRefusesNewNamesAndUpdatesKnownOnes) {
  AddPrinter(kMonochrome);
  std::vector<UserForm> forms;
  for (int i = 1; i <= 64; ++i) forms.push_back(Form(u"Form" + platform::base::FromUtf8(std::to_string(i)), 3000, 4000));
  StoreForms(forms);
  EXPECT_EQ(Sheet(R"(click 1121
click 1234
type 1229 Sheet65
type 1063 20
type 1052 30
click 1232
answer OK
type 1229 Form7
click 1232
ok
cancel
cancel
)"),
            IDCANCEL);
  EXPECT_THAT(MessageTexts(), ElementsAre(u"The maximum number of user defined media types is 64, you will have to "
                                          u"delete one to add this one."));
  EXPECT_EQ(ui::Recorded().messageBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
  // The forms are kept whatever the sheet's outcome.
  auto stored = StoredForms();
  ASSERT_EQ(stored->userFormCount, 64);
  EXPECT_EQ(stored->FindUserForm(u"Sheet65"), -1);
  // Names count from 1 and slots from 0, so Form7 is slot 6. 20 inches × 254 gives 5080 and 30 ×
  // 254 gives 7620 tenths of a millimetre, in place of 3000 × 4000.
  EXPECT_EQ(stored->userForms[6].width, 5080);
  EXPECT_EQ(stored->userForms[6].length, 7620);
}

// Documents refer to a form by its code, and the code is its slot. Deleting must therefore leave a
// gap and not move later forms down, or a document set to Gamma would change paper.
TEST_F(PaperDialogsTest, DeletedFormLeavesTheOtherCodesAndItsSlotIsReused) {
  AddPrinter(kMonochrome);
  StoreForms({Form(u"Alpha", 3000, 4000), Form(u"Beta", 3100, 4100), Form(u"Gamma", 3200, 4200)});
  // A document printed on Gamma (code 283) before Beta was deleted.
  in.Devmode()->dmPaperSize = 283;
  EXPECT_EQ(Sheet(R"(click 1121
click 1234
select 1228 Beta
click 1230
ok
ok
ok
)"),
            IDOK);
  EXPECT_EQ(out.Devmode()->dmPaperSize, 283);
  EXPECT_THAT(Papers(), ElementsAre(281, 283, 256));
  auto stored = StoredForms();
  // FindUserForm gives the slot, still 2 with slot 1 empty, which matches code 283.
  EXPECT_EQ(stored->FindUserForm(u"Gamma"), 2);

  // A new form takes the free slot.
  EXPECT_EQ(Sheet("click 1121\nclick 1234\ntype 1229 Delta\ntype 1063 11\ntype 1052 17\nclick 1232\nok\nok\nok\n"), IDOK);
  // Delta fills slot 1 and so gets 282, the code Beta had; the list runs in slot order, not in
  // order of creation.
  EXPECT_THAT(Papers(), ElementsAre(281, 282, 283, 256));
  EXPECT_EQ(StoredForms()->FindUserForm(u"Delta"), 1);
}

TEST_F(PaperDialogsTest, DeletingTheOnlyFormEmptiesTheListAndDisablesDelete) {
  AddPrinter(kMonochrome);
  StoreForms({Form(u"Alone", 3000, 4000)});
  std::shared_ptr<ui::ScriptOutcome> outcome;
  // The fifth command fails because the list has no item 0 left. The script ends there with the
  // sheet unfinished, so the error text is checked and the return value is not.
  Sheet("click 1121\nclick 1234\nselect 1228 Alone\nclick 1230\nselect 1228 #0\n", &outcome);
  EXPECT_THAT(outcome->error, AllOf(HasSubstr("line 5: select 1228 #0"), HasSubstr("no such item")));
  ui::Reset();
  Sheet("click 1121\nclick 1234\nclick 1230\n", &outcome);
  EXPECT_THAT(outcome->error, AllOf(HasSubstr("line 3: click 1230"), HasSubstr("the control is disabled")));
  // Neither script presses OK in a dialog, yet the printer data hold no form in use: the deletion
  // does not wait for the dialogs to be accepted.
  EXPECT_EQ(StoredForms()->UserFormsInUse(), 0);
}

TEST_F(PaperDialogsTest, EmptyFormNameIsRefused) {
  AddPrinter(kMonochrome);
  // The name field is left untouched. After the message the dialogs close normally with OK, and
  // the refused form is not stored on the way out.
  EXPECT_EQ(Sheet("click 1121\nclick 1234\ntype 1063 20\nclick 1232\nanswer OK\nok\nok\nok\n"), IDOK);
  EXPECT_THAT(MessageTexts(), ElementsAre(u"The name you've enter is invalid, it must contain some text."));
  EXPECT_EQ(StoredForms()->userFormCount, 0);
}

// The script's entries are in the printer's units, the expected measures in thousandths of an
// inch: 25.4 mm gives 1000. A refused case does not read the measures.
struct MarginCase {
  bool millimetres;
  const char* script;
  const char16_t* refusal;  // nullptr: accepted
  LONG top, horizontalPlacement;  // inches as measures once accepted
};

class MarginsTest : public PaperDialogsTest, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(MarginsTest, ValuesAreCheckedAndStoredInInches) {
  const MarginCase& c = GetParam();
  AddPrinter(kMonochrome, c.millimetres);
  // A placement out of range that is not in use ("Left") must not hold the dialog.
  in.Extra()->dmxHorizontalJustification = 0;
  // This is 150 inches, beyond the limit of 100. Accepted cases that stay on "Left" expect it back
  // unchanged.
  in.Extra()->dmxHorizontalPlacement = 150000;
  // A refusal leaves the margins dialog open, so its message is answered and the dialog cancelled
  // before the last ok closes the sheet.
  std::string script = std::string("click 1083\n") + c.script + "ok\n" + (c.refusal ? "answer OK\ncancel\n" : "") + "ok\n";
  EXPECT_EQ(Sheet(script), IDOK);
  if (c.refusal) {
    EXPECT_THAT(MessageTexts(), ElementsAre(c.refusal));
    EXPECT_EQ(out.Extra()->dmxTopMargin, in.Extra()->dmxTopMargin);
    return;
  }
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(out.Extra()->dmxTopMargin, c.top);
  EXPECT_EQ(out.Extra()->dmxHorizontalPlacement, c.horizontalPlacement);
}

// The limits are one length in two units, 100 inches and 2540 mm, and the refused entries pass
// them by one unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarginsTest,
    ::testing::Values(
        MarginCase{false, "type 1061 101\n",
                   u"The value entered for the \"Top:\" field is invalid.  It must be between 0 and 100.", 0, 0},
        MarginCase{true, "type 1061 2541\n",
                   u"The value entered for the \"Top:\" field is invalid.  It must be between 0 and 2540.", 0, 0},
        MarginCase{false, "type 1061 0.5\n", nullptr, 500, 150000},
        MarginCase{true, "type 1061 25.4\n", nullptr, 1000, 150000},
        // "Absolute" brings the placement into use: then it is checked and stored.
        MarginCase{false, "select 1005 Absolute\ntype 1049 101\n",
                   u"The value entered for the \"Horizontal:\" field is invalid.  It must be between 0 and 100.", 0, 0},
        // A spin step down from 1.00 inch shows 0.96, which is what is kept.
        MarginCase{false, "select 1005 Absolute\ntype 1049 2.5\ntype 1061 1\nspin 1115 -1\n", nullptr, 960, 2500}));

// Values belong to the media type selected in list 1008 while they are edited; switching types
// with unsaved changes asks first. Slider 1304 sets gamma index 3 and slider 1301 index 0.
TEST_F(PaperDialogsTest, MediaSettingsKeepInkAndGammaPerMediaType) {
  AddPrinter(kColour);
  in.Extra()->dmxMediaType = 5;  // PRESENTATION_360
  EXPECT_EQ(Sheet(R"(click 1278
slide 1304 17
snapshot media-settings
type 1281 0
ok
answer OK
type 1281 80
click 1305             # Apply
select 1008 PSV_360
slide 1301 0
select 1008 PRODUCTION_360
answer No
ok
ok
)"),
            IDOK);
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[0], u"The value entered for the \"Cyan:\" field is invalid.  It must be between 1 and 100.");
  EXPECT_NE(MessageTexts()[1].find(u"have not saved the values by pressing Apply"), std::u16string::npos);
  const orv::settings::DMEXTRA* x = out.Extra();
  // Browsing other types in the dialog does not change the document's media type.
  EXPECT_EQ(x->dmxMediaType, 5);
  EXPECT_EQ(x->dmxInkLimit[5][0], 80);
  EXPECT_EQ(x->dmxGamma[5][3], 17);
  // PSV_360 (12): the change kept through No, stored by OK.
  EXPECT_EQ(x->dmxGamma[12][0], 0);
  EXPECT_EQ(x->dmxGamma[4][0], 5);
}

TEST_F(PaperDialogsTest, GammaValueTextFollowsTheSlider) {
  AddPrinter(kColour);
  std::vector<std::u16string> shown;
  // Runs between queued inputs while the dialog is open and notes the text of control 1322 at that
  // moment.
  auto readText = [&] {
    for (const auto& child : ui::Inspect(ui::ActiveInputWindow()).children)
      if (child.id == 1322) shown.push_back(child.text);
  };
  // Input is queued before Prompt opens the sheet and is played while it runs. The texts fit 0.5 +
  // 0.1 × position: 17 shows 2.2 and 0 shows 0.5.
  ui::Input().Click(1278).Call(readText).Slide(1304, TB_THUMBPOSITION, 17).Call(readText);
  ui::Input().Slide(1304, TB_THUMBPOSITION, 0).Call(readText).Click(IDCANCEL).Click(IDCANCEL);
  Prompt(out.Devmode(), in.Devmode());
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_THAT(shown, ElementsAre(u"1.0", u"2.2", u"0.5"));
}

struct SizeCase {
  const char16_t* driver;
  bool millimetres;
  const char* script;
  const char16_t* refusal;  // nullptr: accepted
  LONG width, length;       // once accepted: tenths of a millimetre as measures (× 1000)
};

class CustomSizeTest : public PaperDialogsTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CustomSizeTest, IsHeldToTheModelsRange) {
  const SizeCase& c = GetParam();
  AddPrinter(c.driver, c.millimetres);
  std::string script = std::string("click 1121\n") + c.script + "ok\n" + (c.refusal ? "answer OK\ncancel\n" : "") + "ok\n";
  EXPECT_EQ(Sheet(script), IDOK);
  if (c.refusal) {
    EXPECT_THAT(MessageTexts(), ElementsAre(c.refusal));
    ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(ui::Recorded().messageBoxes[0].caption, kPrinter);
    EXPECT_EQ(out.Extra()->dmxPaperWidth, in.Extra()->dmxPaperWidth);
    return;
  }
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(out.Extra()->dmxPaperWidth, c.width);
  EXPECT_EQ(out.Extra()->dmxPaperLength, c.length);
  // The public fields in whole tenths; they hold 16 bits, so a longer paper
  // is kept there at the largest value.
  EXPECT_EQ(out.Devmode()->dmPaperWidth, (c.width + 500) / 1000);
  // For a length of 243840000 the rounded value is 243840, so the public field holds 32767 while
  // the private one keeps the full length.
  EXPECT_EQ(out.Devmode()->dmPaperLength, std::min<LONG>((c.length + 500) / 1000, 32767));
  EXPECT_EQ(out.Devmode()->dmScale, 100);
}

// The range is checked on the sides as typed, before they are swapped: 12 × 9 inches is refused
// for its length, although 9 × 12 would fit both ranges. In the spin case 24382.5 plus 3 mm would
// pass 24384.0 and stops there.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomSizeTest,
    ::testing::Values(
        SizeCase{kMonochrome, false, "type 1063 37\ntype 1052 40\n",
                 u"The value entered for the \"Width:\" field is invalid.  It must be between 8.00 and 36.00.", 0, 0},
        // Accepted on the colour model; the wider side becomes the length.
        SizeCase{kColour, false, "type 1063 40\ntype 1052 37\n", nullptr, 9398000, 10160000},
        SizeCase{kMonochrome, false, "type 1063 12\ntype 1052 9\n",
                 u"The value entered for the \"Length:\" field is invalid.  It must be between 10.00 and 960.00.", 0, 0},
        SizeCase{kMonochrome, true, "type 1063 500\ntype 1052 24385\n",
                 u"The value entered for the \"Length:\" field is invalid.  It must be between 254.0 and 24384.0.", 0, 0},
        // The spin stops at the largest length; one step is a millimetre.
        SizeCase{kMonochrome, true, "type 1063 500\ntype 1052 24382.5\nspin 1106 3\n", nullptr, 5000000, 243840000},
        // One step in inches is 0.039 (10.04 shown): 255.016 mm.
        SizeCase{kMonochrome, false, "type 1063 10\nspin 1117 1\ntype 1052 20\n", nullptr, 2550160, 5080000}));

}  // namespace
