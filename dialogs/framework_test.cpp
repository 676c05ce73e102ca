// The dialog and page framework driven through the real PLOTRES templates,
// the way a person uses the dialogs; and every template of PLOTRES loaded,
// checked for its controls and written out as a picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/include/host/test_root.h"
#include "platform/include/host/resources.h"
#include "platform/include/host/ui_input.h"
#include "plotres/dialog_ids.h"
#include "dialogs/framework.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "testing/paths.h"
#include "testing/plotres_module.h"

namespace ui = platform::ui;
using namespace orv::plotui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs the dialog framework against scripted input and compares what the dialogs show, record and
// return. A test queues its steps with ui::Input() first, because DoModal and PropertySheetW
// return only when the dialog ends; Call steps look at the dialog while it is still open. The
// probe classes supply the DialogProcedure that the base class leaves abstract, and keep results
// for checking afterwards. The fixture clears the recorded user interface state around each test
// and fails a test that leaves an unexpected input error. Later tests address the gauge, the
// resource templates, the menu and the exported procedures directly.
const DWORD kMarginsHelp[] = {IDC_TOP_LABEL, 2300, IDC_TOP, 2300, IDC_RESTORE_DEFAULTS, 100, IDC_SMALL_BITMAP, 101, 0, 0};
const WORD kMarginsLock[] = {IDC_TOP, IDC_TOP_SPIN, IDC_RESTORE_DEFAULTS, 0};

// A modal dialog on the Margins And Justification template that edits one
// measure: number-text filter, spin stepping and range check on OK.
class MarginsProbe : public ORVDialog {
 public:
  MarginsProbe(DEVMODEW* devmode, ModelInfo* model) : ORVDialog(IDD_MARGINS, devmode, model, kMarginsHelp, kMarginsLock) {}
  // Both limits are the same length: 100 inches times 25.4 is 2540 mm.
  Measure Maximum() const { return Units() == kUnitsMillimetres ? Measure(2540) : Measure(100); }
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        // The filter goes in before the first fill. That is harmless, as it stops only WM_CHAR and
        // lets the text set by ShowMeasure through.
        InstallNumberFilter({IDC_TOP, IDC_BOTTOM});
        FillControls();
        return TRUE;
      case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lParam);
        // hdr is the first member of NMUPDOWN, so code and idFrom can be read for whatever
        // notification arrives. The delta is used only after both match.
        if (nm->hdr.code == UDN_DELTAPOS && nm->hdr.idFrom == IDC_TOP_SPIN)
          return SpinMeasure(nm, IDC_TOP, Measure(0), Maximum());
        break;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          Measure v = ReadMeasure(IDC_TOP);
          // A refused value leaves the dialog open and value untouched; the focus returns to the
          // edit so that it can be corrected.
          if (v < Measure(0) || v > Maximum()) {
            // The bounds are passed as whole numbers, so the message says "0 and 100" and not
            // "0.00 and 100.00".
            RangeError(IDC_TOP_LABEL, 0, Maximum().ToInt());
            SetFocus(GetDlgItem(window, IDC_TOP));
            return TRUE;
          }
          // Written only once the check has passed, so Cancel leaves the starting value in place.
          value = v;
          SetChanged(TRUE);
          EndDialog(window, IDOK);
          return TRUE;
        }
        break;
      case WM_DESTROY:
        // At WM_DESTROY the child edits still exist, so their former procedures can be put back.
        // The message then goes on to the common handling.
        RemoveNumberFilter();
        break;
    }
    INT_PTR result = FALSE;
    return HandleCommonMessage(message, wParam, lParam, &result) ? result : FALSE;
  }
  void FillControls() override {
    ShowMeasure(IDC_TOP, value);
    SetDlgItemTextW(window, IDC_TOP_UNIT, UnitText().c_str());
    // Reads the model without a null test, so this probe needs a model. With editPermission false,
    // the controls listed in kMarginsLock are disabled.
    ApplyPermission(model->editPermission);
  }
  Measure value = Measure(10);
};

// The numeric accounting template with the digit filter on its two edits.
class AccountProbe : public ORVDialog {
 public:
  // No help table and no lock list: ApplyPermission would return at once for this dialog.
  AccountProbe(DEVMODEW* devmode, ModelInfo* model) : ORVDialog(IDD_ACCOUNTING_NUMERIC, devmode, model, nullptr, nullptr) {}
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) {
      auto filter = reinterpret_cast<LONG_PTR>(NumericEditSubclassProc);
      // Each former procedure goes into its own member, because NumericEditSubclassProc calls
      // savedEditProc for control 1047 and savedEditProc2 for other ids. Without a saved procedure
      // the filter answers 0 and the edit would stop working.
      savedEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(GetDlgItem(window, IDC_ACCOUNT), GWLP_WNDPROC, filter));
      savedEditProc2 = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(GetDlgItem(window, IDC_SUBACCOUNT), GWLP_WNDPROC, filter));
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      // Room for 15 characters and the terminator.
      WCHAR a[16], b[16];
      GetDlgItemTextW(window, IDC_ACCOUNT, a, 16);
      GetDlgItemTextW(window, IDC_SUBACCOUNT, b, 16);
      account = a;
      subAccount = b;
      EndDialog(window, IDOK);
      return TRUE;
    }
    INT_PTR result = FALSE;
    return HandleCommonMessage(message, wParam, lParam, &result) ? result : FALSE;
  }
  std::u16string account, subAccount;
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    plotres = orv::testing::LoadInstalledPlotres(root);
    ASSERT_TRUE(plotres);
    // The device name is what the range-error box uses as its caption, which a later test
    // compares.
    std::u16string name = u"Plotter 1";
    std::copy(name.begin(), name.end(), devmode.Devmode()->dmDeviceName);
    // Every test starts in inches; those that need millimetres switch before they open the dialog.
    SetUnits(kUnitsInches);
  }
  void TearDown() override {
    // An input step that could not be carried out fails the test here. front() is evaluated only
    // when the check fails, so an empty list is never read. A test that expects an error must
    // reset the state itself.
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
    ui::Reset();
  }
  void SetUnits(LONG units) { orv::settings::Extra(devmode.Devmode())->dmxDistanceUnits = units; }
  // Reads from the window that currently receives input, so it is meant for Call steps, while the
  // dialog is open. Text beyond 63 characters is cut.
  std::u16string TextOf(int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(ui::ActiveInputWindow(), id, text, 64);
    return text;
  }

  // Members are destroyed in reverse order, so the module loaded from this root is released before
  // the root goes away.
  platform::files::ScopedTestRoot root;
  platform::modules::UniqueModule plotres;
  orv::settings::DevmodeWrapper devmode;
  ModelInfo model{orv::settings::kModelT50};
};

// ---- centring ---------------------------------------------------------------------

TEST_F(FrameworkTest, DialogsAreCentredAndKeptInsideTheScreen) {
  // A fixed screen size makes the expected edges below exact.
  ui::SetScreenSize(800, 600);
  struct Case {
    RECT owner;  // empty: no owner
    const char* where;
  };
  const Case cases[] = {
      {{700, 500, 800, 580}, "owner at the lower right corner"},
      {{0, 0, 60, 40}, "owner at the upper left corner"},
      {{0, 0, 0, 0}, "no owner"},
  };
  for (const auto& c : cases) {
    HWND owner = nullptr;
    // A right edge of 0 marks the case without an owner.
    if (c.owner.right) {
      owner = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, c.owner.left, c.owner.top,
                              c.owner.right - c.owner.left, c.owner.bottom - c.owner.top, nullptr, nullptr, nullptr, nullptr);
    }
    MarginsProbe probe(devmode.Devmode(), &model);
    RECT box{};
    DWORD exStyle = 0;
    ui::Input()
        .Call([&] {
          // Position and style are taken in a step because the window no longer exists once
          // DoModal returns.
          GetWindowRect(ui::ActiveInputWindow(), &box);
          exStyle = static_cast<DWORD>(GetWindowLongPtrW(ui::ActiveInputWindow(), GWL_EXSTYLE));
        })
        .Click(IDCANCEL);
    EXPECT_EQ(probe.DoModal(plotres.get(), owner), IDCANCEL) << c.where;
    int width = box.right - box.left, height = box.bottom - box.top;
    EXPECT_GE(box.left, 0) << c.where;
    EXPECT_GE(box.top, 0) << c.where;
    EXPECT_LE(box.right, 800) << c.where;
    EXPECT_LE(box.bottom, 600) << c.where;
    EXPECT_TRUE(exStyle & WS_EX_CONTEXTHELP) << c.where;
    // The three outcomes of CentreDialog. Without an owner the dialog is centred on 400, 300. The
    // owner ending at 60, 40 has its centre at 30, 20, so a larger dialog would start off the
    // screen and is held at 0, 0. The owner at the lower right would push it past 800, 600, so it
    // is held against those edges.
    if (!owner) {
      EXPECT_EQ(box.left, 400 - width / 2);
      EXPECT_EQ(box.top, 300 - height / 2);
    } else if (c.owner.left == 0) {
      EXPECT_EQ(box.left, 0);
      EXPECT_EQ(box.top, 0);
    } else {
      EXPECT_EQ(box.right, 800);
      EXPECT_EQ(box.bottom, 600);
    }
    // Destroyed here so that no owner window is left over for the next case.
    if (owner) DestroyWindow(owner);
  }
}

// ---- the two edit filters -----------------------------------------------------------------

TEST_F(FrameworkTest, MeasurementEditsTakeOnlyNumberText) {
  MarginsProbe probe(devmode.Devmode(), &model);
  // "a" and "x" are refused with a beep each, leaving "12.5-+". The two backspaces pass the filter
  // and remove the signs, so OK reads 12.5, stored as 12500.
  ui::Input().Type(IDC_TOP, u"1a2.5-+x").Call([&] { EXPECT_EQ(TextOf(IDC_TOP), u"12.5-+"); }).TypeMore(IDC_TOP, u"\b\b").Click(IDOK);
  EXPECT_EQ(probe.DoModal(plotres.get(), nullptr), IDOK);
  EXPECT_EQ(ui::Recorded().beeps, (std::vector<UINT>{MB_OK, MB_OK}));
  EXPECT_EQ(probe.value, Measure::FromRaw(12500));
  EXPECT_EQ(probe.changed, 1);
}

TEST_F(FrameworkTest, AccountEditsTakeOnlyDigits) {
  AccountProbe probe(devmode.Devmode(), &model);
  // Three characters are refused: "a" in the first edit, "-" and "." in the second. Unlike the
  // measurement filter, this one takes neither signs nor a decimal point.
  ui::Input().Type(IDC_ACCOUNT, u"12a3").Type(IDC_SUBACCOUNT, u"-4.5").Click(IDOK);
  EXPECT_EQ(probe.DoModal(plotres.get(), nullptr), IDOK);
  EXPECT_EQ(probe.account, u"123");
  EXPECT_EQ(probe.subAccount, u"45");  // each edit reached its own saved procedure
  EXPECT_EQ(ui::Recorded().beeps.size(), 3u);
}

// ---- measures ---------------------------------------------------------------------------

TEST_F(FrameworkTest, MeasuresShowAndParseInBothUnits) {
  struct Case {
    // In thousandths: 10005 is 10.005 inches and shows as "10.01"; 25450 is 25.45 mm and, with one
    // decimal, shows as "25.5".
    LONG raw;
    LONG units;
    const char16_t* shown;
  };
  const Case cases[] = {
      {10039, kUnitsInches, u"10.04"},         {10005, kUnitsInches, u"10.01"},  // halves round up
      {254000, kUnitsMillimetres, u"254.0"},   {25450, kUnitsMillimetres, u"25.5"},
      {0, kUnitsInches, u"0.00"},              {-1500, kUnitsInches, u"-1.50"},
  };
  WCHAR buffer[kMeasureTextSize];
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string(FormatMeasure(Measure::FromRaw(c.raw), c.units, buffer)), c.shown) << c.raw;
  // 12345.6 + 0.5, rounded down, is 12346.
  EXPECT_EQ(ParseMeasure(u"12.3456").Raw(), 12346);
  EXPECT_EQ(ParseMeasure(u"-0.0005").Raw(), 0);  // half up
  EXPECT_EQ(ParseMeasure(u"abc").Raw(), 0);
  // Cut to 31 digits the number is still far above what a LONG holds, so it stops at the largest
  // one.
  EXPECT_EQ(ParseMeasure(u"1234567890123456789012345678901999").Raw(), 2147483647);
  EXPECT_EQ(InchesToMillimetres(1000), 25400);
  // 10000 / 254 is 39.37, truncated to 39. This is the step that an inch spin uses.
  EXPECT_EQ(MillimetresToInches(1000), 39);
  EXPECT_EQ(MillimetresToInches(25400), 1000);
}

// Two sheets, each on its own thread, format measures at the same time: each
// reads back its own text, never the other's.
TEST_F(FrameworkTest, MeasuresFormatOnTwoThreadsAtOnce) {
  auto run = [](LONG raw, LONG units, const char16_t* expected, bool* same) {
    // The buffer belongs to the thread's own call, which is the condition for FormatMeasure to be
    // usable from several sheets at once.
    WCHAR buffer[kMeasureTextSize];
    // Ends at the first wrong text; the flag then stays false for the check after the join.
    for (int i = 0; i < 20000 && *same; ++i)
      *same = std::u16string(FormatMeasure(Measure::FromRaw(raw), units, buffer)) == expected;
  };
  bool inches = true, millimetres = true;
  std::thread a(run, 10039, kUnitsInches, u"10.04", &inches);
  std::thread b(run, 254000, kUnitsMillimetres, u"254.0", &millimetres);
  // Both threads must finish before their flags are read, and before the locals they point to go
  // out of scope.
  a.join();
  b.join();
  EXPECT_TRUE(inches);
  EXPECT_TRUE(millimetres);
}

TEST_F(FrameworkTest, SpinsStepMeasuresInTheDialogsUnits) {
  struct Case {
    LONG units;
    const char16_t* start;
    // Positive steps raise the value. SpinMeasure subtracts the notification's delta, so a raising
    // step arrives there as a negative delta.
    int steps;
    const char16_t* shown;
  };
  const Case cases[] = {
      {kUnitsInches, u"10.00", 1, u"10.04"},       {kUnitsMillimetres, u"254.0", 1, u"255.0"},
      {kUnitsInches, u"10.04", -1, u"10.00"},      {kUnitsInches, u"99.99", 1, u"100.00"},  // held at the maximum
      {kUnitsInches, u"0.02", -1, u"0.00"},        {kUnitsMillimetres, u"2539.5", 2, u"2540.0"},
  };
  // In raw numbers, 20 - 39 = -19 is held at 0, and 2539500 plus steps of 1000 is held at 2540000.
  for (const auto& c : cases) {
    SetUnits(c.units);
    MarginsProbe probe(devmode.Devmode(), &model);
    std::u16string shown;
    // The text is read before Cancel, since the edit is gone afterwards and a cancelled probe does
    // not take over the value.
    ui::Input().Type(IDC_TOP, c.start).Spin(IDC_TOP_SPIN, c.steps).Call([&] { shown = TextOf(IDC_TOP); }).Click(IDCANCEL);
    probe.DoModal(plotres.get(), nullptr);
    EXPECT_EQ(shown, c.shown) << platform::base::ToUtf8(c.start);
  }
}

// ---- range message, help, closing --------------------------------------------------------

TEST_F(FrameworkTest, AValueOutOfRangeIsRefusedWithTheRangeMessage) {
  MarginsProbe probe(devmode.Devmode(), &model);
  bool focusBack = false;
  // The first OK meets 101 and opens the message box, which Answer closes. Only then can the focus
  // be examined, and the second OK with 50 ends the dialog.
  ui::Input()
      .Type(IDC_TOP, u"101")
      .Click(IDOK)
      .Answer(IDOK)
      .Call([&] { focusBack = GetFocus() == GetDlgItem(ui::ActiveInputWindow(), IDC_TOP); })
      .Type(IDC_TOP, u"50")
      .Click(IDOK);
  EXPECT_EQ(probe.DoModal(plotres.get(), nullptr), IDOK);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 1u);
  const auto& box = ui::Recorded().messageBoxes[0];
  // The label is quoted without its mnemonic mark, and the bounds are in whole numbers.
  EXPECT_EQ(box.text, u"The value entered for the \"Top:\" field is invalid.  It must be between 0 and 100.");
  EXPECT_EQ(box.caption, u"Plotter 1");
  EXPECT_EQ(box.type, MB_ICONWARNING);
  EXPECT_TRUE(focusBack);
  EXPECT_EQ(probe.value, Measure(50));
}

TEST_F(FrameworkTest, RangeMessagesInMeasureFormAndForMissingLabels) {
  SetUnits(kUnitsMillimetres);
  MarginsProbe probe(devmode.Devmode(), &model);
  // The messages are raised from steps because the label is looked up in the open dialog. Id 9999
  // has no control there, so the second message falls back to the placeholder name.
  ui::Input()
      .Call([&] { probe.RangeErrorMeasure(IDC_LEFT_LABEL, Measure::FromRaw(203200), Measure::FromRaw(914400)); })
      .Answer(IDOK)
      .Call([&] { probe.RangeError(9999, 1, 999); })
      .Answer(IDOK)
      .Click(IDCANCEL);
  probe.DoModal(plotres.get(), nullptr);
  ASSERT_EQ(ui::Recorded().messageBoxes.size(), 2u);
  // In millimetres a bound has one decimal: 203200 shows as 203.2 and 914400 as 914.4.
  EXPECT_THAT(platform::base::ToUtf8(ui::Recorded().messageBoxes[0].text),
              HasSubstr("\"Left:\" field is invalid.  It must be between 203.2 and 914.4."));
  EXPECT_THAT(platform::base::ToUtf8(ui::Recorded().messageBoxes[1].text), HasSubstr("\"?unknown?\""));
}

TEST_F(FrameworkTest, HelpComesFromTheHelpTable) {
  MarginsProbe probe(devmode.Devmode(), &model);
  HWND edit = nullptr;
  // F1 arrives as WM_HELP for the focused control and the right click as WM_CONTEXTMENU. Close
  // sends WM_CLOSE, which ends a dialog that is not a page with IDCANCEL.
  ui::Input()
      .Focus(IDC_TOP)
      .Key(VK_F1)
      .Call([&] { edit = GetDlgItem(ui::ActiveInputWindow(), IDC_TOP); })
      .RightClick(IDC_TOP)
      .Close();
  EXPECT_EQ(probe.DoModal(plotres.get(), nullptr), IDCANCEL);  // the close box
  auto& help = ui::Recorded().help;
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].window, edit);
  EXPECT_EQ(help[0].file, u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\orvdrv.hlp");
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_WM_HELP));
  // kMarginsHelp has four pairs ahead of its closing zeros; the second is the one for the edit.
  EXPECT_EQ(help[0].ids.size(), 4u);
  EXPECT_EQ(help[0].ids[1], (std::pair<DWORD, DWORD>{IDC_TOP, 2300}));
  EXPECT_EQ(help[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
  EXPECT_EQ(help[1].window, edit);
}

TEST_F(FrameworkTest, WithoutEditPermissionTheLockedControlsAreDisabled) {
  model.editPermission = false;
  MarginsProbe probe(devmode.Devmode(), &model);
  // The spin is in kMarginsLock and refuses the click, which is recorded as an error. The bottom
  // edit is not in the list and stays enabled, so exactly one error is expected.
  ui::Input().Click(IDC_TOP_SPIN).Click(IDC_BOTTOM).Click(IDCANCEL);
  probe.DoModal(plotres.get(), nullptr);
  ASSERT_EQ(ui::Errors().size(), 1u);
  EXPECT_EQ(ui::Errors()[0], "Click(1115): the control is disabled");
  ui::Reset();  // the expected error is checked
}

// ---- pages: change marks reach the sheet's Apply button ---------------------------------

const DWORD kGraphicsHelp[] = {IDC_MIRROR_X, 1202, 0, 0};

class GraphicsProbe : public ORVTab {
 public:
  GraphicsProbe(DEVMODEW* devmode, ModelInfo* model) : ORVTab(IDD_GRAPHICS, devmode, model, kGraphicsHelp, nullptr, nullptr) {}
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_INITDIALOG:
        FillControls();
        MarkChanged(TRUE);  // not initialised yet: the sheet hears nothing
        return TRUE;
      case WM_COMMAND:
        // Every WM_COMMAND is answered here, so none reaches the common handling; only the mirror
        // box marks a change.
        if (LOWORD(wParam) == IDC_MIRROR_X) MarkChanged(TRUE);
        return TRUE;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Activation runs the refill with marking suspended, and applies the page if it still has
        // changes.
        if (hdr->code == PSN_SETACTIVE) PageActivated();
        if (hdr->code == PSN_APPLY) ++applied;
        // A dialog procedure can return only whether it handled the message; the sheet reads the
        // real answer from DWLP_MSGRESULT. PSNRET_NOERROR lets an apply go on.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
    }
    INT_PTR result = FALSE;
    return HandleCommonMessage(message, wParam, lParam, &result) ? result : FALSE;
  }
  void FillControls() override {
    ++fills;
    // Marks on purpose, to prove the suppression. During a WM_DEVMODECHANGE the page is
    // initialised, so this mark does reach the sheet and the unchanged mark that follows takes it
    // back.
    MarkChanged(TRUE);  // filling never marks the page at the sheet while activating
  }
  int fills = 0, applied = 0;
};

// A global counter, because applyPage is a plain function pointer and cannot carry a capture.
int pagesApplied = 0;
void CountApply(ORVTab&) { ++pagesApplied; }

HPROPSHEETPAGE PageFor(HMODULE plotres, ORVTab& tab) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.hInstance = plotres;
  psp.pszTemplate = MAKEINTRESOURCEW(tab.templateId);
  psp.pfnDlgProc = ORVTabProcedure;
  // ORVTabProcedure picks the object up from this lParam at WM_INITDIALOG. The sheet keeps only
  // the address, so the tab must outlive it.
  psp.lParam = reinterpret_cast<LPARAM>(&tab);
  return CreatePropertySheetPageW(&psp);
}

TEST_F(FrameworkTest, ChangeMarksReachTheSheetsApplyButton) {
  GraphicsProbe first(devmode.Devmode(), &model), second(devmode.Devmode(), &model);
  first.applyPage = second.applyPage = CountApply;
  // The counter is shared by the whole process, so it starts again from zero here.
  pagesApplied = 0;
  HPROPSHEETPAGE pages[] = {PageFor(plotres.get(), first), PageFor(plotres.get(), second)};
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.pszCaption = u"Plotter 1";
  header.nPages = 2;
  header.phpage = pages;
  // Looks the button up in the active window each time, so it is of use only inside the steps,
  // while the sheet is up.
  auto apply = [] { return IsWindowEnabled(GetDlgItem(ui::ActiveInputWindow(), ID_APPLY_NOW)) != FALSE; };
  // The second click leaves first.changed at 1. Going to the other page applies nothing, since
  // that page has no changes of its own. Coming back activates the first page with its change
  // still set, which calls applyPage once.
  ui::Input()
      .Call([&] {
        EXPECT_FALSE(apply());  // marks made while the page was being created are not passed on
        EXPECT_EQ(first.initialised, 1);
      })
      .Click(IDC_MIRROR_X)
      .Call([&] {
        EXPECT_TRUE(apply());
        EXPECT_EQ(first.changed, 1);
        SendMessageW(first.window, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(devmode.Devmode()));
        EXPECT_FALSE(apply());  // the devmode changed under the page: unchanged again
        EXPECT_EQ(first.changed, 0);
      })
      .Click(IDC_MIRROR_X)
      .SelectPage(1)
      .SelectPage(0)
      .Call([&] { EXPECT_EQ(pagesApplied, 1); })  // activated with changes: applied through the sheet
      .Click(IDC_MIRROR_X)
      .Call([] {
        // With the environment variable set, a picture of the sheet is written into that
        // directory; no check depends on it.
        if (const char* keep = std::getenv("ORV_KEEP_SNAPSHOTS"))
          ui::WritePng(ui::Paint(ui::ActiveInputWindow()), std::string(keep) + "/sheet.png");
      })
      .Click(ID_APPLY_NOW)
      .Call([&] { EXPECT_FALSE(apply()); })
      .Click(IDOK);
  EXPECT_EQ(PropertySheetW(&header), 1);
  // Two per page: one from the Apply button and one from OK. Both pages have been shown by then,
  // and both are asked each time.
  EXPECT_EQ(first.applied, 2);
  EXPECT_EQ(second.applied, 2);
}

// ---- the gauge -------------------------------------------------------------------------

TEST_F(FrameworkTest, GaugesPaintTheirBarAndPercentage) {
  ASSERT_TRUE(RegisterGaugeClass(nullptr));
  ASSERT_TRUE(RegisterGaugeClass(nullptr));  // once per process; again is harmless
  HWND dialog = CreateDialogParamW(plotres.get(), MAKEINTRESOURCEW(IDD_INK_JET_STATUS), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  HWND grey = GetDlgItem(dialog, IDC_GAUGE_GREY), cyan = GetDlgItem(dialog, IDC_GAUGE_CYAN);
  // The values a new gauge starts with, read before anything is set.
  EXPECT_EQ(SendMessageW(grey, GM_GETRANGE, 0, 0), 100);
  EXPECT_EQ(SendMessageW(grey, GM_GETEDGEWIDTH, 0, 0), 2);
  SendMessageW(grey, GM_SETPOSITION, 50, 0);
  SendMessageW(grey, GM_SETBARCOLOR, 0, 0x808080);
  SendMessageW(grey, GM_SETPERCENT, TRUE, 0);
  SendMessageW(cyan, GM_SETDIRECTION, kBottomToTop, 0);
  SendMessageW(cyan, GM_SETBARCOLOR, 0, 0xE1E100);
  SendMessageW(cyan, GM_SETRANGE, 0, 0);          // taken as 1
  SendMessageW(cyan, GM_SETPOSITION, 5, 0);       // capped at the range: full
  ui::Picture picture = ui::Paint(dialog);
  RECT frame, g, c;
  GetWindowRect(dialog, &frame);
  GetWindowRect(grey, &g);
  GetWindowRect(cyan, &c);
  // Converts screen coordinates into picture coordinates, whose origin is the dialog's upper left
  // corner.
  auto at = [&](LONG x, LONG y) { return picture.At(static_cast<int>(x - frame.left), static_cast<int>(y - frame.top)); };
  LONG gy = (g.top + g.bottom) / 2;
  EXPECT_EQ(at(g.left, gy), RGB(0, 0, 0));                 // black frame
  // Position 50 in a range of 100 fills the left half. The samples lie a few pixels in from the
  // ends, clear of the frame, and near the top, away from the text.
  EXPECT_EQ(at(g.left + 6, g.top + 4), 0x808080u);         // filled half
  EXPECT_EQ(at(g.right - 6, g.top + 4), 0xFFFFFFu);        // empty half
  // Filled from the bottom, so bar colour close to the top shows that the bar is full.
  EXPECT_EQ(at((c.left + c.right) / 2, c.top + 5), 0xE1E100u);
  // The "50%" text: background-coloured pixels inside the bar, bar-coloured ones outside it.
  bool textInBar = false, textOutside = false;
  LONG middle = (g.left + g.right) / 2;
  for (LONG x = middle - 20; x < middle + 20; ++x)
    for (LONG y = g.top + 4; y < g.bottom - 4; ++y) {
      // Within 20 pixels either side of the middle, white on the filled side or grey on the empty
      // side can only be text. The columns next to the boundary are left out, because rounding
      // could put them in either half.
      if (x < middle - 1 && at(x, y) == 0xFFFFFFu) textInBar = true;
      if (x > middle + 1 && at(x, y) == 0x808080u) textOutside = true;
    }
  EXPECT_TRUE(textInBar);
  EXPECT_TRUE(textOutside);
  DestroyWindow(dialog);
}

// A set message answers the value it replaced, as stored: a direction keeps
// its low two bits and any percent flag is TRUE.
TEST_F(FrameworkTest, GaugeSetMessagesAnswerTheValueTheyReplace) {
  ASSERT_TRUE(RegisterGaugeClass(nullptr));
  HWND dialog = CreateDialogParamW(plotres.get(), MAKEINTRESOURCEW(IDD_INK_JET_STATUS), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  HWND gauge = GetDlgItem(dialog, IDC_GAUGE_GREY);
  const struct {
    UINT set, get;  // get 0: the value has no get message
    bool inLParam;  // the colours come in lParam
    // first must come back as stored; second must be a value the gauge keeps unchanged, because
    // the get message is compared with it directly. Direction 6 shows the difference: its low two
    // bits are 2.
    UINT first, second;
    LRESULT stored;  // what `first` became
  } cases[] = {
      {GM_SETRANGE, GM_GETRANGE, false, 250, 300, 250},
      {GM_SETPOSITION, GM_GETPOSITION, false, 40, 60, 40},
      {GM_SETDIRECTION, GM_GETDIRECTION, false, 6, 1, 2},
      {GM_SETBARCOLOR, 0, true, 0x123456, 0x654321, 0x123456},
      {GM_SETBKCOLOR, 0, true, 0xABCDEF, 0x000001, 0xABCDEF},
      {GM_SETEDGEWIDTH, GM_GETEDGEWIDTH, false, 3, 5, 3},
      {GM_SETEDGEDEPTH, GM_GETEDGEDEPTH, false, 4, 1, 4},
      {GM_SETPERCENT, 0, false, 5, 0, TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // Places the value in the parameter that the message reads and sets the other one to 0.
    auto send = [&](UINT value) {
      return c.inLParam ? SendMessageW(gauge, c.set, 0, static_cast<LPARAM>(value))
                        : SendMessageW(gauge, c.set, static_cast<WPARAM>(value), 0);
    };
    // This answer is ignored, as it is whatever the gauge held before. The next send must answer
    // what this one stored.
    send(c.first);
    EXPECT_EQ(send(c.second), c.stored);
    if (c.get) {
      EXPECT_EQ(SendMessageW(gauge, c.get, 0, 0), static_cast<LRESULT>(c.second));
    }
  }
  DestroyWindow(dialog);
}

// ---- every template of PLOTRES ----------------------------------------------------------

struct TemplateCase {
  WORD id;
  const char16_t* caption;
  // In dialog units, as the template states them, not in pixels.
  short cx, cy;
  // Ids that must be present. The template may hold others, and an empty list means that only the
  // other properties are checked.
  std::vector<WORD> controls;
};

std::vector<WORD> Range(WORD first, WORD last) {
  std::vector<WORD> ids;
  // Both ends are included. last must stay below 0xFFFF, since a WORD counter could never pass
  // that value and the loop would not end.
  for (WORD i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

std::vector<TemplateCase> Templates() {
  std::vector<TemplateCase> t = {
      {102, u"Device Options", 230, 215, {1217, 1091, 1092, 1250, 1251, 1252, 1129, 1034, 1120, 1253, 1068, 1254, 1066, 1100, 1080, 1045}},
      {103, u"Graphics", 230, 215, {1188, 1097, 1098, 1016, 1099, 1069, 1103, 1145, 1095, 1096, 1163, 1040, 1081, 1184, 1015, 1041, 1174, 1013, 1045}},
      {104, u"Job", 230, 215, {1130, 1002, 1147, 1006, 1123, 1193, 1126, 1125, 1141, 1067, 1122, 1165, 1085, 1124, 1164, 1084, 1172, 1088, 1108, 1045}},
      {106, u"Paper", 230, 215, {1166, 1009, 1121, 1162, 1008, 1167, 1010, 1086, 1087, 1093, 1094, 1139, 1044, 1102, 1083, 1278, 1001, 1227, 1045}},
      {107, u"Paper", 200, 215, {}},
      {108, u"Rendering", 230, 215, {1306, 1307, 1330, 1308, 1309, 1331, 1310, 1311, 1332, 1327, 1333, 1325, 1326, 1035, 1328, 1324, 1329, 1323, 1175, 1014, 1045}},
      {109, u"Debug", 230, 219, {}},
      {201, u"Tandrel(TM) HPGL/2 Driver - Version ", 297, 148, {IDOK}},
      {203, u"Ink Jet Status", 154, 154, {1070, 1071, 1072, 1073, 1074}},
      {204, u"Label", 379, 180, {1147, 1050, 1082, 1149, 1222, 1032, 1064, 1118, 1223, 1224, 1033, 1065, 1119, 1225, 1184, 1055, 1110, 1185, 1148, 1189, 1058, 1113, 1190, 1142, 1004, 1191, 1059, 1114, 1192, IDOK, IDCANCEL, 1045}},
      {205, u"Margins And Justification", 275, 177, {1159, 1214, 1061, 1115, 1215, 1150, 1051, 1105, 1151, 1176, 1054, 1109, 1177, 1131, 1048, 1101, 1132, 1146, 1143, 1005, 1049, 1104, 1144, 1218, 1031, 1062, 1116, 1219, IDOK, IDCANCEL, 1045}},
      {206, u"Media Sizes", 247, 154, {1140, 1220, 1078, 1063, 1117, 1221, 1152, 1052, 1106, 1153, 1161, 1007, 1077, 1255, 1039, 1036, 1037, 1038, 1235, 1234, IDOK, IDCANCEL, 1045}},
      {207, u"Plot Nesting Options", 224, 64, {1158, 1053, 1107, 1160, IDOK, IDCANCEL, 1045}},
      {208, u"Printer Accounting", 172, 78, {1129, 1047, 1201, 1060, 1043, IDOK, IDCANCEL}},
      {209, u"Raster Stamp", 233, 207, {1173, 1012, 1188, 1187, 1057, 1112, 1256, 1090, 1089, 1257, 1222, 1032, 1064, 1118, 1223, 1224, 1033, 1065, 1119, 1225, 1184, 1015, 1185, IDOK, IDCANCEL, 1045}},
      {210, u"Roll Configuration", 339, 202, {1191, 1216, 1194, 1157, 1023, 1030, IDOK, IDCANCEL, 1045}},
      {211, u"Scaling", 210, 62, {}},
      {212, u"Unprintable Area", 275, 110, {}},
      {213, u"User Defined Media", 305, 154, {1231, 1229, 1228, 1232, 1230, 1258, 1220, 1063, 1117, 1221, 1152, 1077, 1078, 1052, 1106, 1153, 1161, 1007, IDOK}},
      {214, u"Finishing", 254, 218, {1263, 1265, 1264, 1267, 1246, 1266, 1268, 1248, 1249, 1275, 1274, 1334, IDOK, IDCANCEL, 1045}},
      {215, u"Printer Accounting", 232, 95, {1276, 1277, 1129, 1047, 1043, IDOK, IDCANCEL}},
      {216, u"Media Specific Settings", 284, 175, {1162, 1008, 1280, 1281, 1282, 1284, 1285, 1286, 1288, 1289, 1290, 1292, 1293, 1294, 1301, 1302, 1303, 1304, 1319, 1320, 1321, 1322, 1305, IDOK, IDCANCEL, 1045}},
  };
  // Template 210 has four runs of six consecutive ids, 24 in all, added here to those named in the
  // table.
  for (auto& c : t)
    if (c.id == 210)
      for (auto range : {Range(1178, 1183), Range(1017, 1022), Range(1024, 1029), Range(1195, 1200)})
        c.controls.insert(c.controls.end(), range.begin(), range.end());
  return t;
}

TEST_F(FrameworkTest, EveryTemplateLoadsWithItsControlsAndIsPictured) {
  // Needed first: creating a dialog fails if the class of one of its controls is unknown, and the
  // ink jet status template contains gauges.
  ASSERT_TRUE(RegisterGaugeClass(nullptr));
  std::filesystem::path pictures = orv::testing::BuildBin().parent_path() / "snapshots";
  std::filesystem::create_directories(pictures);
  for (const auto& c : Templates()) {
    SCOPED_TRACE(c.id);
    auto t = platform::modules::LoadDialogTemplate(plotres.get(), MAKEINTRESOURCEW(c.id));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caption, c.caption);
    EXPECT_EQ(t->cx, c.cx);
    EXPECT_EQ(t->cy, c.cy);
    EXPECT_EQ(t->fontName, u"MS Sans Serif");
    EXPECT_EQ(t->fontSize, 8);
    // In this table the ids below 200 are property pages, which must be child windows, and the
    // rest are dialogs of their own.
    bool page = c.id < 200;
    EXPECT_EQ((t->style & WS_CHILD) != 0, page);
    // A multiset keeps repeated ids, so the count below can find a duplicate. Controls with the id
    // 0xFFFF are left out because they share it and are not addressed by it.
    std::multiset<WORD> ids;
    for (const auto& control : t->controls)
      if (control.id != 0xFFFF) ids.insert(control.id);
    for (WORD id : ids) EXPECT_EQ(ids.count(id), 1u) << "control " << id << " appears twice";
    for (WORD id : c.controls) EXPECT_TRUE(ids.count(id)) << "control " << id;
    const platform::modules::DialogControl* bitmap = nullptr;
    for (const auto& control : t->controls)
      if (control.id == IDC_SMALL_BITMAP) bitmap = &control;
    // Each template must hold the small bitmap control, and it must refer to the same bitmap
    // resource.
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->textId, IDB_SMALL);

    // Created as a person would see it, and written out as a picture.
    // A page is shown in a frame of its own, as a sheet would hold it.
    HWND host = page ? CreateWindowExW(WS_EX_DLGMODALFRAME, u"#32770", c.caption, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0,
                                       10, 10, nullptr, nullptr, nullptr, nullptr)
                     : nullptr;
    HWND dialog = CreateDialogParamW(plotres.get(), MAKEINTRESOURCEW(c.id), host, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    HWND window = dialog;
    if (host) {
      RECT r;
      GetWindowRect(dialog, &r);
      // Fits the host around the page, with extra width and height for the frame and the caption.
      SetWindowPos(host, nullptr, 0, 0, r.right - r.left + 6, r.bottom - r.top + 25, SWP_NOMOVE | SWP_NOZORDER);
      window = host;
    }
    ui::Picture picture = ui::Paint(window);
    // A dialog unit is wider than a pixel at this font, so the painted width in pixels must exceed
    // cx.
    EXPECT_GT(picture.width, c.cx);
    EXPECT_TRUE(ui::WritePng(picture, (pictures / ("plotres_" + std::to_string(c.id) + ".png")).string()));
    // Destroying the host takes the page inside it along; without a host, window is the dialog
    // itself.
    DestroyWindow(window);
  }
}

TEST_F(FrameworkTest, TheSpecialMenuIconsBitmapsAndVersion) {
  HMENU menu = LoadMenuW(plotres.get(), MAKEINTRESOURCEW(IDM_SPECIAL));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  WCHAR text[32];
  GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
  EXPECT_EQ(std::u16string(text), u"Special");
  const std::pair<UINT, const char16_t*> items[] = {
      {2001, u"&Percent (%%)"},    {2002, u"&Date (%d)"},        {2003, u"&Job Name (%n)"}, {2004, u"Page &Number (%p)"},
      {2005, u"Print &Time (%t)"}, {2006, u"&Quote (%x)"},       {2007, u"New &Line (%c)"}};
  ASSERT_EQ(GetMenuItemCount(popup), 7);
  // Ids are looked up by position and texts by id, so both the order and the pairing are checked.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(GetMenuItemID(popup, i), items[i].first);
    GetMenuStringW(popup, items[i].first, text, 32, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), items[i].second);
  }
  DestroyMenu(menu);
  int images = 0;
  for (int icon = 1; icon <= 8; ++icon) {
    for (int size : {16, 32}) {
      // The image returned may have another size than the one asked for, so only exact matches are
      // counted. Of the 16 requests, 4 groups match twice and 4 once: 12.
      auto image = platform::modules::LoadImageData(plotres.get(), MAKEINTRESOURCEW(icon), IMAGE_ICON, size, size);
      ASSERT_TRUE(image) << icon;
      if (image->width == size) ++images;
    }
  }
  EXPECT_EQ(images, 12);  // 4 groups with two sizes, 4 with one
  for (int bitmap = 50; bitmap <= 53; ++bitmap) EXPECT_NE(LoadBitmapW(plotres.get(), MAKEINTRESOURCEW(bitmap)), nullptr) << bitmap;
  std::u16string path = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\PLOTRES.DLL";
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // value will point into this block, so the block has to live until the comparison is done.
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"9.0.3.463");
}

}  // namespace

namespace {

// A window object behind ORVWindowProcedure: the object comes with WM_CREATE.
class WindowProbe : public ORVDialog {
 public:
  // No template, devmode or model: the object sits behind an ordinary window and is never shown
  // with DoModal.
  WindowProbe() : ORVDialog(0, nullptr, nullptr, nullptr, nullptr) {}
  INT_PTR DialogProcedure(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Recorded before the default handling, so messages sent from inside that handling follow in
    // the right order.
    messages.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  std::vector<UINT> messages;
};

TEST_F(FrameworkTest, PlotuiExportsTheWindowProcedures) {
  // The library is copied into the test's own driver directory first, so the load below finds the
  // file just built.
  orv::testing::CopyBuiltFile("PLOTUI.DLL", orv::testing::DriverDir(root));
  HMODULE plotui = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\PLOTUI.DLL");
  ASSERT_NE(plotui, nullptr);
  for (const char* name : {"NumericEditSubclassProc", "gaugeWndProc", "ORVWindowProcedure", "ORVDialogProcedure",
                           "ORVTabProcedure", "ORVDialogNumericEditSubclassProc"})
    EXPECT_NE(GetProcAddress(plotui, name), nullptr) << name;
  // An ordinary C++ function of the library must not be visible among its exports.
  EXPECT_EQ(GetProcAddress(plotui, "_ZN3orv6plotui14FormatMeasureENS_8settings7MeasureEl"), nullptr);
  FreeLibrary(plotui);
}

TEST_F(FrameworkTest, WindowObjectsGetEveryMessageFromCreateOn) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ORVWindowProcedure;
  wc.cbWndExtra = 16;  // the object lives in window slot 8
  wc.lpszClassName = u"ORVTestWindow";
  RegisterClassW(&wc);
  WindowProbe probe;
  // The last argument arrives as lpCreateParams with WM_CREATE, which is where ORVWindowProcedure
  // takes the object from.
  HWND w = CreateWindowExW(0, u"ORVTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, &probe);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(probe.window, w);
  SendMessageW(w, WM_USER + 5, 0, 0);
  DestroyWindow(w);
  // The list is exact. WM_NCCREATE comes before there is an object and goes to the default
  // handling, so it is absent. WM_NCDESTROY is still delivered, so the object must outlive its
  // window.
  EXPECT_THAT(probe.messages, ElementsAre(WM_CREATE, WM_USER + 5, WM_DESTROY, WM_NCDESTROY));
}

}  // namespace
