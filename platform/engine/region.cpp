/*
 * Performs set operations on pixel areas by sweeping two band lists together from top to bottom.
 * Combine cuts the rows at the band edges of both operands, SpansAt looks up each operand's spans
 * for a strip, CombineSpans merges them under the operator, and AppendBand stores the result.
 * Building from many rectangles, clipping and the cover test all reduce to that sweep. Lookups and
 * bounds rely on the sorted order it leaves behind.
 */
#include "platform/engine/region.h"

#include <algorithm>

#include "platform/include/winddi.h"

namespace platform::engine {

Region Region::FromRect(const RECTL& r) {
  Region out;
  if (r.left < r.right && r.top < r.bottom) out.bands.push_back({r.top, r.bottom, {r.left, r.right}});
  return out;
}

void Region::AssignRect(const RECTL& r) {
  if (r.left >= r.right || r.top >= r.bottom) {
    bands.clear();
    return;
  }
  // Shrinking to one band keeps the first band's xs buffer for reuse; the empty case above
  // releases it with the band.
  bands.resize(1);
  bands[0].top = r.top;
  bands[0].bottom = r.bottom;
  bands[0].xs.resize(2);
  bands[0].xs[0] = r.left;
  bands[0].xs[1] = r.right;
}

Region Region::FromRects(const std::vector<RECTL>& rects) {
  Region out;
  // Folding with Or lets rectangles overlap, repeat or come in any order, at the price of
  // rebuilding the region for each one.
  for (const RECTL& r : rects) out = Combine(out, FromRect(r), RegionOp::Or);
  return out;
}

RECTL Region::Bounds() const {
  if (bands.empty()) return RECTL{0, 0, 0, 0};
  // Top and bottom follow from the band order, but any band may reach furthest left or right, so
  // those need the scan.
  RECTL b{bands.front().xs.front(), bands.front().top, bands.front().xs.back(), bands.back().bottom};
  for (const Band& band : bands) {
    b.left = std::min(b.left, band.xs.front());
    b.right = std::max(b.right, band.xs.back());
  }
  return b;
}

bool Region::Contains(LONG x, LONG y) const {
  auto it = std::upper_bound(bands.begin(), bands.end(), y, [](LONG v, const Band& b) { return v < b.bottom; });
  // The search finds the first band ending below y, which may still start below y when y falls in
  // a gap.
  if (it == bands.end() || y < it->top) return false;
  // The first x0 greater than x; x is inside when that index is odd.
  auto xi = std::upper_bound(it->xs.begin(), it->xs.end(), x);
  // With xs {2, 5, 8, 9}, x = 2 gives index 1 and is inside, while x = 5 gives 2 and is outside,
  // so right edges are exclusive.
  return ((xi - it->xs.begin()) & 1) == 1;
}

bool Region::ContainsRect(const RECTL& r) const {
  if (r.left >= r.right || r.top >= r.bottom) return true;
  // The rectangle is covered when subtracting the region from it leaves nothing.
  return Combine(FromRect(r), *this, RegionOp::Diff).Empty();
}

size_t Region::RectCount() const {
  size_t n = 0;
  for (const Band& b : bands) n += b.xs.size() / 2;
  return n;
}

void Region::Offset(LONG dx, LONG dy) {
  for (Band& b : bands) {
    b.top += dy;
    b.bottom += dy;
    for (LONG& x : b.xs) x += dx;
  }
}

std::vector<RECTL> Region::Rects(ULONG direction) const {
  std::vector<RECTL> out;
  out.reserve(RectCount());
  // A direction matching none of these tests yields top to bottom, left to right.
  const bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  const bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  auto emitBand = [&](const Band& b) {
    const size_t n = b.xs.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = left ? n - 1 - i : i;
      out.push_back(RECTL{b.xs[2 * k], b.top, b.xs[2 * k + 1], b.bottom});
    }
  };
  if (up) {
    for (auto it = bands.rbegin(); it != bands.rend(); ++it) emitBand(*it);
  } else {
    for (const Band& b : bands) emitBand(b);
  }
  return out;
}

void Region::AppendBand(LONG top, LONG bottom, std::vector<LONG> xs) {
  if (xs.empty() || top >= bottom) return;
  // Rows [3, 4) and [4, 5) with equal spans become [3, 5); a gap between them keeps them apart.
  if (!bands.empty() && bands.back().bottom == top && bands.back().xs == xs) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back({top, bottom, std::move(xs)});
}

namespace {

// The cursor only moves forward, so calls sharing one must pass non-decreasing y. Null means that
// no band covers the row.
const std::vector<LONG>* SpansAt(const std::vector<Region::Band>& bands, size_t& cursor, LONG y) {
  while (cursor < bands.size() && bands[cursor].bottom <= y) ++cursor;
  if (cursor < bands.size() && bands[cursor].top <= y) return &bands[cursor].xs;
  return nullptr;
}

bool Apply(RegionOp op, bool a, bool b) {
  switch (op) {
    case RegionOp::And: return a && b;
    case RegionOp::Or: return a || b;
    case RegionOp::Xor: return a != b;
    case RegionOp::Diff: return a && !b;
    case RegionOp::Copy: return a;
  }
  return false;
}

// Walks both edge lists in x order, flipping inA or inB at each edge and writing x when the
// operator's result changes. {0, 10} Diff {4, 6} gives {0, 4, 6, 10}.
std::vector<LONG> CombineSpans(const std::vector<LONG>* a, const std::vector<LONG>* b, RegionOp op) {
  static const std::vector<LONG> kNone;
  const std::vector<LONG>& sa = a ? *a : kNone;
  const std::vector<LONG>& sb = b ? *b : kNone;
  std::vector<LONG> out;
  size_t i = 0, j = 0;
  bool inA = false, inB = false, inOut = false;
  while (i < sa.size() || j < sb.size()) {
    LONG x;
    if (j >= sb.size() || (i < sa.size() && sa[i] <= sb[j])) {
      x = sa[i];
    } else {
      x = sb[j];
    }
    // Edges at the same x are all consumed before the operator is evaluated, so {0, 5} Or {5, 9}
    // yields {0, 9} without a seam at 5.
    while (i < sa.size() && sa[i] == x) {
      inA = !inA;
      ++i;
    }
    while (j < sb.size() && sb[j] == x) {
      inB = !inB;
      ++j;
    }
    const bool now = Apply(op, inA, inB);
    if (now != inOut) {
      if (!out.empty() && out.back() == x) {
        out.pop_back();  // an empty span closes and opens at the same x
      } else {
        out.push_back(x);
      }
      inOut = now;
    }
  }
  return out;
}

}  // namespace

Region Region::Combine(const Region& a, const Region& b, RegionOp op) {
  if (op == RegionOp::Copy) return a;
  std::vector<LONG> ys;
  ys.reserve(2 * (a.bands.size() + b.bands.size()));
  for (const Band& band : a.bands) {
    ys.push_back(band.top);
    ys.push_back(band.bottom);
  }
  for (const Band& band : b.bands) {
    ys.push_back(band.top);
    ys.push_back(band.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  size_t ca = 0, cb = 0;
  // No band starts or ends inside a strip, so the spans at y0 hold for all its rows. Bands [0, 10)
  // and [5, 15) give strips starting at 0, 5 and 10.
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const LONG y0 = ys[k], y1 = ys[k + 1];
    const std::vector<LONG>* sa = SpansAt(a.bands, ca, y0);
    const std::vector<LONG>* sb = SpansAt(b.bands, cb, y0);
    if (!sa && !sb) continue;
    out.AppendBand(y0, y1, CombineSpans(sa, sb, op));
  }
  return out;
}

// Equals pixel equality only while both sides are coalesced: the same rows split into two bands
// would compare different.
bool Region::operator==(const Region& o) const {
  if (bands.size() != o.bands.size()) return false;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (bands[i].top != o.bands[i].top || bands[i].bottom != o.bands[i].bottom || bands[i].xs != o.bands[i].xs)
      return false;
  }
  return true;
}

}  // namespace platform::engine
