// The input driver: the script of a person's steps, the records of the modal
// boxes, and the window tree read back.
#include <deque>
#include <mutex>
#include <sstream>

#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// Runs a queue of scripted user actions against the program's windows, and reads the window tree
// back as data or text. The InputScript methods append steps to one process-wide queue.
// RunNextStep pops one step and mostly turns it into posted messages, while TakeBoxAnswer takes
// the steps that answer a modal box. Failures go as text into a shared error list instead of being
// thrown. One mutex guards queue and errors, and it is released before a Call action runs, so the
// action may add steps itself. Inspect and Describe(HWND) leave the queue alone and walk a window
// and its descendants.
enum class StepKind {
  kClick, kRightClick, kSelect, kSelectIndex, kType, kTypeMore, kFocus, kKey, kSpin, kSlide, kClose, kSelectPage,
  kAnswer, kPickFile, kCancelFile, kChooseMenu, kCall,
};

// The meaning of number and code depends on kind: number holds an item or page index, a spin
// count, a slider position, a box button or key modifiers; code holds a virtual key, a slider code
// or a menu command.
struct Step {
  Step() = default;
  Step(StepKind kind, int id = 0, std::u16string text = {}, int number = 0, UINT code = 0)
      : kind(kind), id(id), text(std::move(text)), number(number), code(code) {}
  StepKind kind = StepKind::kCall;
  int id = 0;
  std::u16string text;
  int number = 0;
  UINT code = 0;
  std::function<void()> action;
};

struct InputState {
  std::mutex mutex;
  std::deque<Step> steps;
  Records records;
  std::vector<std::string> errors;
};

// Allocated on first use and not deleted, so destructors of other static objects can still reach
// it at exit.
InputState& I() {
  static auto* state = new InputState;
  return *state;
}

// Renders a step much like the script call that made it, for error messages. Select(7, "Red")
// comes back in that form, but Slide leaves out the position and Key leaves out the modifiers.
std::string Describe(const Step& s) {
  std::string id = std::to_string(s.id);
  switch (s.kind) {
    case StepKind::kClick: return "Click(" + id + ")";
    case StepKind::kRightClick: return "RightClick(" + id + ")";
    case StepKind::kSelect: return "Select(" + id + ", \"" + Utf8(s.text) + "\")";
    case StepKind::kSelectIndex: return "SelectIndex(" + id + ", " + std::to_string(s.number) + ")";
    case StepKind::kType: return "Type(" + id + ", \"" + Utf8(s.text) + "\")";
    case StepKind::kTypeMore: return "TypeMore(" + id + ", \"" + Utf8(s.text) + "\")";
    case StepKind::kFocus: return "Focus(" + id + ")";
    case StepKind::kKey: return "Key(" + std::to_string(s.code) + ")";
    case StepKind::kSpin: return "Spin(" + id + ", " + std::to_string(s.number) + ")";
    case StepKind::kSlide: return "Slide(" + id + ", " + std::to_string(s.code) + ")";
    case StepKind::kClose: return "Close()";
    case StepKind::kSelectPage: return "SelectPage(" + std::to_string(s.number) + ")";
    case StepKind::kAnswer: return "Answer(" + std::to_string(s.number) + ")";
    case StepKind::kPickFile: return "PickFile(\"" + Utf8(s.text) + "\")";
    case StepKind::kCancelFile: return "CancelFile()";
    case StepKind::kChooseMenu: return "ChooseMenu(" + std::to_string(s.code) + ")";
    case StepKind::kCall: return "Call()";
  }
  return "?";
}

// The script object holds nothing of the step; it is handed back only so that calls can be
// chained.
InputScript& Add(InputScript& script, Step step) {
  std::lock_guard lock(I().mutex);
  I().steps.push_back(std::move(step));
  return script;
}

// Moves the step out under the lock, so the caller can run it with the lock free.
std::optional<Step> PopStep() {
  std::lock_guard lock(I().mutex);
  if (I().steps.empty()) return std::nullopt;
  Step s = std::move(I().steps.front());
  I().steps.pop_front();
  return s;
}

// Window class names ignore case, so the name is lowered first and the table entries must be lower
// case.
bool IsBuiltinClass(const Window& w) {
  static const char16_t* names[] = {u"button", u"static", u"edit", u"combobox", u"listbox", u"scrollbar",
                                    u"msctls_updown32", u"msctls_trackbar32"};
  std::u16string lower = LowerCase(w.cls->name);
  for (auto* n : names)
    if (lower == n) return true;
  return false;
}

// Enabled and visible all the way up to the top-level window.
bool Reachable(HWND control) {
  if (!IsWindowVisible(control)) return false;
  // The walk ends at the first window without WS_CHILD. For a popup GetParent would give its
  // owner, and an owner disabled behind a modal box must not make the box's controls count as
  // disabled.
  for (HWND w = control; w; w = (GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    if (!IsWindowEnabled(w)) return false;
  return true;
}

// Depth first in child order, so a matching control is listed before its own descendants and
// nested controls are found too.
void Collect(HWND parent, int id, std::vector<HWND>& out) {
  auto w = Lookup(parent, true);
  if (!w) return;
  for (HWND child : w->children) {
    auto c = Lookup(child, true);
    if (!c) continue;
    // Only the low 16 bits are compared, so an id of -1 matches a control stored as 0xFFFF. Dialog
    // windows are not reported as matches, but the recursion below still searches inside them.
    if (static_cast<int>(static_cast<WORD>(c->id)) == (id & 0xFFFF) && !c->dialog) out.push_back(child);
    Collect(child, id, out);
  }
}

// The control a step names, or NULL with the reason noted.
HWND Target(const Step& s) {
  HWND top = ActiveInputWindow();
  if (!top) {
    NoteError(Describe(s) + ": no window takes input");
    return nullptr;
  }
  std::vector<HWND> all;
  Collect(top, s.id, all);
  // Several controls may share an id. The first reachable one wins; the first unreachable one is
  // kept only to explain the failure.
  HWND hidden = nullptr;
  for (HWND c : all) {
    if (Reachable(c)) return c;
    if (!hidden) hidden = c;
  }
  if (!hidden) NoteError(Describe(s) + ": no such control");
  else NoteError(Describe(s) + (IsWindowVisible(hidden) ? ": the control is disabled" : ": the control is hidden"));
  return nullptr;
}

void Post(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) { PostMessageW(w, m, wp, lp); }

// The client rectangle starts at 0,0, so half of right and bottom is the centre: 80 by 20 gives
// 40,10. The messages are posted and take effect when the program fetches them.
void PostClick(HWND control) {
  RECT r;
  GetClientRect(control, &r);
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  Post(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  Post(control, WM_LBUTTONUP, 0, at);
}

// Enter reaches a control as a carriage return in WM_CHAR, hence the newline mapping. A character
// outside the basic plane goes out as two messages, one for each surrogate.
void PostChars(HWND control, std::u16string_view text) {
  for (char16_t c : text) Post(control, WM_CHAR, c == u'\n' ? u'\r' : c, 1);
}

bool IsClass(HWND w, const char16_t* name) {
  auto win = Lookup(w, true);
  return win && LowerCase(win->cls->name) == name;
}

// Key, Close and SelectPage need no control id and are handled first; the remaining kinds go
// through Target. A step that fails a check notes an error and posts nothing.
void RunControlStep(const Step& s) {
  if (s.kind == StepKind::kKey) {
    HWND target = GetFocus() ? GetFocus() : ActiveInputWindow();
    if (!target) {
      NoteError(Describe(s) + ": no window takes input");
      return;
    }
    // Modifiers go down before the key and up after it, as if held. With kCtrl and the A key the
    // order is Ctrl down, A down, A up, Ctrl up.
    const std::pair<UINT, UINT> mods[] = {{kShift, VK_SHIFT}, {kCtrl, VK_CONTROL}, {kAlt, VK_MENU}};
    for (auto [flag, vk] : mods)
      if (s.number & static_cast<int>(flag)) Post(target, WM_KEYDOWN, vk, 1);
    Post(target, WM_KEYDOWN, s.code, 1);
    Post(target, WM_KEYUP, s.code, 1);
    for (auto [flag, vk] : mods)
      if (s.number & static_cast<int>(flag)) Post(target, WM_KEYUP, vk, 1);
    return;
  }
  if (s.kind == StepKind::kClose || s.kind == StepKind::kSelectPage) {
    HWND top = ActiveInputWindow();
    if (!top) {
      NoteError(Describe(s) + ": no window takes input");
      return;
    }
    // Close goes in as the system command, so the window procedure can still act on or refuse it.
    if (s.kind == StepKind::kClose) Post(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    else Post(top, kUiSelectPage, static_cast<WPARAM>(s.number), 0);
    return;
  }
  // Target has already noted the reason when it returns null.
  HWND control = Target(s);
  if (!control) return;
  switch (s.kind) {
    case StepKind::kClick:
      PostClick(control);
      break;
    case StepKind::kRightClick: {
      RECT r;
      GetClientRect(control, &r);
      LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
      Post(control, WM_RBUTTONDOWN, MK_RBUTTON, at);
      Post(control, WM_RBUTTONUP, 0, at);
      break;
    }
    case StepKind::kSelect:
    case StepKind::kSelectIndex: {
      if (!IsClass(control, u"combobox") && !IsClass(control, u"listbox")) {
        NoteError(Describe(s) + ": not a combo box or list box");
        return;
      }
      // The items come from the control itself through Inspect. A text must match exactly, case
      // included, and the lowest index wins among duplicates.
      WindowInfo info = Inspect(control);
      int index = s.number;
      if (s.kind == StepKind::kSelect) {
        // Stays -1 when no item matches, which the range check below turns into the "no such item"
        // error.
        index = -1;
        for (size_t i = 0; i < info.items.size(); ++i)
          if (info.items[i] == s.text) {
            index = static_cast<int>(i);
            break;
          }
      }
      if (index < 0 || index >= static_cast<int>(info.items.size())) {
        NoteError(Describe(s) + ": no such item");
        return;
      }
      Post(control, kUiSelectItem, static_cast<WPARAM>(index), 0);
      break;
    }
    case StepKind::kType:
    case StepKind::kTypeMore: {
      bool combo = IsClass(control, u"combobox");
      if (!combo && !IsClass(control, u"edit")) {
        NoteError(Describe(s) + ": not an edit control");
        return;
      }
      // The click is posted ahead of the selection and the characters, because a click may move
      // the caret; queue order keeps the later selection intact.
      Post(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      Post(control, WM_LBUTTONUP, 0, 0);
      // Type selects the old contents so that the first character replaces them; TypeMore skips
      // this. A combo box takes both ends of the selection packed into one parameter, an edit
      // control takes them separately, and -1 as the end means the end of the text.
      if (s.kind == StepKind::kType) {
        if (combo) Post(control, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        else Post(control, EM_SETSEL, 0, -1);
      }
      PostChars(control, s.text);
      break;
    }
    case StepKind::kFocus:
      // Called directly rather than posted, so the focus moves ahead of messages still waiting in
      // the queue.
      SetFocus(control);
      break;
    case StepKind::kSpin:
      if (!IsClass(control, u"msctls_updown32")) {
        NoteError(Describe(s) + ": not an up-down control");
        return;
      }
      // One message for each unit: Spin(id, -3) posts three with 0 as direction, and a count of 0
      // posts none.
      for (int i = 0; i < (s.number < 0 ? -s.number : s.number); ++i) Post(control, kUiSpin, s.number > 0 ? 1 : 0);
      break;
    case StepKind::kSlide:
      if (!IsClass(control, u"msctls_trackbar32")) {
        NoteError(Describe(s) + ": not a trackbar");
        return;
      }
      Post(control, kUiSlide, s.code, s.number);
      break;
    default:
      break;
  }
}

}  // namespace

// Takes the mutex, so it must not be called by code that already holds it.
void NoteError(std::string error) {
  std::lock_guard lock(I().mutex);
  I().errors.push_back(std::move(error));
}

// Takes one step from the queue. kDone means only that a step was consumed; whether it worked
// shows in the error list. The waiting text names who asked for input in the messages.
StepResult RunNextStep(const char* waiting) {
  auto step = PopStep();
  if (!step) {
    NoteError(std::string("the script was used up while ") + waiting + " waited for input");
    return StepResult::kNothingLeft;
  }
  switch (step->kind) {
    case StepKind::kCall:
      // Calling an empty std::function would throw, so it is tested first.
      if (step->action) step->action();
      break;
    case StepKind::kAnswer:
    case StepKind::kPickFile:
    case StepKind::kCancelFile:
    case StepKind::kChooseMenu:
      // The step is already off the queue, so a misplaced answer is dropped and the script goes on
      // with the next one.
      NoteError(Describe(*step) + ": no box is open (" + waiting + " waited for input)");
      break;
    default:
      RunControlStep(*step);
  }
  return StepResult::kDone;
}

// Runs Call steps on the way until an answer of the right kind is in front. With Call, Answer(1)
// queued for a message box, the first pass runs the action and the second returns button 1. An
// empty queue or a wrong step gives nullopt and an error.
std::optional<BoxAnswer> TakeBoxAnswer(BoxKind kind, const std::string& what) {
  for (;;) {
    Step front;
    {
      std::lock_guard lock(I().mutex);
      if (I().steps.empty()) {
        I().errors.push_back("the script was used up while the " + what + " waited for an answer");
        return std::nullopt;
      }
      // Copied, not moved, because a step that does not match stays in the queue for later.
      front = I().steps.front();
      bool match = (kind == BoxKind::kMessageBox && front.kind == StepKind::kAnswer) ||
                   (kind == BoxKind::kOpenFile && (front.kind == StepKind::kPickFile || front.kind == StepKind::kCancelFile)) ||
                   (kind == BoxKind::kMenu && front.kind == StepKind::kChooseMenu);
      if (front.kind != StepKind::kCall && !match) {
        // Appended directly, since NoteError would lock the same non-recursive mutex again.
        I().errors.push_back("the " + what + " wanted an answer; the next step is " + Describe(front));
        return std::nullopt;
      }
      I().steps.pop_front();
    }
    if (front.kind == StepKind::kCall) {
      if (front.action) front.action();
      continue;
    }
    // Only the field that belongs to the step's kind carries a value; the others hold the defaults
    // of Step.
    BoxAnswer answer;
    answer.button = front.number;
    answer.file = front.text;
    answer.cancel = front.kind == StepKind::kCancelFile;
    answer.command = front.code;
    return answer;
  }
}

void ClearInput() {
  std::lock_guard lock(I().mutex);
  I().steps.clear();
  // Assigned in place, so references handed out by Recorded stay valid and see the empty records.
  I().records = Records{};
  I().errors.clear();
}

// ---- the script ---------------------------------------------------------------------

InputScript& InputScript::Click(int id) { return Add(*this, Step{StepKind::kClick, id}); }
InputScript& InputScript::RightClick(int id) { return Add(*this, Step{StepKind::kRightClick, id}); }
InputScript& InputScript::Select(int id, std::u16string_view itemText) {
  return Add(*this, Step{StepKind::kSelect, id, std::u16string(itemText)});
}
InputScript& InputScript::SelectIndex(int id, int index) { return Add(*this, Step{StepKind::kSelectIndex, id, {}, index}); }
InputScript& InputScript::Type(int id, std::u16string_view text) {
  return Add(*this, Step{StepKind::kType, id, std::u16string(text)});
}
InputScript& InputScript::TypeMore(int id, std::u16string_view text) {
  return Add(*this, Step{StepKind::kTypeMore, id, std::u16string(text)});
}
InputScript& InputScript::Focus(int id) { return Add(*this, Step{StepKind::kFocus, id}); }
// The modifiers travel in number and the key in code, which is how RunControlStep reads them.
InputScript& InputScript::Key(UINT virtualKey, UINT modifiers) {
  return Add(*this, Step{StepKind::kKey, 0, {}, static_cast<int>(modifiers), virtualKey});
}
InputScript& InputScript::Spin(int id, int steps) { return Add(*this, Step{StepKind::kSpin, id, {}, steps}); }
InputScript& InputScript::Slide(int id, UINT code, int position) {
  return Add(*this, Step{StepKind::kSlide, id, {}, position, code});
}
InputScript& InputScript::Close() { return Add(*this, Step{StepKind::kClose}); }
InputScript& InputScript::SelectPage(int index) { return Add(*this, Step{StepKind::kSelectPage, 0, {}, index}); }
InputScript& InputScript::Answer(int button) { return Add(*this, Step{StepKind::kAnswer, 0, {}, button}); }
InputScript& InputScript::PickFile(std::u16string_view windowsPath) {
  return Add(*this, Step{StepKind::kPickFile, 0, std::u16string(windowsPath)});
}
InputScript& InputScript::CancelFile() { return Add(*this, Step{StepKind::kCancelFile}); }
InputScript& InputScript::ChooseMenu(UINT command) { return Add(*this, Step{StepKind::kChooseMenu, 0, {}, 0, command}); }
InputScript& InputScript::Call(std::function<void()> action) {
  Step s(StepKind::kCall);
  s.action = std::move(action);
  return Add(*this, std::move(s));
}
size_t InputScript::Pending() const {
  std::lock_guard lock(I().mutex);
  return I().steps.size();
}

// The queue lives in I(), so a separate InputScript object would feed the same one.
InputScript& Input() {
  static InputScript script;
  return script;
}

Records& Recorded() { return I().records; }
const std::vector<std::string>& Errors() { return I().errors; }

// The first clearing keeps old steps from being used while the windows are torn down; the second
// drops records and errors that the teardown itself produced.
void Reset() {
  ClearInput();
  ResetWindows();
  ClearInput();
  ResetScreen();
}

// ---- the window tree -------------------------------------------------------------------

HWND ActiveInputWindow() {
  auto tops = TopLevelWindows();
  // Searched from the end, so the last listed window that is visible and enabled wins. A disabled
  // owner is passed over in favour of its modal box.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (IsWindowVisible(*it) && IsWindowEnabled(*it)) return *it;
  return nullptr;
}

// Applies the same choice as Target, but below a given window and without noting an error.
HWND FindControl(HWND top, int id) {
  std::vector<HWND> all;
  Collect(top, id, all);
  for (HWND c : all)
    if (Reachable(c)) return c;
  return nullptr;
}

// Builds the description recursively. An unknown handle gives a default WindowInfo.
WindowInfo Inspect(HWND window) {
  WindowInfo info;
  auto w = Lookup(window, true);
  if (!w) return info;
  info.window = window;
  info.className = w->cls->name;
  info.text = w->text;
  // A window without a parent has no control id; 0 makes the text form leave it out.
  info.id = w->parent ? static_cast<int>(w->id) : 0;
  info.style = w->style;
  info.exStyle = w->exStyle;
  info.visible = IsWindowVisible(window);
  info.enabled = IsWindowEnabled(window);
  info.focused = GetFocus() == window;
  GetWindowRect(window, &info.rect);
  if (IsBuiltinClass(*w)) {
    // Room for 1099 characters and the terminator; longer text of a built-in control is cut.
    WCHAR buffer[1100];
    int n = GetWindowTextW(window, buffer, 1100);
    info.text.assign(buffer, static_cast<size_t>(n));
    // Goes straight to the procedure of the class, which adds what only the control knows, such as
    // its items.
    w->cls->proc(window, kUiInspect, 0, reinterpret_cast<LPARAM>(&info));
  }
  // Iterates over a copy, so a change to the child list during the recursion cannot invalidate the
  // loop.
  for (HWND child : std::vector<HWND>(w->children)) info.children.push_back(Inspect(child));
  return info;
}

namespace {
// Writes one line per window, indented two spaces per level, for example: button #1 "OK" [visible
// focus] (10,20 75x23), where the last part is position and size.
void DescribeInto(const WindowInfo& info, int depth, std::ostringstream& out) {
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << Utf8(info.className);
  if (info.id) out << " #" << info.id;
  if (!info.text.empty()) out << " \"" << Utf8(info.text) << "\"";
  out << " [" << (info.visible ? "visible" : "hidden") << (info.enabled ? "" : " disabled")
      << (info.focused ? " focus" : "");
  if (info.check >= 0) out << " check=" << info.check;
  // A list that has items but no selection still prints sel=-1.
  if (info.selection >= 0 || !info.items.empty()) out << " sel=" << info.selection;
  out << "] (" << info.rect.left << "," << info.rect.top << " " << info.rect.right - info.rect.left << "x"
      << info.rect.bottom - info.rect.top << ")";
  if (!info.items.empty()) {
    out << " {";
    for (size_t i = 0; i < info.items.size(); ++i) out << (i ? "|" : "") << Utf8(info.items[i]);
    out << "}";
  }
  out << "\n";
  for (auto& c : info.children) DescribeInto(c, depth + 1, out);
}
}  // namespace

std::string Describe(HWND window) {
  std::ostringstream out;
  DescribeInto(Inspect(window), 0, out);
  return out.str();
}

}  // namespace platform::ui
