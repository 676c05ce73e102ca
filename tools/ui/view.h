// What the browser is shown of the window in front: the controls of the
// headless window tree with their places, texts and states, read on the
// thread that runs the sheet, and the HTML they become.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/include/host/ui_input.h"

namespace orv::ui {

// One window of the tree. Places are in pixels from the top-left corner of
// the top-level window's client area, as the dialog manager laid them out
// from the templates' dialog units.
struct ViewNode {
  std::string className;  // lower case: "button", "static", "edit", "combobox", ...
  std::string text;       // UTF-8
  int id = 0;
  uint32_t style = 0;
  bool visible = false, enabled = false, focused = false;
  int x = 0, y = 0, width = 0, height = 0;
  int check = -1;      // buttons with a check state
  int selection = -1;  // list item, or the position of an up-down or trackbar
  std::vector<std::string> items;
  int rangeMin = 0, rangeMax = 0;  // up-down and trackbar
  int image = -1;                  // index into ViewSnapshot::images for an icon or bitmap
  std::vector<ViewNode> children;
};

struct ViewSnapshot {
  uint64_t version = 0;  // grows with every new snapshot
  bool open = false;     // a sheet or dialog takes input
  std::string title;     // the printer and the sheet, for the page's heading
  std::string caption;   // the window in front
  int width = 0, height = 0;  // its client area
  std::vector<std::string> tabs;  // property sheet page titles
  int currentTab = -1;
  std::vector<ViewNode> controls;
  std::optional<platform::ui::WaitingBox> box;
  std::vector<std::string> notices;  // steps the input driver could not take
  std::string outcome;  // once closed: what happened to the settings
  std::vector<std::string> images;  // PNG bytes of icons and bitmaps
};

// The snapshot of the window that takes input, taken on the thread that runs
// it. The images are painted there too.
ViewSnapshot TakeSnapshot(HWND window);

// Text → HTML text or attribute value.
std::string Escape(std::string_view text);
// A control text with its "&" mnemonic underlined ("&&" is one "&").
std::string MnemonicHtml(std::string_view text);

// The sheet, dialog or box in front as HTML: each control at its place with
// its state; the page's script turns clicks and changes into actions that
// name the control by id.
std::string RenderView(const ViewSnapshot& view);

}  // namespace orv::ui
