// The window tree read into a snapshot, and the snapshot as HTML: every
// control becomes the HTML element a person knows for it, placed where the
// dialog manager put it, with its text, state and items.
#include "tools/ui/view.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/include/host/base.h"
#include "platform/include/host/button_kind.h"
#include "platform/include/winuser.h"

namespace orv::ui {
namespace {

namespace pui = platform::ui;
using platform::base::ToUtf8;

// Windows matches class names without regard to case, so they are lowered once and compared as
// lower-case text from then on. The cast keeps tolower defined for bytes above 0x7F.
std::string Lower(std::u16string_view text) {
  std::string out = ToUtf8(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// cairo hands over the PNG in pieces, so each call appends to the string that PngOf passes as
// closure.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A window's picture as PNG bytes; empty when it cannot be made.
std::string PngOf(HWND window) {
  pui::Picture picture = pui::Paint(window);
  if (picture.width <= 0 || picture.height <= 0) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
  std::string png;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* rows = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
      // Rows start stride bytes apart, which cairo may make more than width * 4, so the row
      // address comes from the stride.
      auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < picture.width; ++x) {
        COLORREF c = picture.At(x, y);
        // A COLORREF keeps red in the low byte, cairo's RGB24 in bits 16 to 23: pure red 0x0000FF
        // becomes 0xFF0000.
        row[x] = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
      }
    }
    cairo_surface_mark_dirty(surface);
    // A failed write may have left part of the stream in png; clearing it keeps half a picture
    // from being served.
    if (cairo_surface_write_to_png_stream(surface, AppendPng, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  }
  cairo_surface_destroy(surface);
  return png;
}

// Relies on className being lower case already, which Convert sees to. A static shows a picture by
// its style alone, a button when an image has been set on it.
bool ShowsImage(const ViewNode& node, const pui::WindowInfo& info) {
  if (node.className == "static") {
    const uint32_t type = node.style & SS_TYPEMASK;
    return type == SS_ICON || type == SS_BITMAP;
  }
  return node.className == "button" && info.image != nullptr;
}

// Copies one window and, by recursion, its children. They are all placed against the one origin,
// the client corner of the sheet, so the HTML needs no nested positions: with origin (100, 50), a
// control at screen (111, 78) gets x 11 and y 28, whichever page it is on.
ViewNode Convert(const pui::WindowInfo& info, POINT origin, ViewSnapshot& snapshot) {
  ViewNode node;
  node.className = Lower(info.className);
  node.text = ToUtf8(info.text);
  node.id = info.id;
  node.style = info.style;
  node.visible = info.visible;
  node.enabled = info.enabled;
  node.focused = info.focused;
  node.x = info.rect.left - origin.x;
  node.y = info.rect.top - origin.y;
  node.width = info.rect.right - info.rect.left;
  node.height = info.rect.bottom - info.rect.top;
  node.check = info.check;
  node.selection = info.selection;
  for (const auto& item : info.items) node.items.push_back(ToUtf8(item));
  if (node.className == "msctls_updown32") {
    // UDM_GETRANGE32 writes the bounds through two pointers, the low one in wParam and the high
    // one in lParam; the track bar messages below return theirs.
    SendMessageW(info.window, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&node.rangeMin),
                 reinterpret_cast<LPARAM>(&node.rangeMax));
  } else if (node.className == "msctls_trackbar32") {
    node.rangeMin = static_cast<int>(SendMessageW(info.window, TBM_GETRANGEMIN, 0, 0));
    node.rangeMax = static_cast<int>(SendMessageW(info.window, TBM_GETRANGEMAX, 0, 0));
  }
  if (node.visible && ShowsImage(node, info)) {
    std::string png = PngOf(info.window);
    if (!png.empty()) {
      // The size before the push is the index of the slot filled next. The whole tree shares this
      // one list, and SuiteThread::Image takes the same index.
      node.image = static_cast<int>(snapshot.images.size());
      snapshot.images.push_back(std::move(png));
    }
  }
  for (const auto& child : info.children) node.children.push_back(Convert(child, origin, snapshot));
  return node;
}

// ---- HTML ------------------------------------------------------------------------------

std::string Place(const ViewNode& n, int height = -1) {
  return "left:" + std::to_string(n.x) + "px;top:" + std::to_string(n.y) + "px;width:" + std::to_string(n.width) +
         "px;height:" + std::to_string(height < 0 ? n.height : height) + "px";
}

// The enabled flag is passed in rather than read from n, because a control also counts as disabled
// when a parent is.
std::string Attributes(const ViewNode& n, bool enabled) {
  std::string out = " data-id=\"" + std::to_string(n.id) + "\"";
  if (!enabled) out += " disabled";
  if (n.focused) out += " data-focus=\"1\"";
  return out;
}

// A closed combo box is as high as its edit field; the rectangle it was made
// with includes the dropped list.
constexpr int kComboFieldHeight = 23;

// Declared ahead because RenderChildren and RenderNode call each other down the tree.
void RenderNode(const ViewNode& n, bool parentEnabled, const ViewSnapshot& view, std::string& out);

void RenderChildren(const ViewNode& n, bool enabled, const ViewSnapshot& view, std::string& out) {
  // Group boxes first: they frame the controls drawn over them.
  auto groupBox = [](const ViewNode& c) {
    return c.className == "button" && platform::ui::ButtonKindOf(c.style) == platform::ui::ButtonKind::kGroupBox;
  };
  // Each pass keeps the children's order, and the lambda sends a child to exactly one of them, so
  // none is drawn twice.
  for (const auto& c : n.children)
    if (groupBox(c)) RenderNode(c, enabled, view, out);
  for (const auto& c : n.children)
    if (!groupBox(c)) RenderNode(c, enabled, view, out);
}

void RenderButton(const ViewNode& n, bool enabled, const ViewSnapshot& view, std::string& out) {
  const platform::ui::ButtonKind kind = platform::ui::ButtonKindOf(n.style);
  const std::string text = MnemonicHtml(n.text);
  switch (kind) {
    case platform::ui::ButtonKind::kGroupBox:
      // The fieldset is closed at once: the framed controls are its siblings in the window tree,
      // not its children, and lie over it by their own coordinates.
      out += "<fieldset class=\"c group\" style=\"" + Place(n) + "\"" + (enabled ? "" : " disabled") + "><legend>" +
             text + "</legend></fieldset>";
      return;
    case platform::ui::ButtonKind::kCheckBox:
    case platform::ui::ButtonKind::kRadio: {
      const bool radio = kind == platform::ui::ButtonKind::kRadio;
      // The label is the placed element and holds the input, so a click on the text works the box
      // too. State 2, neither on nor off, goes out as a data attribute because HTML has no
      // attribute for it.
      out += "<label class=\"c " + std::string(radio ? "radio" : "check") + (enabled ? "" : " off") + "\" style=\"" +
             Place(n) + "\"><input type=\"" + (radio ? "radio" : "checkbox") + "\" data-act=\"click\"" +
             Attributes(n, enabled) + (n.check == 1 ? " checked" : "") +
             (n.check == 2 ? " data-indeterminate=\"1\"" : "") + "><span>" + text + "</span></label>";
      return;
    }
    case platform::ui::ButtonKind::kPush: {
      std::string face = text;
      // A picture replaces the text on the face. The version in the query changes with each
      // publish, so the browser does not reuse a cached picture when the same index holds another
      // one.
      if (n.image >= 0)
        face = "<img alt=\"\" src=\"/api/sheet/image/" + std::to_string(n.image) + "?v=" +
               std::to_string(view.version) + "\">";
      out += "<button type=\"button\" class=\"c push" + std::string((n.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? " default" : "") +
             "\" data-act=\"click\"" + Attributes(n, enabled) + " style=\"" + Place(n) + "\">" + face + "</button>";
      return;
    }
  }
}

void RenderStatic(const ViewNode& n, bool enabled, const ViewSnapshot& view, std::string& out) {
  const uint32_t type = n.style & SS_TYPEMASK;
  // The picture has to be tried first, because the next check drops icon and bitmap statics. One
  // without a picture, say after a failed paint, draws nothing.
  if (n.image >= 0) {
    out += "<img class=\"c picture\" alt=\"\" style=\"" + Place(n) + "\" src=\"/api/sheet/image/" +
           std::to_string(n.image) + "?v=" + std::to_string(view.version) + "\">";
    return;
  }
  if (type == SS_ICON || type == SS_BITMAP) return;
  if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME || type == SS_BLACKFRAME ||
      type == SS_GRAYFRAME || type == SS_WHITEFRAME || type == SS_BLACKRECT || type == SS_GRAYRECT ||
      type == SS_WHITERECT) {
    out += "<div class=\"c rule\" style=\"" + Place(n) + "\"></div>";
    return;
  }
  const char* align = type == SS_CENTER ? " center" : type == SS_RIGHT ? " right" : "";
  // Under SS_NOPREFIX an & is an ordinary character, so R&D stays as it is; otherwise it marks a
  // mnemonic.
  const std::string text = (n.style & SS_NOPREFIX) ? Escape(n.text) : MnemonicHtml(n.text);
  out += "<div class=\"c label" + std::string(align) + (enabled ? "" : " off") + "\" data-id=\"" +
         std::to_string(n.id) + "\" style=\"" + Place(n) + "\">" + text + "</div>";
}

// The value of an option is its item index, the number SelectIndex takes. A selection of -1
// matches no index, so no option is marked.
void RenderOptions(const ViewNode& n, std::string& out) {
  for (size_t i = 0; i < n.items.size(); ++i)
    out += "<option value=\"" + std::to_string(i) + "\"" +
           (static_cast<int>(i) == n.selection ? " selected" : "") + ">" + Escape(n.items[i]) + "</option>";
}

void RenderNode(const ViewNode& n, bool parentEnabled, const ViewSnapshot& view, std::string& out) {
  // Returning here leaves out the children as well, so nothing inside a hidden page is shown.
  if (!n.visible) return;
  // The flag carries down: a control is usable only if it and its parents are all enabled.
  const bool enabled = parentEnabled && n.enabled;
  const std::string& cls = n.className;
  if (cls == "button") {
    RenderButton(n, enabled, view, out);
  } else if (cls == "static") {
    RenderStatic(n, enabled, view, out);
  } else if (cls == "edit") {
    const bool readOnly = (n.style & ES_READONLY) != 0;
    if (n.style & ES_MULTILINE) {
      out += "<textarea class=\"c edit\" data-act=\"type\"" + Attributes(n, enabled) + (readOnly ? " readonly" : "") +
             " style=\"" + Place(n) + "\">" + Escape(n.text) + "</textarea>";
    } else {
      out += "<input class=\"c edit\" type=\"" + std::string((n.style & ES_PASSWORD) ? "password" : "text") +
             "\" data-act=\"type\"" + Attributes(n, enabled) + (readOnly ? " readonly" : "") + " style=\"" +
             Place(n) + "\" value=\"" + Escape(n.text) + "\">";
    }
  } else if (cls == "combobox") {
    const uint32_t kind = n.style & 3u;  // CBS_SIMPLE 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST 3
    const int height = std::min(n.height, kComboFieldHeight);
    if (kind == 3) {
      out += "<select class=\"c combo\" data-act=\"select\"" + Attributes(n, enabled) + " style=\"" +
             Place(n, height) + "\">";
      RenderOptions(n, out);
      out += "</select>";
    } else {
      // An edit field with its list beside it: typing and choosing are both a person's steps.
      ViewNode field = n;
      // Both parts together fill the old rectangle: at x 11 and width 225 the field takes 203, and
      // the arrow starts at 214 with 22. Below a width of 22 the field shrinks to 0 and the arrow
      // takes what there is.
      field.width = std::max(0, n.width - 22);
      out += "<input class=\"c edit\" type=\"text\" data-act=\"type\"" + Attributes(n, enabled) + " style=\"" +
             Place(field, height) + "\" value=\"" + Escape(n.text) + "\">";
      ViewNode arrow = n;
      arrow.x = n.x + field.width;
      arrow.width = n.width - field.width;
      // The blank option with value -1 stands first, so the arrow shows no text when no item is
      // selected.
      out += "<select class=\"c combo arrow\" data-act=\"select\"" + Attributes(n, enabled) + " style=\"" +
             Place(arrow, height) + "\"><option value=\"-1\"></option>";
      RenderOptions(n, out);
      out += "</select>";
    }
  } else if (cls == "listbox") {
    // A select of size 1 would turn into a drop-down, so an empty or one-item list still asks for
    // 2 rows.
    out += "<select class=\"c list\" size=\"" + std::to_string(std::max<size_t>(2, n.items.size())) +
           "\" data-act=\"select\"" + Attributes(n, enabled) + " style=\"" + Place(n) + "\">";
    RenderOptions(n, out);
    out += "</select>";
  } else if (cls == "msctls_updown32") {
    // Each button is disabled at its own end of the range: at 1 in a range of 1 to 999, 1 > 1
    // fails and only up can be pressed.
    out += "<div class=\"c spin\" style=\"" + Place(n) + "\"><button type=\"button\" data-act=\"spin\" data-steps=\"1\"" +
           Attributes(n, enabled && n.selection < n.rangeMax) + " aria-label=\"up\">&#9652;</button>" +
           "<button type=\"button\" data-act=\"spin\" data-steps=\"-1\"" +
           Attributes(n, enabled && n.selection > n.rangeMin) + " aria-label=\"down\">&#9662;</button></div>";
  } else if (cls == "msctls_trackbar32") {
    out += "<input class=\"c slide\" type=\"range\" data-act=\"slide\"" + Attributes(n, enabled) + " min=\"" +
           std::to_string(n.rangeMin) + "\" max=\"" + std::to_string(n.rangeMax) + "\" value=\"" +
           std::to_string(n.selection) + "\" style=\"" + Place(n) + "\">";
  } else if (cls == "scrollbar") {
    // Scroll bars belong to the controls the browser scrolls itself.
  } else if (cls == "#32770") {
    // A page or a child dialog: its controls are placed in the same client area.
    RenderChildren(n, enabled, view, out);
    // The children are already rendered; falling through to the end would draw them a second time.
    return;
  } else {
    // A window class of the suite's own (the gauge): its picture and text.
    if (n.image >= 0)
      out += "<img class=\"c picture\" alt=\"\" style=\"" + Place(n) + "\" src=\"/api/sheet/image/" +
             std::to_string(n.image) + "?v=" + std::to_string(view.version) + "\">";
    else
      out += "<div class=\"c custom\" data-id=\"" + std::to_string(n.id) + "\" style=\"" + Place(n) + "\">" +
             Escape(n.text) + "</div>";
  }
  RenderChildren(n, enabled, view, out);
}

struct BoxButton {
  int id;
  const char* text;
};

// The order counts: RenderBox compares a button's position with the default position held in type.
// The ids are what an answer hands to the input driver.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

const char* IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "warning";
    case MB_ICONASTERISK: return "information";
    default: return "";
  }
}

std::string Lines(std::string_view text) {
  std::string out;
  size_t start = 0;
  // With <= a text that ends in a newline still gives its last, empty line. For "a\nb" start is 0,
  // then 2, then 4, which ends the loop; only the second pass adds a break.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (start) out += "<br>";
    out += Escape(line);
    start = end + 1;
  }
  return out;
}

void RenderBox(const pui::WaitingBox& box, std::string& out) {
  out += "<div class=\"overlay\"><div class=\"box\" role=\"dialog\">";
  switch (box.kind) {
    case pui::WaitingBox::kMessageBox: {
      // Bits 8 and 9 hold the default button as a position counted from 0: MB_DEFBUTTON2, 0x100,
      // gives 1. A position beyond the buttons marks none.
      const int defaultIndex = static_cast<int>((box.type >> 8) & 3u);
      out += "<div class=\"titlebar\">" + Escape(ToUtf8(box.caption)) + "</div><div class=\"boxbody\">";
      if (*IconOf(box.type)) out += "<span class=\"icon " + std::string(IconOf(box.type)) + "\"></span>";
      out += "<p class=\"message\">" + Lines(ToUtf8(box.text)) + "</p></div><div class=\"buttons\">";
      auto buttons = ButtonsOf(box.type);
      for (size_t i = 0; i < buttons.size(); ++i)
        out += "<button type=\"button\" class=\"push" + std::string(static_cast<int>(i) == defaultIndex ? " default" : "") +
               "\" data-act=\"answer\" data-button=\"" + std::to_string(buttons[i].id) + "\">" + buttons[i].text +
               "</button>";
      out += "</div>";
      break;
    }
    case pui::WaitingBox::kMenu:
      out += "<div class=\"titlebar\">Menu</div><div class=\"menu\">";
      for (const auto& [command, text] : box.items) {
        // Command 0 is a separator here and cannot be chosen; the Close menu button below sends
        // the same 0 to leave without a choice.
        if (command == 0) out += "<hr>";
        else
          out += "<button type=\"button\" class=\"item\" data-act=\"menu\" data-command=\"" + std::to_string(command) +
                 "\">" + MnemonicHtml(ToUtf8(text)) + "</button>";
      }
      out += "</div><div class=\"buttons\"><button type=\"button\" class=\"push\" data-act=\"menu\" "
             "data-command=\"0\">Close menu</button></div>";
      break;
    case pui::WaitingBox::kOpenFile:
      out += "<div class=\"titlebar\">" + Escape(ToUtf8(box.caption.empty() ? u"Open" : box.caption)) +
             "</div><div class=\"boxbody\"><label class=\"pick\">File (a path in the root, e.g. "
             "C:\\folder\\name): <input type=\"text\" class=\"pickpath\"></label></div><div class=\"buttons\">"
             "<button type=\"button\" class=\"push default\" data-act=\"pick\">Open</button>"
             "<button type=\"button\" class=\"push\" data-act=\"pick-none\">Cancel</button></div>";
      break;
  }
  out += "</div></div>";
}

}  // namespace

ViewSnapshot TakeSnapshot(HWND window) {
  ViewSnapshot snapshot;
  // Read before the null check, so a box that waits with no active window still reaches the page.
  snapshot.box = pui::BoxWaiting();
  if (!window) return snapshot;
  snapshot.open = true;
  pui::WindowInfo info = pui::Inspect(window);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  snapshot.caption = ToUtf8(info.text);
  snapshot.width = client.right - client.left;
  snapshot.height = client.bottom - client.top;
  for (const auto& tab : pui::SheetTabs(window, &snapshot.currentTab)) snapshot.tabs.push_back(ToUtf8(tab));
  for (const auto& child : info.children) snapshot.controls.push_back(Convert(child, origin, snapshot));
  return snapshot;
}

// Quotes are escaped as well, so the result fits both between tags and inside an attribute. The
// replaced bytes are ASCII, which does not occur inside a longer UTF-8 sequence, so going byte by
// byte leaves other characters whole.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the first mnemonic is underlined; a later & is dropped and its character shown plain: in
// A&b&c the b is underlined and the c is not. A doubled & gives one literal &.
std::string MnemonicHtml(std::string_view text) {
  std::string out;
  bool underlined = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += Escape(text.substr(i, 1));
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone "&" at the end shows nothing
    if (text[i + 1] == '&') {
      out += "&amp;";
      ++i;
      continue;
    }
    // The mnemonic: one character, which in UTF-8 may be several bytes.
    size_t length = 1;
    // The lead byte gives the length: ö is C3 B6, and C3 asks for 2 bytes. Near the end of the
    // text substr shortens the piece, so nothing is read past it.
    const auto lead = static_cast<unsigned char>(text[i + 1]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    const std::string character = Escape(text.substr(i + 1, length));
    out += underlined ? character : "<u>" + character + "</u>";
    underlined = true;
    i += length;
  }
  return out;
}

std::string RenderView(const ViewSnapshot& view) {
  std::string out = "<div class=\"view\" data-version=\"" + std::to_string(view.version) + "\" data-open=\"" +
                    (view.open ? "1" : "0") + "\">";
  if (!view.title.empty()) out += "<h1>" + Escape(view.title) + "</h1>";
  // A waiting box takes the window branch even with no sheet open, so it is drawn over an empty
  // window instead of being lost behind the outcome.
  if (!view.open && !view.box) {
    out += "<p class=\"outcome\">" + Escape(view.outcome.empty() ? "No sheet is open." : view.outcome) + "</p>";
  } else {
    out += "<div class=\"window" + std::string(view.box ? " inert" : "") + "\" style=\"width:" +
           std::to_string(view.width) + "px\"><div class=\"titlebar\"><span>" + Escape(view.caption) +
           "</span><button type=\"button\" class=\"close\" data-act=\"close\" aria-label=\"Close\">&#215;</button>"
           "</div><div class=\"client\" style=\"width:" + std::to_string(view.width) + "px;height:" +
           std::to_string(view.height) + "px\">";
    if (!view.tabs.empty()) {
      // The tab row sits where the sheet draws it, above the page.
      out += "<div class=\"tabs\" role=\"tablist\">";
      for (size_t i = 0; i < view.tabs.size(); ++i)
        out += "<button type=\"button\" role=\"tab\" class=\"tab" +
               std::string(static_cast<int>(i) == view.currentTab ? " current\" aria-selected=\"true" : "") +
               "\" data-act=\"page\" data-index=\"" + std::to_string(i) + "\">" + Escape(view.tabs[i]) + "</button>";
      // The max keeps a small window from giving a negative size. At 359 by 420 the frame is 345
      // by 352.
      out += "</div><div class=\"pageframe\" style=\"width:" + std::to_string(std::max(0, view.width - 14)) +
             "px;height:" + std::to_string(std::max(0, view.height - 7 - 24 - 7 - 23 - 7)) + "px\"></div>";
    }
    std::string controls;
    // A node made up to hold the top-level controls, so that group boxes among them are also drawn
    // first, by the same two passes.
    ViewNode top;
    top.children = view.controls;
    RenderChildren(top, true, view, controls);
    out += controls + "</div></div>";
    // The box follows after the window element is closed, so the inert class on the window does
    // not cover the box's own buttons.
    if (view.box) RenderBox(*view.box, out);
  }
  // Outside the branch above, so the notices of a closed sheet are shown as well.
  if (!view.notices.empty()) {
    out += "<ul class=\"notices\">";
    for (const auto& n : view.notices) out += "<li>" + Escape(n) + "</li>";
    out += "</ul>";
  }
  out += "</div>";
  return out;
}

}  // namespace orv::ui
