// The standard controls (button, static, edit, combo box, list box, scroll
// bar) and the common controls the templates use (up-down, trackbar), with
// the messages and notifications of their Windows counterparts.
#include <algorithm>
#include <cwctype>
#include <optional>
#include <utility>

#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// Finds the control state kept in the window record and makes a default T on first use. The stored
// pointer carries no type, so a window must be asked for the same T every time: CheckRadioInGroup
// tests the class name before it touches a sibling, and each procedure is bound to one state type.
// Null means that the window lookup failed.
template <class T>
T* StateOf(HWND window) {
  auto w = Lookup(window, true);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<T>();
  return static_cast<T*>(w->control.get());
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// A null pointer or an integer resource id in place of a pointer gives empty text, so callers can
// add, search for or set the result without a check of their own.
std::u16string FromParam(LPARAM lParam) {
  auto* text = reinterpret_cast<LPCWSTR>(lParam);
  if (!text || IS_INTRESOURCE(text)) return {};
  return text;
}

// For messages that carry no buffer size: the caller must have room for the text and its
// terminator, and learns the length beforehand with CB_GETLBTEXTLEN or LB_GETTEXTLEN. The -1 for a
// null buffer equals CB_ERR and LB_ERR.
LRESULT CopyOut(const std::u16string& text, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out) return -1;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return static_cast<LRESULT>(text.size());
}

// Here size counts the terminator as well: "Hello" into a buffer of 5 gives "Hell" and answers 4.
// A size of 0 has to leave early, because size - 1 would wrap round to a huge count.
LRESULT CopyOut(const std::u16string& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  if (!out || size == 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// ---- buttons ----------------------------------------------------------------------

struct ButtonState {
  int check = BST_UNCHECKED;
  bool pushed = false;
  HANDLE image = nullptr;
};

// Checks this button and clears the other radio buttons of its group. With children A (WS_GROUP),
// B, C, D (WS_GROUP), a click on C makes the range A to C, so A and B are cleared and D is left
// alone.
void CheckRadioInGroup(HWND button) {
  // The group runs from the previous WS_GROUP control to the next one.
  HWND parent = GetParent(button);
  auto p = Lookup(parent, true);
  if (!p) return;
  auto& kids = p->children;
  auto it = std::find(kids.begin(), kids.end(), button);
  if (it == kids.end()) return;
  // The walk back begins at the button itself, so a button that carries WS_GROUP starts its own
  // group. The walk forward begins one past it for the same reason: its own WS_GROUP must not end
  // the range.
  auto first = it;
  while (first != kids.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
  auto last = it + 1;
  while (last != kids.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
  for (auto k = first; k != last; ++k) {
    DWORD type = StyleOf(*k) & BS_TYPEMASK;
    auto w = Lookup(*k, true);
    // The low style bits mean something else in other classes, so an edit or static control inside
    // the group could look like a radio button by its type bits alone.
    if (!w || w->cls->name != u"Button") continue;
    if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)
      SendMessageW(*k, BM_SETCHECK, *k == button ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// The check changes before BN_CLICKED goes out, so a parent that asks BM_GETCHECK in its handler
// gets the new value. Types without a case here, such as BS_CHECKBOX and BS_RADIOBUTTON, only
// notify, and the parent sets their check itself.
void ButtonClicked(HWND window) {
  auto* st = StateOf<ButtonState>(window);
  switch (StyleOf(window) & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked (0), checked (1), indeterminate (2) and back to unchecked.
      st->check = (st->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      // This button's own check is set there too, through BM_SETCHECK, so st needs no change here.
      CheckRadioInGroup(window);
      break;
  }
  NotifyParent(window, BN_CLICKED);
}

// ---- edit text shared by edits and editable combo boxes -------------------------------

struct EditText {
  // Selection ends are offsets in UTF-16 units, and equal ends are a plain caret. Other code
  // assigns text directly, which can leave the offsets past its end until the next Clamp.
  std::u16string text;
  size_t selStart = 0, selEnd = 0;
  size_t limit = 30000;

  // Brings both offsets back inside the text and puts them in order. The editing methods call it
  // first, since their size arithmetic and erase positions rely on selStart <= selEnd <=
  // text.size().
  void Clamp() {
    selStart = std::min(selStart, text.size());
    selEnd = std::min(selEnd, text.size());
    if (selStart > selEnd) std::swap(selStart, selEnd);
  }
  // false when the result would exceed the limit.
  bool Replace(std::u16string_view with) {
    Clamp();
    // The selected part is about to go, so it does not count. With a limit of 5 and "ell" selected
    // in "Hello", three new characters fit (5 - 3 + 3 = 5) and four are refused, leaving text and
    // selection as they were.
    if (text.size() - (selEnd - selStart) + with.size() > limit) return false;
    text.replace(selStart, selEnd - selStart, with);
    selStart = selEnd = selStart + with.size();
    return true;
  }
  // Removes the selection if there is one, otherwise the unit before the caret. False means that
  // nothing changed, and callers then send no change notification.
  bool Backspace() {
    Clamp();
    if (selStart != selEnd) return Replace(u"");
    if (selStart == 0) return false;
    text.erase(selStart - 1, 1);
    selStart = selEnd = selStart - 1;
    return true;
  }
  bool Delete() {
    Clamp();
    if (selStart != selEnd) return Replace(u"");
    if (selStart >= text.size()) return false;
    text.erase(selStart, 1);
    return true;
  }
  // A start of -1 drops the selection and leaves the caret at its end; a negative end means the
  // end of the text. In "Hello", (0, -1) selects everything and (4, 1) becomes 1 to 4, because
  // Clamp swaps reversed ends.
  void SetSel(LPARAM start, LPARAM end) {
    if (start == -1) {
      selStart = selEnd = std::min(selEnd, text.size());
      return;
    }
    selStart = static_cast<size_t>(std::max<LPARAM>(0, start));
    selEnd = end < 0 ? text.size() : static_cast<size_t>(end);
    Clamp();
  }
};

struct EditState {
  EditText edit;
};

// ---- combo boxes and list boxes ---------------------------------------------------------

struct Item {
  std::u16string text;
  LPARAM data = 0;
};

// Shared by combo boxes and list boxes. current is an index into items, or -1 for no selection, so
// whatever inserts or removes items has to shift it to stay on the same item.
struct ListState {
  std::vector<Item> items;
  int current = -1;
  EditText edit;  // combo boxes with an edit field
  bool dropped = false;
};

bool LessNoCase(const std::u16string& a, const std::u16string& b) { return LowerCase(a) < LowerCase(b); }

// A sorted add goes before the first item that compares greater, so texts that differ only in case
// keep their order of arrival. The scan is linear because CB_INSERTSTRING may have put items out
// of order, which a binary search could not cope with.
int AddItem(ListState& st, std::u16string text, bool sorted) {
  size_t at = st.items.size();
  if (sorted) {
    at = 0;
    while (at < st.items.size() && !LessNoCase(text, st.items[at].text)) ++at;
  }
  st.items.insert(st.items.begin() + static_cast<std::ptrdiff_t>(at), Item{std::move(text), 0});
  // Keeps the selection on its item: with "a", "c" and "c" selected (1), adding "b" at 1 moves
  // current to 2. The comparison is signed, so a current of -1 stays as it is.
  if (st.current >= static_cast<int>(at)) ++st.current;
  return static_cast<int>(at);
}

// Searches without regard to case, starting after start and wrapping round, so the start item is
// tried last: with 3 items and start 1 the order is 2, 0, 1. Without exact, text matches as a
// prefix, so empty text matches the first item tried.
int FindItem(const ListState& st, WPARAM start, const std::u16string& text, bool exact) {
  int n = static_cast<int>(st.items.size());
  if (n == 0) return -1;
  std::u16string want = LowerCase(text);
  int first = static_cast<int>(static_cast<INT_PTR>(start));
  // -1 means from the top, and a start outside the list is treated the same way. With -1, k = 1
  // gives index 0, so the remainder below is never taken of a negative number.
  if (first < -1 || first >= n) first = -1;
  for (int k = 1; k <= n; ++k) {
    int i = (first + k) % n;
    std::u16string have = LowerCase(st.items[static_cast<size_t>(i)].text);
    if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
  }
  return -1;
}

// WPARAM is unsigned, so an index of -1 arrives as a huge value and fails this one comparison.
bool ValidIndex(const ListState& st, WPARAM i) { return i < st.items.size(); }

// Messages combo boxes and list boxes share, by their combo box numbers.
std::optional<LRESULT> ListMessage(ListState& st, bool combo, UINT m, WPARAM wp, LPARAM lp, bool sorted) {
  const LRESULT err = combo ? CB_ERR : LB_ERR;
  switch (m) {
    case CB_ADDSTRING:
      return AddItem(st, FromParam(lp), sorted);
    case CB_INSERTSTRING: {
      // An index of -1 appends. The position is taken as given even in a sorted list; only
      // CB_ADDSTRING looks at sorted.
      int at = static_cast<int>(static_cast<INT_PTR>(wp));
      if (at < 0) at = static_cast<int>(st.items.size());
      if (at > static_cast<int>(st.items.size())) return err;
      st.items.insert(st.items.begin() + at, Item{FromParam(lp), 0});
      if (st.current >= at) ++st.current;
      return at;
    }
    case CB_DELETESTRING:
      if (!ValidIndex(st, wp)) return err;
      st.items.erase(st.items.begin() + static_cast<std::ptrdiff_t>(wp));
      // Deleting the selected item leaves nothing selected, while deleting an earlier one moves
      // the index down. A combo box's edit text is not touched.
      if (st.current == static_cast<int>(wp)) st.current = -1;
      else if (st.current > static_cast<int>(wp)) --st.current;
      return static_cast<LRESULT>(st.items.size());
    case CB_GETCOUNT:
      return static_cast<LRESULT>(st.items.size());
    case CB_RESETCONTENT:
      st.items.clear();
      st.current = -1;
      st.edit.text.clear();
      st.edit.SetSel(0, 0);
      return 0;
    case CB_SETCURSEL:
      if (!ValidIndex(st, wp)) {
        st.current = -1;
        if (combo) st.edit.text.clear();
        return err;  // also for -1, which only clears the selection
      }
      st.current = static_cast<int>(wp);
      // The edit field takes the item's text with all of it selected, so the next typed character
      // replaces it. No notification is sent from here; callers acting for the user send their
      // own.
      if (combo) {
        st.edit.text = st.items[wp].text;
        st.edit.SetSel(0, -1);
      }
      return st.current;
    case CB_GETCURSEL:
      return st.current < 0 ? err : st.current;
    case CB_GETLBTEXT:
      if (!ValidIndex(st, wp)) return err;
      return CopyOut(st.items[wp].text, lp);
    case CB_GETLBTEXTLEN:
      if (!ValidIndex(st, wp)) return err;
      return static_cast<LRESULT>(st.items[wp].text.size());
    case CB_SETITEMDATA:
      if (!ValidIndex(st, wp)) return err;
      st.items[wp].data = lp;
      return TRUE;
    case CB_GETITEMDATA:
      if (!ValidIndex(st, wp)) return err;
      // Stored data of -1 looks the same as the error answer.
      return st.items[wp].data;
    case CB_FINDSTRING:
      // FindItem's -1 for no match already equals CB_ERR and LB_ERR, so it is passed on unchanged.
      return FindItem(st, wp, FromParam(lp), false);
    case CB_FINDSTRINGEXACT:
      return FindItem(st, wp, FromParam(lp), true);
    case CB_SELECTSTRING: {
      // The match is by prefix, as for CB_FINDSTRING, and the edit field receives the item's full
      // text rather than the prefix searched for.
      int i = FindItem(st, wp, FromParam(lp), false);
      if (i < 0) return err;
      st.current = i;
      if (combo) st.edit.text = st.items[static_cast<size_t>(i)].text;
      return i;
    }
  }
  // Not a list message: ComboMessage goes on to its own cases when it gets this.
  return std::nullopt;
}

// Turns a list box message into the combo box number that ListMessage switches on. 0 means that
// the message is not shared and ListBoxMessage must handle it itself. A new shared message needs
// an entry here as well as a case in ListMessage.
UINT ListFromCombo(UINT lb) {
  switch (lb) {
    case LB_ADDSTRING: return CB_ADDSTRING;
    case LB_INSERTSTRING: return CB_INSERTSTRING;
    case LB_DELETESTRING: return CB_DELETESTRING;
    case LB_GETCOUNT: return CB_GETCOUNT;
    case LB_RESETCONTENT: return CB_RESETCONTENT;
    case LB_SETCURSEL: return CB_SETCURSEL;
    case LB_GETCURSEL: return CB_GETCURSEL;
    case LB_GETTEXT: return CB_GETLBTEXT;
    case LB_GETTEXTLEN: return CB_GETLBTEXTLEN;
    case LB_SETITEMDATA: return CB_SETITEMDATA;
    case LB_GETITEMDATA: return CB_GETITEMDATA;
    case LB_FINDSTRING: return CB_FINDSTRING;
    case LB_FINDSTRINGEXACT: return CB_FINDSTRINGEXACT;
    case LB_SELECTSTRING: return CB_SELECTSTRING;
  }
  return 0;
}

// Item texts are appended to what info already holds, so the asker should pass an empty list.
void FillListInfo(const ListState& st, WindowInfo* info) {
  info->selection = st.current;
  for (auto& i : st.items) info->items.push_back(i.text);
}

// ---- up-down and trackbar ------------------------------------------------------------------

struct UpDownState {
  int minimum = 100, maximum = 0;  // the default range runs from 100 down to 0
  int position = 0;
  HWND buddy = nullptr;
};

// Takes the up-down's width out of the buddy and puts the up-down in the gap. With a buddy from 10
// to 110 and a width of 16, right alignment gives the buddy 10 to 94 and the up-down 94 to 110;
// left alignment gives 26 to 110 and 10 to 26. Nothing moves unless both have the same parent.
void AlignToBuddy(HWND updown, UpDownState& st) {
  DWORD style = StyleOf(updown);
  if (!st.buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  auto u = Lookup(updown, true);
  auto b = Lookup(st.buddy, true);
  if (!u || !b || b->parent != u->parent) return;
  int width = u->rect.right - u->rect.left;
  RECT br = b->rect;
  if (style & UDS_ALIGNRIGHT) {
    br.right -= width;
    u->rect = {br.right, br.top, br.right + width, br.bottom};
  } else {
    br.left += width;
    u->rect = {br.left - width, br.top, br.left, br.bottom};
  }
  b->rect = br;
}

// line and page are the steps for the arrow keys and for the page keys.
struct TrackState {
  int minimum = 0, maximum = 100, position = 0, line = 1, page = 20;
};

// ---- procedures -------------------------------------------------------------------------

// A control's own messages: the answer, or nullopt for what DefWindowProcW answers.
template <class State>
using ControlMessage = std::optional<LRESULT> (*)(HWND window, State& st, Window& w, UINT m, WPARAM wp, LPARAM lp);

// What every control's procedure does around its own messages: WM_PAINT goes to the
// built-in painter, the state lives in the window record (made on first use), and what
// the control leaves goes to DefWindowProcW.
template <class State>
LRESULT RunControl(HWND window, UINT m, WPARAM wp, LPARAM lp, ControlMessage<State> handle) {
  if (m == WM_PAINT) {
    PaintBuiltin(window);
    return 0;
  }
  auto* st = StateOf<State>(window);
  auto w = Lookup(window, true);
  if (!st || !w) return 0;
  // This tests whether there is an answer, not its value: a handler that returns 0 has dealt with
  // the message, and only nullopt passes it on to DefWindowProcW.
  if (std::optional<LRESULT> r = handle(window, *st, *w, m, wp, lp)) return *r;
  return DefWindowProcW(window, m, wp, lp);
}

// The focus messages of a control that takes the focus when clicked; gaining and losing it
// is told to the parent with these notification codes (0: not told).
std::optional<LRESULT> FocusMessage(HWND window, UINT m, WORD setFocus = 0, WORD killFocus = 0) {
  switch (m) {
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    case WM_SETFOCUS:
      if (setFocus) NotifyParent(window, setFocus);
      return 0;
    case WM_KILLFOCUS:
      if (killFocus) NotifyParent(window, killFocus);
      return 0;
  }
  return std::nullopt;
}

// The sender of kUiInspect passes a WindowInfo pointer in lParam, and the control fills in only
// the fields that apply to it.
WindowInfo& InspectInfo(LPARAM lp) { return *reinterpret_cast<WindowInfo*>(lp); }

// Sets a handle-valued slot (image, icon, buddy) and answers the previous value.
template <class H>
LRESULT Exchange(H& slot, H value) {
  // The previous handle goes back to the caller and is not destroyed here.
  return reinterpret_cast<LRESULT>(std::exchange(slot, value));
}

// A mouse click takes two messages, with st.pushed carrying the press over to the release. The
// space key and BM_CLICK go straight to ButtonClicked, so all three ways share the same check
// changes and notification.
std::optional<LRESULT> ButtonMessage(HWND window, ButtonState& st, Window&, UINT m, WPARAM wp, LPARAM lp) {
  DWORD type = StyleOf(window) & BS_TYPEMASK;
  switch (m) {
    case WM_LBUTTONDOWN:
      if (type != BS_GROUPBOX) {
        SetFocus(window);
        st.pushed = true;
      }
      return 0;
    case WM_LBUTTONUP:
      if (st.pushed) {
        // Cleared before the click is reported, so that BM_GETSTATE no longer shows the button as
        // pushed while the parent handles BN_CLICKED.
        st.pushed = false;
        ButtonClicked(window);
      }
      return 0;
    case WM_CHAR:
      if (wp == u' ' && type != BS_GROUPBOX) ButtonClicked(window);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(window)) ButtonClicked(window);
      return 0;
    case BM_GETCHECK:
      return st.check;
    case BM_SETCHECK:
      // Only the low two bits are kept, because BM_GETSTATE combines the check with BST_PUSHED and
      // BST_FOCUS, which use higher bits.
      st.check = static_cast<int>(wp) & 3;
      return 0;
    case BM_GETSTATE:
      return st.check | (st.pushed ? BST_PUSHED : 0) | (GetFocus() == window ? BST_FOCUS : 0);
    case BM_SETSTATE:
      st.pushed = wp != 0;
      return 0;
    case BM_SETSTYLE:
      // Only the low word, which holds the button's own styles, is replaced. The WS_ styles in the
      // high word stay: 0x50010000 with wParam 1 becomes 0x50010001.
      SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>((StyleOf(window) & 0xFFFF0000u) | LOWORD(wp)));
      return 0;
    case BM_SETIMAGE:
      return Exchange(st.image, reinterpret_cast<HANDLE>(lp));
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(st.image);
    case WM_GETDLGCODE:
      // Dialog code uses these answers to tell the default push button from the others and to
      // recognise radio buttons.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case kUiInspect:
      // Push buttons and group boxes have no check to show, so the field keeps the value the asker
      // gave it.
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX) InspectInfo(lp).check = st.check;
      InspectInfo(lp).image = st.image;
      return 0;
  }
  return std::nullopt;
}

// The whole state is one handle, which starts as null. Icons and other images share the slot, so
// setting one replaces the other.
std::optional<LRESULT> StaticMessage(HWND window, HANDLE& image, Window&, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    // STM_SETICON carries its handle in wParam, while STM_SETIMAGE carries it in lParam.
    case STM_SETICON:
      return Exchange(image, reinterpret_cast<HANDLE>(wp));
    case STM_SETIMAGE:
      return Exchange(image, reinterpret_cast<HANDLE>(lp));
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(image);
    case WM_LBUTTONUP:
      if (StyleOf(window) & SS_NOTIFY) NotifyParent(window, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case kUiInspect:
      InspectInfo(lp).image = image;
      return 0;
  }
  return std::nullopt;
}

// The control edits st.edit, and w.text is a copy that has to follow it. Every path that alters
// the text must end in changed(), which updates the copy before the parent hears EN_UPDATE and
// then EN_CHANGE.
std::optional<LRESULT> EditMessage(HWND window, EditState& st, Window& w, UINT m, WPARAM wp, LPARAM lp) {
  auto& e = st.edit;
  DWORD style = w.style;
  auto changed = [&] {
    w.text = e.text;
    NotifyParent(window, EN_UPDATE);
    NotifyParent(window, EN_CHANGE);
  };
  switch (m) {
    case WM_NCCREATE: {
      // The default handling has to run first, as it puts the creation text into w.text, from
      // which the edit state is then filled.
      LRESULT r = DefWindowProcW(window, m, wp, lp);
      e.text = w.text;
      return r;
    }
    case WM_SETTEXT:
      // Text set this way is not measured against the limit, which holds back typing and
      // EM_REPLACESEL only. The parent is notified just as for typing.
      e.text = FromParam(lp);
      e.SetSel(0, 0);
      changed();
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(e.text, wp, lp);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e.text.size());
    case WM_CHAR: {
      char16_t ch = static_cast<char16_t>(wp);
      if ((style & ES_READONLY)) {
        MessageBeep(MB_OK);
        return 0;
      }
      // 8 is the backspace character. It is handled ahead of the filter below, which swallows
      // control characters.
      if (ch == 8) {
        if (e.Backspace()) changed();
        return 0;
      }
      std::u16string insert(1, ch);
      // Enter becomes a CR LF pair in a multi-line edit and is ignored in a single-line one. Since
      // the pair goes through one Replace, the limit accepts or refuses both characters together.
      if (ch == u'\r') {
        if (!(style & ES_MULTILINE)) return 0;
        insert = u"\r\n";
      } else if (ch < 32) {
        return 0;
      }
      // ch still holds the typed character, so Enter is refused here too when a multi-line edit
      // has ES_NUMBER.
      if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(MB_OK);
        return 0;
      }
      if (style & ES_UPPERCASE) insert[0] = static_cast<char16_t>(std::towupper(insert[0]));
      if (style & ES_LOWERCASE) insert[0] = static_cast<char16_t>(std::towlower(insert[0]));
      if (!e.Replace(insert)) {
        NotifyParent(window, EN_MAXTEXT);
        return 0;
      }
      changed();
      return 0;
    }
    case WM_KEYDOWN:
      switch (wp) {
        case VK_DELETE:
          if (!(style & ES_READONLY) && e.Delete()) changed();
          return 0;
        case VK_HOME:
          e.SetSel(0, 0);
          return 0;
        case VK_END:
          e.SetSel(static_cast<LPARAM>(e.text.size()), static_cast<LPARAM>(e.text.size()));
          return 0;
        case VK_LEFT:
          if (e.selStart > 0) e.SetSel(static_cast<LPARAM>(e.selStart - 1), static_cast<LPARAM>(e.selStart - 1));
          return 0;
        case VK_RIGHT:
          // At the end of the text this points one past it, and SetSel clamps it back. With 2 to 4
          // selected, Right puts the caret at 5 and Left at 1.
          e.SetSel(static_cast<LPARAM>(e.selEnd + 1), static_cast<LPARAM>(e.selEnd + 1));
          return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      // The click position is not looked at: the caret goes to the end of the text.
      e.SetSel(static_cast<LPARAM>(e.text.size()), static_cast<LPARAM>(e.text.size()));
      return 0;
    case EM_SETSEL:
      // The cast through INT_PTR keeps a start of -1 negative, which SetSel needs to see in order
      // to drop the selection.
      e.SetSel(static_cast<LPARAM>(static_cast<INT_PTR>(wp)), lp);
      return 0;
    case EM_GETSEL:
      e.Clamp();
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(e.selStart);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(e.selEnd);
      // The packed answer holds just the low 16 bits of each offset; longer texts need the two
      // pointers, either of which may be null.
      return MAKELONG(static_cast<WORD>(e.selStart), static_cast<WORD>(e.selEnd));
    case EM_REPLACESEL:
      // ES_READONLY is not consulted, so a program can still insert into a read-only edit. Null
      // text deletes the selection.
      if (e.Replace(FromParam(lp))) changed();
      else NotifyParent(window, EN_MAXTEXT);
      return 0;
    case EM_LIMITTEXT:
      // 0 stands for the largest limit. Text that is already longer is not cut.
      e.limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e.limit);
    case EM_SETREADONLY:
      // Written to the window record, while the local style was read on entry, so the change
      // counts from the next message on.
      w.style = wp ? (w.style | ES_READONLY) : (w.style & ~ES_READONLY);
      return TRUE;
    case WM_GETDLGCODE:
      // A multi-line edit asks for all keys, otherwise a dialog would take Enter for its default
      // button.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | ((style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
  }
  return FocusMessage(window, m, EN_SETFOCUS, EN_KILLFOCUS);
}

std::optional<LRESULT> ComboMessage(HWND window, ListState& st, Window& w, UINT m, WPARAM wp, LPARAM lp) {
  // The low two bits tell simple, drop-down and drop-down list apart. Only the drop-down list has
  // no edit field, and its text is that of the selected item.
  DWORD type = w.style & 3;
  bool editable = type != CBS_DROPDOWNLIST;
  if (auto r = ListMessage(st, true, m, wp, lp, (w.style & CBS_SORT) != 0)) return r;
  // Plays out a user's choice in full. CB_SETCURSEL notifies nobody, so the parent is told here,
  // after the selection and text have changed. A simple combo box has no list to open or close, so
  // it skips those two notifications.
  auto selectFromUser = [&](int index) {
    if (type != CBS_SIMPLE) NotifyParent(window, CBN_DROPDOWN);
    SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    NotifyParent(window, CBN_SELCHANGE);
    NotifyParent(window, CBN_SELENDOK);
    if (type != CBS_SIMPLE) NotifyParent(window, CBN_CLOSEUP);
  };
  switch (m) {
    case WM_SETTEXT: {
      std::u16string text = FromParam(lp);
      // A drop-down list can only show one of its items, so the text must match one completely,
      // apart from case; otherwise the selection stays and the answer is CB_ERR.
      if (!editable) {
        int i = FindItem(st, static_cast<WPARAM>(-1), text, true);
        if (i < 0) return CB_ERR;
        st.current = i;
        st.edit.text = text;
        return TRUE;
      }
      st.edit.text = text;
      st.edit.SetSel(0, 0);
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyOut(editable ? st.edit.text
                              : (st.current >= 0 ? st.items[static_cast<size_t>(st.current)].text : u""),
                     wp, lp);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(editable ? st.edit.text.size()
                                           : (st.current >= 0 ? st.items[static_cast<size_t>(st.current)].text.size() : 0));
    case CB_LIMITTEXT:
      st.edit.limit = wp ? static_cast<size_t>(wp) : 0x7FFFFFFE;
      return TRUE;
    case CB_SETEDITSEL:
      if (!editable) return CB_ERR;
      // Each half is sign-extended, so 0xFFFF becomes -1 and keeps its special meaning: 0 in the
      // low word and -1 in the high word selects everything.
      st.edit.SetSel(static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp)));
      return TRUE;
    case CB_GETEDITSEL:
      if (!editable) return CB_ERR;
      return MAKELONG(static_cast<WORD>(st.edit.selStart), static_cast<WORD>(st.edit.selEnd));
    case CB_SHOWDROPDOWN:
      st.dropped = wp != 0;
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return st.dropped;
    case WM_CHAR: {
      if (!editable) return 0;
      char16_t ch = static_cast<char16_t>(wp);
      bool done = false;
      if (ch == 8) done = st.edit.Backspace();
      else if (ch >= 32) done = st.edit.Replace(std::u16string(1, ch));
      // Nothing is sent when the text did not change, such as backspace at the start or a
      // character over the limit. Typing leaves the selected item as it is.
      if (done) {
        NotifyParent(window, CBN_EDITUPDATE);
        NotifyParent(window, CBN_EDITCHANGE);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {
        int n = static_cast<int>(st.items.size());
        if (n == 0) return 0;
        // With nothing selected, either arrow picks the first item. At an end the clamp gives the
        // same index (3 items, current 2, Down: 3 becomes 2), and the parent then hears nothing.
        int i = st.current < 0 ? 0 : std::clamp(st.current + (wp == VK_DOWN ? 1 : -1), 0, n - 1);
        if (i == st.current) return 0;
        SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        NotifyParent(window, CBN_SELCHANGE);
        NotifyParent(window, CBN_SELENDOK);
        return 0;
      }
      break;
    case kUiSelectItem:
      SetFocus(window);
      selectFromUser(static_cast<int>(wp));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS | (editable ? DLGC_HASSETSEL : 0);
    case kUiInspect:
      FillListInfo(st, &InspectInfo(lp));
      return 0;
  }
  return FocusMessage(window, m, CBN_SETFOCUS, CBN_KILLFOCUS);
}

std::optional<LRESULT> ListBoxMessage(HWND window, ListState& st, Window& w, UINT m, WPARAM wp, LPARAM lp) {
  const bool notify = (w.style & LBS_NOTIFY) != 0;
  // The sort flag matters only to LB_ADDSTRING. ListMessage has a case for each number
  // ListFromCombo can give, so the fallback of 0 is just there to unwrap the optional.
  if (UINT cm = ListFromCombo(m)) return ListMessage(st, false, cm, wp, lp, (w.style & LBS_SORT) != 0).value_or(0);
  switch (m) {
    case LB_GETSEL:
      return static_cast<int>(wp) == st.current && st.current >= 0;
    case kUiSelectItem:
      SetFocus(window);
      st.current = static_cast<int>(wp);
      // Only a user's choice is reported, and only with LBS_NOTIFY; LB_SETCURSEL changes the
      // selection silently.
      if (notify) NotifyParent(window, LBN_SELCHANGE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case kUiInspect:
      FillListInfo(st, &InspectInfo(lp));
      return 0;
  }
  return FocusMessage(window, m, notify ? LBN_SETFOCUS : 0, notify ? LBN_KILLFOCUS : 0);
}

std::optional<LRESULT> UpDownMessage(HWND window, UpDownState& st, Window& w, UINT m, WPARAM wp, LPARAM lp) {
  auto clampPos = [&](int v) {
    // The range may run downwards, as the default does, so the bounds are sorted first. In 0 to 10
    // with UDS_WRAP, 11 becomes 0 and -1 becomes 10; without it they become 10 and 0. An overshoot
    // wraps to the very end, so 12 gives 0 as well.
    int lo = std::min(st.minimum, st.maximum), hi = std::max(st.minimum, st.maximum);
    if (w.style & UDS_WRAP) {
      if (v > hi) return lo;
      if (v < lo) return hi;
    }
    return std::clamp(v, lo, hi);
  };
  auto setBuddyText = [&] {
    if ((w.style & UDS_SETBUDDYINT) && st.buddy) {
      std::u16string text = platform::base::FromUtf8(std::to_string(st.position));
      SetWindowTextW(st.buddy, text.c_str());
    }
  };
  // With UDS_SETBUDDYINT the buddy's text is the position: what a person
  // typed there counts before the next step, and UDM_GETPOS reads it. False
  // when the text is no whole number inside the range (the position stays).
  auto readBuddy = [&] {
    // Without a buddy that shows the number there is nothing to read, and the stored position
    // counts as good.
    if (!(w.style & UDS_SETBUDDYINT) || !st.buddy) return true;
    WCHAR buffer[32] = {};
    GetWindowTextW(st.buddy, buffer, 32);
    std::u16string text(buffer);
    // Grouping commas are dropped unless UDS_NOTHOUSANDS is set, so "1,234" reads as 1234.
    if (!(w.style & UDS_NOTHOUSANDS)) std::erase(text, u',');
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) at = 1;
    // Refuses empty text and a lone minus sign. Eleven characters are enough for "-2147483648",
    // and the bound also keeps value from overflowing in the loop.
    if (at == text.size() || text.size() > 11) return false;
    long long value = 0;
    for (; at < text.size(); ++at) {
      if (text[at] < u'0' || text[at] > u'9') return false;
      value = value * 10 + (text[at] - u'0');
    }
    if (negative) value = -value;
    // Compared as long long before the cast, so a number too large for int is refused instead of
    // being cut down to one that fits.
    if (value < std::min(st.minimum, st.maximum) || value > std::max(st.minimum, st.maximum)) return false;
    st.position = static_cast<int>(value);
    return true;
  };
  switch (m) {
    case WM_CREATE:
      if (w.style & UDS_AUTOBUDDY) {
        // The buddy is the sibling just before this window, so with UDS_AUTOBUDDY the order of the
        // controls decides which one is used.
        st.buddy = GetWindow(window, GW_HWNDPREV);
        AlignToBuddy(window, st);
      }
      return 0;
    case UDM_SETRANGE:
      // The maximum is in the low word and the minimum in the high word, both signed 16-bit.
      // UDM_SETRANGE32 passes the minimum first.
      st.maximum = static_cast<SHORT>(LOWORD(lp));
      st.minimum = static_cast<SHORT>(HIWORD(lp));
      st.position = clampPos(st.position);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(st.maximum), static_cast<WORD>(st.minimum));
    case UDM_SETRANGE32:
      st.minimum = static_cast<int>(static_cast<INT_PTR>(wp));
      st.maximum = static_cast<int>(lp);
      st.position = clampPos(st.position);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = st.minimum;
      if (lp) *reinterpret_cast<int*>(lp) = st.maximum;
      return 0;
    case UDM_SETPOS: {
      int old = st.position;
      st.position = clampPos(static_cast<SHORT>(LOWORD(lp)));
      setBuddyText();
      return old;
    }
    case UDM_GETPOS: {
      // Reading also updates st.position, so it has to come before the answer is built. A high
      // word of 1 says the buddy's text was unusable and the low word is the last good position.
      const bool fromBuddy = readBuddy();
      return MAKELONG(static_cast<WORD>(st.position), fromBuddy ? 0 : 1);
    }
    case UDM_SETBUDDY: {
      LRESULT old = Exchange(st.buddy, reinterpret_cast<HWND>(wp));
      AlignToBuddy(window, st);
      return old;
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(st.buddy);
    case kUiSpin: {
      // The up arrow moves towards the maximum: with the default range
      // (100 down to 0) that is a negative delta.
      int towardsMax = st.maximum >= st.minimum ? 1 : -1;
      // The step starts from what was typed; if that is unusable, it starts from the last good
      // position, so the result is not needed.
      readBuddy();
      NMUPDOWN nm{};
      nm.hdr.code = UDN_DELTAPOS;
      nm.iPos = st.position;
      nm.iDelta = wp ? towardsMax : -towardsMax;
      // The parent gets the notification before anything moves: a nonzero answer cancels the step,
      // and it may change iDelta, which is why the next line uses nm.iDelta. At 9 in 0 to 10, a
      // delta changed to 5 ends at 10, or at 0 with UDS_WRAP.
      if (NotifyParentNm(window, &nm.hdr) != 0) return 0;
      st.position = clampPos(st.position + nm.iDelta);
      // Written before the scroll messages, so a parent that reads the buddy while handling them
      // finds the new number.
      setBuddyText();
      UINT scroll = (w.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
      if (w.parent) {
        // The message has room for only the low 16 bits of the position.
        SendMessageW(w.parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(st.position)),
                     reinterpret_cast<LPARAM>(window));
        SendMessageW(w.parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(st.position)),
                     reinterpret_cast<LPARAM>(window));
      }
      return 0;
    }
    case kUiInspect:
      InspectInfo(lp).selection = st.position;
      return 0;
  }
  return std::nullopt;
}

std::optional<LRESULT> TrackbarMessage(HWND window, TrackState& st, Window& w, UINT m, WPARAM wp, LPARAM lp) {
  // A maximum below the minimum counts as equal to it, since std::clamp needs ordered bounds.
  // Unlike the up-down, this range never runs backwards.
  auto clampPos = [&](int v) { return std::clamp(v, st.minimum, std::max(st.minimum, st.maximum)); };
  // Sets one end of the range (or both), keeping the thumb inside it.
  auto setRange = [&](std::optional<int> minimum, std::optional<int> maximum) {
    st.minimum = minimum.value_or(st.minimum);
    st.maximum = maximum.value_or(st.maximum);
    st.position = clampPos(st.position);
    return 0;
  };
  // Moves the thumb first and then tells the parent, which can therefore read the new position
  // with TBM_GETPOS. TB_ENDTRACK has no case in the switch, so it moves nothing.
  auto scroll = [&](UINT code, int position) {
    switch (code) {
      case TB_LINEUP: st.position = clampPos(st.position - st.line); break;
      case TB_LINEDOWN: st.position = clampPos(st.position + st.line); break;
      case TB_PAGEUP: st.position = clampPos(st.position - st.page); break;
      case TB_PAGEDOWN: st.position = clampPos(st.position + st.page); break;
      case TB_THUMBTRACK:
      case TB_THUMBPOSITION: st.position = clampPos(position); break;
      case TB_TOP: st.position = st.minimum; break;
      case TB_BOTTOM: st.position = st.maximum; break;
    }
    if (!w.parent) return;
    UINT msg = (w.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // Only the two thumb codes carry the position in the high word; for the others it is 0 and the
    // parent has to ask.
    bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    SendMessageW(w.parent, msg, MAKEWPARAM(code, thumb ? static_cast<WORD>(st.position) : 0),
                 reinterpret_cast<LPARAM>(window));
    // Each movement is closed with TB_ENDTRACK, except when that was the code just sent, which
    // would report the end twice.
    if (code != TB_ENDTRACK) SendMessageW(w.parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(window));
  };
  switch (m) {
    case TBM_GETPOS: return st.position;
    case TBM_GETRANGEMIN: return st.minimum;
    case TBM_GETRANGEMAX: return st.maximum;
    case TBM_SETPOS:
      // Setting the position from a program moves the thumb without a scroll message to the
      // parent.
      st.position = clampPos(static_cast<int>(lp));
      return 0;
    // The minimum is in the low word here, the reverse of UDM_SETRANGE.
    case TBM_SETRANGE: return setRange(static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp)));
    case TBM_SETRANGEMIN: return setRange(static_cast<int>(lp), std::nullopt);
    case TBM_SETRANGEMAX: return setRange(std::nullopt, static_cast<int>(lp));
    case TBM_SETPAGESIZE: return std::exchange(st.page, static_cast<int>(lp));
    case TBM_GETPAGESIZE: return st.page;
    case TBM_SETLINESIZE: return std::exchange(st.line, static_cast<int>(lp));
    case TBM_GETLINESIZE: return st.line;
    case kUiSlide:
      SetFocus(window);
      // wParam is the TB_ code; lParam is a position that only the thumb codes use.
      scroll(static_cast<UINT>(wp), static_cast<int>(lp));
      return 0;
    case WM_KEYDOWN:
      switch (wp) {
        case VK_HOME: scroll(TB_TOP, 0); return 0;
        case VK_END: scroll(TB_BOTTOM, 0); return 0;
        case VK_LEFT:
        case VK_UP: scroll(TB_LINEUP, 0); return 0;
        case VK_RIGHT:
        case VK_DOWN: scroll(TB_LINEDOWN, 0); return 0;
        case VK_PRIOR: scroll(TB_PAGEUP, 0); return 0;
        case VK_NEXT: scroll(TB_PAGEDOWN, 0); return 0;
      }
      break;
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move the focus between controls.
      return DLGC_WANTARROWS;
    case kUiInspect:
      InspectInfo(lp).selection = st.position;
      return 0;
  }
  return FocusMessage(window, m);
}

// A control's window procedure.
template <class State, ControlMessage<State> handle>
LRESULT CALLBACK ControlProc(HWND window, UINT m, WPARAM wp, LPARAM lp) {
  // The handler is a template argument, so each control gets a plain function of its own that fits
  // WNDPROC, with nothing to look up at run time.
  return RunControl<State>(window, m, wp, lp, handle);
}

}  // namespace

// Keeps no state: it paints with the built-in painter and leaves the rest to DefWindowProcW.
LRESULT CALLBACK ScrollBarProc(HWND window, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PaintBuiltin(window);
    return 0;
  }
  return DefWindowProcW(window, m, wp, lp);
}

// Registers the built-in classes by name, each bound to its state type and message handler. Combo
// box and list box share ListState but not a handler. CheckRadioInGroup compares against the name
// "Button", so the two spellings must agree.
void RegisterControlClasses() {
  struct Builtin {
    const char16_t* name;
    WNDPROC proc;
  };
  static const Builtin builtins[] = {
      {u"Button", ControlProc<ButtonState, ButtonMessage>},
      {u"Static", ControlProc<HANDLE, StaticMessage>},
      {u"Edit", ControlProc<EditState, EditMessage>},
      {u"ComboBox", ControlProc<ListState, ComboMessage>},
      {u"ListBox", ControlProc<ListState, ListBoxMessage>},
      {u"ScrollBar", ScrollBarProc},
      {UPDOWN_CLASSW, ControlProc<UpDownState, UpDownMessage>},
      {TRACKBAR_CLASSW, ControlProc<TrackState, TrackbarMessage>},
  };
  for (const auto& b : builtins) {
    WNDCLASSW wc{};
    // CS_GLOBALCLASS makes the class available to every module's windows, not just those of the
    // module that registered it.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = b.proc;
    wc.lpszClassName = b.name;
    wc.hCursor = StockCursor(IDC_ARROW);
    RegisterClassW(&wc);
  }
}

}  // namespace platform::ui
