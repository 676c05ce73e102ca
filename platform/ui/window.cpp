// Window classes, window objects, messages and the per-thread queue, focus,
// key state, metrics and cursors.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/include/host/export_guard.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// Holds the whole state of the window system: registered classes, live windows by handle, a
// message queue for each thread, focus, the active window, key state and screen metrics. The
// exported calls resolve a handle through Lookup and then act on the shared Window object. Sent
// messages go straight to the window procedure through Deliver, while posted ones wait in a queue
// until TakeMessage hands them out. The mutex is recursive because code that holds it calls
// helpers that lock it again, as TakeMessage does through IsChild and Lookup.
struct State {
  std::recursive_mutex mutex;
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  // Holds the same WindowClass objects as the name table, so an unregistered class has to leave
  // both maps.
  std::map<ATOM, std::shared_ptr<WindowClass>> atoms;
  ATOM nextAtom = 0xC000;
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // creation order
  // Grows by 2 for each window and is not wound back, so a handle kept after its window is gone
  // finds nothing instead of a newer window. The desktop takes 0x10010 and the next window
  // 0x10012.
  uintptr_t nextHandle = 0x10010;
  HWND desktop = nullptr;
  // May still name a window that has since gone, so GetFocus and SetFocus check it with IsWindow
  // before using it.
  HWND focus = nullptr;
  HWND active = nullptr;
  int screenWidth = 1024, screenHeight = 768;
  int bitsPerPixel = 24, planes = 1;
  std::array<bool, 256> keys{};
  std::map<std::thread::id, std::deque<MSG>> queues;
  std::vector<std::pair<int, MessageHook>> hooks;
  int nextHook = 1;
  HCURSOR cursor = nullptr;
};

State& S() {
  static State* state = new State;  // lives to the end of the process: windows may outlive static destructors
  return *state;
}

// Takes no lock itself: callers hold the state mutex. A name that is really a small integer is
// looked up as an atom, any other as text with ASCII case ignored. Null finds nothing.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
  auto& s = S();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto it = s.atoms.find(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
    return it == s.atoms.end() ? nullptr : it->second;
  }
  auto it = s.classes.find(LowerCase(name));
  return it == s.classes.end() ? nullptr : it->second;
}

// An integer packed into the pointer is not the address of a string, so it must be caught before
// the text is read; it gives an empty string, as null does.
std::u16string TextOf(LPCWSTR text) {
  if (!text || IS_INTRESOURCE(text)) return {};
  return std::u16string(text);
}

LRESULT CALLBACK DesktopProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

struct Init {
  // Builds the desktop before the other classes are registered, so it gets the first handle. The
  // desktop goes into the window map but not into the top-level list, which is why
  // TopLevelWindows, and with it ResetWindows, passes over it. Its class is marked as a system
  // class, so UnregisterClassW refuses to remove it.
  static void Run() {
    auto& s = S();
    auto cls = std::make_shared<WindowClass>();
    cls->name = u"#32769";
    cls->proc = DesktopProc;
    cls->system = true;
    s.classes[cls->name] = cls;
    auto desktop = std::make_shared<Window>();
    desktop->handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 2;
    desktop->cls = cls;
    desktop->proc = DesktopProc;
    desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
    desktop->rect = {0, 0, s.screenWidth, s.screenHeight};
    desktop->created = true;
    s.windows[desktop->handle] = desktop;
    s.desktop = desktop->handle;
    RegisterControlClasses();
    RegisterDialogClass();
    RegisterSheetClass();
  }
};

// The first call of the window system sets it up; the classes it registers
// call back in while that runs.
void EnsureInit() {
  static std::once_flag once;
  static std::atomic<bool> running{false};
  // The setup reaches this function again through the calls it makes. Entering call_once a second
  // time on the same flag from inside its own callback would deadlock, so a nested call has to
  // return here.
  if (running.load()) return;
  std::call_once(once, [] {
    running = true;
    Init::Run();
    running = false;
  });
}

// Goes by the style bit, not by the parent field; CreateWindowExW and SetParent set the two
// together.
bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD); }

}  // namespace

// Folds the letters A to Z and leaves other characters as they are. Class names must pass through
// here both when stored and when looked up, or the keys would not match.
std::u16string LowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

std::string Utf8(std::u16string_view text) { return platform::base::ToUtf8(text); }

// Returns a shared pointer, so the Window object outlives the lock and stays valid for the caller
// even if a message handler destroys the window meanwhile. With quiet set, a missing window leaves
// the last error alone, which suits tests where a dead handle is an ordinary answer.
std::shared_ptr<Window> Lookup(HWND handle, bool quiet) {
  EnsureInit();
  auto& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(handle);
  if (it == s.windows.end()) {
    if (!quiet) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second;
}

HWND Desktop() {
  EnsureInit();
  return S().desktop;
}

// Gives the width of the frame on each side, not a rectangle in coordinates. Child windows and the
// desktop have none. A top-level window with WS_CAPTION gets {3, 22, 3, 3}: a border of 3 all
// round, and 3 + 19 at the top.
RECT FrameOf(const Window& w) {
  if (!IsTopLevel(w) || w.handle == S().desktop) return {0, 0, 0, 0};
  int border = (w.style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) || (w.exStyle & WS_EX_DLGMODALFRAME) ? 3 : 0;
  // WS_CAPTION is made of the WS_BORDER and WS_DLGFRAME bits, so the full mask is compared; a
  // window with a plain border would otherwise count as having a caption.
  int caption = (w.style & WS_CAPTION) == WS_CAPTION ? 19 : 0;
  return {border, border + caption, border, border};
}

// Child rectangles are relative to the client area of the parent, so this and ClientOrigin call
// each other up the parent chain. A captioned top-level window at (100, 50) has its client origin
// at (103, 72), which puts a child at (10, 10) on screen at (113, 82). Owners play no part, as an
// owned window is already in screen coordinates.
RECT ScreenRect(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    if (auto p = Lookup(w.parent, true)) {
      POINT o = ClientOrigin(*p);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  return r;
}

POINT ClientOrigin(const Window& w) {
  RECT r = ScreenRect(w);
  RECT f = FrameOf(w);
  return {r.left + f.left, r.top + f.top};
}

// Shows the message to the hooks in the order they were added and then calls the window procedure,
// whose result is returned; hooks cannot stop or change the message. Without a procedure the hooks
// are not called either.
LRESULT Deliver(HWND window, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  std::vector<std::pair<int, MessageHook>> hooks;
  {
    std::lock_guard lock(S().mutex);
    // Copied so that a hook may add or remove hooks while the loop runs. A hook removed during
    // this delivery can still be called for the current message.
    hooks = S().hooks;
  }
  for (auto& h : hooks) h.second(window, message, wParam, lParam);
  return proc(window, message, wParam, lParam);
}

void NotifyParent(HWND control, WORD code) {
  auto w = Lookup(control, true);
  if (!w || !w->parent) return;
  // The low word carries the control id, cut to 16 bits, and the high word the code: id 5 with
  // code 2 arrives as 0x00020005.
  SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(control));
}

// Fills in the sender fields of the header; the notification code is left as the caller set it.
// The parent's answer is passed back, and 0 stands for a control that is gone or has no parent.
LRESULT NotifyParentNm(HWND control, NMHDR* header) {
  auto w = Lookup(control, true);
  if (!w || !w->parent) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(w->id);
  return SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

// TakeMessage calls this when it removes a message, so the key state follows the input the program
// has read, not the input still queued. The mask keeps the index within the 256 entries.
void UpdateKeyState(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) S().keys[msg.wParam & 0xFF] = true;
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) S().keys[msg.wParam & 0xFF] = false;
}

// Looks at the calling thread's queue alone; a thread that has none yet gets an empty one here.
bool QueueEmpty() {
  auto& s = S();
  std::lock_guard lock(s.mutex);
  return s.queues[std::this_thread::get_id()].empty();
}

// Finds the first message in the calling thread's queue that passes both filters; messages skipped
// keep their places. A window filter also lets through messages for its descendants, but not those
// posted without a window. The message range includes both ends, and 0 for both means no range.
bool TakeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  auto& s = S();
  std::lock_guard lock(s.mutex);
  auto& q = s.queues[std::this_thread::get_id()];
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (window && it->hwnd != window && !IsChild(window, it->hwnd)) continue;
    if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax)) continue;
    *msg = *it;
    if (remove) {
      // The message has been copied out by now, since erasing destroys the queued one. The
      // iterator is invalid after this, which is harmless because the loop is left at once.
      q.erase(it);
      UpdateKeyState(*msg);
    }
    return true;
  }
  return false;
}

// ---- test-facing state ----------------------------------------------------------

void SetScreenSize(int width, int height) {
  EnsureInit();
  auto& s = S();
  s.screenWidth = width;
  s.screenHeight = height;
  // Keeps the desktop's rectangle equal to the size that GetSystemMetrics reports. No window is
  // sent a message about the change.
  if (auto d = Lookup(s.desktop, true)) d->rect = {0, 0, width, height};
}

void SetDisplayDepth(int bitsPerPixel, int planes) {
  S().bitsPerPixel = bitsPerPixel;
  S().planes = planes;
}
int DisplayBitsPerPixel() { return S().bitsPerPixel; }
int DisplayPlanes() { return S().planes; }

int AddMessageHook(MessageHook hook) {
  auto& s = S();
  std::lock_guard lock(s.mutex);
  // Ids start at 1 and are not used again, even after ResetWindows has cleared the hooks, so a
  // late RemoveMessageHook with an old id removes nothing.
  int id = s.nextHook++;
  s.hooks.emplace_back(id, std::move(hook));
  return id;
}

void RemoveMessageHook(int id) {
  auto& s = S();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.hooks, [id](const auto& h) { return h.first == id; });
}

// Returns a copy, so callers can destroy windows while they walk it. BringWindowToTop and
// SetParent also append to this list, so its order can differ from the order of creation.
std::vector<HWND> TopLevelWindows() {
  EnsureInit();
  std::lock_guard lock(S().mutex);
  return S().topLevel;
}

// Windows are destroyed first, with the hooks still in place to see the messages this sends. The
// queues are cleared afterwards, which also drops whatever the handlers posted on the way out.
// Registered classes, the handle counter and the screen settings stay as they are.
void ResetWindows() {
  EnsureInit();
  auto& s = S();
  for (HWND w : TopLevelWindows()) DestroyWindow(w);
  std::lock_guard lock(s.mutex);
  s.queues.clear();
  s.keys = {};
  s.focus = nullptr;
  s.active = nullptr;
  s.cursor = nullptr;
  s.hooks.clear();
}

void ResetScreen() {
  SetScreenSize(1024, 768);
  SetDisplayDepth(24, 1);
}

// Allocates one int for each id and uses its address as the handle. The map keeps it allocated, so
// asking again for the same id gives the same handle and different ids give different ones.
HCURSOR StockCursor(LPCWSTR id) {
  static std::map<ULONG_PTR, std::unique_ptr<int>> cursors;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto& c = cursors[reinterpret_cast<ULONG_PTR>(id)];
  if (!c) c = std::make_unique<int>(0);
  return reinterpret_cast<HCURSOR>(c.get());
}

}  // namespace platform::ui

using namespace platform::ui;

// ---- classes ------------------------------------------------------------------------

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  return ExportGuard<ATOM>(0, [&]() -> ATOM {
    EnsureInit();
    // The extra sizes must not be negative: CreateWindowExW converts the window's size to size_t,
    // where a negative number would become a huge allocation.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // An integer in place of a name leaves the key empty and is refused as a bad parameter. Names
    // that differ only in ASCII case share a key, so registering "Foo" after "FOO" fails with
    // ERROR_CLASS_ALREADY_EXISTS.
    std::u16string key = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : LowerCase(wc->lpszClassName);
    if (key.empty() || s.classes.count(key)) {
      SetLastError(key.empty() ? ERROR_INVALID_PARAMETER : ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    // Kept in the spelling it was registered with, which is what GetClassNameW returns; the
    // lower-case form serves as the key.
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->clsExtra = wc->cbClsExtra;
    cls->wndExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    s.classes[key] = cls;
    ATOM atom = s.nextAtom++;
    s.atoms[atom] = cls;
    return atom;
  });
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    EnsureInit();
    auto& s = S();
    std::lock_guard lock(s.mutex);
    auto cls = FindClass(className);
    if (!cls || cls->system) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    // A class must outlast its windows here, so one live window is enough to refuse. The scan
    // covers child windows as well as top-level ones.
    for (auto& [h, w] : s.windows)
      if (w->cls == cls) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
    // The caller may have passed an atom, so the key is made again from the class's own name.
    s.classes.erase(LowerCase(cls->name));
    std::erase_if(s.atoms, [&](const auto& a) { return a.second == cls; });
    return TRUE;
  });
}

BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wc) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    EnsureInit();
    std::lock_guard lock(S().mutex);
    auto cls = FindClass(className);
    if (!cls || !wc) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    *wc = {};
    wc->style = cls->style;
    wc->lpfnWndProc = cls->proc;
    wc->cbClsExtra = cls->clsExtra;
    wc->cbWndExtra = cls->wndExtra;
    // The instance and the name are handed back as the caller passed them, not taken from the
    // class. The name in the result is therefore the caller's own pointer and lasts as long as
    // that string does. The menu and icon fields stay zero.
    wc->hInstance = instance;
    wc->hCursor = cls->cursor;
    wc->hbrBackground = cls->background;
    wc->lpszClassName = className;
    return TRUE;
  });
}

int WINAPI GetClassNameW(HWND window, LPWSTR className, int maxCount) {
  return ExportGuard(0, [&]() -> int {
    auto w = Lookup(window);
    if (!w || !className || maxCount <= 0) return 0;
    // One place is kept for the terminator: a maxCount of 4 turns "Button" into "But" and returns
    // 3.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), maxCount - 1);
    std::copy_n(w->cls->name.data(), n, className);
    className[n] = 0;
    return n;
  });
}

// ---- windows --------------------------------------------------------------------------

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Works in stages: find the class, settle the parent or owner, enter the window in the tables,
  // and then let its procedure accept or refuse it through WM_NCCREATE and WM_CREATE. The lock is
  // released before each message is sent, so this function does not hold it while the handlers
  // run.
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    EnsureInit();
    auto& s = S();
    std::shared_ptr<WindowClass> cls;
    {
      std::lock_guard lock(s.mutex);
      cls = FindClass(className);
    }
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    std::shared_ptr<Window> parentWindow;
    if (parent && parent != HWND_MESSAGE) {
      parentWindow = Lookup(parent);
      if (!parentWindow) return nullptr;
    }
    // A child cannot exist without a parent to hold it in its list of children and give its
    // coordinates a base.
    if ((style & WS_CHILD) && !parentWindow) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    // Zero-filled, with a size fixed by the class. ExtraValue checks each access against this
    // size.
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child window the menu argument carries the control id, which GetDlgItem and the
      // notifications to the parent use.
      w->id = reinterpret_cast<LONG_PTR>(menu);
      // A default x decides y as well, whatever y was passed; a default width below does the same
      // for the height.
      if (x == CW_USEDEFAULT) x = y = 0;
    } else {
      // The owner of a top-level window is the top-level window of the one given.
      HWND owner = parent;
      while (parentWindow && (parentWindow->style & WS_CHILD)) {
        owner = parentWindow->parent;
        parentWindow = Lookup(owner, true);
      }
      // Being owned by the desktop counts as having no owner.
      w->owner = owner == s.desktop ? nullptr : owner;
      if (x == CW_USEDEFAULT) x = y = 32;
    }
    if (width == CW_USEDEFAULT) width = height = 320;
    w->rect = {x, y, x + width, y + height};
    {
      std::lock_guard lock(s.mutex);
      w->handle = reinterpret_cast<HWND>(s.nextHandle);
      s.nextHandle += 2;
      // The window has to be in the map before the first message, because SendMessageW finds it by
      // its handle and handlers may call back with that handle.
      s.windows[w->handle] = w;
      if (w->parent) {
        if (auto p = s.windows.find(w->parent); p != s.windows.end()) p->second->children.push_back(w->handle);
      } else {
        s.topLevel.push_back(w->handle);
      }
    }
    HWND handle = w->handle;
    // The structure lists height before width and y before x. The handlers see the position and
    // size after defaults were filled in, but the parent as the caller gave it.
    CREATESTRUCTW cs{param,  instance, menu,  parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
      DestroyWindow(handle);
      // Set after DestroyWindow, because the handlers that run there may change the last error.
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      DestroyWindow(handle);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A handler may destroy its own window during WM_CREATE and still report success. The local
    // pointer keeps the object alive, so the handle itself has to be checked.
    if (!IsWindow(handle)) return nullptr;
    w->created = true;
    if (!w->parent && (w->style & WS_VISIBLE)) s.active = handle;
    return handle;
  });
}

BOOL WINAPI DestroyWindow(HWND window) {
  // Tears down from the outside in: owned windows, then WM_DESTROY to the window itself, then its
  // children, then WM_NCDESTROY. The window leaves the tables after all of that, so handlers can
  // still use its handle during each step.
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    auto& s = S();
    if (!w || window == s.desktop) return FALSE;
    // A handler may call DestroyWindow again on the same window, for example from WM_DESTROY. The
    // nested call reports success and leaves the work to the outer one, which stops endless
    // recursion.
    if (w->destroying) return TRUE;
    w->destroying = true;
    for (HWND other : TopLevelWindows())
      if (auto o = Lookup(other, true); o && o->owner == window) DestroyWindow(other);
    // Done while the parent links still stand, as IsChild walks them. The focus is simply dropped,
    // with no WM_KILLFOCUS sent.
    if (s.focus && (s.focus == window || IsChild(window, s.focus))) s.focus = nullptr;
    SendMessageW(window, WM_DESTROY, 0, 0);
    // Loops over a copy, because each child removes itself from this list as it is destroyed.
    for (HWND child : std::vector<HWND>(w->children)) DestroyWindow(child);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(s.mutex);
    if (w->parent) {
      if (auto p = s.windows.find(w->parent); p != s.windows.end()) std::erase(p->second->children, window);
    }
    std::erase(s.topLevel, window);
    // The owner becomes active in its place, so closing a dialog returns to the window that owns
    // it. Without an owner nothing is active.
    if (s.active == window) s.active = w->owner;
    s.windows.erase(window);
    return TRUE;
  });
}

BOOL WINAPI IsWindow(HWND window) {
  return ExportGuard(FALSE, [&] { return Lookup(window, true) != nullptr; });
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    auto w = Lookup(window, true);
    if (!w) return 0;
    switch (message) {
      // This is where a window gets its first text. The TRUE also lets CreateWindowExW go on, so a
      // procedure that handles the message itself must return nonzero.
      case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs) w->text = TextOf(cs->lpszName);
        return TRUE;
      }
      case WM_SETTEXT:
        w->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
      // The count in wParam includes the terminator: with 4 places, "Hello" is copied as "Hel" and
      // 3 is returned.
      case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || wParam == 0) return 0;
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
        std::copy_n(w->text.data(), n, out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
      case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_SYSCOMMAND:
        // The low four bits are masked off before the comparison, so 0xF063 still counts as
        // SC_CLOSE (0xF060). Closing goes through WM_CLOSE, which gives the window procedure a
        // chance to refuse before DestroyWindow is reached.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      case WM_KEYDOWN:
        // F1 becomes WM_HELP for the window that got the key, with its id as the control id.
        // Unless a procedure handles it, the case below then passes it upwards.
        if (wParam == VK_F1) {
          HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, static_cast<int>(w->id), window, 0, {0, 0}};
          GetCursorPos(&info.MousePos);
          SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        return 0;
      case WM_HELP:
      case WM_CONTEXTMENU:
        // Each parent that leaves the message to this function passes it on in turn, so it climbs
        // until a procedure handles it or a window has no parent. It does not go on to an owner.
        if (w->parent) return SendMessageW(w->parent, message, wParam, lParam);
        return 0;
      case WM_RBUTTONUP: {
        // The coordinates are signed 16-bit values, so -5 must not be read as 65531. They are
        // relative to the client area, while WM_CONTEXTMENU carries screen coordinates, hence the
        // conversion.
        POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        ClientToScreen(window, &p);
        SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(p.x, p.y));
        return 0;
      }
      case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
      }
      case WM_ERASEBKGND: {
        HBRUSH brush = w->cls->background;
        auto value = reinterpret_cast<ULONG_PTR>(brush);
        // A class background may be a system colour index plus 1 in place of a brush. COLOR_WINDOW
        // is 5, so a class storing 6 gets the brush for colour 5. With no background at all, 0
        // tells the sender that nothing was erased.
        if (value && value <= 31) brush = GetSysColorBrush(static_cast<int>(value) - 1);
        if (!brush) return 0;
        RECT r;
        GetClientRect(window, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        return 1;
      }
      case WM_GETDLGCODE:
        return 0;
      default:
        return 0;
    }
  });
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    if (!proc) return 0;
    // Calls the procedure directly, not through Deliver, so a message that a subclass procedure
    // passes on is not shown to the hooks a second time.
    return proc(window, message, wParam, lParam);
  });
}

namespace {

// The T at byte `index` of a window's extra memory, replaced by `value` when one
// is given; 0 (last error ERROR_INVALID_INDEX) when those bytes are not there.
template <class T>
T ExtraValue(Window& w, int index, std::optional<T> value = std::nullopt) {
  // The whole value has to fit: an 8-byte value at index 4 needs 12 bytes and fails when the
  // window has 8. Callers send only indexes of 0 and above here.
  if (static_cast<size_t>(index) + sizeof(T) > w.extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  T old;
  // Copied byte by byte because the index need not be aligned for T. The old value is read before
  // the new one is written, as it is the result.
  std::memcpy(&old, w.extra.data() + index, sizeof old);
  if (value) std::memcpy(w.extra.data() + index, &*value, sizeof *value);
  return old;
}

}  // namespace

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  return ExportGuard<LONG_PTR>(0, [&]() -> LONG_PTR {
    auto w = Lookup(window);
    if (!w) return 0;
    if (index >= 0) return ExtraValue<LONG_PTR>(*w, index);
    switch (index) {
      case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
      case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
      // One index serves both relations: a child reports its parent, any other window its owner.
      case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
      case GWLP_USERDATA: return w->userData;
      case GWLP_ID: return w->id;
      case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  });
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  return ExportGuard<LONG_PTR>(0, [&]() -> LONG_PTR {
    auto w = Lookup(window);
    if (!w) return 0;
    // The result is the previous value, which may well be 0. Clearing the last error first lets
    // the caller tell that apart from a failure.
    SetLastError(0);
    if (index >= 0) return ExtraValue<LONG_PTR>(*w, index, value);
    LONG_PTR old = 0;
    switch (index) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // Takes effect with the next message, since SendMessageW reads the procedure from the
        // window each time. The returned one can be kept and called through CallWindowProcW to
        // subclass the window.
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
      case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
      case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        // Replaces the owner of a window without a parent; the parent of a child is changed
        // through SetParent.
        if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
        return old;
      case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
      case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
      case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        return old;
      case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  });
}

LONG WINAPI GetWindowLongW(HWND window, int index) {
  return ExportGuard<LONG>(0, [&]() -> LONG {
    // Extra memory is read here as a LONG, not through the pointer-sized call, because the bounds
    // differ: the last 4 bytes hold a LONG but no 8-byte value. Negative indexes share the other
    // function and are cut to a LONG, so wider pointers need GetWindowLongPtrW.
    if (index >= 0) {
      auto w = Lookup(window);
      return w ? ExtraValue<LONG>(*w, index) : 0;
    }
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
  });
}

LONG WINAPI SetWindowLongW(HWND window, int index, LONG value) {
  return ExportGuard<LONG>(0, [&]() -> LONG {
    if (index >= 0) {
      auto w = Lookup(window);
      return w ? ExtraValue<LONG>(*w, index, value) : 0;
    }
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
  });
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!Lookup(window)) return FALSE;
    // Sent as a message so that a window procedure can keep its text in its own way;
    // DefWindowProcW stores it in the window. Null is turned into empty text.
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
  });
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
  return ExportGuard(0, [&]() -> int {
    if (!Lookup(window) || !text || maxCount <= 0) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
  });
}

int WINAPI GetWindowTextLengthW(HWND window) {
  return ExportGuard(0, [&]() -> int {
    if (!Lookup(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  });
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w) return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // Nothing changes when the window is already in the wanted state, so no WM_ENABLE is sent. The
    // result is whether the window was disabled before the call, not whether the call worked.
    if (wasDisabled == !enable) return wasDisabled;
    // A disabled window must not keep the keyboard, nor may a descendant of it, so the focus is
    // taken away before WM_ENABLE arrives.
    if (!enable && S().focus && (S().focus == window || IsChild(window, S().focus))) SetFocus(nullptr);
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
  });
}

BOOL WINAPI IsWindowEnabled(HWND window) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    return w && !(w->style & WS_DISABLED);
  });
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w) return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // Every command but SW_HIDE counts as showing. A window that is already visible returns below
    // without a message and without becoming active.
    bool show = command != SW_HIDE;
    if (show == wasVisible) return wasVisible;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show && S().focus && (S().focus == window || IsChild(window, S().focus))) SetFocus(nullptr);
    if (show && !w->parent && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) S().active = window;
    return wasVisible;
  });
}

BOOL WINAPI IsWindowVisible(HWND window) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window, true);
    // A window counts as visible when it and all its ancestors have WS_VISIBLE; hiding a parent
    // hides its children without touching their style. Owners are not looked at.
    while (w) {
      if (!(w->style & WS_VISIBLE)) return FALSE;
      if (!w->parent) return TRUE;
      w = Lookup(w->parent, true);
    }
    return FALSE;
  });
}

BOOL WINAPI UpdateWindow(HWND window) {
  // Nothing is painted or marked for painting; the result just says whether the window exists.
  return ExportGuard(FALSE, [&] { return IsWindow(window); });
}
BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
  return ExportGuard(FALSE, [&] { return window == nullptr || IsWindow(window); });
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    auto w = Lookup(dialog);
    if (!w) return nullptr;
    // Searches direct children, not deeper descendants. When several share an id, the first in the
    // list wins.
    for (HWND child : w->children)
      if (auto c = Lookup(child, true); c && static_cast<int>(c->id) == id) return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
  });
}

int WINAPI GetDlgCtrlID(HWND window) {
  return ExportGuard(0, [&]() -> int {
    auto w = Lookup(window);
    if (!w || !w->parent) return 0;
    return static_cast<int>(w->id);
  });
}

HWND WINAPI GetParent(HWND window) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    auto w = Lookup(window);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    // A popup answers with its owner. An overlapped window answers null even when it has an owner,
    // which GetWindow with GW_OWNER would still give.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
  });
}

HWND WINAPI SetParent(HWND child, HWND newParent) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    auto w = Lookup(child);
    if (!w) return nullptr;
    auto& s = S();
    HWND old = w->parent ? w->parent : s.desktop;
    std::lock_guard lock(s.mutex);
    // The old list must be found through the present parent, so this comes before the field is
    // overwritten. List, parent field and WS_CHILD change together under the lock. The rectangle
    // is not converted: the same numbers now count from the new parent's client area.
    if (w->parent) {
      if (auto p = s.windows.find(w->parent); p != s.windows.end()) std::erase(p->second->children, child);
    } else {
      std::erase(s.topLevel, child);
    }
    if (newParent && newParent != s.desktop) {
      w->parent = newParent;
      w->style |= WS_CHILD;
      if (auto p = s.windows.find(newParent); p != s.windows.end()) p->second->children.push_back(child);
    } else {
      w->parent = nullptr;
      w->style &= ~WS_CHILD;
      s.topLevel.push_back(child);
    }
    return old;
  });
}

HWND WINAPI GetWindow(HWND window, UINT command) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    auto w = Lookup(window);
    if (!w) return nullptr;
    if (command == GW_OWNER) return w->parent ? nullptr : w->owner;
    if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    std::vector<HWND> siblings;
    if (w->parent) {
      if (auto p = Lookup(w->parent, true)) siblings = p->children;
    } else {
      siblings = TopLevelWindows();
    }
    // Next and previous follow the order of the copied sibling list. The desktop is in neither
    // kind of list, so these commands give null for it.
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end()) return nullptr;
    switch (command) {
      case GW_HWNDFIRST: return siblings.front();
      case GW_HWNDLAST: return siblings.back();
      case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
      case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  });
}

HWND WINAPI GetDesktopWindow() {
  return ExportGuard<HWND>(nullptr, [&] { return Desktop(); });
}
HWND WINAPI GetActiveWindow() {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    EnsureInit();
    return IsWindow(S().active) ? S().active : nullptr;
  });
}
HWND WINAPI SetActiveWindow(HWND window) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    HWND old = GetActiveWindow();
    // Null or a dead handle leaves the active window as it was. No activation message is sent, and
    // the focus does not move.
    if (IsWindow(window)) S().active = window;
    return old;
  });
}
HWND WINAPI GetForegroundWindow() {
  return ExportGuard<HWND>(nullptr, [&] { return GetActiveWindow(); });
}
BOOL WINAPI SetForegroundWindow(HWND window) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!IsWindow(window)) return FALSE;
    S().active = window;
    return TRUE;
  });
}
BOOL WINAPI BringWindowToTop(HWND window) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w) return FALSE;
    if (!w->parent) {
      auto& s = S();
      std::lock_guard lock(s.mutex);
      // Moved to the end of the list, which also changes what GetWindow gives as next and last. A
      // child window reports success with nothing changed.
      std::erase(s.topLevel, window);
      s.topLevel.push_back(window);
      s.active = window;
    }
    return TRUE;
  });
}

BOOL WINAPI IsChild(HWND parent, HWND window) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window, true);
    // Starts from the parent, so a window is not its own child; callers that mean a window or
    // anything inside it compare the handles as well.
    while (w && w->parent) {
      if (w->parent == parent) return TRUE;
      w = Lookup(w->parent, true);
    }
    return FALSE;
  });
}

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w) return FALSE;
    RECT r = w->rect;
    // Moving keeps the size: {10, 10, 110, 60} moved to (20, 30) becomes {20, 30, 120, 80}. The
    // size is applied afterwards and counts from the new left and top.
    if (!(flags & SWP_NOMOVE)) {
      r.right = x + (r.right - r.left);
      r.bottom = y + (r.bottom - r.top);
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    // Compared before the stored rectangle is replaced, so that a plain move sends no WM_SIZE.
    bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      // Of the z-order only the topmost flag is kept; the list of top-level windows is not
      // reordered.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      else if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    if (sized) {
      RECT c;
      // Reads the rectangle stored above, because WM_SIZE carries the new client size, without the
      // frame.
      GetClientRect(window, &c);
      SendMessageW(window, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    }
    return TRUE;
  });
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w || !rect) return FALSE;
    *rect = ScreenRect(*w);
    return TRUE;
  });
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w || !rect) return FALSE;
    // A captioned window of 200 by 100 has a client area of 194 by 75. One smaller than its frame
    // gives 0, not a negative size.
    RECT f = FrameOf(*w);
    *rect = {0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - f.left - f.right),
             std::max<LONG>(0, w->rect.bottom - w->rect.top - f.top - f.bottom)};
    return TRUE;
  });
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
  });
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(window);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
  });
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  return ExportGuard(0, [&]() -> int {
    POINT a{0, 0}, b{0, 0};
    // Null and the desktop both stand for the screen, whose origin is (0, 0). Both handles are
    // resolved before any point is changed, so a bad one leaves the points untouched.
    if (from && from != Desktop()) {
      auto w = Lookup(from);
      if (!w) return 0;
      a = ClientOrigin(*w);
    }
    if (to && to != Desktop()) {
      auto w = Lookup(to);
      if (!w) return 0;
      b = ClientOrigin(*w);
    }
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
      points[i].x += dx;
      points[i].y += dy;
    }
    // Packs the shift into the result, x in the low word and y in the high word. A shift of 0 in
    // both directions gives the same 0 as a failure.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
  });
}

int WINAPI GetSystemMetrics(int index) {
  return ExportGuard(0, [&]() -> int {
    EnsureInit();
    switch (index) {
      case SM_CXSCREEN: return S().screenWidth;
      case SM_CYSCREEN: return S().screenHeight;
      // The caption height and the dialog frame width are the numbers FrameOf uses and have to
      // change together with them.
      case SM_CYCAPTION: return 19;
      case SM_CXBORDER:
      case SM_CYBORDER: return 1;
      case SM_CXDLGFRAME:
      case SM_CYDLGFRAME: return 3;
      case SM_CXICON:
      case SM_CYICON: return 32;
      case SM_CXSMICON:
      case SM_CYSMICON: return 16;
    }
    return 0;
  });
}

HWND WINAPI SetFocus(HWND window) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    EnsureInit();
    auto& s = S();
    if (window && !IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    HWND old = IsWindow(s.focus) ? s.focus : nullptr;
    if (old == window) return old;
    // Stored before WM_KILLFOCUS is sent, so a handler that asks GetFocus already sees the new
    // window.
    s.focus = window;
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or dropped it. In that case this
    // window must not be told that it has it.
    if (window && s.focus == window) {
      // The window's top-level window becomes the active one.
      auto w = Lookup(window, true);
      while (w && w->parent) w = Lookup(w->parent, true);
      if (w) s.active = w->handle;
      SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
  });
}

HWND WINAPI GetFocus() {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    EnsureInit();
    return IsWindow(S().focus) ? S().focus : nullptr;
  });
}

HWND WINAPI SetCapture(HWND) {
  // No capture is kept, so there is no earlier holder to report.
  return ExportGuard<HWND>(nullptr, [&] { return nullptr; });
}
BOOL WINAPI ReleaseCapture() {
  return ExportGuard(FALSE, [&] { return TRUE; });
}

SHORT WINAPI GetKeyState(int virtualKey) {
  return ExportGuard<SHORT>(0, [&]() -> SHORT {
    // The high bit means the key is down, which makes the SHORT negative. The toggle bit is not
    // kept, so keys such as Caps Lock show only whether they are held.
    return S().keys[static_cast<size_t>(virtualKey) & 0xFF] ? static_cast<SHORT>(0x8000) : 0;
  });
}
SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  return ExportGuard<SHORT>(0, [&] { return GetKeyState(virtualKey); });
}

// ---- messages ---------------------------------------------------------------------------

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    auto w = Lookup(window);
    if (!w) return 0;
    // Runs the procedure directly on the calling thread, ahead of anything queued. The local
    // pointer keeps the Window object alive even if the procedure destroys the window.
    return Deliver(window, w->proc, message, wParam, lParam);
  });
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    EnsureInit();
    if (window && !IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    auto& s = S();
    std::lock_guard lock(s.mutex);
    MSG msg{window, message, wParam, lParam, GetTickCount(), {0, 0}};
    // Goes to the end of the calling thread's own queue. A null window is accepted and makes a
    // message for the thread, as PostQuitMessage uses it.
    s.queues[std::this_thread::get_id()].push_back(msg);
    return TRUE;
  });
}

void WINAPI PostQuitMessage(int exitCode) {
  ExportGuardVoid([&] { PostMessageW(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); });
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  return ExportGuard(-1, [&]() -> BOOL {
    if (!msg) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    for (;;) {
      if (TakeMessage(msg, window, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
      // With no matching message queued, the next step is run and the queue is tried again; a step
      // that queues nothing fitting just leads to another round. When no steps are left, a WM_QUIT
      // with exit code 0 is made up, so that the program's message loop ends instead of spinning
      // forever.
      if (RunNextStep("GetMessageW") == StepResult::kNothingLeft) {
        *msg = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), {0, 0}};
        return FALSE;
      }
    }
  });
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!msg) return FALSE;
    // Unlike GetMessageW, this runs no further step and answers from what is already queued.
    // Without PM_REMOVE the message stays there and the key state does not change.
    return TakeMessage(msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
  });
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WPARAM ch = 0;
    // Only these five keys produce a character; for example VK_RETURN posts WM_CHAR with 13. The
    // character joins the end of the queue, behind messages already posted.
    switch (msg->wParam) {
      case VK_BACK: ch = 8; break;
      case VK_TAB: ch = 9; break;
      case VK_RETURN: ch = 13; break;
      case VK_ESCAPE: ch = 27; break;
      case VK_SPACE: ch = 32; break;
      default: return FALSE;
    }
    PostMessageW(msg->hwnd, WM_CHAR, ch, msg->lParam);
    return TRUE;
  });
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    // Messages without a window, such as those posted to the thread, have no procedure to go to
    // and are dropped.
    if (!msg || !msg->hwnd) return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  });
}

// ---- cursors -------------------------------------------------------------------------------

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  return ExportGuard<HCURSOR>(nullptr, [&]() -> HCURSOR {
    if (instance == nullptr && IS_INTRESOURCE(name)) return StockCursor(name);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  });
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  return ExportGuard<HCURSOR>(nullptr, [&]() -> HCURSOR {
    EnsureInit();
    auto& s = S();
    // The arrow stands in when no cursor is set, so the caller gets a handle it can pass back
    // later to restore the cursor. Each call is recorded, including one that sets the same cursor
    // again or null.
    HCURSOR old = s.cursor ? s.cursor : StockCursor(IDC_ARROW);
    s.cursor = cursor;
    Recorded().cursors.push_back(cursor);
    return old;
  });
}

HCURSOR WINAPI GetCursor() {
  return ExportGuard<HCURSOR>(nullptr, [&]() -> HCURSOR {
    EnsureInit();
    return S().cursor ? S().cursor : StockCursor(IDC_ARROW);
  });
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    if (!point) return FALSE;
    *point = {0, 0};
    return TRUE;
  });
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
  return ExportGuard(-1, [&]() -> int {
    if (denominator == 0) return -1;
    // Multiplied in 64 bits, so the product of two ints cannot overflow before the division.
    long long product = static_cast<long long>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    long long n = product < 0 ? -product : product, d = denominator < 0 ? -static_cast<long long>(denominator) : denominator;
    // Adding half the divisor to the absolute values rounds halves away from zero: 5 * 1 / 2 gives
    // (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3. The sign is put back afterwards.
    long long q = (n + d / 2) / d;
    long long r = negative ? -q : q;
    // A result outside the int range gives -1, the same as a zero denominator. Since -1 is also a
    // possible quotient, it does not prove a failure.
    if (r > 0x7FFFFFFF || r < -0x7FFFFFFFLL - 1) return -1;
    return static_cast<int>(r);
  });
}
