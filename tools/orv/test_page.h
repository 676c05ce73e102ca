// The built-in test page, drawn on a printer device context between
// StartPage and EndPage.
#pragma once

#include <string>
#include <string_view>

#include "platform/include/wingdi.h"

namespace orv::tool {

void DrawTestPage(HDC dc, std::u16string_view printerName, std::u16string_view model, std::u16string_view date);
// Today's date as the test page's frame shows it (YYYY-MM-DD, local time).
std::u16string TodayText();

}  // namespace orv::tool
