// The shared pieces of the vector entry points.
#pragma once

#include "platform/include/winddi.h"
#include "plotkm/hpgl_writer.h"

namespace orv::plotkm {

constexpr ULONG kClipBatchRects = 256;

// What CLIPOBJ_bEnum fills: a count and up to 256 rectangles.
struct ClipBatch {
  ULONG c = 0;
  RECTL rects[kClipBatchRects];
};

// LINEATTRS to a pen width and HP-GL/2 line attributes; false when the line
// cannot be drawn by the driver.
bool ConvertLineAttrs(const LINEATTRS* la, XFORMOBJ* pxo, int32_t& width, LineAttrSpec& attrs);
// One batch of the clip region (CD_RIGHTUP); true while more follow.
bool EnumClip(CLIPOBJ* pco, ClipBatch* batch, bool first);
bool StrokeEnum(HpglWriter& hpgl, PATHOBJ* ppo, XFORMOBJ* pxo, bool split, const PenSpec& pen,
                const LineAttrSpec* attrs, bool geometric);
bool StrokeClipLines(HpglWriter& hpgl, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, LINEATTRS* la, const PenSpec& pen,
                     const LineAttrSpec* attrs);
bool FillEnum(HpglWriter& hpgl, PATHOBJ* ppo, FLONG flOptions, const LINEATTRS* la, const PenSpec& pen,
              const RealizedBrush& brush, const LineAttrSpec* attrs);

}  // namespace orv::plotkm
