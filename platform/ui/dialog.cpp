// The dialog manager (dialogs from templates, the modal loop, keyboard
// handling), message boxes, the Open dialog, help, and popup menus.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/files.h"
#include "platform/include/host/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

}  // namespace

// Dialog fonts, one per face and size, kept for the life of the process.
HFONT DialogFont(const std::u16string& face, int size) {
  // The first request for a face and size creates the font while the lock is held, so concurrent
  // callers share one handle per key. The face is lowercased for the key only, so "Arial" and
  // "ARIAL" map to the same entry.
  static std::mutex mutex;
  static auto* fonts = new std::map<std::pair<std::u16string, int>, HFONT>;
  std::lock_guard lock(mutex);
  HFONT& f = (*fonts)[{LowerCase(face), size}];
  // The negative height asks for character height rather than cell height. Points become pixels at
  // 96 dpi: size 8 gives MulDiv(8, 96, 72) = 11, so the height passed is -11.
  if (!f) f = CreateFontW(-MulDiv(size, 96, 72), 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, face.c_str());
  return f;
}

namespace {

// Reads the procedure out of the window's extra bytes. The size check keeps the copy inside the
// buffer for windows without the dialog slots, and those yield null, as do unknown handles.
DLGPROC DialogProcOf(HWND dialog) {
  auto w = Lookup(dialog, true);
  if (!w || w->extra.size() < DLGWINDOWEXTRA) return nullptr;
  LONG_PTR v;
  std::memcpy(&v, w->extra.data() + DWLP_DLGPROC, sizeof v);
  return reinterpret_cast<DLGPROC>(v);
}

// For these messages the dialog procedure's return value is itself the answer. For others it only
// says "handled", and the answer is in DWLP_MSGRESULT; DefDlgProcW relies on this split.
bool ReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC ||
         message == WM_GETDLGCODE;
}

bool Tabbable(HWND control) {
  auto w = Lookup(control, true);
  return w && (w->style & WS_TABSTOP) && IsWindowVisible(control) && IsWindowEnabled(control);
}

// The dialog's controls in tab order: its children, and the children of
// child dialogs (property pages) in place of them.
void TabOrder(HWND dialog, std::vector<HWND>& out) {
  // Children are visited in their stored order, which therefore defines the tab order. An unknown
  // handle adds nothing to the list.
  auto w = Lookup(dialog, true);
  if (!w) return;
  for (HWND child : w->children) {
    auto c = Lookup(child, true);
    if (!c) continue;
    // A nested container is never listed itself. A hidden one is skipped whole, so Tab cannot land
    // on a control of a property page that is not showing.
    if (c->dialog || (c->exStyle & WS_EX_CONTROLPARENT)) {
      if (IsWindowVisible(child)) TabOrder(child, out);
    } else if (Tabbable(child)) {
      out.push_back(child);
    }
  }
}

// Keeps the button styles and the stored defId in step. If OK (1) is the default and id 2 is
// passed, button 1 drops to BS_PUSHBUTTON and button 2 becomes BS_DEFPUSHBUTTON. Check boxes and
// other button types keep their style, because only those two types are swapped.
void SetDefaultButton(HWND dialog, WORD id) {
  auto w = Lookup(dialog, true);
  if (!w || !w->dialog) return;
  for (HWND child : w->children) {
    auto c = Lookup(child, true);
    if (!c || LowerCase(c->cls->name) != u"button") continue;
    DWORD type = c->style & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON && c->id != id) c->style = (c->style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
    if (type == BS_PUSHBUTTON && c->id == id) c->style = (c->style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
  }
  // The id is stored even when no push button carries it; IsDialogMessageW then sends the command
  // with a null button handle.
  w->dialog->defId = id;
}

}  // namespace

// Builds the dialog hidden, adds its controls, sends WM_INITDIALOG, and only then positions, shows
// and focuses it. DialogBoxParamW and CreateDialogParamW both come through here. Null means that
// the template, the window or a control could not be made, or that the dialog was destroyed during
// WM_INITDIALOG.
HWND CreateDialogFromTemplate(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param,
                              bool modal, bool asPage) {
  auto tmpl = platform::modules::LoadDialogTemplate(instance, templateName);
  if (!tmpl) return nullptr;
  int size = tmpl->fontSize ? tmpl->fontSize : 8;
  // Base units are derived from the point size instead of being measured from the font. Size 8
  // gives (48 + 4) / 8 = 6 across and (104 + 4) / 8 = 13 down. A template width of 100 units then
  // becomes 100 * 6 / 4 = 150 pixels.
  int baseX = (6 * size + 4) / 8, baseY = (13 * size + 4) / 8;
  auto px = [&](int v) { return MulDiv(v, baseX, 4); };
  auto py = [&](int v) { return MulDiv(v, baseY, 8); };

  DWORD style = tmpl->style;
  DWORD exStyle = tmpl->exStyle;
  // A page or DS_CONTROL dialog lives inside another window, so the styles of a top-level frame
  // are removed and WS_CHILD is set.
  if ((style & DS_CONTROL) || asPage)
    style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME)) | WS_CHILD;
  // WS_EX_CONTROLPARENT lets TabOrder descend into the page and list its controls along with those
  // of the outer dialog.
  if (asPage) exStyle = (exStyle & ~(WS_EX_DLGMODALFRAME | WS_EX_CONTEXTHELP)) | WS_EX_CONTROLPARENT;
  bool child = (style & WS_CHILD) != 0;
  int x = px(tmpl->x), y = py(tmpl->y), cx = px(tmpl->cx), cy = py(tmpl->cy);
  // The template size describes the client area, so a top-level dialog grows by its frame. The
  // temporary Window exists only to carry the two styles into FrameOf.
  if (!child) {
    Window probe;
    probe.style = style;
    probe.exStyle = exStyle;
    RECT f = FrameOf(probe);
    cx += f.left + f.right;
    cy += f.top + f.bottom;
    // Template coordinates are relative to the owner's client area unless DS_ABSALIGN marks them
    // as screen coordinates.
    if (parent && !(style & DS_ABSALIGN)) {
      POINT o{0, 0};
      ClientToScreen(parent, &o);
      x += o.x;
      y += o.y;
    }
  }
  std::u16string cls = tmpl->windowClass.empty() ? std::u16string(u"#32770") : tmpl->windowClass;
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run. The template's own flag is consulted again at the end.
  HWND dialog = CreateWindowExW(exStyle, cls.c_str(), tmpl->caption.c_str(), style & ~WS_VISIBLE, x, y, cx, cy,
                                parent, nullptr, instance, nullptr);
  if (!dialog) return nullptr;
  auto w = Lookup(dialog, true);
  // A template may name its own window class, which need not reserve the dialog slots. Without
  // this room, storing DWLP_DLGPROC below would have no place to go.
  if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
  w->dialog = DialogState{};
  w->dialog->baseX = baseX;
  w->dialog->baseY = baseY;
  w->dialog->modal = modal;
  w->dialog->font = DialogFont(tmpl->fontName, size);
  // Storing the procedure after creation means that it does not see the messages sent while the
  // window is being created.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (tmpl->style & DS_SETFONT) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(w->dialog->font), FALSE);

  for (const auto& c : tmpl->controls) {
    DWORD cstyle = c.style | WS_CHILD;
    int ccx = px(c.cx), ccy = py(c.cy);
    DWORD type = cstyle & SS_TYPEMASK;
    std::u16string lowerClass = LowerCase(c.className);
    // For an icon or bitmap static, the template gives a resource number in place of text. The
    // control is created with empty text and receives its picture below.
    bool image = lowerClass == u"static" && c.textId && (type == SS_ICON || type == SS_BITMAP);
    HWND control = CreateWindowExW(c.exStyle, c.className.c_str(), image ? u"" : c.text.c_str(), cstyle, px(c.x),
                                   py(c.y), ccx, ccy, dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)),
                                   instance, nullptr);
    if (!control) {
      // DS_NOFAILCREATE lets the dialog open without the controls that could not be created.
      if (tmpl->style & DS_NOFAILCREATE) continue;
      // The error code is saved first because DestroyWindow may overwrite it, and the caller
      // should see why the control failed.
      DWORD error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error);
      return nullptr;
    }
    if (image) {
      if (type == SS_ICON) {
        HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(c.textId));
        SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        // Unless SS_REALSIZECONTROL keeps the template's size, the control takes the size of its
        // picture: 32 by 32 for an icon, the bitmap's own dimensions otherwise.
        if (!(cstyle & SS_REALSIZECONTROL)) SetWindowPos(control, nullptr, 0, 0, 32, 32, SWP_NOMOVE | SWP_NOZORDER);
      } else {
        HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(c.textId));
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        auto* data = platform::modules::LookupImage(bitmap);
        if (data && !(cstyle & SS_REALSIZECONTROL))
          SetWindowPos(control, nullptr, 0, 0, data->width, data->height, SWP_NOMOVE | SWP_NOZORDER);
      }
    }
    if (tmpl->style & DS_SETFONT) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(w->dialog->font), FALSE);
    // The template's default push button becomes the one Enter triggers. If several are marked,
    // the last one wins.
    if (lowerClass == u"button" && (cstyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON) w->dialog->defId = c.id;
  }

  // The tab order is gathered only after every control exists, and its first entry is offered to
  // WM_INITDIALOG as the proposed focus.
  std::vector<HWND> order;
  TabOrder(dialog, order);
  HWND first = order.empty() ? nullptr : order.front();
  LRESULT focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The handler may have destroyed the dialog, in which case there is no handle left to return.
  if (!IsWindow(dialog)) return nullptr;
  // Centres on the owner if there is one, else on the screen. With an owner spanning 100 to 500
  // and a dialog 200 wide, the left edge is (100 + 500 - 200) / 2 = 200, which leaves 100 on each
  // side.
  if (tmpl->style & DS_CENTER) {
    RECT r, ref;
    GetWindowRect(dialog, &r);
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner && !child) GetWindowRect(owner, &ref);
    else ref = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int wdt = r.right - r.left, hgt = r.bottom - r.top;
    SetWindowPos(dialog, nullptr, (ref.left + ref.right - wdt) / 2, (ref.top + ref.bottom - hgt) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }
  // EndDialog may already have been called inside WM_INITDIALOG. The dialog then stays hidden, and
  // DialogBoxParamW finds its loop finished at once.
  bool ended = w->dialog->ended;
  if (!ended && ((tmpl->style & WS_VISIBLE) || modal)) ShowWindow(dialog, SW_SHOW);
  // A nonzero result from WM_INITDIALOG accepts the proposed focus; zero means that the handler
  // set the focus itself. The control is checked again because the handler may have destroyed it.
  if (focus && first && !ended && IsWindow(first)) {
    SetFocus(first);
    // A control that reports DLGC_HASSETSEL gets its whole text selected, so that typing replaces
    // it.
    if (SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
  }
  return dialog;
}

// Pumps messages until done() holds and returns true only then. False means that WM_QUIT arrived
// or that nothing is left that could bring an end, so callers must not treat it as a normal
// finish.
bool RunModalLoop(HWND window, const std::function<bool()>& done, const char* waiting) {
  while (!done()) {
    MSG msg;
    if (TakeMessage(&msg, nullptr, 0, 0, true)) {
      if (msg.message == WM_QUIT) {
        // The quit message is posted again with its exit code, because the loop outside this one
        // must also see it in order to stop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      // The window may vanish while the loop runs. Messages are then dispatched plainly, as are
      // those IsDialogMessageW declines.
      if (!IsWindow(window) || !IsDialogMessageW(window, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    // The next step runs only once no message is waiting, so its effects are handled before
    // another step starts.
    if (RunNextStep(waiting) == StepResult::kNothingLeft) return false;
  }
  return true;
}

namespace {

LRESULT CALLBACK DialogClassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProcW(w, m, wp, lp); }

// ---- menus -------------------------------------------------------------------------------

struct Menu {
  // An entry with a submenu stores its handle in sub and has the id -1, so it is not a command of
  // its own.
  struct Entry {
    std::u16string text;
    UINT id = 0;
    UINT flags = 0;
    HMENU sub = nullptr;
  };
  std::vector<Entry> entries;
};

// Guards the table and the entries of each menu. NewMenu, BuildMenu, FindMenu, FindEntry and
// DestroyMenuTree expect the caller to hold it. It is not recursive, so those helpers must not
// lock it again.
std::mutex& MenuLock() {
  static std::mutex m;
  return m;
}
std::map<HMENU, std::unique_ptr<Menu>>& Menus() {
  // The table is allocated once and not freed, so it stays usable while static objects are torn
  // down at exit.
  static auto* menus = new std::map<HMENU, std::unique_ptr<Menu>>;
  return *menus;
}

HMENU NewMenu() {
  auto menu = std::make_unique<Menu>();
  // The handle is the address of the menu object. It stays unique as long as the object lives, and
  // lookups go through the table, not through the pointer.
  HMENU handle = reinterpret_cast<HMENU>(menu.get());
  Menus()[handle] = std::move(menu);
  return handle;
}

// Converts a loaded menu resource into table entries, recursing for each popup. The caller holds
// MenuLock().
HMENU BuildMenu(const std::vector<platform::modules::MenuItem>& items) {
  HMENU handle = NewMenu();
  // This pointer survives the recursive calls, which add to the table, because the table holds
  // owning pointers and the Menu objects themselves do not move.
  Menu* menu = Menus()[handle].get();
  for (const auto& item : items) {
    Menu::Entry e{item.text, item.id, item.flags, nullptr};
    if (item.flags & MF_POPUP) {
      e.sub = BuildMenu(item.children);
      e.id = static_cast<UINT>(-1);
    }
    menu->entries.push_back(std::move(e));
  }
  return handle;
}

// The locked way into BuildMenu, used as the factory for menus loaded from resources.
HMENU MenuFromTemplate(const std::vector<platform::modules::MenuItem>& items) {
  std::lock_guard lock(MenuLock());
  return BuildMenu(items);
}

// Resolves a handle with MenuLock() held. An unknown handle sets ERROR_INVALID_MENU_HANDLE and
// gives null, which FindEntry accepts.
Menu* FindMenu(HMENU handle) {
  auto& menus = Menus();
  auto it = menus.find(handle);
  if (it != menus.end()) return it->second.get();
  // A menu loaded before the window system installed its factory.
  if (auto* items = platform::modules::LookupMenu(handle)) {
    // BuildMenu files the new menu under its own address, but the caller already holds a different
    // handle. The node is taken out, given the caller's handle as its key and put back, so later
    // lookups succeed directly.
    HMENU built = BuildMenu(*items);
    auto node = menus.extract(built);
    node.key() = handle;
    menus.insert(std::move(node));
    return menus[handle].get();
  }
  SetLastError(ERROR_INVALID_MENU_HANDLE);
  return nullptr;
}

// By position, only the menu's own entries are considered. By command, submenus are searched depth
// first and the first match wins. Separators and popup entries cannot match an id.
Menu::Entry* FindEntry(Menu* menu, UINT item, UINT flags) {
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) return item < menu->entries.size() ? &menu->entries[item] : nullptr;
  for (auto& e : menu->entries) {
    if (!e.sub && !(e.flags & MF_SEPARATOR) && e.id == item) return &e;
    if (e.sub)
      if (auto* found = FindEntry(FindMenu(e.sub), item, flags)) return found;
  }
  return nullptr;
}

void DestroyMenuTree(HMENU handle) {
  auto& menus = Menus();
  auto it = menus.find(handle);
  if (it == menus.end()) return;
  // Ownership moves out and the table entry goes before the submenus are visited. A submenu that
  // is shared or refers back to this one is therefore found missing and skipped, not destroyed
  // twice.
  auto menu = std::move(it->second);
  menus.erase(it);
  for (auto& e : menu->entries)
    if (e.sub) DestroyMenuTree(e.sub);
}

struct InstallMenuFactory {
  // Runs during static initialisation. Menus loaded before that moment are converted later by
  // FindMenu.
  InstallMenuFactory() { platform::modules::SetMenuFactory(MenuFromTemplate); }
} installMenuFactory;

// The answer for a box that gets no usable reply: its cancelling button, or IDOK when OK is the
// only one. Yes/No boxes have no Cancel, so they give IDNO.
int CancelAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_RETRYCANCEL: return IDCANCEL;
  }
  return IDOK;
}

// Checks an answer against the buttons the box type shows. IDCANCEL is accepted for MB_OKCANCEL
// but not for MB_YESNO.
bool ValidAnswer(UINT type, int answer) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return answer == IDOK;
    case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE: return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO: return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL: return answer == IDRETRY || answer == IDCANCEL;
  }
  return false;
}

// Set by GetOpenFileNameW and read back by CommDlgExtendedError.
DWORD lastDialogError = 0;

}  // namespace

void RegisterDialogClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = DialogClassProc;
  // Reserves the extra bytes in which DefDlgProcW keeps the dialog procedure and its message
  // result.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = u"#32770";
  wc.hCursor = StockCursor(IDC_ARROW);
  RegisterClassW(&wc);
}

}  // namespace platform::ui

using namespace platform::ui;

// ---- dialogs ------------------------------------------------------------------------------

LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Offers each message to the dialog procedure first and supplies default behaviour only for what
  // it leaves unhandled.
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    auto w = Lookup(dialog, true);
    if (!w) return 0;
    if (DLGPROC proc = DialogProcOf(dialog)) {
      // Cleared before each call, so that a procedure that returns TRUE without setting a result
      // yields 0 and not a value left from an earlier message.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
      INT_PTR handled = proc(dialog, message, wParam, lParam);
      if (ReturnsDirectly(message)) return handled;
      // The procedure may destroy the dialog while handling the message, and the result slot is
      // then no longer readable.
      if (handled) return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(dialog)) return 0;
    switch (message) {
      // Closing is turned into a Cancel command, and the dialog procedure decides whether to end
      // the dialog. With a disabled Cancel button the request is refused with a beep. With no such
      // button the command still goes out, with a null handle.
      case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) {
          MessageBeep(MB_OK);
          return 0;
        }
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
      }
      case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
      }
      case DM_GETDEFID:
        // DC_HASDEFID in the high word tells a real id from "none"; IsDialogMessageW tests it
        // before using the low word.
        return w->dialog ? MAKELONG(w->dialog->defId, DC_HASDEFID) : 0;
      case DM_SETDEFID:
        SetDefaultButton(dialog, static_cast<WORD>(wParam));
        return TRUE;
      case WM_INITDIALOG:
      case WM_COMMAND:
      case WM_NOTIFY:
        return 0;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
  });
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
  // A child window given as owner is replaced by its nearest ancestor that is not a child, since
  // that is the window to disable while the dialog is up.
  return ExportGuard<INT_PTR>(-1, [&]() -> INT_PTR {
    // The desktop as owner means no owner (as the spooler's user-mode driver shows its dialogs).
    HWND top = owner == GetDesktopWindow() ? nullptr : owner;
    while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
    HWND dialog = CreateDialogFromTemplate(instance, templateName, top, dialogProc, initParam, true);
    if (!dialog) return -1;
    auto w = Lookup(dialog, true);
    // Remembered so that an owner already disabled, for instance by another dialog, is not enabled
    // when this one ends.
    bool ownerWasEnabled = top && IsWindowEnabled(top);
    // Disabled only after the dialog was created, so a failed creation leaves the owner untouched.
    if (ownerWasEnabled) EnableWindow(top, FALSE);
    std::string waiting = "dialog \"" + Utf8(w->text) + "\"";
    bool finished = RunModalLoop(
        dialog, [&] { return !IsWindow(dialog) || w->dialog->ended; }, waiting.c_str());
    // The value given to EndDialog counts only if the loop ended because of it. A quit, a stalled
    // loop or a dialog destroyed without EndDialog gives -1.
    INT_PTR result = finished && w->dialog->ended ? w->dialog->result : -1;
    // The owner is enabled before the dialog goes away, since a disabled window cannot take over
    // the activation.
    if (ownerWasEnabled) EnableWindow(top, TRUE);
    DestroyWindow(dialog);
    if (top && IsWindow(top)) SetActiveWindow(top);
    return result;
  });
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    return CreateDialogFromTemplate(instance, templateName, parent, dialogProc, initParam, false);
  });
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(dialog);
    if (!w || !w->dialog) return FALSE;
    // Only marks the dialog as ended. For a modal one, RunModalLoop notices the flag and
    // DialogBoxParamW destroys the window. A modeless one is hidden and remains the caller's to
    // destroy.
    w->dialog->ended = true;
    w->dialog->result = result;
    if (!w->dialog->modal) ShowWindow(dialog, SW_HIDE);
    return TRUE;
  });
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    auto w = Lookup(dialog);
    if (!w || !w->dialog || !rect) return FALSE;
    // Uses the same base units as the dialog's creation. With a base of 6 by 13, a right edge of
    // 40 becomes 60 and a bottom of 16 becomes 26.
    rect->left = MulDiv(rect->left, w->dialog->baseX, 4);
    rect->right = MulDiv(rect->right, w->dialog->baseX, 4);
    rect->top = MulDiv(rect->top, w->dialog->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, w->dialog->baseY, 8);
    return TRUE;
  });
}

LONG WINAPI GetDialogBaseUnits() {
  // Fixed units of 8 across (low word) and 16 down (high word), independent of any dialog's font.
  return ExportGuard<LONG>(0, [&] { return MAKELONG(8, 16); });
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExportGuard<LRESULT>(0, [&]() -> LRESULT {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
  });
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
  });
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
      // Leaves an empty string when the control is missing, so the caller does not read old buffer
      // contents.
      if (text && maxCount > 0) text[0] = 0;
      return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, maxCount));
  });
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
    // not.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string text = platform::base::FromUtf8(s);
    return SetDlgItemTextW(dialog, id, text.c_str());
  });
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  // Accepts optional spaces, a sign if isSigned, digits, and trailing spaces. Anything else,
  // including an empty field, gives 0 with *translated false. Only that flag tells a failure from
  // a real zero.
  return ExportGuard<UINT>(0, [&]() -> UINT {
    WCHAR buffer[64] = {};
    GetDlgItemTextW(dialog, id, buffer, 64);
    const WCHAR* p = buffer;
    while (*p == u' ') ++p;
    bool negative = false;
    if (isSigned && (*p == u'-' || *p == u'+')) negative = *p++ == u'-';
    long long v = 0;
    bool digits = false;
    while (*p >= u'0' && *p <= u'9') {
      v = v * 10 + (*p++ - u'0');
      digits = true;
      // Stops once the value is beyond every accepted range, so a long run of digits cannot
      // overflow v. The range check below then rejects it.
      if (v > 0xFFFFFFFFll) break;
    }
    while (*p == u' ') ++p;
    // The negative range reaches one further than the positive: "-2147483648" is accepted, while
    // "2147483648" is refused as signed but fine as unsigned.
    bool ok = digits && *p == 0 && (isSigned ? v <= 0x7FFFFFFFll + (negative ? 1 : 0) : v <= 0xFFFFFFFFll);
    if (translated) *translated = ok;
    if (!ok) return 0;
    return static_cast<UINT>(negative ? -v : v);
  });
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
  });
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  return ExportGuard<UINT>(0, [&]() -> UINT {
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
  });
}

BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // Ids without a control are skipped. A checkId outside the range leaves the whole group
    // cleared.
    for (int id = firstId; id <= lastId; ++id)
      if (HWND control = GetDlgItem(dialog, id))
        SendMessageW(control, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
  });
}

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  return ExportGuard<HWND>(nullptr, [&]() -> HWND {
    std::vector<HWND> order;
    TabOrder(dialog, order);
    // With nothing to tab to, the control passed in comes back. A control that is not in the list
    // counts as standing outside it, so the search starts at the first entry, or at the last when
    // going backwards. Both ends wrap around.
    if (order.empty()) return control;
    auto it = std::find(order.begin(), order.end(), control);
    if (it == order.end()) return previous ? order.back() : order.front();
    if (previous) return it == order.begin() ? order.back() : *(it - 1);
    return it + 1 == order.end() ? order.front() : *(it + 1);
  });
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // FALSE leaves a message for some other window to the caller. After TRUE the caller must not
    // dispatch it again, because it was consumed or dispatched here.
    if (!msg || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
      // The message itself goes along, so that the control can decide for this particular key
      // whether it wants it.
      LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (!(code & DLGC_WANTALLKEYS)) {
        switch (msg->wParam) {
          case VK_RETURN: {
            // Enter on a focused push button clicks that button, whichever one is the default.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
              SendMessageW(msg->hwnd, BM_CLICK, 0, 0);
              return TRUE;
            }
            LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
            // Without a stored default id, Enter acts as IDOK. A disabled default button blocks
            // the command with a beep.
            WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
            HWND button = GetDlgItem(dialog, id);
            if (button && !IsWindowEnabled(button)) {
              MessageBeep(MB_OK);
              return TRUE;
            }
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return TRUE;
          }
          case VK_ESCAPE:
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return TRUE;
          case VK_TAB:
            if (!(code & DLGC_WANTTAB)) {
              // GetKeyState is negative while the key is held, so Shift+Tab moves backwards.
              HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
              if (next) {
                SetFocus(next);
                if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
              }
              return TRUE;
            }
            // A control that asked for Tab gets it through the ordinary dispatch below.
            break;
        }
      }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
  });
}

// ---- message boxes, beeps, the Open dialog, help --------------------------------------------

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // No window is shown: the answer comes from TakeBoxAnswer, and the call is recorded together
  // with the result returned.
  return ExportGuard(0, [&]() -> int {
    MessageBoxRecord record{owner, text ? text : u"", caption ? caption : u"Error", type, 0};
    std::string what = "message box \"" + Utf8(record.text) + "\"";
    BoxWaitScope waiting({WaitingBox::kMessageBox, record.text, record.caption, type, {}});
    auto answer = TakeBoxAnswer(BoxKind::kMessageBox, what);
    // Starts from the cancelling answer, so a missing answer, or one naming a button this box
    // lacks, still returns something the caller can handle. The invalid one is also reported as an
    // error.
    int result = CancelAnswer(type);
    if (answer) {
      if (ValidAnswer(type, answer->button)) result = answer->button;
      else NoteError(what + ": answer " + std::to_string(answer->button) + " is not one of its buttons");
    }
    record.answer = result;
    Recorded().messageBoxes.push_back(record);
    return result;
  });
}

BOOL WINAPI MessageBeep(UINT type) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    Recorded().beeps.push_back(type);
    return TRUE;
  });
}

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    // Cleared on every call, so after a plain cancel CommDlgExtendedError returns 0 and callers
    // can tell it from a failure.
    lastDialogError = 0;
    // Compares with the offset of pvReserved, not the full size, so the shorter form of the
    // structure that ends before that field is accepted too.
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved)) {
      lastDialogError = CDERR_STRUCTSIZE;
      return FALSE;
    }
    OpenFileRecord record;
    record.owner = ofn->hwndOwner;
    record.flags = ofn->Flags;
    record.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
    record.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
    record.maxFile = ofn->nMaxFile;
    // The filter is a run of null-terminated strings closed by an empty one. Each string becomes
    // its own entry, so a description and its pattern take two.
    for (const WCHAR* p = ofn->lpstrFilter; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
      record.filter.emplace_back(p);
    Recorded().openFiles.push_back(record);
    BoxWaitScope waiting({WaitingBox::kOpenFile, {}, record.title, 0, {}});
    auto answer = TakeBoxAnswer(BoxKind::kOpenFile, "Open dialog \"" + Utf8(record.title) + "\"");
    if (!answer || answer->cancel) return FALSE;
    const std::u16string& file = answer->file;
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The dialog would refuse the name and stay open; a script that picks it is wrong.
      NoteError("Open dialog: \"" + Utf8(file) + "\" does not exist");
      return FALSE;
    }
    // The check counts the terminating null: a name of 10 characters needs nMaxFile of at least
    // 11.
    if (!ofn->lpstrFile || file.size() + 1 > ofn->nMaxFile) {
      if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
        // Reports the needed length through the buffer, low 16 bits in the first character and
        // high 16 bits in the second, provided there is room for both.
        DWORD need = static_cast<DWORD>(file.size() + 1);
        ofn->lpstrFile[0] = static_cast<WCHAR>(need & 0xFFFF);
        ofn->lpstrFile[1] = static_cast<WCHAR>(need >> 16);
      }
      lastDialogError = FNERR_BUFFERTOOSMALL;
      return FALSE;
    }
    std::copy(file.begin(), file.end(), ofn->lpstrFile);
    ofn->lpstrFile[file.size()] = 0;
    size_t slash = file.find_last_of(u"\\/");
    size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = file.find_last_of(u'.');
    // For "C:\a\b.txt" the name starts at 5 and the extension at 7. A dot in a directory name does
    // not count. Without an extension the offset points at the terminating null.
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < nameStart ? file.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
      std::u16string title = file.substr(nameStart);
      // The title is cut to fit, with one place kept for the null.
      size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
      std::copy_n(title.data(), n, ofn->lpstrFileTitle);
      ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
  });
}

DWORD WINAPI CommDlgExtendedError() {
  return ExportGuard<DWORD>(0, [&] { return lastDialogError; });
}

BOOL WINAPI WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    HelpRecord record{window, helpFile ? helpFile : u"", command, data, {}};
    // For these two commands data points to pairs of control id and help id, ended by a zero
    // control id. The cap of 4096 pairs bounds the walk if the terminator is missing.
    if ((command == HELP_WM_HELP || command == HELP_CONTEXTMENU) && data) {
      const DWORD* ids = reinterpret_cast<const DWORD*>(data);
      for (int i = 0; i < 4096 && ids[0] != 0; ++i, ids += 2) record.ids.emplace_back(ids[0], ids[1]);
    }
    Recorded().help.push_back(std::move(record));
    return TRUE;
  });
}

// ---- menus ------------------------------------------------------------------------------------

HMENU WINAPI CreatePopupMenu() {
  return ExportGuard<HMENU>(nullptr, [&]() -> HMENU {
    std::lock_guard lock(MenuLock());
    return NewMenu();
  });
}

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
  return ExportGuard<HMENU>(nullptr, [&]() -> HMENU {
    std::lock_guard lock(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->entries.size()) return nullptr;
    // Null for an entry that has no submenu, the same as for a bad position.
    return m->entries[static_cast<size_t>(position)].sub;
  });
}

int WINAPI GetMenuItemCount(HMENU menu) {
  return ExportGuard(-1, [&]() -> int {
    std::lock_guard lock(MenuLock());
    Menu* m = FindMenu(menu);
    return m ? static_cast<int>(m->entries.size()) : -1;
  });
}

UINT WINAPI GetMenuItemID(HMENU menu, int position) {
  return ExportGuard<UINT>(static_cast<UINT>(-1), [&]() -> UINT {
    std::lock_guard lock(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->entries.size()) return static_cast<UINT>(-1);
    auto& e = m->entries[static_cast<size_t>(position)];
    return e.sub ? static_cast<UINT>(-1) : e.id;
  });
}

int WINAPI GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
  return ExportGuard(0, [&]() -> int {
    std::lock_guard lock(MenuLock());
    Menu::Entry* e = FindEntry(FindMenu(menu), item, flags);
    if (!e) return 0;
    // Without a buffer the full length is returned, not counting the null. With one, the text is
    // cut to maxCount - 1: "Paste" with a maxCount of 4 gives "Pas" and returns 3.
    if (!text || maxCount <= 0) return static_cast<int>(e->text.size());
    int n = std::min<int>(static_cast<int>(e->text.size()), maxCount - 1);
    std::copy_n(e->text.data(), n, text);
    text[n] = 0;
    return n;
  });
}

BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    std::lock_guard lock(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    Menu::Entry e;
    e.flags = flags;
    // With MF_POPUP the id argument carries a submenu handle. From then on, destroying this menu
    // destroys the submenu as well.
    if (flags & MF_POPUP) e.sub = reinterpret_cast<HMENU>(idNewItem), e.id = static_cast<UINT>(-1);
    else e.id = static_cast<UINT>(idNewItem);
    // The text argument may hold a small integer instead of a pointer; such a value is not read as
    // a string.
    if (text && !IS_INTRESOURCE(text) && !(flags & MF_SEPARATOR)) e.text = text;
    m->entries.push_back(std::move(e));
    return TRUE;
  });
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    std::lock_guard lock(MenuLock());
    // The enable argument does double duty: its MF_BYPOSITION bit selects how the item is looked
    // up, and its grey and disabled bits are the new state.
    Menu::Entry* e = FindEntry(FindMenu(menu), item, enable);
    if (!e) return -1;
    // The previous state is returned, so 0 means that the item was enabled, while -1 means that
    // there is no such item.
    UINT old = e->flags & (MF_GRAYED | MF_DISABLED);
    e->flags = (e->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
  });
}

DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
  return ExportGuard<DWORD>(static_cast<DWORD>(-1), [&]() -> DWORD {
    std::lock_guard lock(MenuLock());
    Menu::Entry* e = FindEntry(FindMenu(menu), item, check);
    if (!e) return static_cast<DWORD>(-1);
    DWORD old = e->flags & MF_CHECKED;
    e->flags = (e->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
  });
}

BOOL WINAPI DestroyMenu(HMENU menu) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    std::lock_guard lock(MenuLock());
    // FindMenu comes first so that an unknown handle sets the error code, and so that a menu still
    // waiting for conversion is in the table before its tree is removed.
    if (!FindMenu(menu)) return FALSE;
    DestroyMenuTree(menu);
    return TRUE;
  });
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND window, const RECT*) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    MenuRecord record{window, flags, x, y, {}, 0};
    {
      // The lock covers only the copying of the entries. WM_INITMENUPOPUP is sent after its
      // release, because a handler that calls EnableMenuItem or the like takes the same lock and
      // would otherwise hang.
      std::lock_guard lock(MenuLock());
      Menu* m = FindMenu(menu);
      if (!m) return FALSE;
      for (auto& e : m->entries) record.items.emplace_back((e.flags & MF_SEPARATOR) ? 0 : e.id, e.text);
    }
    if (window && !(flags & TPM_NONOTIFY)) SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    BoxWaitScope waiting({WaitingBox::kMenu, {}, {}, flags, record.items});
    auto answer = TakeBoxAnswer(BoxKind::kMenu, "popup menu");
    UINT command = answer ? answer->command : 0;
    if (command) {
      std::lock_guard lock(MenuLock());
      // Looked up afresh, since the handler may have changed, disabled or removed items. A
      // disabled or absent choice is reported and then treated as no choice.
      Menu::Entry* e = FindEntry(FindMenu(menu), command, MF_BYCOMMAND);
      if (!e || (e->flags & (MF_GRAYED | MF_DISABLED))) {
        NoteError("popup menu: item " + std::to_string(command) + (e ? " is disabled" : " is not in the menu"));
        command = 0;
      }
    }
    record.chosen = command;
    Recorded().menus.push_back(record);
    if (!command) return 0;
    // With TPM_RETURNCMD the id is the return value and no command is posted. Otherwise WM_COMMAND
    // is queued, so the window handles it after this call has returned.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
  });
}
