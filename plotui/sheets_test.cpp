// The property sheets of PLOTUI as a program reaches them: DocumentPropertiesW
// and the common property sheet UI load PLOTUI.DLL from the driver
// directory of a temporary root, and scripts drive the pages the way a
// person does. The sheet entries are also called directly for the size checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/include/compstui.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winspool.h"
#include "plotres/dialog_ids.h"
#include "plotui/sheets.h"
#include "plotui/sheets_test_fixture.h"
#include "settings/devmode.h"

namespace {

// Starts from the printer's own devmode, lets a script edit three pages, then builds the expected
// result by hand from the same input, so that a field changed by accident shows up as a differing
// byte.
TEST_F(SheetsTest, ScriptedPagesChangeExactlyTheFieldsTheyEdit) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  DevmodeWrapper expected;
  // Public and private parts lie in one block of kDevmodeSize bytes, so a flat copy takes both.
  std::memcpy(expected.Devmode(), in.Devmode(), kDevmodeSize);
  // In the script a plain text after the control ID picks a list item by its text, while "=0"
  // picks by the item's value. The choice of value 0 in list 1014 comes back as 200 in both
  // resolution fields below.
  EXPECT_EQ(Sheet(R"(# paper, copies and orientation on the Paper page
select 1009 ISO A1 (594x841 mm)
type 1044 3
click 1094
page 103
click 1099          # fixed scaling
type 1069 150
page 108
select 1014 =0
ok
)",
                  out.Devmode(), in.Devmode()),
            IDOK);
  expected.Devmode()->dmPaperSize = 271;
  expected.Devmode()->dmCopies = 3;
  expected.Devmode()->dmOrientation = DMORIENT_LANDSCAPE;
  expected.Devmode()->dmPrintQuality = 200;
  expected.Devmode()->dmYResolution = 200;
  expected.Extra()->dmxScalingMode = 1;
  expected.Extra()->dmxScalingFixed = 150;
  // The Paper page keeps the roll count within the model's roll sources (three on a T50).
  expected.Extra()->dmxNumRolls = 3;
  DEVMODEW* got = out.Devmode();
  // The form name follows the paper chosen; nothing else may differ.
  EXPECT_EQ(std::u16string_view(got->dmFormName).substr(0, 6), u"ISO A1");
  // Just the first six characters of the form name are checked above. Taking over the whole field
  // keeps the byte comparison from failing on the rest of the name.
  std::memcpy(expected.Devmode()->dmFormName, got->dmFormName, sizeof got->dmFormName);
  // The devmode's private paper field is derived from the paper when it is merged.
  expected.Extra()->dmxPaperSize = static_cast<LONG>(out.Extra()->dmxPaperSize);
  // Comparing raw bytes also covers fields this test does not name. ASSERT ends the test at the
  // first difference, and the offset printed leads to the field.
  for (size_t i = 0; i < kDevmodeSize; ++i)
    ASSERT_EQ(reinterpret_cast<BYTE*>(got)[i], reinterpret_cast<BYTE*>(expected.Devmode())[i]) << "byte " << i;
}

// A step that cannot be done ends the sheet as if it were cancelled, even though each script goes
// on to "ok". The outcome carries the line number, the step and the reason.
TEST_F(SheetsTest, ScriptStopsAtTheFirstActionThatCannotBeDoneAndNothingIsKept) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  std::memset(out.Devmode(), 0xAB, kDevmodeSize);
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"type 1044 7\nclick 4242\nok\n", "line 2: click 4242"},
      {"page 103\nselect 1015 Sideways\nok\n", "no such item"},
      {"page 103\nclick 1099\nselect 1016 #1\nok\n", "line 3: select 1016 #1:"},  // to-fit list is disabled
      {"answer Yes\nok\n", "line 1: answer Yes"},
      {"select 1009 =9999\nok\n", "no item has the value 9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::shared_ptr<ui::ScriptOutcome> outcome;
    // Handing in an outcome pointer matters here: without it Sheet itself reports a failed script
    // as a test failure.
    EXPECT_EQ(Sheet(c.script, out.Devmode(), in.Devmode(), &outcome), IDCANCEL);
    EXPECT_TRUE(outcome->failed);
    EXPECT_THAT(outcome->error, HasSubstr(c.error));
    ui::Reset();
  }
}

// Only the parser runs here, so no printer is added and no sheet opens. The fixture copes with
// that, as it closes the printer only when one was opened.
TEST_F(SheetsTest, ScriptSyntaxErrorsNameTheLine) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {{"page\n", "line 1: page needs an ID"},
               {"# comment\n\nspin 1102 0\n", "line 3:"},
               {"answer Maybe\n", "line 1: answer needs a button"},
               {"snapshot ../x\n", "line 1: snapshot needs a NAME"},
               {"ok\npress 1\n", "line 2: \"press\" is no action"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ui::ParseUiScript(c.script, &error)) << c.script;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.script;
  }
}

// Choosing Film while a folder option is set makes the sheet ask. "No" keeps the old media type 0
// and the option 8; "Yes" takes Film, value 2, and clears the option to 0.
TEST_F(SheetsTest, MediaConflictQuestionIsHonoured) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  in.Extra()->dmxFinisherType[0] = 1;
  in.Extra()->dmxFinisherOptions = 8;
  // Both rounds open the sheet over the same input and differ in the answer alone, so each
  // expected pair follows from that answer.
  for (auto [answer, media, finishing] : {std::tuple{"No", 0, 8}, std::tuple{"Yes", 2, 0}}) {
    SCOPED_TRACE(answer);
    std::string script = std::string("select 1008 Film\nanswer ") + answer + "\nok\n";
    // The finisher types come from the printer data: the folder option stays only where a finisher is.
    EXPECT_EQ(Sheet(script, out.Devmode(), in.Devmode()), IDOK);
    // ASSERT rather than EXPECT, because the next lines index the first box. A count of one per
    // round also depends on the reset at the end of the loop.
    ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
    EXPECT_NE(ui::Recorded().messageBoxes[0].text.find(u"conflicts with the media type"), std::u16string::npos);
    EXPECT_EQ(ui::Recorded().messageBoxes[0].type, static_cast<UINT>(MB_ICONINFORMATION | MB_YESNO));
    EXPECT_EQ(out.Extra()->dmxMediaType, media);
    EXPECT_EQ(out.Extra()->dmxFinisherOptions, finishing);
    ui::Reset();
  }
  // Without a folder option there is nothing to ask.
  in.Extra()->dmxFinisherOptions = 0;
  // The script has no "answer" step this time, and the media type is still taken.
  EXPECT_EQ(Sheet("select 1008 Film\nok\n", out.Devmode(), in.Devmode()), IDOK);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
  EXPECT_EQ(out.Extra()->dmxMediaType, 2);
}

// An out-of-range percent is refused with a message, not moved to the nearest allowed value. The
// script therefore needs an "answer OK" step to close the box before it can type again.
TEST_F(SheetsTest, FixedPercentOutsideTheSpinRangeIsRefused) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  // The refused 5 keeps the sheet open; 50 then goes through.
  EXPECT_EQ(Sheet("page 103\nclick 1099\ntype 1069 5\nok\nanswer OK\ntype 1069 50\nok\n", out.Devmode(), in.Devmode()), IDOK);
  // One box for two "ok" steps shows that 5 was refused and 50 was accepted without a further
  // question.
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  EXPECT_EQ(ui::Recorded().messageBoxes[0].text,
            u"The value entered for the \"Fixed:\" field is invalid.  It must be between 10 and 999.");
  EXPECT_EQ(ui::Recorded().messageBoxes[0].caption, kPrinter);
  EXPECT_EQ(out.Extra()->dmxScalingFixed, 50);
}

// Unlike the fixed percent, a job priority outside its range does not keep the sheet open: it
// closes with IDOK and the value is held at the nearer end of 1 to 10.
TEST_F(SheetsTest, JobPriorityIsKeptInItsRange) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  // One value below the range, one above it and one inside: 0 becomes 1, 15 becomes 10, and 7
  // passes unchanged.
  for (auto [typed, kept] : {std::pair{"0", 1}, std::pair{"15", 10}, std::pair{"7", 7}}) {
    std::string script = std::string("page 104\ntype 1088 ") + typed + "\nok\n";
    EXPECT_EQ(Sheet(script, out.Devmode(), in.Devmode()), IDOK);
    EXPECT_EQ(out.Extra()->dmxJobPriority, kept) << typed;
    ui::Reset();
  }
}

TEST_F(SheetsTest, FineLineThresholdIsKeptInItsRange) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  // The spin takes 1 to 25; a number typed outside it is held at the nearer end.
  for (auto [typed, kept] : {std::pair{"0", 1}, std::pair{"40", 25}, std::pair{"12", 12}}) {
    SCOPED_TRACE(typed);
    std::string script = std::string("page 108\ntype 1325 ") + typed + "\nok\n";
    EXPECT_EQ(Sheet(script, out.Devmode(), in.Devmode()), IDOK);
    EXPECT_EQ(out.Extra()->dmxFineLineThreshold, kept);
    ui::Reset();
  }
}

// Restore Defaults on a document page puts that page's fields back to a new
// devmode's values and leaves the other pages' fields as they were.
TEST_F(SheetsTest, RestoreDefaultsPutsBackOnlyThePagesOwnFields) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  // Must be read before the input is altered further down, since the Rendering check compares
  // against the printer's original quality.
  const SHORT defaultQuality = in.Devmode()->dmPrintQuality;
  // Points into the input devmode, so what is written through it is what all three sheets below
  // open with.
  orv::settings::DMEXTRA* x = in.Extra();
  // Graphics
  x->dmxScalingMode = 1;
  x->dmxScalingSize = 3;
  x->dmxScalingFixed = 150;
  x->dmxRasterScaling = 0;
  x->dmxMirrorX = 1;
  x->dmxMirrorY = 1;
  x->dmxRotation = 1;
  x->dmxNativeRes = 0;
  // Job
  x->dmxBannerPage = 0;
  x->dmxLabel = 0;
  x->dmxRasterStamp = 0;
  x->dmxPlotNestMode = 1;
  x->dmxMismatchMode = 1;
  x->dmxJobPriority = 9;
  // Rendering
  x->dmxContrast = 3;
  x->dmxLightness = -2;
  x->dmxFineLineRendering = 1;
  x->dmxFineLineThreshold = 12;
  in.Devmode()->dmPrintQuality = in.Devmode()->dmYResolution = 200;

  // Each of these helpers checks the fields of one page against literal defaults. The values set
  // above differ from those defaults, so a field that was not restored is noticed.
  auto graphicsRestored = [](const orv::settings::DMEXTRA& o) {
    EXPECT_EQ(o.dmxScalingMode, 0);  // the printer's own scaling
    EXPECT_EQ(o.dmxScalingSize, 1);
    EXPECT_EQ(o.dmxScalingFixed, 100);
    EXPECT_EQ(o.dmxRasterScaling, 1);
    EXPECT_EQ(o.dmxMirrorX, 0);
    EXPECT_EQ(o.dmxMirrorY, 0);
    EXPECT_EQ(o.dmxRotation, 4);
    EXPECT_EQ(o.dmxNativeRes, 1);
  };
  auto jobRestored = [](const orv::settings::DMEXTRA& o) {
    EXPECT_EQ(o.dmxBannerPage, 1);
    EXPECT_EQ(o.dmxLabel, 1);
    EXPECT_EQ(o.dmxRasterStamp, 1);
    EXPECT_EQ(o.dmxPlotNestMode, 0);
    EXPECT_EQ(o.dmxMismatchMode, 0);
    EXPECT_EQ(o.dmxJobPriority, 5);
  };
  auto renderingRestored = [](const orv::settings::DMEXTRA& o) {
    EXPECT_EQ(o.dmxContrast, 0);
    EXPECT_EQ(o.dmxLightness, 0);
    EXPECT_EQ(o.dmxFineLineRendering, 0);
    EXPECT_EQ(o.dmxFineLineThreshold, 7);
  };

  // Button 1045 is pressed on one page per run, and the following run starts again from the same
  // altered input. Fields of the other pages are then sampled to see that they kept their altered
  // values.
  EXPECT_EQ(Sheet("page 103\nclick 1045\nok\n", out.Devmode(), in.Devmode()), IDOK);
  graphicsRestored(*out.Extra());
  EXPECT_EQ(out.Extra()->dmxJobPriority, 9);
  EXPECT_EQ(out.Extra()->dmxContrast, 3);
  ui::Reset();

  EXPECT_EQ(Sheet("page 104\nclick 1045\nok\n", out.Devmode(), in.Devmode()), IDOK);
  jobRestored(*out.Extra());
  EXPECT_EQ(out.Extra()->dmxScalingFixed, 150);
  EXPECT_EQ(out.Extra()->dmxFineLineThreshold, 12);
  ui::Reset();

  EXPECT_EQ(Sheet("page 108\nclick 1045\nok\n", out.Devmode(), in.Devmode()), IDOK);
  renderingRestored(*out.Extra());
  // The print quality belongs to the Rendering page, so this restore has to bring it back along
  // with the private fields.
  EXPECT_EQ(out.Devmode()->dmPrintQuality, defaultQuality);
  EXPECT_EQ(out.Extra()->dmxMirrorX, 1);
  EXPECT_EQ(out.Extra()->dmxBannerPage, 0);
}

TEST_F(SheetsTest, ApplyStoresTheWholeDevmodeOverAStoredOneOfThePreviousFormat) {
  // A stored devmode of the previous, 3,228-byte format.
  DevmodeWrapper old;
  std::vector<BYTE> stored(kPreviousDevmodeSize);
  std::memcpy(stored.data(), old.Devmode(), kPreviousDevmodeSize);
  // The block was cut to the old size, so its header has to declare the matching private size:
  // 3,228 less the 212 bytes of the public part is 3,016.
  reinterpret_cast<DEVMODEW*>(stored.data())->dmDriverExtra = static_cast<WORD>(kPreviousDevmodeSize - 212);
  AddPrinter(stored);
  // Neither an input nor an output devmode is given, so the edit can be seen only in what the
  // printer has stored afterwards.
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0,
                                orv::plotui::kDmUserDefault};
  // The sheet ends with "cancel" on purpose: the four copies can reach the printer only through
  // the "apply" before it.
  auto run = Script("type 1044 4\napply\ncancel\n");
  DWORD result = 0;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result), 1);
  ui::EndUiScript(*run);
  EXPECT_FALSE(run->failed) << run->error;
  std::vector<BYTE> now = orv::testing::StoredDevmode(printer);
  // The stored block must have grown from 3,228 bytes to the current size. ASSERT keeps the cast
  // below from reading a block of the wrong length.
  ASSERT_EQ(now.size(), kDevmodeSize);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(now.data())->dmCopies, 4);
}

// Room for the result is checked before anything is written; a short buffer
// gets the size needed.
TEST_F(SheetsTest, OutputRoomIsCheckedBeforeCopying) {
  AddPrinter();
  // The 16 bytes beyond a full devmode and the 0xAB filling reveal a write past the end as well as
  // a write that should not have happened.
  std::vector<BYTE> out(kDevmodeSize + 16, 0xAB);
  // The last column is what the call leaves in cbOut. A room of 3,869 fails and is replaced by
  // 3,870, while 3,871 is enough and stays as it was.
  const struct {
    DWORD mode;
    bool withOut;
    DWORD cbOut;
    LONG result;
    DWORD cbAfter;
  } cases[] = {
      {0, true, 5, 3870, 3870},             // the size query
      {DM_COPY, false, 0, 3870, 3870},      // no output: the size
      {DM_COPY, true, 3869, -1, 3870},      // one byte short
      {DM_COPY, true, 3870, 1, 3870},       // exactly the room
      {DM_COPY, true, 3871, 1, 3871},       // more room is left as the caller said
      {DM_IN_BUFFER, true, 10, 1, 10},      // nothing to copy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cbOut " << c.cbOut);
    std::fill(out.begin(), out.end(), 0xAB);
    DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(kPrinter), nullptr,
                                  c.withOut ? reinterpret_cast<DEVMODEW*>(out.data()) : nullptr, c.cbOut, c.mode};
    // An unrelated error code is set first, so that the code found after a failing call must have
    // come from that call.
    SetLastError(0xDEAD);
    // A null info selects the path without a user interface, where lParam is the header itself.
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), c.result);
    EXPECT_EQ(header.cbOut, c.cbAfter);
    if (c.result < 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_EQ(out[0], 0xAB);
    }
    if (c.result == 1 && (c.mode & DM_COPY)) {
      // 3,658 private bytes and the 212 public ones make up the 3,870 reported as the size.
      EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra, 3658);
      EXPECT_EQ(out[kDevmodeSize], 0xAB);
    }
  }
}

// The same room check on the path with a user interface: INIT must fail before a sheet is set up,
// and the caller learns the size it should have provided.
TEST_F(SheetsTest, SheetOverAShortCallerDevmodeFailsWithTheSizeNeeded) {
  AddPrinter();
  DevmodeWrapper full;
  full.LoadPrinterDevmode(printer, kPrinter);
  // pdmOut with too little room, and a printer-defaults sheet whose output is a short pdmIn.
  std::vector<BYTE> shortIn(kPreviousDevmodeSize);
  std::memcpy(shortIn.data(), full.Devmode(), kPreviousDevmodeSize);
  reinterpret_cast<DEVMODEW*>(shortIn.data())->dmDriverExtra = static_cast<WORD>(kPreviousDevmodeSize - 212);
  std::vector<BYTE> out(100, 0xAB);
  // In the first case the 100-byte output is what is too short. In the second the input has 3,228
  // bytes, and with kDmUserDefault that input is where the result would go.
  const struct {
    DEVMODEW* in;
    DWORD mode;
  } cases[] = {{full.Devmode(), DM_IN_BUFFER | DM_OUT_BUFFER},
               {reinterpret_cast<DEVMODEW*>(shortIn.data()), DM_IN_BUFFER | DM_OUT_BUFFER | orv::plotui::kDmUserDefault}};
  for (const auto& c : cases) {
    DOCUMENTPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(kPrinter), c.in,
                                  reinterpret_cast<DEVMODEW*>(out.data()), static_cast<DWORD>(out.size()), c.mode};
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_INIT;
    // On this path the header travels in lParamInit, and the lParam of the call itself is 0.
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(header.cbOut, 3870u);
    // UserData is where a sheet entry keeps its state between calls, so zero means the failed INIT
    // left nothing behind for a later call to pick up.
    EXPECT_EQ(info.UserData, 0u);
    EXPECT_EQ(out[0], 0xAB);
  }
}

// The controls of a window whose text does not fit them, as "ID: why".
// Room for text: the whole control for statics, push buttons and edits
// (less their frame); beside the box for check boxes and radio buttons; past
// the indent in a group box's top line; the field beside a combo box's arrow.
std::vector<std::string> ClippedTexts(const ui::WindowInfo& window) {
  std::vector<std::string> clipped;
  for (const ui::WindowInfo& c : window.children) {
    // Skipping a hidden control also skips everything inside it.
    if (!c.visible) continue;
    // Children are searched before the test for empty text, because a container without a text of
    // its own may still hold controls with clipped ones.
    for (auto& inner : ClippedTexts(c)) clipped.push_back(inner);
    if (c.text.empty()) continue;
    const LONG width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
    LONG room = width;
    UINT format = DT_SINGLELINE;
    if (c.className == u"Static") {
      const DWORD type = c.style & SS_TYPEMASK;
      if (type == SS_ICON || type == SS_BITMAP) continue;
      // Statics wrap their text unless they have one of these two styles, so for the others the
      // height is what limits them. Assigning the format drops DT_SINGLELINE, which would prevent
      // the wrapping.
      if (type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP) format = DT_WORDBREAK;
      // Without the prefix handling an ampersand is drawn and takes up room; with it the ampersand
      // only underlines the next letter.
      if (c.style & SS_NOPREFIX) format |= DT_NOPREFIX;
    } else if (c.className == u"Button") {
      switch (c.style & BS_TYPEMASK) {
        case BS_GROUPBOX: room = width - 16; break;
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: room = width - 18; break;
        default: room = width - 4;
      }
    } else if (c.className == u"ComboBox") {
      // 17 pixels go to the arrow and 4 to the frame: a combo box 100 wide leaves 79 for its text.
      room = width - 17 - 4;
      format |= DT_NOPREFIX;
    } else if (c.className == u"Edit") {
      room = width - 4;
      format |= DT_NOPREFIX;
    } else {
      continue;
    }
    HDC dc = GetDC(c.window);
    // The control's own font has to be selected, as a fresh device context would measure with its
    // default font and give other widths.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(c.window, WM_GETFONT, 0, 0)));
    // The width given here is where DT_CALCRECT wraps the lines. It then changes the rectangle to
    // what the text needs and draws nothing.
    RECT need{0, 0, room, 0};
    DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &need, format | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(c.window, dc);
    // Too wide means a single line, or one unbreakable word, that does not fit; too high means too
    // many wrapped lines.
    if (need.right > room || need.bottom > height)
      clipped.push_back(std::to_string(c.id) + " \"" + platform::base::ToUtf8(c.text) + "\" needs " +
                        std::to_string(need.right) + "x" + std::to_string(need.bottom) + ", has " +
                        std::to_string(room) + "x" + std::to_string(height));
  }
  return clipped;
}

// Pictures of the four pages and the About dialog, taken by a script, show
// the settings they were opened with and have room for every text.
TEST_F(SheetsTest, SnapshotsShowThePrintersValuesWithNothingClipped) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  in.Devmode()->dmPaperSize = 272;  // ISO A2
  in.Devmode()->dmCopies = 4;
  in.Extra()->dmxScalingMode = 1;
  in.Extra()->dmxScalingFixed = 250;
  in.Extra()->dmxJobPriority = 9;
  const std::filesystem::path folder = root.path() / "pictures";
  std::filesystem::create_directories(folder);
  ui::ScriptOptions options;
  options.snapshotDir = folder.string();
  // Texts by picture name and then by control ID. Controls that share an ID overwrite one another,
  // so look up only IDs that are unique in their window.
  std::map<std::u16string, std::map<int, std::u16string>> shown;
  options.onSnapshot = [&](HWND window, const std::u16string& name) {
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(const ui::WindowInfo&)> note = [&](const ui::WindowInfo& w) {
      if (!w.visible) return;
      shown[name][w.id] = w.text;
      for (auto& c : w.children) note(c);
    };
    const ui::WindowInfo info = ui::Inspect(window);
    note(info);
    // The measuring happens inside the callback, while the window still exists. ADD_FAILURE lets
    // the script go on, so one run reports the clipped texts of all the pictures.
    for (const std::string& clipped : ClippedTexts(info)) ADD_FAILURE() << platform::base::ToUtf8(name) << ": " << clipped;
  };
  // "click 1001" opens the About dialog over the Paper page, and "click 1" closes it with IDOK
  // before the script can move on to the other pages.
  auto run = Script("snapshot paper\nclick 1001\nsnapshot about\nclick 1\npage 104\nsnapshot job\n"
                    "page 103\nsnapshot graphics\npage 108\nsnapshot rendering\ncancel\n",
                    std::move(options));
  EXPECT_EQ(Prompt(out.Devmode(), in.Devmode()), IDCANCEL);
  ui::EndUiScript(*run);
  ASSERT_FALSE(run->failed) << run->error;
  EXPECT_EQ(run->pictures.size(), 5u);
  for (const char* name : {"paper", "about", "job", "graphics", "rendering"}) {
    std::ifstream png(folder / (std::string(name) + ".png"), std::ios::binary);
    // Zero-filled, so a missing or empty picture fails the comparison instead of comparing stray
    // bytes. The signature's first byte is not a letter, which is why the check starts at the
    // second.
    char signature[4] = {};
    png.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG") << name;
  }
  EXPECT_EQ(shown[u"paper"][1009], u"ISO A2 (420x594 mm)");
  EXPECT_EQ(shown[u"paper"][1044], u"4");
  EXPECT_EQ(shown[u"job"][1088], u"9");
  EXPECT_EQ(shown[u"graphics"][1069], u"250");
  EXPECT_EQ(shown[u"about"][IDC_ABOUT_VERSION], u"Version 9.0.3");
  // Optional: with the variable set, the pictures are copied out of the temporary root. The folder
  // named must exist already, since copy_file creates none.
  if (const char* keep = std::getenv("ORV_KEEP_SNAPSHOTS"))
    for (const auto& picture : run->pictures)
      std::filesystem::copy_file(picture, std::filesystem::path(keep) / std::filesystem::path(picture).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

TEST_F(SheetsTest, AboutShowsTheVersionWithoutItsBuildNumber) {
  AddPrinter();
  DevmodeWrapper in, out;
  in.LoadPrinterDevmode(printer, kPrinter);
  std::u16string caption, version;
  // These steps are queued here and run later, while Prompt below has the sheet open. The lambda
  // holds references to the two strings, which therefore have to be declared before it and outlive
  // the call.
  ui::Input().Click(IDC_ABOUT).Call([&] {
    ui::WindowInfo info = ui::Inspect(ui::ActiveInputWindow());
    caption = info.text;
    for (auto& child : info.children)
      if (child.id == IDC_ABOUT_VERSION) version = child.text;
  });
  // The first click closes the About dialog, the second the sheet beneath it, hence the IDCANCEL
  // expected from Prompt.
  ui::Input().Click(IDOK).Click(IDCANCEL);
  EXPECT_EQ(Prompt(out.Devmode(), in.Devmode()), IDCANCEL);
  // The message after the check is evaluated only when it fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_EQ(caption, u"Tandrel(TM) HPGL/2 Driver - Version 9.0.3");
  EXPECT_EQ(version, u"Version 9.0.3");
  // The reported length less five; a version too short for that is shown whole.
  for (auto [given, shown] : {std::pair{u"9.0.3.463", u"9.0.3"}, std::pair{u"1.0", u"1.0"}, std::pair{u"", u""},
                              std::pair{u"1.2.3", u"1.2.3"}})
    EXPECT_EQ(orv::plotui::AboutVersionText(given), shown) << platform::base::ToUtf8(given);
}

}  // namespace
