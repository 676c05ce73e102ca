// The device sheet as a program reaches it: PrinterPropertiesW loads PLOTUI.DLL
// from the driver directory of a temporary root, and scripts drive the Device
// Options page and its dialogs the way a person does. The printer's port is a
// file, so a refresh is never answered here (tests/e2e asks the simulator).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/include/host/registry.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winreg.h"
#include "platform/include/winspool.h"
#include "plotres/dialog_ids.h"
#include "plotui/device_page.h"
#include "plotui/sheets_test_fixture.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"
#include "testing/paths.h"

namespace orv::plotui {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each test stores a printer whose devmode holds chosen device fields, queues input steps on
// ui::Input(), and then opens the sheet. The steps must be queued first, because the call that
// opens the sheet returns only when the sheet closes. Controls exist only while it is open, so
// queued lambdas copy their state into locals, which are checked afterwards. What the sheet saved
// is read back from the printer's data. Most scripts end with a click on Cancel or OK, without
// which the sheet would stay open.
class DevicePage : public DriverUiTest {
 protected:
  void SetUp() override {
    DriverUiTest::SetUp();
    fs::create_directories(root.driveC() / "Finishers");
    // The copy is what the path C:\Finishers\a4_folder.FIN reaches when a test picks it in the
    // file dialog. This overload throws if the source is missing or the target already exists, so
    // the test stops here rather than at a later, less clear failure.
    fs::copy_file(orv::testing::SourceFile("plotui/testdata/finishers/a4_folder.FIN"),
                  root.driveC() / "Finishers" / "a4_folder.FIN");
  }
  // A printer of the driver whose stored devmode has these device fields.
  void AddPrinter(const char16_t* driver, void (*device)(settings::DMEXTRA*) = nullptr) {
    AddDriver(driver);
    DevmodeWrapper stored;
    // copy() writes at most seven characters and adds no NUL, so the rest of the name field stays
    // as the wrapper's constructor left it.
    std::u16string(kPrinter).copy(stored.Devmode()->dmDeviceName, 7);
    // The callback has to run before the bytes are taken below, since the printer gets a snapshot
    // and not the wrapper itself.
    if (device) device(stored.Extra());
    auto* bytes = reinterpret_cast<const BYTE*>(stored.Devmode());
    AddPrinterOn(driver, std::vector<BYTE>(bytes, bytes + settings::kDevmodeSize));
  }
  // Runs the device sheet with the steps queued on ui::Input().
  void Sheet() {
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer));
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  }
  void Script(std::string_view text) {
    std::string error;
    auto script = ui::ParseUiScript(text, &error);
    ASSERT_TRUE(script) << error;
    auto run = ui::QueueUiScript(*script);
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer));
    ui::EndUiScript(*run);
    EXPECT_FALSE(run->failed) << run->error;
  }
  // Returns a snapshot by value, which stays usable after the window is gone. A control that is
  // not found gives an empty WindowInfo, and its null window is how the accounting test tells
  // which of two dialogs is open.
  static ui::WindowInfo Control(int id) {
    HWND top = ui::ActiveInputWindow();
    HWND control = top ? ui::FindControl(top, id) : nullptr;
    if (!control) {
      // Hidden controls are found through their dialog.
      HWND page = reinterpret_cast<HWND>(SendMessageW(top, PSM_GETCURRENTPAGEHWND, 0, 0));
      // A property sheet answers the message with its current page, which is the parent of the
      // page's controls. A plain dialog does not know the message and gives 0, so the control is
      // looked up in the dialog itself.
      control = GetDlgItem(page ? page : top, id);
    }
    return control ? ui::Inspect(control) : ui::WindowInfo{};
  }
  // Opens a new reader at each call, so it sees what the sheet has just written. A value that does
  // not exist compares unequal to any text and fails the expectation.
  std::optional<std::u16string> Text(const char16_t* name) { return settings::PrinterDataReader(printer).Text(name); }
};

constexpr const char16_t* kT50 = u"Lumeno Print System T50";
constexpr const char16_t* kColour = u"Lumeno Color Print System V9 Pro";

TEST_F(DevicePage, FirmwareChoiceKeepsOrSwitchesOffAccounting) {
  AddPrinter(kT50, [](settings::DMEXTRA* x) {
    // With bidirectional communication on, the firmware list is disabled, as the next test shows;
    // the choices below need it off.
    x->dmxBiDi = 0;
    x->dmxFirmwareRevision = 8;
    x->dmxAccountingMode = 1;
    x->dmxAccountingEnable = 1;
  });
  struct Seen {
    bool enable, settings;
    int check;
  };
  std::vector<Seen> seen;
  // Reads both controls in one step, so each entry of seen describes a single moment.
  auto look = [&] {
    ui::WindowInfo enable = Control(IDC_ACCOUNTING_ENABLE), settingsButton = Control(IDC_ACCOUNTING_SETTINGS);
    seen.push_back({enable.enabled, settingsButton.enabled, enable.check});
  };
  // The first look comes before any choice and the others after 5.0, 3.0 and 6.0, which gives
  // seen[0] to seen[3] in that order.
  ui::Input().Call(look).Select(IDC_FIRMWARE, u"5.0").Call(look).Select(IDC_FIRMWARE, u"3.0").Call(look)
      .Select(IDC_FIRMWARE, u"6.0").Call(look).Click(IDCANCEL);
  Sheet();
  // An assertion that stops the test, because the lines below index four entries.
  ASSERT_EQ(seen.size(), 4u);
  // Optional and enabled; level 3 keeps it; level 0 switches it off; level 4
  // brings back the mode the page started with.
  EXPECT_TRUE(seen[0].enable && seen[0].settings && seen[0].check == BST_CHECKED);
  EXPECT_TRUE(seen[1].enable && seen[1].settings && seen[1].check == BST_CHECKED);
  EXPECT_TRUE(!seen[2].enable && !seen[2].settings && seen[2].check == BST_UNCHECKED);
  EXPECT_TRUE(seen[3].enable && seen[3].settings && seen[3].check == BST_CHECKED);
}

TEST_F(DevicePage, WithBiDiThePrintersFirmwareTextIsShownEvenOutsideTheListAndEnded) {
  AddPrinter(kT50, [](settings::DMEXTRA* x) {
    x->dmxBiDi = 1;
    // Keeps the page from asking the printer as it opens. An unanswered refresh switches
    // bidirectional communication off, and the state this test looks at would be lost.
    x->dmxRefreshOnOpen = 0;
  });
  // A version text of 300 characters stored without its NUL: the page shows
  // what fits in 512 bytes and reads nothing past the value.
  std::u16string version = u"11.2-beta" + std::u16string(291, u'x');
  // The byte count is 300 * 2 = 600 and leaves out the NUL that the string object keeps after its
  // text.
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"Printer Firmware Version Last Used"), REG_SZ,
                            reinterpret_cast<BYTE*>(version.data()), static_cast<DWORD>(version.size() * 2)),
            static_cast<DWORD>(ERROR_SUCCESS));
  ui::WindowInfo firmware, finisher, refresh;
  ui::Input().Call([&] {
    firmware = Control(IDC_FIRMWARE);
    finisher = Control(IDC_FINISHER);
    refresh = Control(IDC_REFRESH);
  }).Click(IDCANCEL);
  Sheet();
  ASSERT_FALSE(firmware.items.empty());
  // 512 bytes hold 256 characters, and one of them is the terminating NUL, so 255 of the 300
  // remain.
  EXPECT_EQ(firmware.items[0], version.substr(0, 255));
  EXPECT_EQ(firmware.selection, 0);
  EXPECT_FALSE(firmware.enabled);
  EXPECT_FALSE(finisher.enabled) << "the printer reports its finisher";
  EXPECT_TRUE(refresh.enabled);
}

// This model's list has a single entry and lacks even "<add finisher>", so there is nothing to
// choose and the control is disabled.
TEST_F(DevicePage, TheColourModelOffersNoFinisher) {
  AddPrinter(kColour);
  ui::WindowInfo finisher;
  ui::Input().Call([&] { finisher = Control(IDC_FINISHER); }).Click(IDCANCEL);
  Sheet();
  EXPECT_THAT(finisher.items, ElementsAre(u"Not installed"));
  EXPECT_FALSE(finisher.enabled);
}

TEST_F(DevicePage, AnAddedFinisherDescriptionIsStoredAtOnceAndApplyWritesTheDefaults) {
  AddPrinter(kT50);
  // "<add finisher>", first cancelled, then a file; metric units; Apply.
  ui::WindowInfo afterCancel, afterAdd;
  ui::Input()
      .Select(IDC_FINISHER, u"<add finisher>")
      .CancelFile()
      .Call([&] { afterCancel = Control(IDC_FINISHER); })
      .Select(IDC_FINISHER, u"<add finisher>")
      .PickFile(u"C:\\Finishers\\a4_folder.FIN")
      .Call([&] { afterAdd = Control(IDC_FINISHER); })
      .Click(IDC_UNITS_METRIC)
      .Click(ID_APPLY_NOW)
      .Click(IDOK);
  Sheet();
  // Both openings are recorded, the cancelled one included; the first record is the one examined.
  ASSERT_EQ(ui::Recorded().openFiles.size(), 2u);
  const ui::OpenFileRecord& open = ui::Recorded().openFiles[0];
  EXPECT_EQ(open.title, u"Open Finisher Description File");
  EXPECT_THAT(open.filter, ElementsAre(u"Finisher Desc. (*.FIN)", u"*.FIN", u"All Files (*.*)", u"*.*"));
  EXPECT_EQ(open.flags, static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
  EXPECT_EQ(open.initialDir, u"C:\\WINDOWS\\system32");
  EXPECT_EQ(open.maxFile, 512u);
  // After a cancelled file dialog the list goes back to a real entry, so "<add finisher>" does not
  // stay selected as if it were a finisher.
  EXPECT_EQ(afterCancel.items[static_cast<size_t>(afterCancel.selection)], u"Not installed");
  EXPECT_THAT(afterAdd.items, ElementsAre(u"Kestrel A4 Folder", u"Not installed", u"<add finisher>"));
  EXPECT_EQ(afterAdd.selection, 0);

  settings::PrinterDataReader data(printer);
  EXPECT_EQ(data.Dword(u"FinisherCount"), 1u);
  auto record = data.Binary(u"Finisher1", 1024);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size(), 652u);
  // Apply: the "Default ..." values from the page, the finisher as its list value.
  EXPECT_EQ(Text(u"Default Distance Units"), u"Millimeter");
  // A described finisher is numbered 5 plus its place in the list. The added one is at place 0, so
  // the number between the brackets is 5.
  EXPECT_EQ(Text(u"Default Finisher Type"), u"<5>?");
  EXPECT_EQ(Text(u"Default Refresh On Open"), u"Off");
}

TEST_F(DevicePage, RestoreDefaultsLeavesApplyAsItWas) {
  AddPrinter(kT50, [](settings::DMEXTRA* x) { x->dmxDistanceUnits = 1; });
  // Both locals start with values the test would reject, so a look that never ran cannot pass.
  bool applyEnabled = true;
  int metric = -1;
  ui::Input()
      .Click(IDC_RESTORE_DEFAULTS)
      .Call([&] {
        applyEnabled = Control(ID_APPLY_NOW).enabled;
        metric = Control(IDC_UNITS_METRIC).check;
      })
      .Click(IDCANCEL);
  Sheet();
  EXPECT_FALSE(applyEnabled);
  EXPECT_EQ(metric, BST_UNCHECKED);
}

TEST_F(DevicePage, AccountingSettingsOpensTheDialogOfTheFirmwareAndStoresTheEntryAtOnce) {
  AddPrinter(kT50, [](settings::DMEXTRA* x) {
    x->dmxAccountingMode = 1;
    x->dmxAccountingEnable = 1;
  });
  // The firmware list holds the levels in order: position 5 is level 5 ("6.1").
  for (LONG level : {5, 6}) {
    SCOPED_TRACE(level);
    bool numeric = false, saveEnabled = false;
    // The same two values go to different fields. At level 5 the account is 42 and the subaccount
    // 7; at level 6 the user ID is 42 and the account 7.
    ui::Input()
        .SelectIndex(IDC_FIRMWARE, static_cast<int>(level))
        .Click(IDC_ACCOUNTING_SETTINGS)
        .Call([&] {
          // The subaccount field exists only in the numeric dialog, so finding its window tells
          // which dialog has opened.
          numeric = Control(IDC_SUBACCOUNT).window != nullptr;
          saveEnabled = Control(IDC_ACCOUNT_SAVE).enabled;
        })
        .Type(level == 5 ? IDC_ACCOUNT : IDC_USER_ID, u"42")
        .Type(level == 5 ? IDC_SUBACCOUNT : IDC_ACCOUNT, u"7")
        .Click(IDOK)
        .Click(IDCANCEL);  // the sheet is cancelled: the entry is stored all the same
    Sheet();
    EXPECT_EQ(numeric, level < 6);
    EXPECT_TRUE(saveEnabled);
    DevmodeWrapper read;
    // Reads into a fresh wrapper from the printer, which shows that the entry was stored there and
    // not just held by the sheet.
    read.ReadAccounting(printer);
    if (level == 5) {
      EXPECT_EQ(read.Extra()->dmxAccount, 42);
      EXPECT_EQ(read.Extra()->dmxSubAccount, 7);
    } else {
      EXPECT_EQ(std::u16string(platform::base::FieldView(read.Extra()->dmxJBAUserID, 32)), u"42");
      EXPECT_EQ(std::u16string(platform::base::FieldView(read.Extra()->dmxJBAAccountID, 32)), u"7");
    }
    EXPECT_EQ(read.Extra()->dmxAccountingSave, 0) << "the values as entered, not the save-only form";
    ui::Reset();
  }
}

TEST_F(DevicePage, ARefreshNobodyAnswersKeepsWhatThePrinterToldBefore) {
  AddPrinter(kT50, [](settings::DMEXTRA* x) {
    // The refresh button needs bidirectional communication to be on; the click below has no effect
    // otherwise.
    x->dmxBiDi = 1;
    x->dmxRefreshOnOpen = 0;
  });
  const std::pair<const char16_t*, const char16_t*> learnt[] = {
      {u"Printer Firmware Version Last Used", u"7.5"}, {u"Default Roll1 Size", u"Roll A0"},
      {u"Default Roll1 Stat", u"Full"},                {u"Default Finisher Type", u"GFI Finisher"},
      {u"Default Bi-Di", u"On"}};
  for (auto [name, value] : learnt) ASSERT_EQ(settings::WriteText(printer, name, value), static_cast<DWORD>(ERROR_SUCCESS));
  bool refreshEnabled = true, changedApply = false;
  ui::Input()
      .Click(IDC_REFRESH)
      .Call([&] {
        refreshEnabled = Control(IDC_REFRESH).enabled;
        changedApply = Control(ID_APPLY_NOW).enabled;
      })
      .Click(IDCANCEL);
  Sheet();
  EXPECT_FALSE(refreshEnabled) << "no answer: bidirectional communication is off";
  EXPECT_TRUE(changedApply);
  for (auto [name, value] : learnt) {
    // This is the one value the failed refresh is meant to change, from On to Off, and it is
    // checked after the loop.
    if (std::u16string_view(name) == u"Default Bi-Di") continue;
    EXPECT_EQ(Text(name), value) << platform::base::ToUtf8(name);
  }
  EXPECT_EQ(Text(u"Default Bi-Di"), u"Off");
  EXPECT_EQ(Text(u"Default Refresh On Open"), u"Off") << "put back as it was";
}

TEST_F(DevicePage, RollConfigurationOfAThreeRollModelClosesUpUnderTheThirdRow) {
  AddPrinter(kT50);
  ui::WindowInfo dialog;
  ui::Input().Click(IDC_ROLL_CONFIGURATION).Call([&] { dialog = ui::Inspect(ui::ActiveInputWindow()); })
      .Click(IDOK)
      .Click(IDCANCEL);
  Sheet();
  // Searches the snapshot, so hidden children can be examined too. An id that is absent gives an
  // empty WindowInfo.
  auto find = [&](int id) {
    for (const auto& child : dialog.children)
      if (child.id == id) return child;
    return ui::WindowInfo{};
  };
  // The ids of each column are consecutive, so FIRST + row reaches all six rows. Rows 0 to 2 must
  // show and rows 3 to 5 must be hidden.
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(find(IDC_ROLL_LABEL_FIRST + row).visible, row < 3);
    EXPECT_EQ(find(IDC_ROLL_SIZE_FIRST + row).visible, row < 3);
    EXPECT_EQ(find(IDC_ROLL_STATUS_FIRST + row).visible, row < 3);
  }
  EXPECT_EQ(find(IDC_ROLL_STATUS_FIRST).text, u"Unknown");
  // 20 dialog units under row 3, where row 4 would have been 18: the
  // manual-feed row is two units lower than row 4's place.
  const LONG row3 = find(IDC_ROLL_LABEL_FIRST + 2).rect.top, row2 = find(IDC_ROLL_LABEL_FIRST + 1).rect.top;
  const LONG manual = find(IDC_MANUAL_LABEL).rect.top;
  // The positions are in pixels and depend on the font, so they are compared with the distance
  // between two rows. In dialog units that distance is 18 and the manual-feed row lies 20 below
  // row 3: more than 18, less than 36.
  EXPECT_GT(manual - row3, row3 - row2);
  EXPECT_LT(manual - row3, 2 * (row3 - row2));
  EXPECT_GT(find(IDOK).rect.top, manual);
  // The hidden sixth row serves as a mark for where the full-height layout would reach.
  EXPECT_LT(find(IDOK).rect.top, find(IDC_ROLL_LABEL_FIRST + 5).rect.top) << "the buttons moved up";
  EXPECT_LT(dialog.rect.bottom - find(IDOK).rect.bottom, row3 - row2) << "the dialog shrank with them";
}

TEST(DevicePageParts, TheOpenDialogFilterEndsWithTwoNulsWithOrWithoutTheTrailingBars) {
  for (std::u16string_view text : {u"Finisher Desc. (*.FIN)|*.FIN|All Files (*.*)|*.*||",
                                   u"Finisher Desc. (*.FIN)|*.FIN|All Files (*.*)|*.*"}) {
    std::u16string filter = FileDialogFilter(text);
    // The length is given because a literal read as a plain string would end at its first NUL. It
    // counts 22 + 1 + 5 + 1 + 15 + 1 + 3 characters and two closing NULs, 50 in all.
    EXPECT_EQ(filter, std::u16string(u"Finisher Desc. (*.FIN)\0*.FIN\0All Files (*.*)\0*.*\0\0", 50));
  }
  // Even an empty text gives the two NULs that end a filter list.
  EXPECT_EQ(FileDialogFilter(u""), std::u16string(2, u'\0'));
}

}  // namespace
}  // namespace orv::plotui
