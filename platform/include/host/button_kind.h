// What a button control is by its style's BS_ type: a group box, a check box
// (two- or three-state, automatic or not), a radio button, else a push
// button. The window system paints a button by it, and orv ui shows the
// window tree's buttons as HTML by it, so both agree on every style.
#pragma once

#include "platform/include/winuser.h"

namespace platform::ui {

enum class ButtonKind { kPush, kCheckBox, kRadio, kGroupBox };

inline ButtonKind ButtonKindOf(DWORD style) {
  switch (style & BS_TYPEMASK) {
    case BS_GROUPBOX:
      return ButtonKind::kGroupBox;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      return ButtonKind::kCheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return ButtonKind::kRadio;
    default:
      return ButtonKind::kPush;
  }
}

}  // namespace platform::ui
