// The gauge control "ORVGauge": a bar that fills in proportion to its
// position, with an optional percentage and 3-D edges.
#include <algorithm>
#include <cstdio>

#include "dialogs/framework.h"
#include "platform/include/host/base.h"

namespace orv::plotui {
namespace {

// Each window owns one of these: WM_CREATE allocates it, the window's extra bytes hold the pointer
// and WM_DESTROY frees it. A COLORREF keeps blue in its high colour byte, so 0xFF0000 is blue, not
// red.
struct GaugeState {
  WORD range = 100;
  WORD position = 0;
  int direction = kLeftToRight;
  int edgeWidth = 2;
  int edgeDepth = 2;
  HFONT font = nullptr;
  COLORREF barColour = 0xFF0000;
  COLORREF backColour = 0xFFFFFF;
  BOOL percent = FALSE;
};

// What registration learnt of the display.
bool registered = false;
COLORREF defaultBar = 0xFF0000, defaultBack = 0xFFFFFF;
bool edges3d = true;

// Null until WM_CREATE has stored the state and again after WM_DESTROY, since the system zeroes
// the extra bytes of a new window.
GaugeState* StateOf(HWND window) { return reinterpret_cast<GaugeState*>(GetWindowLongPtrW(window, 0)); }

// Works from the outside in: frame, edges, then the remaining rectangle split into bar and rest,
// which share one boundary and so leave no gap or overlap.
void Paint(HWND window, GaugeState& st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT r;
  GetClientRect(window, &r);
  HBRUSH black = CreateSolidBrush(0);
  FrameRect(dc, &r, black);
  DeleteObject(black);
  InflateRect(&r, -1, -1);
  if ((GetWindowLongPtrW(window, GWL_STYLE) & GS_3DEDGES) && edges3d) {
    for (int i = 0; i < st.edgeDepth; ++i) DrawEdge(dc, &r, BDR_SUNKENINNER, BF_RECT | BF_ADJUST);
    // The edge loop has already shrunk the rectangle once per depth step, so only the excess width
    // is left to inset: width 5 and depth 2 give 3 more pixels.
    int rest = std::max(0, st.edgeWidth - st.edgeDepth);
    InflateRect(&r, -rest, -rest);
  }
  // A zero range would divide by zero below. The limits apply to local copies, so GM_GETPOSITION
  // still answers a position stored above the range.
  int range = st.range ? st.range : 1;
  int position = std::min<int>(st.position, range);
  RECT bar = r, rest = r;
  int width = r.right - r.left, height = r.bottom - r.top;
  switch (st.direction) {
    case kRightToLeft:
      bar.left = r.right - width * position / range;
      rest.right = bar.left;
      break;
    case kBottomToTop:
      bar.top = r.bottom - height * position / range;
      rest.bottom = bar.top;
      break;
    case kTopToBottom:
      bar.bottom = r.top + height * position / range;
      rest.top = bar.bottom;
      break;
    default:
      // Multiplying first keeps the fraction: 38 pixels at 50 of 100 give 38 * 50 / 100 = 19,
      // while 50 / 100 alone would be 0.
      bar.right = r.left + width * position / range;
      rest.left = bar.right;
  }
  HBRUSH barBrush = CreateSolidBrush(st.barColour), backBrush = CreateSolidBrush(st.backColour);
  if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, barBrush);
  if (rest.right > rest.left && rest.bottom > rest.top) FillRect(dc, &rest, backBrush);
  DeleteObject(barBrush);
  DeleteObject(backBrush);
  if (st.percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", position * 100 / range);
    std::u16string label = platform::base::FromUtf8(text);
    HGDIOBJ oldFont = st.font ? SelectObject(dc, st.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    // Twice, each clipped to one part, so the text stays readable on both.
    const std::pair<RECT, COLORREF> parts[] = {{bar, st.backColour}, {rest, st.barColour}};
    for (const auto& [part, colour] : parts) {
      if (part.right <= part.left || part.bottom <= part.top) continue;
      int saved = SaveDC(dc);
      IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
      SetTextColor(dc, colour);
      // Both passes centre the text in the whole area, not in their part, so the two halves of a
      // glyph cut by the boundary line up.
      RECT all = r;
      DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      RestoreDC(dc, saved);
    }
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(window, &ps);
}

}  // namespace

BOOL RegisterGaugeClass(HINSTANCE instance) {
  if (registered) return TRUE;
  // A one-plane, one-bit display draws black on white; 3-D edges need more
  // than 7 colours.
  HDC screen = GetDC(nullptr);
  int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 24;
  int planes = screen ? GetDeviceCaps(screen, PLANES) : 1;
  if (screen) ReleaseDC(nullptr, screen);
  // The upper limit keeps the shift below within an int; a 32-bit display counts as 24.
  int depth = std::clamp(bits * planes, 1, 24);
  if (planes == 1 && bits == 1) {
    defaultBar = 0;
    defaultBack = 0xFFFFFF;
  } else {
    defaultBar = 0xFF0000;
    defaultBack = 0xFFFFFF;
  }
  // A depth of 3 gives 8 colours and keeps the edges; a depth of 2 gives 4 and drops them.
  edges3d = (1 << depth) > 7;
  WNDCLASSW wc{};
  // The bar scales with the window, so a change of either dimension must repaint all of it.
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = gaugeWndProc;
  wc.cbWndExtra = sizeof(LONG_PTR);  // the state pointer
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kGaugeClass;
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;
  registered = true;
  return TRUE;
}

}  // namespace orv::plotui

using orv::plotui::GaugeState;

LRESULT CALLBACK gaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace orv::plotui;
  GaugeState* st = StateOf(window);
  auto redraw = [&] { InvalidateRect(window, nullptr, TRUE); };
  switch (message) {
    case WM_CREATE: {
      auto* fresh = new GaugeState;
      fresh->barColour = defaultBar;
      fresh->backColour = defaultBack;
      fresh->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
      SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(fresh));
      return 0;
    }
    case WM_DESTROY:
      delete st;
      // Messages such as WM_NCDESTROY still arrive after this one; the cleared pointer sends them
      // to the default procedure instead of freed memory.
      SetWindowLongPtrW(window, 0, 0);
      return 0;
  }
  // WM_NCCREATE and others come before WM_CREATE, when there is no state yet.
  if (!st) return DefWindowProcW(window, message, wParam, lParam);
  // A set message stores its value, redraws and answers the value it replaced.
  auto set = [&](auto& field, auto value) {
    const auto old = field;
    field = value;
    redraw();
    return static_cast<LRESULT>(old);
  };
  switch (message) {
    // The cast keeps the low 16 bits, so 65636 is stored as 100.
    case GM_SETRANGE: return set(st->range, static_cast<WORD>(wParam));
    case GM_GETRANGE: return st->range;
    case GM_SETPOSITION: return set(st->position, static_cast<WORD>(wParam));
    case GM_GETPOSITION: return st->position;
    // The mask limits the stored value to 0 to 3; Paint fills from the left for a value it has no
    // case for.
    case GM_SETDIRECTION: return set(st->direction, static_cast<int>(wParam) & 3);
    case GM_GETDIRECTION: return st->direction;
    case GM_SETBARCOLOR: return set(st->barColour, static_cast<COLORREF>(lParam));
    case GM_SETBKCOLOR: return set(st->backColour, static_cast<COLORREF>(lParam));
    case GM_SETEDGEWIDTH: return set(st->edgeWidth, static_cast<int>(wParam));
    case GM_GETEDGEWIDTH: return st->edgeWidth;
    case GM_SETEDGEDEPTH: return set(st->edgeDepth, static_cast<int>(wParam));
    case GM_GETEDGEDEPTH: return st->edgeDepth;
    case GM_SETPERCENT: return set(st->percent, BOOL{wParam != 0});
    case WM_SETFONT:
      // The font stays the caller's: the gauge neither copies nor deletes it.
      st->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) redraw();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_PAINT:
      Paint(window, *st);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
