// The window tree as HTML, and the token check every request passes.
#include <gtest/gtest.h>

#include <set>

#include "platform/include/winuser.h"
#include "tools/ui/token.h"
#include "tools/ui/view.h"

namespace orv::ui {
namespace {

// Builds a visible, enabled node; a test turns a flag off afterwards for the hidden and disabled
// cases. The class name is given in lower case, as Convert delivers it and RenderNode compares it.
ViewNode Node(const char* cls, int id, const char* text, uint32_t style, int x, int y, int w, int h) {
  ViewNode n;
  n.className = cls;
  n.id = id;
  n.text = text;
  n.style = style;
  n.visible = n.enabled = true;
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  return n;
}

bool Has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

// One window with many kinds of control is rendered once, and the table names the piece of HTML
// expected for each. A failing row prints its what and, through SCOPED_TRACE, the whole page.
TEST(ViewHtml, EachControlBecomesItsElementAtItsPlace) {
  ViewSnapshot view;
  view.open = true;
  view.version = 7;
  view.caption = "Plotter Document Properties";
  view.width = 359;
  view.height = 420;
  view.tabs = {"Paper", "Job"};
  view.currentTab = 1;
  // A page draws no element itself, and its children use the window's coordinates rather than the
  // page's, so left:11px below is the combo box's own x.
  ViewNode page = Node("#32770", 0, "Job", WS_CHILD, 7, 31, 345, 349);
  // The height of 195 includes the dropped list; the expected field height is min(195, 23) = 23.
  ViewNode combo = Node("combobox", 1009, "ISO A4", CBS_DROPDOWNLIST, 11, 28, 225, 195);
  combo.items = {"Letter", "ISO A4", "A <b>"};
  combo.selection = 1;
  ViewNode check = Node("button", 1040, "Mirror &X", BS_AUTOCHECKBOX, 10, 50, 120, 16);
  check.check = 1;
  ViewNode radio = Node("button", 1095, "&Line", BS_AUTORADIOBUTTON, 10, 70, 120, 16);
  radio.check = 0;
  ViewNode group = Node("button", 1188, "Scaling", BS_GROUPBOX, 5, 40, 300, 60);
  ViewNode edit = Node("edit", 1044, "1\"2", ES_NUMBER, 75, 234, 38, 21);
  ViewNode spin = Node("msctls_updown32", 1102, "", 0, 113, 234, 15, 21);
  // At its minimum: 1 > 1 is false, so the down button is disabled, while 1 < 999 leaves up
  // usable.
  spin.selection = 1;
  spin.rangeMin = 1;
  spin.rangeMax = 999;
  ViewNode slider = Node("msctls_trackbar32", 1307, "", 0, 105, 8, 180, 26);
  slider.selection = -3;
  slider.rangeMin = -10;
  slider.rangeMax = 10;
  ViewNode disabled = Node("button", 1278, "Med&ia", BS_PUSHBUTTON, 177, 270, 158, 23);
  disabled.enabled = false;
  // The caption is used nowhere else, so its absence from the page proves that the hidden button
  // was skipped.
  ViewNode hidden = Node("button", 1227, "Unprintable", BS_PUSHBUTTON, 245, 197, 90, 23);
  hidden.visible = false;
  ViewNode label = Node("static", 1139, "&Copies:", SS_LEFT, 11, 237, 60, 13);
  // The group box stands third here, after the check box, so the order check at the end fails if
  // RenderChildren keeps the plain child order.
  page.children = {check, radio, group, combo, edit, spin, slider, disabled, hidden, label};
  // Controls inside a disabled pane cannot be used either.
  ViewNode pane = Node("#32770", 0, "", WS_CHILD, 0, 0, 10, 10);
  // The button inside stays enabled itself; only its parent's flag can make it come out disabled.
  pane.enabled = false;
  pane.children = {Node("button", 77, "Inside", BS_PUSHBUTTON, 1, 1, 5, 5)};
  ViewNode ok = Node("button", IDOK, "OK", BS_DEFPUSHBUTTON, 120, 390, 75, 23);
  view.controls = {page, pane, ok};

  const std::string html = RenderView(view);
  SCOPED_TRACE(html);
  struct Case {
    const char* what;
    const char* part;
  } cases[] = {
      {"caption", "Plotter Document Properties"},
      {"current tab", "class=\"tab current\" aria-selected=\"true\" data-act=\"page\" data-index=\"1\">Job<"},
      {"other tab", "class=\"tab\" data-act=\"page\" data-index=\"0\">Paper<"},
      {"drop-down list closed to its field's height",
       "<select class=\"c combo\" data-act=\"select\" data-id=\"1009\" style=\"left:11px;top:28px;width:225px;height:23px\">"},
      {"selected item", "<option value=\"1\" selected>ISO A4</option>"},
      {"escaped item", "<option value=\"2\">A &lt;b&gt;</option>"},
      {"checked box", "type=\"checkbox\" data-act=\"click\" data-id=\"1040\" checked><span>Mirror <u>X</u></span>"},
      {"radio", "type=\"radio\" data-act=\"click\" data-id=\"1095\"><span><u>L</u>ine</span>"},
      {"group box", "<fieldset class=\"c group\" style=\"left:5px;top:40px;width:300px;height:60px\"><legend>Scaling</legend>"},
      {"edit with its text escaped", "data-id=\"1044\" style=\"left:75px;top:234px;width:38px;height:21px\" value=\"1&quot;2\""},
      {"spin up", "data-act=\"spin\" data-steps=\"1\" data-id=\"1102\" aria-label=\"up\""},
      {"spin down at its minimum", "data-act=\"spin\" data-steps=\"-1\" data-id=\"1102\" disabled"},
      {"slider range and position", "data-id=\"1307\" min=\"-10\" max=\"10\" value=\"-3\""},
      {"disabled button", "data-act=\"click\" data-id=\"1278\" disabled"},
      {"label mnemonic", "><u>C</u>opies:</div>"},
      {"control in a disabled pane", "data-id=\"77\" disabled"},
      {"default button", "class=\"c push default\" data-act=\"click\" data-id=\"1\""},
  };
  for (const auto& c : cases) EXPECT_TRUE(Has(html, c.part)) << c.what;
  EXPECT_FALSE(Has(html, "Unprintable")) << "a hidden control is not shown";
  // The group box frames what is drawn over it, so it comes before the controls.
  EXPECT_LT(html.find("fieldset"), html.find("data-id=\"1040\""));
}

TEST(ViewHtml, AMessageBoxIsShownOverTheInertWindow) {
  ViewSnapshot view;
  view.open = true;
  view.width = 100;
  view.height = 100;
  view.controls = {Node("button", IDOK, "OK", BS_PUSHBUTTON, 1, 1, 75, 23)};
  platform::ui::WaitingBox box;
  box.text = u"The value is invalid.\nIt must be between 5 & 400.";
  box.caption = u"Plotter";
  // MB_DEFBUTTON2 is 0x100; shifted right by 8 it gives index 1, the second button, so No is the
  // default and Yes is plain.
  box.type = MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;
  view.box = box;
  const std::string html = RenderView(view);
  SCOPED_TRACE(html);
  EXPECT_TRUE(Has(html, "class=\"window inert\""));
  // Lines splits the text before it escapes the parts, so the break it adds stays markup while the
  // & in the text is escaped.
  EXPECT_TRUE(Has(html, "<p class=\"message\">The value is invalid.<br>It must be between 5 &amp; 400.</p>"));
  EXPECT_TRUE(Has(html, "class=\"icon warning\""));
  // IDYES is 6, IDNO 7 and IDCANCEL 2: the numbers by which an answer names its button.
  EXPECT_TRUE(Has(html, "class=\"push\" data-act=\"answer\" data-button=\"6\">Yes<"));
  EXPECT_TRUE(Has(html, "class=\"push default\" data-act=\"answer\" data-button=\"7\">No<"));
  EXPECT_TRUE(Has(html, "data-button=\"2\">Cancel<"));
}

// With neither a window nor a box, RenderView shows the outcome in place of a window; the name in
// angle brackets checks that it is escaped.
TEST(ViewHtml, AClosedSheetSaysWhatHappened) {
  ViewSnapshot view;
  view.outcome = "Stored as the default settings of <P>.";
  const std::string html = RenderView(view);
  EXPECT_TRUE(Has(html, "data-open=\"0\""));
  EXPECT_TRUE(Has(html, "Stored as the default settings of &lt;P&gt;."));
  // The quote is left open so that this also catches a window with the inert class.
  EXPECT_FALSE(Has(html, "class=\"window"));
}

// The cases turn on what follows an &: another &, the end of the text, a second mnemonic, or a
// character of two UTF-8 bytes, where the ö must be underlined whole.
TEST(ViewHtml, Mnemonics) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Copies:", "<u>C</u>opies:"},
      {"Margin && &Justification...", "Margin &amp; <u>J</u>ustification..."},
      {"A&b&c", "A<u>b</u>c"},  // one mnemonic; a second "&" only hides itself
      {"&Größe", "<u>G</u>röße"},
      {"Gr&öße", "Gr<u>ö</u>ße"},
      {"end&", "end"},
      {"<&x>", "&lt;<u>x</u>&gt;"},
  };
  for (auto [text, html] : cases) EXPECT_EQ(MnemonicHtml(text), html) << text;
}

TEST(Token, IsRandomHexOfThirtyTwoBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto token = MakeToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The set drops duplicates, so a repeated token would leave its size below 8.
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Token, EveryRequestNeedsItAndChangesNeedTheHeader) {
  const std::string token(64, 'a');
  // Has the same length and differs only in the last digit, so it passes the length check and is
  // caught by the byte comparison alone.
  const std::string other = std::string(63, 'a') + "b";
  // The token stands between two other cookies, so CookieValue has to split at the semicolons and
  // drop the space in front of the name.
  const std::string cookie = "theme=dark; orv_token=" + token + "; x=1";
  struct Case {
    const char* what;
    RequestToken request;
    bool allowed;
  } cases[] = {
      {"GET with the token in the query", {"GET", token, "", ""}, true},
      {"GET with the cookie", {"GET", "", cookie, ""}, true},
      {"GET with the header", {"GET", "", "", token}, true},
      {"GET with nothing", {"GET", "", "", ""}, false},
      {"GET with a token one digit off", {"GET", other, "", ""}, false},
      {"GET with a prefix of the token", {"GET", token.substr(0, 32), "", ""}, false},
      {"GET with a longer token", {"GET", token + "a", "", ""}, false},
      {"GET with the cookie under another name", {"GET", "", "xorv_token=" + token, ""}, false},
      {"POST with the header", {"POST", "", "", token}, true},
      {"POST with the cookie only, as a cross-site form would", {"POST", "", cookie, ""}, false},
      {"POST with the token in the query only", {"POST", token, "", ""}, false},
      {"POST with a wrong header", {"POST", "", cookie, other}, false},
      {"DELETE with the cookie only", {"DELETE", "", cookie, ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(token, c.request), c.allowed) << c.what;
  // Expected and given are equal here, both empty; SameToken refuses an empty expected text before
  // it compares.
  EXPECT_FALSE(Allowed("", {"GET", "", "", ""})) << "an empty token admits nobody";
}

}  // namespace
}  // namespace orv::ui
