// Window objects, classes and the dialog manager's state, shared by the
// window system's sources.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/host/ui_input.h"
#include "platform/include/winuser.h"

namespace platform::ui {

struct WindowClass {
  std::u16string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool system = false;  // the built-in controls and the dialog class
};

struct DialogState {
  bool ended = false;
  INT_PTR result = 0;
  int baseX = 6, baseY = 13;  // dialog base units of the template font
  HFONT font = nullptr;
  WORD defId = IDOK;
  bool modal = false;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  LONG_PTR id = 0;  // child windows: the control id
  HWND parent = nullptr;  // NULL for top-level windows
  HWND owner = nullptr;
  HINSTANCE instance = nullptr;
  std::u16string text;
  RECT rect{};  // the window in its parent's client coordinates (screen for top-level windows)
  std::vector<BYTE> extra;
  LONG_PTR userData = 0;
  std::vector<HWND> children;  // creation (Z) order
  std::optional<DialogState> dialog;
  // Built-in controls keep their state here.
  std::shared_ptr<void> control;
  HFONT font = nullptr;
  bool destroying = false;
  bool created = false;
};

// The window behind a handle; null for NULL, stale or destroyed handles
// (last error ERROR_INVALID_WINDOW_HANDLE unless quiet).
std::shared_ptr<Window> Lookup(HWND handle, bool quiet = false);
HWND Desktop();
// The non-client frame of a top-level window: left, top, right, bottom widths.
RECT FrameOf(const Window& w);
RECT ScreenRect(const Window& w);
// The client area's origin in screen coordinates.
POINT ClientOrigin(const Window& w);
std::u16string LowerCase(std::u16string_view text);

// Calls the window procedure with the message hooks.
LRESULT Deliver(HWND window, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_COMMAND or WM_NOTIFY to the control's parent.
void NotifyParent(HWND control, WORD code);
LRESULT NotifyParentNm(HWND control, NMHDR* header);

// Registered once at start-up.
void RegisterControlClasses();
void RegisterDialogClass();
void RegisterSheetClass();

// The scroll bar's procedure (the other built-in controls register theirs).
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);

// Paints a built-in control in its plain flat look (its WM_PAINT).
void PaintBuiltin(HWND window);

// Private messages the input driver posts to controls.
inline constexpr UINT kUiSelectItem = 0x7F00;  // wParam: item index
inline constexpr UINT kUiSpin = 0x7F01;        // wParam: 1 up, 0 down
inline constexpr UINT kUiSlide = 0x7F02;       // wParam: code, lParam: position
inline constexpr UINT kUiSelectPage = 0x7F03;  // to a sheet; wParam: page index
inline constexpr UINT kUiInspect = 0x7F04;     // lParam: WindowInfo* to fill with control state

// The input driver's side of the modal loops.
enum class StepResult { kDone, kNothingLeft };
// Runs the next control step (posting its messages). kNothingLeft when the
// script is used up (noted as an error naming what waited).
StepResult RunNextStep(const char* waiting);
// For the modal boxes: runs Call steps, then takes the next step when it is
// of the kind asked for. nullopt (noted) when the next step is of another
// kind or the script is used up.
struct BoxAnswer {
  int button = 0;
  std::u16string file;
  bool cancel = false;
  UINT command = 0;
};
enum class BoxKind { kMessageBox, kOpenFile, kMenu };
// Makes a modal box known to BoxWaiting() while it waits for its answer.
class BoxWaitScope {
 public:
  explicit BoxWaitScope(WaitingBox box);
  ~BoxWaitScope();
  BoxWaitScope(const BoxWaitScope&) = delete;
  BoxWaitScope& operator=(const BoxWaitScope&) = delete;
};
std::optional<BoxAnswer> TakeBoxAnswer(BoxKind kind, const std::string& what);
void NoteError(std::string error);

// Key state kept from the key messages retrieved.
void UpdateKeyState(const MSG& msg);

// The thread's message queue.
bool QueueEmpty();
bool TakeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove);

// Dialog manager: a dialog window from a parsed template.
// asPage: a property page, a child of the sheet whatever the template says.
HWND CreateDialogFromTemplate(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param,
                              bool modal, bool asPage = false);
// Runs the modal loop of a window until `done` says so or the script is
// used up (then false).
bool RunModalLoop(HWND window, const std::function<bool()>& done, const char* waiting);

std::string Utf8(std::u16string_view text);
// The font of dialogs with this template font, kept for the life of the process.
HFONT DialogFont(const std::u16string& face, int size);
void ResetWindows();
void ResetScreen();
void ClearInput();

}  // namespace platform::ui
