// The window system driven the way a person works: windows and their
// messages, template dialogs, controls, modal boxes, menus and sheets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/test_root.h"
#include "platform/include/host/ui_input.h"
#include "platform/include/winuser.h"
#include "testing/paths.h"

namespace ui = platform::ui;
using ::testing::ElementsAre;

namespace {

// The log the dialog and page procedures write to. It is global because a window procedure cannot
// capture anything; SetUp empties it, and a test that runs two dialogs may have to empty it in
// between.
std::vector<std::string> events;

// The digits are decimal: an lParam of 77 shows up as "init 77" in the expected lists.
std::string Hex(LONG_PTR v) { return std::to_string(v); }

// A dialog procedure that writes down what a dialog is told and ends on OK
// and Cancel.
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      events.push_back("init " + Hex(lParam));
      return TRUE;
    case WM_COMMAND:
      // The low word is the control's id and the high word its notification code, so a plain
      // button click on 14 reads "command 14 0".
      events.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
      // The id passed on becomes the return value of DialogBoxParamW, which is how tests tell OK
      // from Cancel.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      // Notification codes are negative numbers kept in an unsigned field; the cast makes
      // UDN_DELTAPOS read as -722.
      std::string e = "notify " + std::to_string(hdr->idFrom) + " " + std::to_string(static_cast<int>(hdr->code));
      // The larger NMUPDOWN may be read only after the code has shown that the header belongs to
      // one.
      if (hdr->code == UDN_DELTAPOS) e += " delta " + std::to_string(reinterpret_cast<NMUPDOWN*>(lParam)->iDelta);
      events.push_back(e);
      return TRUE;
    }
    case WM_HSCROLL:
      events.push_back("hscroll " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
      return TRUE;
    case WM_HELP: {
      auto* info = reinterpret_cast<HELPINFO*>(lParam);
      // GetKeyState sets the top bit of its result for a key that is down, which makes the value
      // negative.
      events.push_back("help " + std::to_string(info->iCtrlId) + (GetKeyState(VK_SHIFT) < 0 ? " shift" : ""));
      return TRUE;
    }
  }
  return FALSE;
}

// Gives each test a fresh window system and the resource module loaded from a test root of its
// own. Tests queue input steps first and then open a dialog, because the call that opens it
// returns only when the dialog has ended.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    events.clear();
    // The module has to be in the driver directory before LoadLibraryW asks for it by its Windows
    // path.
    orv::testing::CopyBuiltFile("TESTUI.DLL", orv::testing::DriverDir(root));
    module = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\TESTUI.DLL");
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    // Cleared first, while the module the dialogs came from is still loaded.
    ui::Reset();
    FreeLibrary(module);
  }
  INT_PTR Run(int templateId = 100) {
    // 77 arrives as the lParam of WM_INITDIALOG, hence the "init 77" that opens many of the
    // expected lists.
    return DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), nullptr, RecordingProc, 77);
  }
  // Runs the dialog and reads its state with `check` while it is up.
  template <class F>
  INT_PTR RunAndLook(F check, int templateId = 100) {
    // Added behind whatever steps the test has queued, so `check` sees their effect. The click on
    // OK then ends the dialog; without it the loop would run out of input.
    ui::Input().Call([check] { check(ui::ActiveInputWindow()); }).Click(IDOK);
    return Run(templateId);
  }

  platform::files::ScopedTestRoot root;
  HMODULE module = nullptr;
};

// ---- windows and messages ----------------------------------------------------------

std::vector<UINT> windowMessages;
// Logs each message before acting on it. A creation parameter of 1 makes WM_CREATE answer -1,
// which lets a test refuse a window.
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  windowMessages.push_back(m);
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    return cs->lpCreateParams == reinterpret_cast<void*>(1) ? -1 : 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(UiTest, WindowLifecycleAndData) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.cbWndExtra = 16;
  wc.lpszClassName = u"UiTestPlain";
  ATOM atom = RegisterClassW(&wc);
  // A class can still be registered from an earlier run in the same process; that one failure is
  // accepted, any other ends the test.
  if (!atom) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
  windowMessages.clear();
  // Registered as "UiTestPlain" and asked for in lower case: class names match whatever their
  // case.
  HWND w = CreateWindowExW(0, u"uitestplain", u"Title", WS_OVERLAPPED, 10, 20, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_THAT(windowMessages, ElementsAre(WM_NCCREATE, WM_CREATE));
  WCHAR text[16];
  EXPECT_EQ(GetWindowTextW(w, text, 4), 3);  // cut to the buffer, NUL included
  EXPECT_EQ(std::u16string(text), u"Tit");

  // The 16 extra bytes start as zero, so the old value returned is 0. Offset 8 is the last at
  // which an 8-byte value fits.
  EXPECT_EQ(SetWindowLongPtrW(w, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, 8), 1234);
  // Zero is also a valid stored value, so the last error is cleared first and then tells failure
  // from data.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(w, 9), 0);  // 9 + 8 bytes run past the 16 bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  HWND child = CreateWindowExW(0, u"Button", u"Go", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, w,
                               reinterpret_cast<HMENU>(42), nullptr, nullptr);
  EXPECT_EQ(GetDlgItem(w, 42), child);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  EXPECT_EQ(GetParent(child), w);
  EXPECT_FALSE(IsWindowVisible(child));  // the parent is hidden
  // The child had WS_VISIBLE all along; showing the parent is enough to make it count as visible.
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));

  windowMessages.clear();
  EXPECT_TRUE(DestroyWindow(w));
  // The log holds the parent's messages alone, as the child is a Button with another procedure.
  // That the child went too is seen from its handle.
  EXPECT_THAT(windowMessages, ElementsAre(WM_DESTROY, WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(child));
  SetLastError(0);
  // A stale handle gives 0, which is also the length of an empty title, so the error code decides.
  EXPECT_EQ(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  // WM_CREATE returning -1 fails the creation and leaves no window behind.
  EXPECT_EQ(CreateWindowExW(0, u"UiTestPlain", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, reinterpret_cast<void*>(1)),
            nullptr);
  EXPECT_TRUE(ui::TopLevelWindows().empty());
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(UiTest, PostedMessagesWaitForTheLoop) {
  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  std::vector<UINT> seen;
  // The window is a built-in Static whose procedure the test does not own, so a hook watches what
  // reaches it. Messages below WM_APP are left out, as the system sends its own.
  int hook = ui::AddMessageHook([&](HWND h, UINT m, WPARAM, LPARAM) {
    if (h == w && m >= WM_APP) seen.push_back(m);
  });
  PostMessageW(w, WM_APP + 1, 0, 0);
  PostMessageW(w, WM_APP + 2, 0, 0);
  // Posting only queues: nothing may reach the window before the loop dispatches it.
  EXPECT_TRUE(seen.empty());
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);  // ends when the script is empty
  EXPECT_THAT(seen, ElementsAre(WM_APP + 1, WM_APP + 2));
  // The hook refers to locals of this test and must be gone before they are.
  ui::RemoveMessageHook(hook);
}

// ---- dialogs from templates ------------------------------------------------------------

TEST_F(UiTest, DialogUnitsComeFromTheTemplateFont) {
  RunAndLook([](HWND dialog) {
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height: 34 × 6 / 4 = 51, and 12 × 13 / 8 = 19.5, rounded to 20. The top, 6.5, becomes 7.
    RECT r{4, 4, 34, 12};
    MapDialogRect(dialog, &r);
    EXPECT_EQ(r.left, 6);  // 8-point font: 6 × 13 base units
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 51);
    EXPECT_EQ(r.bottom, 20);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 300);  // 200 dialog units
    // 120 vertical units × 13 / 8 = 195.
    EXPECT_EQ(client.bottom, 195);
    RECT label;
    // GetWindowRect answers in screen coordinates, so the dialog's client origin is taken off
    // before comparing. The label starts at 4 units, 6 pixels, and is 30 units wide, 45 pixels.
    GetWindowRect(GetDlgItem(dialog, 30), &label);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    EXPECT_EQ(label.left - origin.x, 6);
    EXPECT_EQ(label.right - label.left, 45);
  });
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, ClicksNotifyTheDialogInOrder) {
  ui::Input().Click(14).Click(16).Click(15).Click(IDOK);
  EXPECT_EQ(Run(), IDOK);
  // The click on OK comes last and ends the dialog, so its command closes the list.
  EXPECT_THAT(events, ElementsAre("init 77", "command 14 0", "command 16 0", "command 15 0", "command 1 0"));
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, CheckBoxesAndRadioGroupsTrackTheirState) {
  // These steps stand before the look that RunAndLook appends, so the states are read after both
  // clicks. Button 15 shows that picking 16 leaves its neighbour unchecked.
  ui::Input().Click(14).Click(16);
  RunAndLook([](HWND d) {
    EXPECT_EQ(IsDlgButtonChecked(d, 14), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 15), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, 16), BST_CHECKED);
  });
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, StepsAPersonCannotTakeAreNoted) {
  ui::Input().Click(19).Click(20).Click(99).Click(IDCANCEL);
  EXPECT_EQ(Run(), IDCANCEL);
  // A step that cannot be done is noted and passed over, and the dialog goes on to the next. The
  // events confirm it: apart from the opening, only Cancel reached the procedure.
  EXPECT_THAT(ui::Errors(), ElementsAre("Click(19): the control is disabled", "Click(20): the control is hidden",
                                        "Click(99): no such control"));
  EXPECT_THAT(events, ElementsAre("init 77", "command 2 0"));
}

TEST_F(UiTest, ModalDialogsDisableTheirOwnerAndNest) {
  HWND owner = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  bool ownerEnabled = true, firstEnabled = true;
  HWND first = nullptr;
  // The nested dialog takes the steps after the one that opens it.
  ui::Input()
      .Call([&] {
        first = ui::ActiveInputWindow();
        ownerEnabled = IsWindowEnabled(owner);
        // Runs a second modal loop inside a step of the first. Both loops draw on the same queue,
        // so the inner dialog takes the next Call and the click on Cancel, and the outer one gets
        // the click on OK.
        EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(100), first, RecordingProc, 5), IDCANCEL);
      })
      .Call([&] { firstEnabled = IsWindowEnabled(first); })
      .Click(IDCANCEL)
      .Click(IDOK);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(100), owner, RecordingProc, 4), IDOK);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_FALSE(firstEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetWindow(first, GW_OWNER), nullptr);  // destroyed with its dialog
  // The 4 and 5 are the creation parameters and tell the two dialogs apart: the inner one ends
  // with 2, then the outer with 1.
  EXPECT_THAT(events, ElementsAre("init 4", "init 5", "command 2 0", "command 1 0"));
  // A template that is not there.
  SetLastError(0);
  // No dialog comes up, so no step is needed to end one.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(999), owner, RecordingProc, 0), -1);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, AModalLoopWithoutInputEnds) {
  // With no steps queued the loop cannot be ended by a person; it gives up with -1, notes one
  // error and leaves no window behind.
  EXPECT_EQ(Run(), -1);
  ASSERT_EQ(ui::Errors().size(), 1u);
  EXPECT_EQ(ui::Errors()[0], "the script was used up while dialog \"Controls\" waited for input");
  EXPECT_TRUE(ui::TopLevelWindows().empty());
}

TEST_F(UiTest, KeysReachTheDialogManager) {
  // Enter presses the default button; Escape is Cancel; F1 asks for help on the focus.
  ui::Input().Key(VK_RETURN);
  EXPECT_EQ(Run(), IDOK);
  ui::Input()
      .Focus(10)
      .Key(VK_TAB)
      .Call([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 11); })
      .Key(VK_TAB, ui::kShift)
      .Call([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), 10); })
      .Focus(14)
      .Key(VK_F1)
      .Key(VK_F1, ui::kShift)
      .Key(VK_ESCAPE);
  // The first Run has already written its events, and the list below is about the second alone.
  events.clear();
  // In the list, 256 and 512 are the edit control gaining and losing focus, and 3 and 4 the same
  // for the combo box. Focus(10) adds nothing, since 10 has the focus from the start, and check
  // box 14 reports no focus changes.
  EXPECT_EQ(Run(), IDCANCEL);
  // Focus moves: to the first control, Tab to the next, Shift+Tab back, then to the check box.
  EXPECT_THAT(events, ElementsAre("init 77", "command 10 256", "command 10 512", "command 11 3", "command 11 4",
                                  "command 10 256", "command 10 512", "help 14", "help 14 shift", "command 2 0"));
  // The close box is Cancel too.
  ui::Input().Close();
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(ui::Errors().empty());
}

// The edit control's own procedure, kept globally because DigitsOnly can reach it in no other way.
WNDPROC savedEdit = nullptr;
LRESULT CALLBACK DigitsOnly(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Backspace arrives as character 8 and has to pass. Other characters that are no digits are
  // answered with a beep and dropped; everything else goes on to the control's own procedure.
  if (m == WM_CHAR && wp != 8 && (wp < u'0' || wp > u'9')) {
    MessageBeep(MB_OK);
    return 0;
  }
  return CallWindowProcW(savedEdit, w, m, wp, lp);
}

TEST_F(UiTest, TypedTextGoesThroughSubclassFilters) {
  ui::Input()
      .Call([] {
        HWND edit = GetDlgItem(ui::ActiveInputWindow(), 10);
        SendMessageW(edit, EM_LIMITTEXT, 4, 0);
        // SetWindowLongPtrW returns the procedure it replaces, which DigitsOnly needs for whatever
        // it lets through. This step comes before the typing, or the first characters would miss
        // the filter.
        savedEdit = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DigitsOnly)));
      })
      .Type(10, u"1a2b345")
      .Call([] {
        WCHAR text[16];
        GetDlgItemTextW(ui::ActiveInputWindow(), 10, text, 16);
        EXPECT_EQ(std::u16string(text), u"1234");  // letters filtered, the fifth digit over the limit
      })
      .TypeMore(10, u"\b9")
      .Type(10, u"7")
      .Click(IDOK);
  events.clear();
  int changes = 0;
  int hook = ui::AddMessageHook([&](HWND, UINT m, WPARAM wp, LPARAM) {
    if (m == WM_COMMAND && LOWORD(wp) == 10 && HIWORD(wp) == EN_CHANGE) ++changes;
  });
  EXPECT_EQ(Run(), IDOK);
  ui::RemoveMessageHook(hook);
  // One beep for "a" and one for "b". The fifth digit passes the filter and is stopped by the
  // limit, which adds no beep here.
  EXPECT_EQ(ui::Recorded().beeps, (std::vector<UINT>{MB_OK, MB_OK}));
  // "1234" makes four changes, backspace to "123" and then "1239" two more, and the single "7"
  // replaces the selected text in one.
  EXPECT_EQ(changes, 7);  // 1, 2, 3, 4, backspace, 9, then 7 over the selection
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, ComboBoxesAndListBoxes) {
  ui::Input()
      .Call([](void) {
        HWND d = ui::ActiveInputWindow();
        for (const char16_t* t : {u"Bond", u"Vellum", u"Film"}) {
          LRESULT i = SendDlgItemMessageW(d, 11, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
          // The data follows the index at the time of adding: Bond 10, Vellum 11, Film 12.
          // Inserting "Any" in front later shifts the items, but each keeps its data, so index 1
          // then answers 10.
          SendDlgItemMessageW(d, 11, CB_SETITEMDATA, static_cast<WPARAM>(i), 10 + i);
          SendDlgItemMessageW(d, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        }
        SendDlgItemMessageW(d, 11, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Any"));
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_GETITEMDATA, 1, 0), 10);
        // Starting at -1 searches from the top. "ve" matches the beginning of "Vellum" whatever
        // the case, at index 2 behind Any and Bond; the exact search wants the whole text and
        // finds none.
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ve")), 2);
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ve")),
                  CB_ERR);
        // An index past the end is refused and leaves nothing selected.
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_SETCURSEL, 9, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_GETCURSEL, 0, 0), CB_ERR);
        SendDlgItemMessageW(d, 12, CB_LIMITTEXT, 3, 0);
        // Drops the opening events, so that the list at the end starts with the first Select.
        events.clear();
      })
      .Select(11, u"Film")
      .Select(13, u"Vellum")
      .Type(12, u"abcd")
      .Select(11, u"Paper")
      .Call([] {
        HWND d = ui::ActiveInputWindow();
        // Film is still selected although "Paper" was asked for afterwards: a failed Select
        // changes nothing.
        EXPECT_EQ(SendDlgItemMessageW(d, 11, CB_GETITEMDATA, SendDlgItemMessageW(d, 11, CB_GETCURSEL, 0, 0), 0), 12);
        EXPECT_EQ(SendDlgItemMessageW(d, 13, LB_GETCURSEL, 0, 0), 1);
        WCHAR text[8];
        GetDlgItemTextW(d, 12, text, 8);
        // The limit of 3 set above stops the "d".
        EXPECT_EQ(std::u16string(text), u"abc");
        GetDlgItemTextW(d, 11, text, 8);
        EXPECT_EQ(std::u16string(text), u"Film");
      })
      .Click(IDCANCEL);
  // The codes of combo box 11 are 3 focus, 7 drop-down, 1 selection, 9 end of selection, 8
  // close-up and 4 focus lost. Combo box 12 sends 6 and 5 three times, for "a", "b" and "c"; the
  // refused "d" sends none.
  Run();
  // Focus changes, then drop-down, selection, end of selection and close-up;
  // each typed character in the editable combo box updates, then changes it.
  EXPECT_THAT(events, ElementsAre("command 11 3", "command 11 7", "command 11 1", "command 11 9", "command 11 8",
                                  "command 11 4", "command 13 4", "command 13 1", "command 13 5", "command 12 3",
                                  "command 12 6", "command 12 5", "command 12 6", "command 12 5", "command 12 6",
                                  "command 12 5", "command 12 4", "command 2 0"));
  EXPECT_THAT(ui::Errors(), ElementsAre("Select(11, \"Paper\"): no such item"));
}

TEST_F(UiTest, UpDownAndTrackbarReportToTheParent) {
  ui::Input()
      .Spin(17, 1)
      .Spin(17, -1)
      .Call([] {
        HWND d = ui::ActiveInputWindow();
        // The two messages pack their range the other way round: UDM_SETRANGE has the maximum in
        // the low word, giving 1 to 10, and TBM_SETRANGE the minimum, giving -10 to 10.
        SendDlgItemMessageW(d, 17, UDM_SETRANGE, 0, MAKELONG(10, 1));
        SendDlgItemMessageW(d, 18, TBM_SETRANGE, TRUE, MAKELONG(static_cast<WORD>(-10), 10));
      })
      .Spin(17, 1)
      .Slide(18, TB_THUMBTRACK, 4)
      .Slide(18, TB_TOP)
      .Click(IDCANCEL);
  // A new up-down runs from 100 down to 0, so stepping up first reports delta -1; once its range
  // is 1 to 10 the same step reports 1. Each slide sends its own code, 5 or 6, followed by 8 for
  // the end of tracking.
  Run();
  EXPECT_THAT(events, ElementsAre("init 77", "notify 17 -722 delta -1", "notify 17 -722 delta 1",
                                  "notify 17 -722 delta 1", "hscroll 5 4", "hscroll 8 0", "hscroll 6 0", "hscroll 8 0",
                                  "command 2 0"));
  EXPECT_TRUE(ui::Errors().empty());
}

// A buddy-int up-down takes what was typed into its buddy as the position
// before it steps, and reads it back on UDM_GETPOS, refusing text that is no
// number in its range.
TEST_F(UiTest, ABuddyIntUpDownStepsFromWhatWasTyped) {
  auto buddyText = [] {
    WCHAR text[16];
    GetDlgItemTextW(ui::ActiveInputWindow(), 10, text, 16);
    return std::u16string(text);
  };
  // These helpers are called from queued steps that refer to them. That works because Run() below
  // finishes the steps before the test returns.
  auto pos = [] { return SendDlgItemMessageW(ui::ActiveInputWindow(), 17, UDM_GETPOS, 0, 0); };
  ui::Input()
      .Call([] {
        HWND updown = GetDlgItem(ui::ActiveInputWindow(), 17);
        // The style is added to the running control, keeping the bits it already has.
        SetWindowLongW(updown, GWL_STYLE, GetWindowLongW(updown, GWL_STYLE) | UDS_SETBUDDYINT);
        SendMessageW(updown, UDM_SETRANGE32, 0, 2000);
        // The position starts at 3 so that the source of the step shows: from 3 it would go to 4,
        // from the typed 30 it goes to 31.
        SendMessageW(updown, UDM_SETPOS, 0, MAKELONG(3, 0));
      })
      .Type(10, u"30")
      .Spin(17, 1)
      .Call([&] {
        EXPECT_EQ(buddyText(), u"31");
        EXPECT_EQ(pos(), MAKELONG(31, 0));
        struct Case {
          const char16_t* text;
          LRESULT answer;  // position in the low word, non-zero high word: not read
        };
        // The range is 0 to 2000. "1,200" is read despite its separator, while 2001, -1, "12a" and
        // empty text are refused. The high word tells a true position 0 from a refusal.
        const Case cases[] = {
            {u"1,200", MAKELONG(1200, 0)}, {u"0", MAKELONG(0, 0)},     {u"2001", MAKELONG(0, 1)},
            {u"-1", MAKELONG(0, 1)},       {u"12a", MAKELONG(0, 1)},   {u"", MAKELONG(0, 1)},
        };
        for (const Case& c : cases) {
          SetDlgItemTextW(ui::ActiveInputWindow(), 10, c.text);
          EXPECT_EQ(pos(), c.answer) << platform::base::ToUtf8(c.text);
        }
      })
      .Click(IDCANCEL);
  Run();
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, TheWindowTreeReadsBack) {
  RunAndLook([](HWND d) {
    SendDlgItemMessageW(d, 11, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    ui::WindowInfo info = ui::Inspect(d);
    EXPECT_EQ(info.className, u"#32770");
    EXPECT_EQ(info.text, u"Controls");
    // An ASSERT, as the children are indexed below. They come in the order of the template, so
    // index 3 is the combo box with id 11.
    ASSERT_GE(info.children.size(), 5u);
    EXPECT_EQ(info.children[0].text, u"&Name:");
    EXPECT_EQ(info.children[3].id, 11);
    EXPECT_THAT(info.children[3].items, ElementsAre(u"A4"));
    std::string text = ui::Describe(d);
    // The search text stops before the closing bracket, since more state may follow "disabled";
    // the hidden label's entry is matched to its end.
    EXPECT_NE(text.find("Button #19 \"&Off\" [visible disabled"), std::string::npos) << text;
    EXPECT_NE(text.find("Static #20 \"Hidden\" [hidden]"), std::string::npos) << text;
  });
}

// ---- modal boxes ----------------------------------------------------------------------

TEST_F(UiTest, MessageBoxesTakeTheScriptedAnswer) {
  ui::Input().Answer(IDNO).Answer(IDRETRY);
  EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Printer", MB_YESNO | MB_ICONINFORMATION), IDNO);
  // The IDRETRY waiting in the queue does not fit a Yes/No box, so it is noted as an error and the
  // box answers IDNO. The next box finds the queue empty and notes the second error.
  EXPECT_EQ(MessageBoxW(nullptr, u"Again?", nullptr, MB_YESNO), IDNO);  // not one of its buttons
  EXPECT_EQ(MessageBoxW(nullptr, u"None", u"x", MB_OK), IDOK);         // nothing scripted
  auto& boxes = ui::Recorded().messageBoxes;
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"Continue?");
  EXPECT_EQ(boxes[0].caption, u"Printer");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONINFORMATION);
  // A null caption is shown as "Error".
  EXPECT_EQ(boxes[1].caption, u"Error");
  EXPECT_EQ(ui::Errors().size(), 2u);
}

TEST_F(UiTest, TheBoxWaitingForItsAnswerCanBeRead) {
  std::optional<ui::WaitingBox> seen;
  // The box runs waiting Call steps before it takes its answer, so this one looks at it while it
  // is still open.
  ui::Input().Call([&] { seen = ui::BoxWaiting(); }).Answer(IDYES);
  EXPECT_FALSE(ui::BoxWaiting());
  EXPECT_EQ(MessageBoxW(nullptr, u"Replace it?", u"Forms", MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind, ui::WaitingBox::kMessageBox);
  EXPECT_EQ(seen->text, u"Replace it?");
  EXPECT_EQ(seen->caption, u"Forms");
  EXPECT_EQ(seen->type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_FALSE(ui::BoxWaiting());  // answered
  EXPECT_TRUE(ui::Errors().empty());
}

TEST_F(UiTest, TheOpenDialogAndItsBuffer) {
  // Sixteen units with the NUL. "C:\a\fold.fin" needs 14 and fits; "C:\long\name.fin" needs 17 and
  // does not.
  WCHAR file[16] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  // Name and pattern are separated by NUL and the list ends with two of them, the second being the
  // literal's own.
  ofn.lpstrFilter = u"Finisher (*.FIN)\0*.FIN\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 16;
  ofn.lpstrTitle = u"Open";
  ofn.Flags = OFN_FILEMUSTEXIST;
  std::filesystem::create_directories(root.driveC() / "a");
  std::ofstream(root.driveC() / "a" / "fold.fin") << "[Finisher]\n";
  ui::Input().PickFile(u"C:\\a\\fold.fin").PickFile(u"C:\\long\\name.fin").CancelFile().PickFile(u"C:\\a\\none.fin");
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"C:\\a\\fold.fin");
  // "C:\a\" is five characters, so the file name starts at 5 and its extension, after "fold.", at
  // 10.
  EXPECT_EQ(ofn.nFileOffset, 5);
  EXPECT_EQ(ofn.nFileExtension, 10);
  // The second file does not exist either. Without the flag that is no obstacle, and the buffer's
  // size is what fails the call.
  ofn.Flags = 0;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(file[0], 17);  // the size needed
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  // Cancelling returns FALSE as well, but with code 0, so the error of the call before must not
  // linger.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ofn.Flags = OFN_FILEMUSTEXIST;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // a file that is not there cannot be picked
  ASSERT_EQ(ui::Recorded().openFiles.size(), 4u);
  EXPECT_THAT(ui::Recorded().openFiles[0].filter, ElementsAre(u"Finisher (*.FIN)", u"*.FIN"));
  // The short buffer and the cancelled dialog are outcomes for the caller and add no error; only
  // the pick of a missing file does.
  EXPECT_THAT(ui::Errors(), ElementsAre("Open dialog: \"C:\\a\\none.fin\" does not exist"));
}

TEST_F(UiTest, PopupMenusChooseOrDismiss) {
  HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(300));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(popup), 4);
  HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // One answer for each of the three calls below: an item that can be chosen, a grayed one, and 0
  // to dismiss the menu.
  ui::Input().ChooseMenu(2002).ChooseMenu(2003).ChooseMenu(0);
  EXPECT_TRUE(TrackPopupMenu(popup, TPM_LEFTBUTTON, 5, 6, 0, w, nullptr));
  EXPECT_FALSE(TrackPopupMenu(popup, TPM_LEFTBUTTON, 5, 6, 0, w, nullptr));  // grayed
  EXPECT_FALSE(TrackPopupMenu(popup, TPM_RETURNCMD, 5, 6, 0, w, nullptr));
  MSG msg;
  // Without TPM_RETURNCMD a choice is posted to the window as WM_COMMAND. The second peek finds
  // the queue empty, so neither the grayed item nor the dismissed menu posted anything.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(LOWORD(msg.wParam), 2002);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(ui::Recorded().menus.size(), 3u);
  EXPECT_EQ(ui::Recorded().menus[0].items[1].second, u"&Date (%d)");
  EXPECT_THAT(ui::Errors(), ElementsAre("popup menu: item 2003 is disabled"));
  DestroyMenu(menu);
}

TEST_F(UiTest, HelpCallsAreRecordedWithTheirTables) {
  // Pairs of control id and help id, ended by a pair of zeros that is not recorded. HELP_CONTEXT
  // passes a plain number in the same argument, so the second call has no table.
  static const DWORD ids[] = {1045, 100, 1261, 101, 0, 0};
  WinHelpW(nullptr, u"C:\\x\\orvdrv.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids));
  WinHelpW(nullptr, u"C:\\x\\orvdrv.hlp", HELP_CONTEXT, 1400);
  auto& help = ui::Recorded().help;
  ASSERT_EQ(help.size(), 2u);
  EXPECT_THAT(help[0].ids, ElementsAre(std::pair<DWORD, DWORD>{1045, 100}, std::pair<DWORD, DWORD>{1261, 101}));
  EXPECT_EQ(help[1].data, 1400u);
  EXPECT_TRUE(help[1].ids.empty());
}

TEST_F(UiTest, TheWaitCursorIsSeen) {
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // SetCursor returned the cursor in place before, and putting it back is recorded as well: first
  // wait, then arrow.
  SetCursor(previous);
  EXPECT_EQ(previous, ui::StockCursor(IDC_ARROW));
  EXPECT_THAT(ui::Recorded().cursors, ElementsAre(ui::StockCursor(IDC_WAIT), ui::StockCursor(IDC_ARROW)));
}

// ---- property sheets ---------------------------------------------------------------------

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // A page gets its own PROPSHEETPAGEW on WM_INITDIALOG. The number MakePage put into its lParam
    // is kept in DWLP_USER, so later messages can be logged under it.
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
    events.push_back("init " + std::to_string(psp->lParam));
    return TRUE;
  }
  LONG_PTR name = GetWindowLongPtrW(page, DWLP_USER);
  if (message == WM_COMMAND && LOWORD(wParam) == 14) {
    // Check box 14 stands for a setting: checked marks the page as changed and unchecked takes
    // that back, which turns the sheet's Apply button on and off.
    SendMessageW(GetParent(page), IsDlgButtonChecked(page, 14) ? PSM_CHANGED : PSM_UNCHANGED,
                 reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    const char* code = hdr->code == PSN_SETACTIVE ? "setactive" : hdr->code == PSN_KILLACTIVE ? "killactive"
                     : hdr->code == PSN_APPLY ? "apply" : hdr->code == PSN_RESET ? "reset" : nullptr;
    // Other notification codes leave `code` null and stay out of the log.
    if (code) events.push_back(std::to_string(name) + " " + code);
    return TRUE;
  }
  return FALSE;
}

// `name` is the number the page goes by in the log. The local structure may go out of scope on
// return, because CreatePropertySheetPageW copies it into the page.
HPROPSHEETPAGE MakePage(HMODULE module, int templateId, LPARAM name) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.hInstance = module;
  psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  psp.pfnDlgProc = PageProc;
  psp.lParam = name;
  return CreatePropertySheetPageW(&psp);
}

TEST_F(UiTest, SheetsNotifyPagesOnSwitchApplyAndClose) {
  HPROPSHEETPAGE pages[] = {MakePage(module, 110, 1), MakePage(module, 111, 2)};
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.pszCaption = u"Sheet";
  header.nPages = 2;
  header.phpage = pages;
  // The active window is the sheet while it is up, and Apply is a button of the sheet itself, not
  // of a page.
  auto applyEnabled = [] { return IsWindowEnabled(GetDlgItem(ui::ActiveInputWindow(), ID_APPLY_NOW)) != FALSE; };
  auto tabs = [](int* current) { return ui::SheetTabs(ui::ActiveInputWindow(), current); };
  // Starts at a value no page index can have, so a call that leaves it untouched would show.
  int front = -2;
  ui::Input()
      .Call([&] {
        EXPECT_FALSE(applyEnabled());
        EXPECT_THAT(tabs(&front), ElementsAre(u"First", u"Second"));
        EXPECT_EQ(front, 0);
      })
      .Click(14)
      .Call([&] { EXPECT_TRUE(applyEnabled()); })
      .Click(14)
      .Call([&] { EXPECT_FALSE(applyEnabled()); })  // PSM_UNCHANGED
      .Click(14)
      .SelectPage(1)
      .Call([&] {
        tabs(&front);
        EXPECT_EQ(front, 1);
      })
      .Click(ID_APPLY_NOW)
      .Call([&] { EXPECT_FALSE(applyEnabled()); })
      .Click(IDOK);
  // The third click on 14 leaves page 1 changed before the switch. Apply first asks the page in
  // front to let go (2 killactive), then tells both pages and makes page 2 active again. OK
  // repeats this without the last part, as the sheet closes.
  EXPECT_EQ(PropertySheetW(&header), 1);
  // The second page is made when it is first shown.
  EXPECT_THAT(events, ElementsAre("init 1", "1 setactive", "1 killactive", "init 2", "2 setactive", "2 killactive",
                                  "1 apply", "2 apply", "2 setactive", "2 killactive", "1 apply", "2 apply"));
  EXPECT_TRUE(ui::Errors().empty());

  events.clear();
  // The first sheet used up its page handles, so the second needs new ones.
  HPROPSHEETPAGE again[] = {MakePage(module, 110, 1), MakePage(module, 111, 2)};
  header.phpage = again;
  ui::Input().Click(IDCANCEL);
  EXPECT_EQ(PropertySheetW(&header), 0);
  // Page 2 was never shown in this sheet, so it was never made and hears no reset.
  EXPECT_THAT(events, ElementsAre("init 1", "1 setactive", "1 reset"));
}

std::vector<std::string> reasons;
HPROPSHEETPAGE driverPage;
// The handle and function the driver was given at INIT. They are kept globally so that a step can
// call back into the common UI while the sheet is up.
HANDLE comSheet;
PFNCOMPROPSHEET comCallback;
// Plays the driver's part and logs each reason by number: 0 is INIT, 1 GET_INFO_HEADER, 2 DESTROY
// and 3 SET_RESULT. A reason it does not know gets 0.
LONG CALLBACK DriverSheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  reasons.push_back("reason " + std::to_string(info->Reason));
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      HMODULE module = GetModuleHandleW(u"TESTUI.DLL");
      HPROPSHEETPAGE page = MakePage(module, 110, 5);
      LONG_PTR added = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                             reinterpret_cast<LPARAM>(page), 0);
      EXPECT_NE(added, 0);
      driverPage = page;
      comSheet = info->hComPropSheet;
      comCallback = info->pfnComPropSheet;
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, added, 10001);
      // The common UI hands this value back on later calls; the 99 in the "destroy" entries proves
      // it.
      info->UserData = 99;
      // 7 lets the sheet go on. Any other parameter fails INIT, but only after a page has been
      // added and UserData set.
      return lParam == 7 ? 1 : -1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
      // With this flag the title given is completed with " Properties": "Test" and that make the
      // 15 characters the test counts.
      header->Flags = PSUIHDRF_PROPTITLE;
      header->pTitle = const_cast<LPWSTR>(u"Test");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      reasons.push_back("result " + std::to_string(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result));
      // Hands the result on to the caller of the common UI, which receives it in its DWORD.
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<PSETRESULT_INFO>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      reasons.push_back("destroy " + std::to_string(lParam) + " user " + std::to_string(info->UserData));
      return 1;
  }
  return 0;
}


TEST_F(UiTest, TheCommonUiRunsADriversSheet) {
  reasons.clear();
  ui::Input()
      .Call([] { EXPECT_EQ(GetWindowTextLengthW(ui::ActiveInputWindow()), 15); })  // "Test Properties"
      .Call([] { EXPECT_EQ(comCallback(comSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK), 1); })
      .Click(IDOK);
  // Starts as 77, which is neither CPSUI_OK nor CPSUI_CANCEL, so the check proves that the call
  // wrote it.
  DWORD result = 77;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, DriverSheets, 7, &result), 1);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  // A page's CPSFUNC_SET_RESULT reaches the driver at once as SET_RESULT.
  EXPECT_THAT(reasons, ElementsAre("reason 0", "reason 1", "reason 3", "result 1", "reason 2", "destroy 1 user 99"));

  // Cancelled without a result set: CPSUI_CANCEL.
  reasons.clear();
  ui::Input().Click(IDCANCEL);
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, DriverSheets, 7, &result), 1);
  // The 1 stored by the first run must be replaced. DESTROY then carries 0 in lParam, where it
  // carried 1 after OK.
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  EXPECT_THAT(reasons, ElementsAre("reason 0", "reason 1", "reason 2", "destroy 0 user 99"));
  EXPECT_TRUE(ui::Errors().empty());

  // A failing INIT still gets its DESTROY, and no sheet is shown.
  reasons.clear();
  // The parameter 8 makes DriverSheets answer -1. No step is queued, because no modal loop may
  // start.
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, DriverSheets, 8, &result), ERR_CPSUI_GETLASTERROR);
  EXPECT_THAT(reasons, ElementsAre("reason 0", "reason 2", "destroy 0 user 99"));
  EXPECT_TRUE(ui::TopLevelWindows().empty());
}

}  // namespace

namespace {

// ---- painting ----------------------------------------------------------------------------

TEST_F(UiTest, DialogsPaintAndWriteOutAsPng) {
  std::string png = (root.path() / "controls.png").string();
  ui::Input()
      .Call([&] {
        HWND d = ui::ActiveInputWindow();
        ui::Picture before = ui::Paint(d);
        // The picture includes the frame, so it is wider than the client area's 300 pixels.
        ASSERT_GT(before.width, 300);
        EXPECT_EQ(before.At(before.width / 2, 10), RGB(10, 36, 106));  // the caption bar
        RECT box;
        GetWindowRect(GetDlgItem(d, 14), &box);
        RECT frame;
        GetWindowRect(d, &frame);
        // Both rectangles are in screen coordinates, and their difference is a position in the
        // picture. Six pixels in and halfway down lies inside the box, where the check mark is
        // drawn.
        int x = box.left - frame.left + 6, y = (box.top + box.bottom) / 2 - frame.top;
        EXPECT_EQ(before.At(x, y), RGB(255, 255, 255));  // an empty check box
        SendDlgItemMessageW(d, 14, BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(ui::Paint(d).At(x, y), RGB(0, 0, 0));
        // `before` is a picture of its own and still shows the empty box, so the file does too.
        EXPECT_TRUE(ui::WritePng(before, png));
      })
      .Click(IDOK);
  Run();
  std::ifstream in(png, std::ios::binary);
  char signature[8] = {};
  in.read(signature, 8);
  // A PNG file starts with eight signature bytes, of which the second to fourth spell "PNG".
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  // When the variable is set, the picture is copied out of the test root, where a person can look
  // at it.
  if (const char* keep = std::getenv("ORV_KEEP_SNAPSHOTS")) std::filesystem::copy_file(png, std::string(keep) + "/controls.png", std::filesystem::copy_options::overwrite_existing);
}

// Thin strokes survive at dialog sizes: a hyphen's bar is inked, "&W" gets a
// bar under its W that "W" lacks, and "&&W" shows a plain ampersand instead.
TEST_F(UiTest, HyphensAndMnemonicUnderlinesAreInked) {
  ui::Input()
      .Call([&] {
        HWND d = ui::ActiveInputWindow();
        ui::Picture shown = ui::Paint(d);
        RECT frame;
        GetWindowRect(d, &frame);
        // The dark pixels of a control, relative to its top-left corner.
        auto ink = [&](int id) {
          RECT r;
          GetWindowRect(GetDlgItem(d, id), &r);
          std::vector<std::pair<int, int>> dark;
          // The rows are read from top to bottom and positions are kept relative to the control,
          // so the ink of two controls can be compared pixel by pixel.
          for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
              if (GetRValue(shown.At(x - frame.left, y - frame.top)) < 128) dark.push_back({x - r.left, y - r.top});
          return dark;
        };
        auto hyphen = ink(40);
        ASSERT_FALSE(hyphen.empty());
        // The starting values lie outside any control, so the first dark pixel sets all four
        // limits.
        int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        for (auto [x, y] : hyphen) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
        EXPECT_GE(maxX - minX + 1, 2);  // a bar, wider than high
        EXPECT_LE(maxY - minY + 1, 2);

        auto plain = ink(41), marked = ink(42), literal = ink(43);
        ASSERT_FALSE(plain.empty());
        int bottom = 0;
        for (auto [x, y] : plain) bottom = std::max(bottom, y);
        std::vector<std::pair<int, int>> extra;
        // What is left after removing the plain letter's pixels should be the underline alone.
        // This relies on both controls drawing the letter at the same place.
        for (auto p : marked)
          if (std::find(plain.begin(), plain.end(), p) == plain.end()) extra.push_back(p);
        ASSERT_GE(extra.size(), 3u);  // the underline, across the W
        for (auto [x, y] : extra) EXPECT_GT(y, bottom) << x << "," << y;
        // `extra` keeps the order of the rows, so if its first and last pixels share a row, all
        // between them do too.
        EXPECT_EQ(extra.front().second, extra.back().second);  // one row
        for (auto [x, y] : literal) EXPECT_LE(y, bottom) << "no underline under \"&&W\": " << x << "," << y;
        EXPECT_GT(literal.size(), plain.size());  // the ampersand is shown
      })
      .Click(IDOK);
  Run(120);
}

}  // namespace

namespace {

// A bitmap file whose header promises more pixels than the file holds (a
// truncated or damaged file) paints nothing instead of reading past its bytes.
TEST_F(UiTest, AShortBitmapPaintsNothing) {
  // Rows are padded to a multiple of 4 bytes: two 24-bit pixels take 6 bytes and are stored as 8,
  // so a height of 2 needs 16. The last case would need 64 × 192 = 12288 bytes and has none.
  struct Case {
    int32_t width, height;
    WORD bitCount;
    size_t pixelBytes;
    bool painted;
  } cases[] = {
      {2, 2, 24, 16, true},    // two rows of 8 bytes (6 used, 2 padding)
      {2, 2, 24, 8, false},    // one row only
      {64, -64, 24, 0, false}, // top-down, no pixels at all
  };
  for (const Case& c : cases) {
    // 14 bytes of file header, 40 of info header, then the pixels. Zero bytes are black pixels,
    // which is how the test recognises a picture that was painted.
    std::vector<BYTE> file(14 + 40 + c.pixelBytes, 0x00);
    file[0] = 'B';
    file[1] = 'M';
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = c.bitCount;
    // Copied rather than written through a pointer, since offset 14 is not aligned for the
    // header's 32-bit fields.
    std::memcpy(file.data() + 14, &h, sizeof h);
    { std::ofstream(root.driveC() / "PIC.BMP", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size())); }
    HANDLE bitmap = LoadImageW(nullptr, u"C:\\PIC.BMP", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    // Loading is expected to succeed for the short files too; the difference shows only when the
    // picture is painted.
    ASSERT_NE(bitmap, nullptr);
    HWND picture = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE | SS_BITMAP, 0, 0, 80, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    ui::Picture shown = ui::Paint(picture);
    // A black corner means the bitmap was drawn, so it has to be black exactly when the file holds
    // all its rows.
    EXPECT_EQ(shown.At(0, 0) == RGB(0, 0, 0), c.painted) << c.width << "x" << c.height << " " << c.pixelBytes;
    DestroyWindow(picture);
  }
}

}  // namespace
