// The built-in test page, drawn on a printer device context between
// StartPage and EndPage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/include/wingdi.h"

namespace orv::tool {

void DrawTestPage(HDC dc, std::u16string_view printerName, std::u16string_view model, std::u16string_view date);

// The page's layout at a size in device pixels: the title's box, then one
// box per cell (its frame's outer edge). Every drawing stays inside its box.
std::vector<RECT> TestPageBoxes(int width, int height);
// Draws one box of the layout on a page the size of the device: 0 the title,
// 1 and on the cells with their frames and names.
void DrawTestPageBox(HDC dc, size_t index, std::u16string_view printerName, std::u16string_view model,
                     std::u16string_view date);
// Today's date as the test page's frame shows it (YYYY-MM-DD, local time).
std::u16string TodayText();

}  // namespace orv::tool
