// The MuPDF device that turns a page into GDI calls on a printer DC.
#pragma once

#include <mupdf/fitz.h>

#include <string>

#include "platform/include/wingdi.h"

namespace orv::documents {

// Logical units per device pixel while a page is drawn: the DC's world
// transform scales by 1/kSubpixel so that coordinates keep a sixteenth of a
// pixel, as the engine's FIX coordinates do.
inline constexpr int kSubpixel = 16;

// Runs the page's display list through the GDI device; ctm maps page points
// to device pixels of the DC's printable area; images go in bands of at
// most bandBytes. False with error set when MuPDF or the DC failed.
bool RunOnDc(fz_context* ctx, fz_display_list* list, fz_matrix ctm, HDC dc, bool monochrome, size_t bandBytes,
             std::string& error);

}  // namespace orv::documents
