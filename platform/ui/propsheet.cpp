// Property sheets: pages, the sheet window with its OK, Cancel and Apply
// buttons and the PSN_*/PSM_* protocol, and the common property sheet UI.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/include/host/export_guard.h"
#include "platform/include/host/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// One property page, from CreatePropertySheetPageW until FreePage. The HPROPSHEETPAGE that callers
// hold is this object's address. Its dialog receives the address of psp as its creation parameter,
// so the Page must not be moved or freed while that window is alive.
struct Page {
  PROPSHEETPAGEW psp{};
  std::u16string title;  // the tab's text
  HWND window = nullptr;
  bool changed = false;
  // Set at the first attempt to create the window and not cleared afterwards, so EnsurePage tries
  // once per page even when that attempt fails.
  bool created = false;
};

std::mutex& PageLock() {
  static std::mutex m;
  return m;
}
// The registry of live pages, used to validate handles. PageLock guards the set only, not the
// fields of a Page. The set is allocated once and not freed, so it stays usable while other
// statics are being destroyed at exit.
std::set<Page*>& Pages() {
  static auto* pages = new std::set<Page*>;
  return *pages;
}

// Turns a handle into a Page without reading through it: only the address is looked up, so a null,
// stale or foreign handle gives nullptr. The lock is released on return, so the result says
// nothing about a later free on another thread.
Page* PageOf(HPROPSHEETPAGE handle) {
  std::lock_guard lock(PageLock());
  auto* p = reinterpret_cast<Page*>(handle);
  return Pages().count(p) ? p : nullptr;
}

// Frees a page at most once. Erasing it from the registry decides who does the work, so a second
// call for the same address returns before touching the memory. This matters when one handle
// appears twice in a sheet's list.
void FreePage(Page* page) {
  {
    std::lock_guard lock(PageLock());
    if (!Pages().erase(page)) return;
  }
  // The release callback runs after the lock is dropped, because the mutex is not recursive and a
  // callback that creates or destroys another page would otherwise deadlock. It must also come
  // before the delete, since it receives a pointer into the page.
  if ((page->psp.dwFlags & PSP_USECALLBACK) && page->psp.pfnCallback)
    page->psp.pfnCallback(nullptr, PSPCB_RELEASE, &page->psp);
  delete page;
}

constexpr int kMargin = 7;
constexpr int kTabHeight = 24;
constexpr int kButtonWidth = 75, kButtonHeight = 23;

// State of one sheet window, held through the window's control pointer. RunSheet keeps a second
// reference so that it can read the flags after the window is gone. The pages are owned by the
// window and freed in WM_NCDESTROY.
struct Sheet {
  HWND window = nullptr;
  std::vector<Page*> pages;
  // Index into pages, or -1 until a first page has been shown.
  int current = -1;
  // Set by each successful Apply, whether or not a page had reported a change, and not reset by a
  // later Cancel.
  bool savedChanges = false;
  // Asks RunSheet's modal loop to stop; setting it does not destroy the window.
  bool ended = false;
  bool okPressed = false;
};

// The cast is unchecked, so the caller must already know that the window is a sheet; SheetWindow
// below tests the class first. The result is nullptr until CreateSheet has attached the state.
Sheet* SheetOf(HWND window) {
  auto w = Lookup(window, true);
  return w && w->control ? static_cast<Sheet*>(w->control.get()) : nullptr;
}

// Sends a PSN_* code to a page as WM_NOTIFY and waits for the answer. For PSN_KILLACTIVE and
// PSN_QUERYCANCEL the callers treat nonzero as a refusal; for PSN_APPLY they compare the answer
// with the PSNRET_* codes.
LRESULT Notify(HWND page, HWND sheet, UINT code, LPARAM lParam = 0) {
  PSHNOTIFY pn{};
  pn.hdr.hwndFrom = sheet;
  pn.hdr.idFrom = 0;
  pn.hdr.code = code;
  pn.lParam = lParam;
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&pn));
}

// Creates the page's window on first use, so pages the user never visits have no window and get no
// PSN_APPLY or PSN_RESET. False means the page cannot be shown, either because creation failed or
// because its window has since been destroyed.
bool EnsurePage(Sheet& sheet, Page* page) {
  if (page->window && IsWindow(page->window)) return true;
  if (page->created) return false;
  page->created = true;
  if ((page->psp.dwFlags & PSP_USECALLBACK) && page->psp.pfnCallback)
    page->psp.pfnCallback(nullptr, PSPCB_CREATE, &page->psp);
  page->window = CreateDialogFromTemplate(page->psp.hInstance, page->psp.pszTemplate, sheet.window,
                                          page->psp.pfnDlgProc, reinterpret_cast<LPARAM>(&page->psp), false, true);
  if (!page->window) {
    NoteError("a property page could not be created from its template");
    return false;
  }
  // Only the position is set, at (7, 31) just under the tab strip; the size stays as the template
  // made it. The page is kept hidden until SelectPage shows it.
  SetWindowPos(page->window, nullptr, kMargin, kMargin + kTabHeight, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(page->window, SW_HIDE);
  return true;
}

// Switches pages in an order that allows refusal: the old page is asked first, then the new one is
// created, and only then is the old one hidden. A failure at either step leaves the old page
// visible and current. Asking for the page that is already current also returns false, so false
// alone does not mean an error.
bool SelectPage(Sheet& sheet, int index) {
  if (index < 0 || index >= static_cast<int>(sheet.pages.size()) || index == sheet.current) return false;
  if (sheet.current >= 0) {
    Page* old = sheet.pages[static_cast<size_t>(sheet.current)];
    if (old->window && Notify(old->window, sheet.window, PSN_KILLACTIVE) != 0) return false;
  }
  Page* page = sheet.pages[static_cast<size_t>(index)];
  if (!EnsurePage(sheet, page)) return false;
  if (sheet.current >= 0) {
    Page* old = sheet.pages[static_cast<size_t>(sheet.current)];
    if (old->window) ShowWindow(old->window, SW_HIDE);
  }
  // Updated before PSN_SETACTIVE so that a page which queries the sheet from its handler finds
  // itself as the current page.
  sheet.current = index;
  ShowWindow(page->window, SW_SHOW);
  Notify(page->window, sheet.window, PSN_SETACTIVE);
  return true;
}

void UpdateApply(Sheet& sheet) {
  bool any = std::any_of(sheet.pages.begin(), sheet.pages.end(), [](Page* p) { return p->changed; });
  EnableWindow(GetDlgItem(sheet.window, ID_APPLY_NOW), any);
}

// Shared by OK (ok is true) and Apply (ok is false). The current page validates first through
// PSN_KILLACTIVE, then every page with a window gets PSN_APPLY in tab order. The first refusal
// stops the run, so pages before it have already applied while all changed flags stay set.
bool Apply(Sheet& sheet, bool ok) {
  if (sheet.current >= 0) {
    Page* cur = sheet.pages[static_cast<size_t>(sheet.current)];
    if (cur->window && Notify(cur->window, sheet.window, PSN_KILLACTIVE) != 0) return false;
  }
  for (size_t i = 0; i < sheet.pages.size(); ++i) {
    Page* p = sheet.pages[i];
    if (!p->window || !IsWindow(p->window)) continue;
    LRESULT r = Notify(p->window, sheet.window, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      // PSNRET_INVALID brings the refusing page to the front so the user can correct it; the
      // NOCHANGEPAGE variant leaves the selection alone.
      if (r == PSNRET_INVALID) SelectPage(sheet, static_cast<int>(i));
      return false;
    }
  }
  for (Page* p : sheet.pages) p->changed = false;
  sheet.savedChanges = true;
  UpdateApply(sheet);
  // The sheet stays open after Apply, so the page that was sent PSN_KILLACTIVE above is told it is
  // active again. After OK the sheet is about to close and this is not needed.
  if (!ok && sheet.current >= 0) {
    Page* cur = sheet.pages[static_cast<size_t>(sheet.current)];
    if (cur->window) Notify(cur->window, sheet.window, PSN_SETACTIVE);
  }
  return true;
}

// The current page may veto through PSN_QUERYCANCEL, in which case nothing changes. Otherwise the
// pages that have windows are told to discard their edits and the sheet is marked as ended.
void Cancel(Sheet& sheet) {
  if (sheet.current >= 0) {
    Page* cur = sheet.pages[static_cast<size_t>(sheet.current)];
    if (cur->window && Notify(cur->window, sheet.window, PSN_QUERYCANCEL) != 0) return;
  }
  for (Page* p : sheet.pages)
    if (p->window && IsWindow(p->window)) Notify(p->window, sheet.window, PSN_RESET, TRUE);
  sheet.ended = true;
}

LRESULT CALLBACK SheetProc(HWND window, UINT m, WPARAM wp, LPARAM lp) {
  Sheet* sheet = SheetOf(window);
  // Messages that arrive during window creation, before CreateSheet attaches the Sheet, get the
  // default dialog handling.
  if (!sheet) return DefDlgProcW(window, m, wp, lp);
  auto pageIndex = [&](HWND page) {
    for (size_t i = 0; i < sheet->pages.size(); ++i)
      if (sheet->pages[i]->window == page) return static_cast<int>(i);
    return -1;
  };
  switch (m) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          if (Apply(*sheet, true)) {
            sheet->okPressed = true;
            sheet->ended = true;
          }
          return 0;
        case IDCANCEL:
          Cancel(*sheet);
          return 0;
        case ID_APPLY_NOW:
          Apply(*sheet, false);
          return 0;
      }
      return 0;
    case PSM_CHANGED:
      if (int i = pageIndex(reinterpret_cast<HWND>(wp)); i >= 0) sheet->pages[static_cast<size_t>(i)]->changed = true;
      UpdateApply(*sheet);
      return 0;
    case PSM_UNCHANGED:
      if (int i = pageIndex(reinterpret_cast<HWND>(wp)); i >= 0) sheet->pages[static_cast<size_t>(i)]->changed = false;
      UpdateApply(*sheet);
      return 0;
    case PSM_SETCURSEL: {
      int index = static_cast<int>(wp);
      // A page handle in lp takes precedence over the index in wp. If the handle matches no page
      // of this sheet, the index is used.
      if (lp)
        for (size_t i = 0; i < sheet->pages.size(); ++i)
          if (reinterpret_cast<LPARAM>(sheet->pages[i]) == lp) index = static_cast<int>(i);
      return SelectPage(*sheet, index);
    }
    case kUiSelectPage:
      // SelectPage also returns false for the page already showing, so the index is compared with
      // current before an error is noted.
      if (!SelectPage(*sheet, static_cast<int>(wp)) && static_cast<int>(wp) != sheet->current)
        NoteError("SelectPage(" + std::to_string(wp) + "): the sheet did not change to the page");
      return 0;
    case PSM_GETCURRENTPAGEHWND:
      return sheet->current >= 0 ? reinterpret_cast<LRESULT>(sheet->pages[static_cast<size_t>(sheet->current)]->window) : 0;
    case PSM_PRESSBUTTON: {
      WORD id = wp == PSBTN_OK ? IDOK : wp == PSBTN_CANCEL ? IDCANCEL : wp == PSBTN_APPLYNOW ? ID_APPLY_NOW : 0;
      // Posted rather than sent, so a page that presses a button from its own handler returns from
      // it before the sheet starts applying or closing. An unknown button gives id 0 and is
      // ignored.
      if (id) PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      return TRUE;
    }
    case PSM_APPLY:
      return Apply(*sheet, false);
    case PSM_QUERYSIBLINGS:
      // Asks the created pages in tab order and stops at the first nonzero answer, which becomes
      // the sheet's answer.
      for (Page* p : sheet->pages)
        if (p->window && IsWindow(p->window))
          if (LRESULT r = SendMessageW(p->window, PSM_QUERYSIBLINGS, wp, lp)) return r;
      return 0;
    case PSM_CANCELTOCLOSE:
      SetDlgItemTextW(window, IDCANCEL, u"Close");
      return 0;
    case PSM_SETTITLEW:
      if (!IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(lp))) SetWindowTextW(window, reinterpret_cast<LPCWSTR>(lp));
      return 0;
    case WM_HELP:
      return TRUE;
    case WM_PAINT: {
      // The tabs: one per page, the current one raised and joined to the page.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (auto w = Lookup(window, true); w && w->font) SelectObject(dc, w->font);
      SetBkMode(dc, TRANSPARENT);
      int x = kMargin;
      for (size_t i = 0; i < sheet->pages.size(); ++i) {
        const std::u16string& title = sheet->pages[i]->title;
        SIZE extent{0, 0};
        GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &extent);
        bool current = static_cast<int>(i) == sheet->current;
        // Each tab is the text width plus 12 and starts where the last one ended. With a 40 pixel
        // title the first tab spans x 7 to 59 and the second starts at 59. The current tab's top
        // is at 7, the others' at 9.
        RECT tab{x, kMargin + (current ? 0 : 2), x + extent.cx + 12, kMargin + kTabHeight};
        FillRect(dc, &tab, GetSysColorBrush(current ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
        FrameRect(dc, &tab, GetSysColorBrush(COLOR_BTNSHADOW));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        x = tab.right;
      }
      EndPaint(window, &ps);
      return 0;
    }
    // The sheet's ownership of its pages ends here. The list is cleared because RunSheet may still
    // hold the Sheet after the window is gone and must not find freed pages in it.
    case WM_NCDESTROY: {
      for (Page* p : sheet->pages) FreePage(p);
      sheet->pages.clear();
      break;
    }
  }
  return DefDlgProcW(window, m, wp, lp);
}

// Creates the sheet window with the pages; the start page is selected.
HWND CreateSheet(HWND owner, const std::u16string& caption, const std::vector<HPROPSHEETPAGE>& handles, int start) {
  std::vector<Page*> pages;
  // Handles that are not live pages are dropped, so start and all later page indexes count the
  // remaining pages, not the caller's array.
  for (HPROPSHEETPAGE h : handles)
    if (Page* p = PageOf(h)) pages.push_back(p);
  if (pages.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Size from the largest page template: created hidden first to measure.
  HWND top = owner;
  while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"#32770 sheet", caption.c_str(),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 100, 100, top, nullptr,
                                nullptr, nullptr);
  if (!window) return nullptr;
  auto w = Lookup(window, true);
  w->dialog = DialogState{};
  HFONT font = DialogFont(u"MS Sans Serif", 8);
  w->font = font;
  auto sheet = std::make_shared<Sheet>();
  sheet->window = window;
  sheet->pages = pages;
  // From here on SheetProc finds the state and handles the sheet's messages itself.
  w->control = sheet;
  // Sized for the largest page template; page windows are made when first shown.
  int pageW = 0, pageH = 0;
  for (Page* p : pages) {
    auto tmpl = platform::modules::LoadDialogTemplate(p->psp.hInstance, p->psp.pszTemplate);
    if (!tmpl) continue;
    p->title = tmpl->caption;
    // The template's caption is the default tab text; PSP_USETITLE replaces it only when pszTitle
    // is a real string, not a resource id.
    if ((p->psp.dwFlags & PSP_USETITLE) && p->psp.pszTitle && !IS_INTRESOURCE(p->psp.pszTitle)) p->title = p->psp.pszTitle;
    int size = tmpl->fontSize ? tmpl->fontSize : 8;
    // Converts dialog units to pixels with base units estimated from the font size. At 8 points
    // they are (48 + 4) / 8 = 6 wide and (104 + 4) / 8 = 13 high, so a 200 by 160 template needs
    // 200 * 6 / 4 = 300 by 160 * 13 / 8 = 260 pixels.
    pageW = std::max(pageW, MulDiv(tmpl->cx, (6 * size + 4) / 8, 4));
    pageH = std::max(pageH, MulDiv(tmpl->cy, (13 * size + 4) / 8, 8));
  }
  // Stacks margin, tabs, page, margin, buttons and margin. A 300 by 260 page gives a client area
  // of 314 by 7 + 24 + 260 + 7 + 23 + 7 = 328.
  int clientW = pageW + 2 * kMargin, clientH = kMargin + kTabHeight + pageH + kMargin + kButtonHeight + kMargin;
  RECT f = FrameOf(*w);
  int outerW = clientW + f.left + f.right, outerH = clientH + f.top + f.bottom;
  // Centred on the screen; a sheet larger than the screen starts at 0 so that its caption stays
  // reachable.
  int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - outerW) / 2);
  int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - outerH) / 2);
  SetWindowPos(window, nullptr, x, y, outerW, outerH, SWP_NOZORDER);
  int by = clientH - kMargin - kButtonHeight;
  // Right-aligns three buttons with gaps of 6. For a client width of 314 they start at 70, 151 and
  // 232, and the last ends at 307, one margin from the edge.
  int bx = clientW - kMargin - 3 * kButtonWidth - 2 * 6;
  const struct {
    const char16_t* text;
    int id;
    DWORD style;
  } buttons[] = {{u"OK", IDOK, BS_DEFPUSHBUTTON}, {u"Cancel", IDCANCEL, BS_PUSHBUTTON}, {u"&Apply", ID_APPLY_NOW, BS_PUSHBUTTON}};
  for (const auto& b : buttons) {
    HWND button = CreateWindowExW(0, u"Button", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, bx, by,
                                  kButtonWidth, kButtonHeight, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // No page has reported a change yet; UpdateApply enables the button once one does.
    if (b.id == ID_APPLY_NOW) EnableWindow(button, FALSE);
    bx += kButtonWidth + 6;
  }
  ShowWindow(window, SW_SHOW);
  // The start index is clamped, so 7 with three pages selects page 2 and a negative value selects
  // page 0. If that page cannot be created, the first one is tried. If that fails too, current
  // stays -1 and the window is still returned.
  if (!SelectPage(*sheet, std::clamp(start, 0, static_cast<int>(pages.size()) - 1))) SelectPage(*sheet, 0);
  if (sheet->current >= 0) {
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    if (first) SetFocus(first);
  }
  return window;
}

// The sheet run modally; 1 when changes were applied, 0 when not, -1 when it could not run.
INT_PTR RunSheet(HWND owner, const std::u16string& caption, const std::vector<HPROPSHEETPAGE>& handles, int start,
                 bool* okPressed) {
  HWND top = owner;
  while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  HWND window = CreateSheet(top, caption, handles, start);
  if (!window) {
    // No sheet window took ownership, so the pages are released here. Handles that are not live
    // pages are ignored by DestroyPropertySheetPage.
    for (HPROPSHEETPAGE h : handles) DestroyPropertySheetPage(h);
    return -1;
  }
  auto w = Lookup(window, true);
  // This reference keeps the flags readable below even if the window is destroyed inside the modal
  // loop.
  auto sheet = std::static_pointer_cast<Sheet>(w->control);
  // The owner is re-enabled only if it was enabled on entry, so an owner already disabled by
  // another modal window stays disabled.
  bool ownerWasEnabled = top && IsWindowEnabled(top);
  if (ownerWasEnabled) EnableWindow(top, FALSE);
  RunModalLoop(window, [&] { return sheet->ended || !IsWindow(window); }, "property sheet");
  if (!sheet->ended && IsWindow(window)) {
    // The script ran out: the sheet closes as if cancelled.
    for (Page* p : sheet->pages)
      if (p->window && IsWindow(p->window)) Notify(p->window, window, PSN_RESET, TRUE);
  }
  // Must come before DestroyWindow: with the owner still disabled, Windows would hand activation
  // to some other window when the sheet goes away.
  if (ownerWasEnabled) EnableWindow(top, TRUE);
  if (okPressed) *okPressed = sheet->okPressed;
  // Apply followed by Cancel still gives 1, because the applied changes stand. okPressed is the
  // separate signal for how the sheet was closed.
  INT_PTR result = sheet->savedChanges ? 1 : 0;
  DestroyWindow(window);
  return result;
}

// ---- the common property sheet UI -------------------------------------------------------------

struct ComSheet {
  PFNPROPSHEETUI fn = nullptr;
  PROPSHEETUI_INFO info{};
  std::vector<HPROPSHEETPAGE> pages;
  int start = 0;
  // Records that the callback chose a result itself, which stops the default derived from how the
  // sheet closed from replacing it.
  bool resultSet = false;
  LRESULT result = CPSUI_CANCEL;
  bool running = false;
};

std::set<ComSheet*>& ComSheets() {
  static auto* sheets = new std::set<ComSheet*>;
  return *sheets;
}

// The function the callback uses to build the sheet. The handle is checked against the set of
// running calls before it is read, so it is valid only until CommonPropertySheetUIW returns.
LONG_PTR CALLBACK ComPropSheet(HANDLE handle, UINT function, LPARAM lParam1, LPARAM lParam2) {
  return ExportGuard<LONG_PTR>(ERR_CPSUI_GETLASTERROR, [&]() -> LONG_PTR {
    auto* cs = static_cast<ComSheet*>(handle);
    if (!ComSheets().count(cs)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return ERR_CPSUI_GETLASTERROR;
    }
    switch (function) {
      case CPSFUNC_ADD_HPROPSHEETPAGE: {
        auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
        if (!PageOf(page)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        // The page now belongs to this call: it is freed with the sheet window, or by
        // CommonPropertySheetUIW if initialisation fails.
        cs->pages.push_back(page);
        return reinterpret_cast<LONG_PTR>(page);
      }
      case CPSFUNC_ADD_PROPSHEETPAGEW: {
        HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
        if (!page) return 0;
        cs->pages.push_back(page);
        return reinterpret_cast<LONG_PTR>(page);
      }
      case CPSFUNC_SET_HSTARTPAGE: {
        // The page named in lParam1 becomes the start page when lParam2 asks
        // for the first standard page (10001); other values are accepted and
        // leave the start page as it is.
        auto it = std::find(cs->pages.begin(), cs->pages.end(), reinterpret_cast<HPROPSHEETPAGE>(lParam1));
        if (it == cs->pages.end()) return 0;
        if (lParam2 == 10001) cs->start = static_cast<int>(it - cs->pages.begin());
        return 1;
      }
      case CPSFUNC_GET_PAGECOUNT:
        return static_cast<LONG_PTR>(cs->pages.size());
      case CPSFUNC_SET_RESULT: {
        cs->resultSet = true;
        cs->result = lParam2;
        SETRESULT_INFO sri{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1), lParam2};
        cs->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
        // The callback is entered again from inside its own request and sees SET_RESULT with the
        // new value. It must not answer that reason by setting a result again, or the calls would
        // recurse without end.
        cs->fn(&cs->info, reinterpret_cast<LPARAM>(&sri));
        return 1;
      }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return ERR_CPSUI_GETLASTERROR;
  });
}

LRESULT CALLBACK SheetClassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return SheetProc(w, m, wp, lp); }

}  // namespace

// Must run before the first CreateSheet, which creates its window by this class name.
// DLGWINDOWEXTRA reserves the per-window storage that DefDlgProcW relies on for a dialog class.
void RegisterSheetClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = SheetClassProc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = u"#32770 sheet";
  wc.hCursor = StockCursor(IDC_ARROW);
  RegisterClassW(&wc);
}

}  // namespace platform::ui

namespace platform::ui {

namespace {
// Only a sheet window's control state is a Sheet.
Sheet* SheetWindow(HWND window) {
  auto w = Lookup(window, true);
  return w && w->cls && w->cls->name == u"#32770 sheet" ? SheetOf(window) : nullptr;
}
}  // namespace

// Finds a page by the integer id of its template, or gives -1. A page whose template is named by a
// string holds a pointer there, which does not match an ordinary small id.
int SheetPageIndex(HWND window, int templateId) {
  Sheet* sheet = SheetWindow(window);
  if (!sheet) return -1;
  for (size_t i = 0; i < sheet->pages.size(); ++i)
    if (reinterpret_cast<ULONG_PTR>(sheet->pages[i]->psp.pszTemplate) == static_cast<ULONG_PTR>(templateId))
      return static_cast<int>(i);
  return -1;
}

// Gives -1 when the window is not a sheet, when no page is current, or when the current page's
// template is named by a string.
int SheetCurrentTemplate(HWND window) {
  Sheet* sheet = SheetWindow(window);
  if (!sheet || sheet->current < 0) return -1;
  LPCWSTR name = sheet->pages[static_cast<size_t>(sheet->current)]->psp.pszTemplate;
  return IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : -1;
}

std::vector<std::u16string> SheetTabs(HWND window, int* current) {
  Sheet* sheet = SheetWindow(window);
  if (current) *current = sheet ? sheet->current : -1;
  std::vector<std::u16string> titles;
  if (sheet)
    for (Page* page : sheet->pages) titles.push_back(page->title);
  return titles;
}

}  // namespace platform::ui

using namespace platform::ui;

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
  return ExportGuard<HPROPSHEETPAGE>(nullptr, [&]() -> HPROPSHEETPAGE {
    // The structure must reach at least through lParam. Indirect templates are refused because the
    // rest of the code treats pszTemplate as a resource name or id, not as a template in memory.
    if (!psp || psp->dwSize < offsetof(PROPSHEETPAGEW, lParam) + sizeof(LPARAM) || !psp->pszTemplate ||
        (psp->dwFlags & PSP_DLGINDIRECT)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto* page = new Page;
    // Copies no more than either side holds: fields beyond a shorter caller's structure, such as
    // pfnCallback, stay zero, and extra bytes of a longer one are dropped. Strings are copied as
    // pointers only, so the title must live until the sheet is created and a template name until
    // the page is first shown.
    std::memcpy(&page->psp, psp, std::min<size_t>(psp->dwSize, sizeof(PROPSHEETPAGEW)));
    page->psp.dwSize = sizeof(PROPSHEETPAGEW);
    std::lock_guard lock(PageLock());
    Pages().insert(page);
    return reinterpret_cast<HPROPSHEETPAGE>(page);
  });
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE handle) {
  return ExportGuard(FALSE, [&]() -> BOOL {
    Page* page = PageOf(handle);
    if (!page) return FALSE;
    // The window goes first, because its dialog procedure was given a pointer to psp and may still
    // use it while being destroyed.
    if (page->window && IsWindow(page->window)) DestroyWindow(page->window);
    FreePage(page);
    return TRUE;
  });
}

INT_PTR WINAPI PropertySheetW(const PROPSHEETHEADERW* header) {
  return ExportGuard<INT_PTR>(-1, [&]() -> INT_PTR {
    if (!header || !header->phpage || header->nPages == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    std::vector<HPROPSHEETPAGE> pages(header->phpage, header->phpage + header->nPages);
    std::u16string caption = header->pszCaption && !IS_INTRESOURCE(header->pszCaption) ? header->pszCaption : u"";
    // "Mouse" becomes "Properties for Mouse" here, whereas CommonPropertySheetUIW puts the word
    // last and makes "Mouse Properties".
    if (header->dwFlags & PSH_PROPTITLE) caption = u"Properties for " + caption;
    if (header->dwFlags & PSH_MODELESS)
      return reinterpret_cast<INT_PTR>(CreateSheet(header->hwndParent, caption, pages, static_cast<int>(header->nStartPage)));
    return RunSheet(header->hwndParent, caption, pages, static_cast<int>(header->nStartPage), nullptr);
  });
}

// Drives the callback through its phases: INIT, where it adds pages, GET_INFO_HEADER for the
// title, the modal sheet, then DESTROY. DESTROY is sent even when INIT failed, so the callback can
// free what it allocated.
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam, LPDWORD pResult) {
  return ExportGuard<LONG>(ERR_CPSUI_GETLASTERROR, [&]() -> LONG {
    if (!pfnPropSheetUI) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERR_CPSUI_GETLASTERROR;
    }
    auto cs = std::make_unique<ComSheet>();
    cs->fn = pfnPropSheetUI;
    ComSheets().insert(cs.get());
    PROPSHEETUI_INFO& info = cs->info;
    info.cbSize = sizeof(PROPSHEETUI_INFO);
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.hComPropSheet = cs.get();
    info.pfnComPropSheet = ComPropSheet;
    info.lParamInit = lParam;
    LONG init = pfnPropSheetUI(&info, lParam);
    LONG rc = 1;
    bool okPressed = false;
    if (init <= 0) {
      rc = ERR_CPSUI_GETLASTERROR;
      // A result of zero or less means no sheet will be shown, so pages already added have no
      // window to free them and are released here.
      for (HPROPSHEETPAGE h : cs->pages) DestroyPropertySheetPage(h);
    } else {
      PROPSHEETUI_INFO_HEADER header{};
      header.cbSize = sizeof header;
      header.hWndParent = hWndOwner;
      info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
      pfnPropSheetUI(&info, reinterpret_cast<LPARAM>(&header));
      std::u16string caption = header.pTitle ? header.pTitle : u"";
      if (header.Flags & PSUIHDRF_PROPTITLE) caption += u" Properties";
      INT_PTR shown = RunSheet(hWndOwner, caption, cs->pages, cs->start, &okPressed);
      if (shown < 0) rc = ERR_CPSUI_GETLASTERROR;
      // Without an explicit result, any successful Apply counts as CPSUI_OK, even if the user then
      // pressed Cancel.
      if (!cs->resultSet) cs->result = shown > 0 ? CPSUI_OK : CPSUI_CANCEL;
    }
    // Written before the DESTROY call, so a result set during DESTROY does not reach the caller.
    if (pResult) *pResult = static_cast<DWORD>(cs->result);
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    // lParam is TRUE only when the sheet was closed with OK. The call is still registered at this
    // point, so the callback can use its handle until it returns.
    pfnPropSheetUI(&info, okPressed ? TRUE : FALSE);
    ComSheets().erase(cs.get());
    return rc;
  });
}
