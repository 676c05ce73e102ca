// The add-port (129) and configuration (130) dialogs as a person uses them
// through SOCKMON's AddPort and ConfigurePort.
#include <cstring>

#include "platform/include/winreg.h"
#include "platform/include/host/spooler.h"
#include "platform/include/host/ui_input.h"
#include "sockmon/sockmon_test_support.h"
#include "testing/last_error.h"

namespace orv::sockmon::testing {
namespace {

namespace ui = platform::ui;

using orv::testing::kSentinel;

// Each test queues what a person would do as a script in ui::Input() and then calls the monitor's
// AddPort or ConfigurePort, which runs the dialogs against that script. The script has to be
// complete before the call, because the call returns only when the dialogs are closed. Checks on
// an open dialog therefore sit inside the script as Call steps, while the registry values, message
// boxes and help requests are checked afterwards. ui::Errors() must stay empty, or the script and
// the dialogs did not match.
std::u16string TextOf(int id) {
  HWND control = ui::FindControl(ui::ActiveInputWindow(), id);
  if (control == nullptr) return u"<none>";
  WCHAR text[512] = {};
  GetWindowTextW(control, text, 512);
  return text;
}

// Takes every stored byte as UTF-16 text, so a terminating null among them would stay in the
// string and fail a comparison.
std::u16string Address(const PortValues& values) {
  std::u16string text(values.addressBytes.size() / 2, u'\0');
  std::memcpy(text.data(), values.addressBytes.data(), text.size() * 2);
  return text;
}

class DialogsTest : public MonitorTest {
 protected:
  // The base fixture comes first, then a clean input and recording state, then the monitor.
  // TearDown clears that state again, so that no leftover step reaches the next test.
  void SetUp() override {
    MonitorTest::SetUp();
    ui::Reset();
    ASSERT_NE(Start(), nullptr);
  }
  void TearDown() override {
    ui::Reset();
    MonitorTest::TearDown();
  }
  // pfnAddPort takes a pointer to writable text, so the name is copied into a local string that
  // lives until the call returns.
  BOOL AddThroughDialog(const char16_t* monitorName = kMonitorName) {
    std::u16string name = monitorName;
    return monitor->pfnAddPort(nullptr, nullptr, name.data());
  }
  BOOL Configure(std::u16string port) { return monitor->pfnConfigurePort(nullptr, nullptr, port.data()); }
  // The caption of the dialog a person sees now.
  static std::u16string Caption() {
    HWND top = ui::ActiveInputWindow();
    return top ? ui::Inspect(top).text : u"<none>";
  }
};

TEST_F(DialogsTest, AddingAHostCreatesThePortAndThenConfiguresIt) {
  // The configuration dialog follows with the new port's time-out; OK there
  // writes the changed one.
  ui::Input()
      .Call([] {
        EXPECT_EQ(Caption(), u"ORV Net Port");
        EXPECT_EQ(TextOf(1000), u"");
        EXPECT_EQ(ui::FindControl(ui::ActiveInputWindow(), 1002), nullptr) << "the TCP port stays hidden";
      })
      .Type(1000, u"plotter7")
      .Click(IDOK)
      .Call([] {
        EXPECT_EQ(Caption(), u"ORV Net Port Configuration");
        // Control 1002 is the time-out in this dialog but the TCP port in the add-port dialog, so
        // an id means something only together with the dialog that is open.
        EXPECT_EQ(TextOf(1002), u"30");
      })
      .Type(1002, u"45")
      .Click(IDOK);
  EXPECT_TRUE(AddThroughDialog());
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  // The 2000 comes from the hidden field: InitAddPort fills it, and TakeAddPortFields reads it
  // back when OK is clicked.
  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"plotter7:2000"});
  PortValues values = ReadPortValues(u"plotter7:2000");
  EXPECT_EQ(values.addressType, REG_SZ);
  EXPECT_EQ(Address(values), u"plotter7");
  EXPECT_EQ(values.port, 2000u);
  EXPECT_EQ(values.timeout, 45u);

  // Cancelling the configuration that follows keeps the port with time-out 30.
  ui::Input().Type(1000, u"10.1.2.3").Click(IDOK).Click(IDCANCEL);
  // The monitor name is matched without regard to case. The result is TRUE although the second
  // dialog was cancelled, because the port had been added by then.
  EXPECT_TRUE(AddThroughDialog(u"orv NET port"));
  EXPECT_TRUE(ui::Errors().empty());
  EXPECT_EQ(PortNames(), (std::vector<std::u16string>{u"plotter7:2000", u"10.1.2.3:2000"}));
  EXPECT_EQ(ReadPortValues(u"10.1.2.3:2000").timeout, 30u);
  EXPECT_TRUE(ui::Recorded().messageBoxes.empty());
}

TEST_F(DialogsTest, AddingAKnownPortShowsTheClashAndChangesNothing) {
  ui::Input().Type(1000, u"plotter7").Click(IDOK).Click(IDOK);
  ASSERT_TRUE(AddThroughDialog());
  SetPortValue(u"plotter7:2000", u"Timeout", 45);

  // No configuration dialog follows the message: the script would run out.
  ui::Input().Type(1000, u"PLOTTER7").Click(IDOK).Answer(IDOK);
  // A clash still returns TRUE, whereas cancelling the add-port dialog returns FALSE.
  EXPECT_TRUE(AddThroughDialog());
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_TRUE(ShowedOneErrorBox(u"Port PLOTTER7:2000 already exists."));
  EXPECT_EQ(PortNames(), std::vector<std::u16string>{u"plotter7:2000"});
  EXPECT_EQ(ReadPortValues(u"plotter7:2000").timeout, 45u);
}

TEST_F(DialogsTest, ABadAddressIsRefusedInTheDialogAndCancelAddsNothing) {
  struct Case {
    std::u16string typed;
    const char16_t* message;
  };
  const Case cases[] = {
      {u"", u"Please enter the name or address of the printer."},
      {u"   ", u"Please enter the name or address of the printer."},
      {u"plot\\ter", u"The name or address of the printer cannot contain a backslash."},
  };
  // Each refusal keeps the dialog open on the field; at most 255 characters
  // can be typed; Cancel then adds nothing.
  for (const Case& c : cases) ui::Input().Type(1000, c.typed).Click(IDOK).Answer(IDOK);
  // Reject puts the focus back on the address field after the third refusal. The 300 typed
  // characters are cut to 255 by the limit that InitAddPort sets.
  ui::Input()
      .Call([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1000); })
      .Type(1000, std::u16string(300, u'a'))
      .Call([] { EXPECT_EQ(TextOf(1000).size(), 255u); })
      .Click(IDCANCEL);
  // The sentinel shows that the error read below was set by this call and is not left over from an
  // earlier one.
  SetLastError(kSentinel);
  EXPECT_FALSE(AddThroughDialog());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  const auto& boxes = ui::Recorded().messageBoxes;
  // Stops the test on a different count, since the loop uses the same index for the boxes and the
  // cases.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].message) << i;
    EXPECT_EQ(boxes[i].caption, u"ORV Net Port") << i;
    EXPECT_NE(boxes[i].owner, nullptr) << "owned by the dialog";
  }
  EXPECT_TRUE(PortNames().empty());
  // A backslash separates registry keys, so an accepted name would have created a key "ter:2000"
  // below "plot".
  EXPECT_FALSE(ReadPortValues(u"plot\\ter:2000").exists);

  // The close box is Cancel as well.
  ui::Input().Type(1000, u"plotter9").Close();
  // PortDialogProc does not handle WM_CLOSE itself; the system's default dialog handling turns it
  // into the IDCANCEL command.
  EXPECT_FALSE(AddThroughDialog());
  EXPECT_TRUE(PortNames().empty());
  EXPECT_FALSE(ReadPortValues(u"plotter9:2000").exists);

  // Another monitor's name: refused before any dialog is shown.
  SetLastError(kSentinel);
  // No input is queued here, so a dialog that opened anyway would leave an entry in ui::Errors().
  EXPECT_FALSE(AddThroughDialog(u"Local Port"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(DialogsTest, ConfigureShowsTheStoredTimeoutAndWritesTheChangedOne) {
  ASSERT_TRUE(AddPort(u"10.1.2.3"));
  SetPortValue(u"10.1.2.3", u"Port", 9100);
  SetPortValue(u"10.1.2.3", u"Timeout", 45);
  // Two steps up the spin control from the stored 45.
  ui::Input()
      .Call([] {
        EXPECT_EQ(TextOf(1002), u"45");
        EXPECT_EQ(ui::Inspect(ui::FindControl(ui::ActiveInputWindow(), 1003)).selection, 45);
      })
      .Spin(1003, 2)
      .Click(IDOK);
  EXPECT_TRUE(Configure(u"10.1.2.3"));
  PortValues values = ReadPortValues(u"10.1.2.3");
  // Two steps from 45 give 47, which TakeTimeout reads from the text field, so the spin control
  // must have updated that field.
  EXPECT_EQ(values.timeout, 47u);
  EXPECT_EQ(values.port, 9100u) << "the TCP port is kept";
  EXPECT_EQ(Address(values), u"10.1.2.3");

  // A stored value beyond the spin range is shown as it is; what is not a
  // positive integer is refused in the dialog; any positive integer is taken.
  SetPortValue(u"10.1.2.3", u"Timeout", 900);
  // InitConfigurePort sets the text after the spin position, so 900 replaces the clamped position.
  // "abc" does not translate to a number and gets the integer message. 0 and -5 do translate, as
  // the field is read as signed, and fail the test for at least 1. 1200 passes although the spin
  // control cannot reach it.
  ui::Input()
      .Call([] { EXPECT_EQ(TextOf(1002), u"900"); })
      .Type(1002, u"abc")
      .Click(IDOK)
      .Answer(IDOK)
      .Type(1002, u"0")
      .Click(IDOK)
      .Answer(IDOK)
      .Type(1002, u"-5")
      .Click(IDOK)
      .Answer(IDOK)
      .Type(1002, u"1200")
      .Click(IDOK);
  EXPECT_TRUE(Configure(u"10.1.2.3"));
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_EQ(ReadPortValues(u"10.1.2.3").timeout, 1200u);
  const auto& boxes = ui::Recorded().messageBoxes;
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"Please enter an integer.");
  EXPECT_EQ(boxes[1].text, u"Please enter a time-out of at least 1 second.");
  EXPECT_EQ(boxes[2].text, u"Please enter a time-out of at least 1 second.");

  // Cancel writes nothing.
  ui::Input().Type(1002, u"5").Click(IDCANCEL);
  SetLastError(kSentinel);
  EXPECT_FALSE(Configure(u"10.1.2.3"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  // 5 would have been a valid time-out, so only the cancelling can have kept 1200.
  EXPECT_EQ(ReadPortValues(u"10.1.2.3").timeout, 1200u);

  // A port whose key has no values yet: the defaults, and OK writes them all.
  AddPortKeyByHand(u"bare");
  ui::Input().Call([] { EXPECT_EQ(TextOf(1002), u"30"); }).Click(IDOK);
  EXPECT_TRUE(Configure(u"bare"));
  values = ReadPortValues(u"bare");
  EXPECT_EQ(Address(values), u"bare");
  // OK writes the address, TCP port and time-out even though nobody changed the 30 on display.
  EXPECT_TRUE(values.hasPort && values.hasTimeout);
  EXPECT_EQ(values.port, 2000u);
  EXPECT_EQ(values.timeout, 30u);
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(DialogsTest, TheSpoolersConfigurePortReachesTheDialog) {
  ASSERT_TRUE(AddPort(u"10.1.2.3"));
  auto init = reinterpret_cast<PFN_InitializePrintMonitor>(GetProcAddress(module, "InitializePrintMonitor"));
  std::u16string key = kMonitorKey;
  // From here the spooler can reach the monitor's functions, so ConfigurePortW below needs only
  // the port name.
  platform::spooler::RegisterBuiltInMonitor(kMonitorName, init(key.data()));
  ui::Input().Call([] { EXPECT_EQ(TextOf(1002), u"30"); }).Type(1002, u"60").Click(IDOK);
  std::u16string port = u"10.1.2.3";
  EXPECT_TRUE(ConfigurePortW(nullptr, nullptr, port.data()));
  // Takes the monitor back out of the spooler before the fixture is torn down, since the
  // registered table came from the loaded module.
  platform::spooler::RegisterBuiltInMonitor(kMonitorName, nullptr);
  platform::spooler::CloseMonitors();
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();
  EXPECT_EQ(ReadPortValues(u"10.1.2.3").timeout, 60u);
}

TEST_F(DialogsTest, HelpOpensTheTopicOrTheFieldsPopup) {
  // Help button and F1 open the dialog's topic; F1 with a modifier held on a
  // field shows the field's pop-up for that field.
  auto popupFor = [](int id) {
    return [id] {
      ASSERT_FALSE(ui::Recorded().help.empty());
      EXPECT_EQ(ui::Recorded().help.back().window, ui::FindControl(ui::ActiveInputWindow(), id));
    };
  };
  ui::Input()
      .Click(1001)
      .Focus(1000)
      .Key(VK_F1)
      .Key(VK_F1, ui::kShift)
      .Call(popupFor(1000))
      .Key(VK_F1, ui::kAlt)
      .Call(popupFor(1000))
      .Click(IDCANCEL);
  EXPECT_FALSE(AddThroughDialog());
  ui::Input().Click(1001).Focus(1002).Key(VK_F1, ui::kCtrl).Call(popupFor(1002)).Click(IDCANCEL);
  ASSERT_TRUE(AddPort(u"p"));
  EXPECT_FALSE(Configure(u"p"));
  EXPECT_TRUE(ui::Errors().empty()) << ui::Errors().front();

  const auto& help = ui::Recorded().help;
  // Recordings add up over both dialogs: four requests from the add-port dialog and two from the
  // configuration dialog.
  ASSERT_EQ(help.size(), 6u);
  struct Expected {
    UINT command;
    ULONG_PTR topic;  // for HELP_CONTEXT
    DWORD field;      // for HELP_WM_HELP: the control the pop-up is for
  };
  const Expected expected[] = {
      {HELP_CONTEXT, 129, 0},  {HELP_CONTEXT, 129, 0},     {HELP_WM_HELP, 0, 1000},
      {HELP_WM_HELP, 0, 1000}, {HELP_CONTEXT, 130, 0},     {HELP_WM_HELP, 0, 1002},
  };
  for (size_t i = 0; i < help.size(); ++i) {
    EXPECT_EQ(help[i].command, expected[i].command) << i;
    const std::u16string& file = help[i].file;
    // The backslash and "SOCKMENG.HLP" make 13 characters; the length must be greater, so that a
    // directory stands before them.
    EXPECT_TRUE(file.size() > 13 && file.substr(file.size() - 13) == u"\\SOCKMENG.HLP") << platform::base::ToUtf8(file);
    if (expected[i].command == HELP_CONTEXT) {
      EXPECT_EQ(help[i].data, expected[i].topic) << i;
    } else {
      bool listed = false;
      // A pop-up request carries the dialog's whole table of control and help ids, so the field
      // only has to be in it with a help id other than 0. Which control was meant is checked by
      // popupFor.
      for (auto [control, context] : help[i].ids) listed = listed || (control == expected[i].field && context != 0);
      EXPECT_TRUE(listed) << i;
    }
  }
}

}  // namespace
}  // namespace orv::sockmon::testing
