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
// Walks the clip region a batch at a time: whole() once when there is nothing
// to walk (no clip object, a trivial one, or no rectangle in the first
// batch), else each(batch) for every batch with rectangles, until each
// returns false (the caller's own stopping rule) or the region ends.
template <class Whole, class Each>
void ForEachClipBatch(CLIPOBJ* pco, Whole&& whole, Each&& each) {
  ClipBatch batch;
  bool first = true;
  bool more;
  do {
    more = EnumClip(pco, &batch, first);
    if (batch.c == 0) {
      if (first) whole();
      return;
    }
    first = false;
    if (!each(static_cast<const ClipBatch&>(batch))) return;
  } while (more);
}
bool StrokeEnum(HpglWriter& hpgl, PATHOBJ* ppo, XFORMOBJ* pxo, bool split, const PenSpec& pen,
                const LineAttrSpec* attrs, bool geometric);
bool StrokeClipLines(HpglWriter& hpgl, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, LINEATTRS* la, const PenSpec& pen,
                     const LineAttrSpec* attrs);
bool FillEnum(HpglWriter& hpgl, PATHOBJ* ppo, FLONG flOptions, const LINEATTRS* la, const PenSpec& pen,
              const RealizedBrush& brush, const LineAttrSpec* attrs);

}  // namespace orv::plotkm
