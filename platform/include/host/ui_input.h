// The input driver of the window system, what it records, and the window
// tree read back.
//
// A script is a queue of steps a person would take. A modal loop
// (DialogBoxParamW, a property sheet, GetMessageW) that finds its queue empty
// runs the next step: control steps post the mouse and keyboard messages a
// person's action causes (a click is WM_LBUTTONDOWN + WM_LBUTTONUP on the
// control; typed text is one WM_CHAR per character, so subclass filters see
// it). Answer, PickFile and ChooseMenu steps are taken by the modal boxes
// themselves (MessageBoxW, GetOpenFileNameW, TrackPopupMenu). Call steps run
// code in the middle of the loop, e.g. to read the window tree.
//
// Control steps name a control by its id in the active window: the topmost
// enabled top-level window (a modal dialog, a property sheet and its current
// page). A step that a person could not do (no such control, hidden or
// disabled, an item not in the list, a message box with no answer scripted)
// is skipped and noted in Errors(); when the script runs out while a modal
// loop waits, the loop ends (a dialog with -1, a message box with its cancel
// answer) and that is noted too. Tests check Errors() is empty.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/winuser.h"

namespace platform::ui {

// Modifier keys held during a Key step.
enum Modifier : UINT { kNoModifier = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

class InputScript {
 public:
  InputScript& Click(int id);
  // The right button: the control's window procedure turns it into WM_CONTEXTMENU.
  InputScript& RightClick(int id);
  // A combo box or list box item, by its exact text or its index.
  InputScript& Select(int id, std::u16string_view itemText);
  InputScript& SelectIndex(int id, int index);
  // Focus the edit (or editable combo), select all its text and type.
  InputScript& Type(int id, std::u16string_view text);
  // Type at the caret, keeping the text (the caret is at the end after Type).
  InputScript& TypeMore(int id, std::u16string_view text);
  // Focus a control (as a click on an edit does).
  InputScript& Focus(int id);
  // A key press to the focus window, with modifiers held.
  InputScript& Key(UINT virtualKey, UINT modifiers = kNoModifier);
  // Up-down arrows: steps > 0 clicks the up arrow that many times, < 0 the down arrow.
  InputScript& Spin(int id, int steps);
  // A trackbar scroll: the code (TB_*) and, for TB_THUMBTRACK/TB_THUMBPOSITION, the position.
  InputScript& Slide(int id, UINT code, int position = 0);
  // The close box of the active window.
  InputScript& Close();
  // The page tab of the active property sheet.
  InputScript& SelectPage(int index);
  // Answers of the modal boxes.
  InputScript& Answer(int button);
  InputScript& PickFile(std::u16string_view windowsPath);
  InputScript& CancelFile();
  InputScript& ChooseMenu(UINT command);  // 0 dismisses the menu
  InputScript& Call(std::function<void()> action);

  size_t Pending() const;
};

// The process's input script (one UI thread at a time).
InputScript& Input();

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text, caption;
  UINT type = 0;
  int answer = 0;
};
struct HelpRecord {
  HWND window = nullptr;
  std::u16string file;
  UINT command = 0;
  ULONG_PTR data = 0;
  // HELP_WM_HELP and HELP_CONTEXTMENU: the (control id, context id) pairs of
  // the table data points to, up to its 0 entry.
  std::vector<std::pair<DWORD, DWORD>> ids;
};
struct OpenFileRecord {
  HWND owner = nullptr;
  DWORD flags = 0;
  std::u16string title, initialDir;
  std::vector<std::u16string> filter;  // the NUL-separated parts
  DWORD maxFile = 0;
};
struct MenuRecord {
  HWND window = nullptr;
  UINT flags = 0;
  int x = 0, y = 0;
  std::vector<std::pair<UINT, std::u16string>> items;  // id 0 for separators
  UINT chosen = 0;
};

// What the modal boxes, help, beeps and cursor changes saw since Reset().
struct Records {
  std::vector<MessageBoxRecord> messageBoxes;
  std::vector<HelpRecord> help;
  std::vector<UINT> beeps;
  std::vector<HCURSOR> cursors;  // every SetCursor, in order
  std::vector<OpenFileRecord> openFiles;
  std::vector<MenuRecord> menus;
};
Records& Recorded();
// Steps that could not be done, one line each.
const std::vector<std::string>& Errors();
// Clears the script, the records and the errors; destroys every window left;
// screen back to 1024 × 768.
void Reset();

void SetScreenSize(int width, int height);
// Bits per pixel and planes of the display (GetDeviceCaps of the screen DC).
void SetDisplayDepth(int bitsPerPixel, int planes = 1);
int DisplayBitsPerPixel();
int DisplayPlanes();

// Stock cursors, to compare with Recorded().cursors.
HCURSOR StockCursor(LPCWSTR id);

// Every message a window procedure is given (sent or dispatched), before the
// procedure runs. RemoveMessageHook with the returned id.
using MessageHook = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
int AddMessageHook(MessageHook hook);
void RemoveMessageHook(int id);

// ---- the window tree read back ---------------------------------------------------
struct WindowInfo {
  HWND window = nullptr;
  std::u16string className, text;
  int id = 0;
  DWORD style = 0, exStyle = 0;
  bool visible = false, enabled = false, focused = false;
  RECT rect{};  // screen coordinates
  int check = -1;  // buttons with a check state
  int selection = -1;  // combo box, list box: the current item; up-down, trackbar: the position
  std::vector<std::u16string> items;  // combo box, list box
  HANDLE image = nullptr;  // icon and bitmap statics, buttons with an image
  std::vector<WindowInfo> children;
};
WindowInfo Inspect(HWND window);
// Indented text, one window a line: class, id, text, state, rectangle, items.
std::string Describe(HWND window);
// Top-level windows in creation order (not the desktop).
std::vector<HWND> TopLevelWindows();
// A property sheet's pages by their template number: the index of the page
// made from templateId, and the template of the page in front; -1 when the
// window is no sheet or has no such page.
int SheetPageIndex(HWND sheet, int templateId);
int SheetCurrentTemplate(HWND sheet);
// The tab texts of a sheet's pages in their order, and the index of the page
// in front; empty (and -1) when the window is no sheet.
std::vector<std::u16string> SheetTabs(HWND sheet, int* current = nullptr);
// The modal box that waits for its answer on this thread (the innermost one),
// as a front end shows it while its Answer, PickFile or ChooseMenu step is awaited.
struct WaitingBox {
  enum Kind { kMessageBox, kOpenFile, kMenu };
  Kind kind = kMessageBox;
  std::u16string text, caption;  // message box; the Open dialog's title in caption
  UINT type = 0;  // message box: MB_* buttons and icon
  std::vector<std::pair<UINT, std::u16string>> items;  // popup menu: id 0 for separators
};
std::optional<WaitingBox> BoxWaiting();
// Where control steps go: the topmost enabled top-level window, or NULL.
HWND ActiveInputWindow();
// The descendant with this id that a person can see, or NULL.
HWND FindControl(HWND top, int id);

// ---- pictures ----------------------------------------------------------------------
// The window and everything in it, painted as a person would see it (frame
// and caption included for a top-level window); pixels are COLORREF, rows
// from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
Picture Paint(HWND window);
// A PNG file of the picture (host path); false when it cannot be written.
bool WritePng(const Picture& picture, const std::string& hostPath);

// ---- scripts in text ------------------------------------------------------------------
// A person's steps written one a line, "#" starting a comment; ids are
// template and control ids:
//   page ID | click ID | select ID TEXT | select ID #N | select ID =V |
//   type ID TEXT | spin ID N | slide ID N | menu ID | answer TEXT | pick PATH |
//   pick none | snapshot NAME | apply | ok | cancel
// "menu" chooses a command of the popup menu the line before opened (0
// dismisses it); "pick" answers the Open dialog with a Windows path (or
// cancels it); "snapshot" writes NAME.png and NAME.txt (the window tree as text).
// Every action acts on the window in front. An action that cannot be done
// stops the script: nothing after it runs, and the sheet or dialog waiting
// for input closes as cancelled.
struct ScriptAction {
  enum Kind { kPage, kClick, kSelectText, kSelectIndex, kSelectValue, kType, kSpin, kSlide, kAnswer, kSnapshot,
              kApply, kOk, kCancel, kPickFile, kCancelFile, kMenu };
  int line = 0;
  std::string text;  // the line as written, for messages
  Kind kind = kOk;
  int id = 0;
  int number = 0;  // item index or value, spin steps, slider position, answer button
  std::u16string argument;  // item text, typed text, snapshot name
};
using UiScript = std::vector<ScriptAction>;
// The script's actions; nullopt with *error ("line N: ...") at the first
// line that is no action.
std::optional<UiScript> ParseUiScript(std::string_view text, std::string* error);

struct ScriptOptions {
  std::string snapshotDir;  // host folder for snapshot lines and page pictures
  // A picture of every sheet page shown, as "page-TEMPLATE.png".
  bool picturePages = false;
  // Called for every sheet page shown, with the sheet window.
  std::function<void(HWND sheet, int templateId)> onPage;
  // Called for every snapshot line once its picture is written, with the
  // window pictured (the sheet, or the dialog in front).
  std::function<void(HWND window, const std::u16string& name)> onSnapshot;
};
struct ScriptOutcome {
  bool failed = false;
  std::string error;  // "line N: ACTION: why" once failed
  bool finished = false;  // every line ran
  std::vector<std::string> pictures;  // host paths written
};
// Queues the script on Input(); the modal loops run it. The outcome fills in
// as it runs; EndUiScript completes it once the modal loop has returned.
std::shared_ptr<ScriptOutcome> QueueUiScript(const UiScript& script, ScriptOptions options = {});
void EndUiScript(ScriptOutcome& outcome);

}  // namespace platform::ui
