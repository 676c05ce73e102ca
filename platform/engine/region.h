// Regions of device pixels kept as y-x bands: each band is a run of rows
// [top, bottom) with sorted, disjoint spans [x0, x1). Bands are disjoint,
// sorted top to bottom, and two touching bands never have the same spans.
// The same form the graphics engine uses for clip regions, so that the
// rectangles of a clip enumeration come straight out of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/include/windef.h"

namespace platform::engine {

enum class RegionOp { And, Or, Xor, Diff, Copy };

class Region {
 public:
  struct Band {
    LONG top;
    LONG bottom;
    std::vector<LONG> xs;  // pairs x0, x1
  };

  Region() = default;
  static Region FromRect(const RECTL& r);
  static Region FromRects(const std::vector<RECTL>& rects);
  // Becomes the rectangle r (empty when r is), keeping the storage it holds.
  void AssignRect(const RECTL& r);

  bool Empty() const { return bands.empty(); }
  RECTL Bounds() const;
  bool IsRect() const { return bands.size() == 1 && bands[0].xs.size() == 2; }
  bool Contains(LONG x, LONG y) const;
  // Does the region cover every pixel of r?
  bool ContainsRect(const RECTL& r) const;
  size_t RectCount() const;
  void Offset(LONG dx, LONG dy);
  const std::vector<Band>& Bands() const { return bands; }

  // Rectangles in one of the CD_* enumeration orders.
  std::vector<RECTL> Rects(ULONG direction) const;

  static Region Combine(const Region& a, const Region& b, RegionOp op);
  Region Intersect(const Region& b) const { return Combine(*this, b, RegionOp::And); }
  Region Intersect(const RECTL& r) const { return Combine(*this, FromRect(r), RegionOp::And); }

  bool operator==(const Region& o) const;

  // Appends one band below the last; used by builders that produce bands in
  // order (the scanline rasterizer). Coalesces with the previous band.
  void AppendBand(LONG top, LONG bottom, std::vector<LONG> xs);

 private:
  std::vector<Band> bands;
};

}  // namespace platform::engine
