// The page's style sheet and script (assets/ui.css, assets/ui.js), built into
// the program so the pages need nothing from outside.
#pragma once

#include <string_view>

namespace orv::ui {

extern const std::string_view kStyleSheet;
extern const std::string_view kScript;

}  // namespace orv::ui
