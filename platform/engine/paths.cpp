// PATHOBJ: building, enumeration, flattening, clip lines; the scanline
// rasterizer and the stroke widener the fallbacks use.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/engine_internal.h"

namespace platform::engine {
namespace {

// Flatness of the Bézier subdivision: the chord may stray at most a quarter
// of a pixel (4 units of 28.4) from the curve.
constexpr double kFlatness = 4.0;

void FlattenBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                   std::vector<POINTFIX>& out, int depth) {
  // Distance of the control points from the chord bounds the error.
  const double dx = x3 - x0, dy = y3 - y0;
  const double d1 = std::fabs((x1 - x3) * dy - (y1 - y3) * dx);
  const double d2 = std::fabs((x2 - x3) * dy - (y2 - y3) * dx);
  const double len2 = dx * dx + dy * dy;
  const bool flat = (d1 + d2) * (d1 + d2) <= kFlatness * kFlatness * (len2 > 0 ? len2 : 1) &&
                    (len2 > 0 || (std::fabs(x1 - x0) + std::fabs(y1 - y0) + std::fabs(x2 - x0) + std::fabs(y2 - y0) <=
                                  kFlatness));
  if (flat || depth >= 16) {
    out.push_back(POINTFIX{static_cast<FIX>(std::lround(x3)), static_cast<FIX>(std::lround(y3))});
    return;
  }
  const double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2;
  const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
  const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
  const double xa = (x01 + x12) / 2, ya = (y01 + y12) / 2;
  const double xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
  const double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
  FlattenBezier(x0, y0, x01, y01, xa, ya, xm, ym, out, depth + 1);
  FlattenBezier(xm, ym, xb, yb, x23, y23, x3, y3, out, depth + 1);
}

// Calls f(a, b) for every line segment of a path without Béziers, closing
// segments of closed figures included.
template <class F>
void ForEachSegment(const PathObject& path, bool closeAll, F f) {
  for (const auto& fig : path.figures) {
    for (size_t i = 1; i < fig.pts.size(); ++i) f(fig.pts[i - 1], fig.pts[i]);
    if ((fig.closed || closeAll) && fig.pts.size() > 1) f(fig.pts.back(), fig.pts.front());
  }
}

// Device pixel of a 28.4 coordinate, rounded half up.
LONG FixToPixel(FIX v) { return ((v >> 3) + 1) >> 1; }

}  // namespace

void PathObject::MoveTo(POINTFIX p) {
  if (!figures.empty() && figures.back().pts.size() == 1 && !figures.back().closed) {
    figures.back().pts[0] = p;  // a lone start point is replaced
    return;
  }
  figures.push_back(Figure{{p}, {}, false});
}

void PathObject::LineTo(const POINTFIX* p, size_t n) { Append(p, n, false); }

void PathObject::BezierTo(const POINTFIX* p, size_t n) { Append(p, n - n % 3, true); }

// Points go to the open figure (a closed or missing one starts a new figure
// at the last start point, or at the first of these points); a run of the
// same kind as the figure's last grows, another kind starts a run.
void PathObject::Append(const POINTFIX* p, size_t n, bool bezier) {
  if (n == 0) return;
  if (figures.empty() || figures.back().closed) {
    POINTFIX start = figures.empty() ? p[0] : figures.back().pts.front();
    figures.push_back(Figure{{start}, {}, false});
  }
  Figure& f = figures.back();
  f.pts.insert(f.pts.end(), p, p + n);
  if (!f.runs.empty() && f.runs.back().bezier == bezier) {
    f.runs.back().count += static_cast<uint32_t>(n);
  } else {
    f.runs.push_back(Run{bezier, static_cast<uint32_t>(n)});
  }
}

void PathObject::CloseFigure() {
  if (!figures.empty() && !figures.back().runs.empty()) figures.back().closed = true;
}

bool PathObject::Empty() const {
  for (const auto& f : figures)
    if (!f.runs.empty()) return false;
  return true;
}

void PathObject::Finish() {
  // A figure that is only a start point draws nothing and is dropped.
  figures.erase(std::remove_if(figures.begin(), figures.end(), [](const Figure& f) { return f.runs.empty(); }),
                figures.end());
  fl = 0;
  cCurves = 0;
  bool allIntegers = true;
  for (const auto& f : figures) {
    for (const auto& r : f.runs) {
      if (r.bezier) {
        fl |= PO_BEZIERS;
        cCurves += r.count / 3;
      } else {
        cCurves += r.count;
      }
    }
    for (const auto& p : f.pts)
      if ((p.x & 15) || (p.y & 15)) allIntegers = false;
  }
  if (allIntegers) fl |= PO_ALL_INTEGERS;
  enumFigure = enumRun = enumPoint = 0;
}

RECTFX PathObject::Bounds() const {
  RECTFX b{0, 0, 0, 0};
  bool first = true;
  for (const auto& f : figures) {
    for (const auto& p : f.pts) {
      if (first) {
        b = RECTFX{p.x, p.y, p.x, p.y};
        first = false;
      }
      b.xLeft = std::min(b.xLeft, p.x);
      b.yTop = std::min(b.yTop, p.y);
      b.xRight = std::max(b.xRight, p.x);
      b.yBottom = std::max(b.yBottom, p.y);
    }
  }
  return b;
}

PathObject PathObject::Flattened() const {
  PathObject out;
  std::vector<POINTFIX> pts;
  for (const auto& f : figures) {
    out.MoveTo(f.pts.front());
    size_t at = 1;
    for (const auto& r : f.runs) {
      pts.clear();
      if (!r.bezier) {
        out.LineTo(&f.pts[at], r.count);
      } else {
        for (uint32_t i = 0; i < r.count; i += 3) {
          const POINTFIX& p0 = f.pts[at + i - 1];
          const POINTFIX& p1 = f.pts[at + i];
          const POINTFIX& p2 = f.pts[at + i + 1];
          const POINTFIX& p3 = f.pts[at + i + 2];
          FlattenBezier(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, pts, 0);
        }
        out.LineTo(pts.data(), pts.size());
      }
      at += r.count;
    }
    if (f.closed) out.CloseFigure();
  }
  out.Finish();
  return out;
}

void PathObject::Offset(FIX dx, FIX dy) {
  for (auto& f : figures)
    for (auto& p : f.pts) {
      p.x += dx;
      p.y += dy;
    }
  Finish();
}

Region RasterizePath(const PathObject& source, bool winding) {
  const PathObject path = source.HasBeziers() ? source.Flattened() : source;
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double minY = 1e300, maxY = -1e300;
  ForEachSegment(path, true, [&](POINTFIX a, POINTFIX b) {
    if (a.y == b.y) return;
    Edge e{a.x / 16.0, a.y / 16.0, b.x / 16.0, b.y / 16.0, 1};
    if (e.y0 > e.y1) {
      std::swap(e.x0, e.x1);
      std::swap(e.y0, e.y1);
      e.dir = -1;
    }
    minY = std::min(minY, e.y0);
    maxY = std::max(maxY, e.y1);
    edges.push_back(e);
  });
  Region out;
  if (edges.empty()) return out;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  // Pixel row y is inside [y, y+1); it is sampled at its centre.
  const LONG rowFirst = static_cast<LONG>(std::ceil(minY - 0.5));
  const LONG rowLast = static_cast<LONG>(std::floor(maxY - 0.5));
  std::vector<std::pair<double, int>> crossings;
  std::vector<size_t> active;
  size_t next = 0;
  for (LONG row = rowFirst; row <= rowLast; ++row) {
    const double yc = row + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(next++);
    crossings.clear();
    size_t keep = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      const Edge& e = edges[active[k]];
      if (e.y1 <= yc) continue;
      active[keep++] = active[k];
      if (e.y0 > yc) continue;
      const double x = e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
      crossings.push_back({x, e.dir});
    }
    active.resize(keep);
    std::sort(crossings.begin(), crossings.end());
    std::vector<LONG> xs;
    int count = 0;
    for (size_t k = 0; k < crossings.size(); ++k) {
      const bool wasIn = winding ? count != 0 : (count & 1) != 0;
      count += winding ? crossings[k].second : 1;
      const bool isIn = winding ? count != 0 : (count & 1) != 0;
      // Pixel x is inside when its centre x + 0.5 lies in the span.
      const LONG px = static_cast<LONG>(std::ceil(crossings[k].first - 0.5));
      if (wasIn != isIn) xs.push_back(px);
    }
    // Spans may touch or overlap after rounding; normalise.
    std::vector<LONG> merged;
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      if (xs[k] >= xs[k + 1]) continue;
      if (!merged.empty() && xs[k] <= merged.back()) {
        merged.back() = std::max(merged.back(), xs[k + 1]);
      } else {
        merged.push_back(xs[k]);
        merged.push_back(xs[k + 1]);
      }
    }
    out.AppendBand(row, row + 1, std::move(merged));
  }
  return out;
}

PathObject WidenPath(const PathObject& source, double width, ULONG endCap, ULONG join) {
  const PathObject path = source.HasBeziers() ? source.Flattened() : source;
  const double hw = std::max(width, 1.0) / 2 * 16;  // half width in 28.4 units
  PathObject out;
  auto fx = [](double v) { return static_cast<FIX>(std::lround(v)); };
  // Every piece is added counter-clockwise in device space (y down), so that
  // the winding rule fills their union.
  auto addPolygon = [&](std::vector<std::pair<double, double>> pts) {
    if (pts.size() < 3) return;
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      area += a.first * b.second - b.first * a.second;
    }
    if (area < 0) std::reverse(pts.begin(), pts.end());
    out.MoveTo(POINTFIX{fx(pts[0].first), fx(pts[0].second)});
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < pts.size(); ++i) rest.push_back(POINTFIX{fx(pts[i].first), fx(pts[i].second)});
    out.LineTo(rest.data(), rest.size());
    out.CloseFigure();
  };
  auto disc = [&](double cx, double cy) {
    std::vector<std::pair<double, double>> pts;
    const int n = std::clamp(static_cast<int>(hw / 4), 8, 64);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      pts.push_back({cx + hw * std::cos(a), cy + hw * std::sin(a)});
    }
    addPolygon(std::move(pts));
  };
  for (const auto& fig : path.figures) {
    const auto& p = fig.pts;
    const size_t n = p.size();
    const size_t segments = fig.closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
      const POINTFIX a = p[i], b = p[(i + 1) % n];
      double dx = b.x - a.x, dy = b.y - a.y;
      const double len = std::sqrt(dx * dx + dy * dy);
      if (len == 0) {
        if (endCap == ENDCAP_ROUND) disc(a.x, a.y);
        continue;
      }
      const double ux = dx / len, uy = dy / len;
      const double nx = -uy * hw, ny = ux * hw;
      double ax = a.x, ay = a.y, bx = b.x, by = b.y;
      const bool firstSeg = !fig.closed && i == 0;
      const bool lastSeg = !fig.closed && i + 1 == segments;
      if (endCap == ENDCAP_SQUARE) {
        if (firstSeg) {
          ax -= ux * hw;
          ay -= uy * hw;
        }
        if (lastSeg) {
          bx += ux * hw;
          by += uy * hw;
        }
      }
      addPolygon({{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}});
      if (endCap == ENDCAP_ROUND && (firstSeg || lastSeg)) {
        if (firstSeg) disc(a.x, a.y);
        if (lastSeg) disc(b.x, b.y);
      }
    }
    // Joins: round joins are discs; bevel and miter joins fill the wedge
    // between the two segments' outer corners (a miter extends it to the
    // meeting point of the outer edges, within a limit of 10 half widths).
    const size_t firstJoin = fig.closed ? 0 : 1;
    const size_t lastJoin = fig.closed ? n : n - 1;
    for (size_t i = firstJoin; i < lastJoin; ++i) {
      const POINTFIX c = p[i % n];
      const POINTFIX a = p[(i + n - 1) % n], b = p[(i + 1) % n];
      if (join == JOIN_ROUND) {
        disc(c.x, c.y);
        continue;
      }
      const double d1x = c.x - a.x, d1y = c.y - a.y, d2x = b.x - c.x, d2y = b.y - c.y;
      const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
      if (l1 == 0 || l2 == 0) continue;
      const double n1x = -d1y / l1 * hw, n1y = d1x / l1 * hw;
      const double n2x = -d2y / l2 * hw, n2y = d2x / l2 * hw;
      const double cross = d1x * d2y - d1y * d2x;
      const double s = cross > 0 ? -1 : 1;  // the outer side
      std::vector<std::pair<double, double>> wedge{{double(c.x), double(c.y)},
                                                   {c.x + s * n1x, c.y + s * n1y}};
      if (join == JOIN_MITER) {
        const double mx = n1x + n2x, my = n1y + n2y;
        const double ml = std::hypot(mx, my);
        if (ml > 0) {
          const double scale = (hw * hw) / (mx * n1x + my * n1y);
          if (scale * ml <= 10 * hw) wedge.push_back({c.x + s * mx * scale, c.y + s * my * scale});
        }
      }
      wedge.push_back({c.x + s * n2x, c.y + s * n2y});
      addPolygon(std::move(wedge));
    }
  }
  out.Finish();
  return out;
}

}  // namespace platform::engine

using namespace platform::engine;

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  ExportGuardVoid([&] {
    if (!ppo) return;
    auto* p = AsPath(ppo);
    p->enumFigure = p->enumRun = 0;
    p->enumPoint = 0;
  });
}

// One record per run of lines or Béziers of a figure. The first record of a
// figure carries PD_BEGINSUBPATH and PD_RESETSTYLE and starts with the
// figure's start point; the last carries PD_ENDSUBPATH, and PD_CLOSEFIGURE
// when the figure is closed. Later records continue from the previous
// record's last point without repeating it.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo || !ppd) return FALSE;
    auto* p = AsPath(ppo);
    ppd->flags = 0;
    ppd->count = 0;
    ppd->pptfx = nullptr;
    if (p->enumFigure >= p->figures.size()) return FALSE;
    auto& fig = p->figures[p->enumFigure];
    const auto& run = fig.runs[p->enumRun];
    FLONG flags = run.bezier ? PD_BEZIERS : 0;
    size_t first = p->enumPoint + 1;
    ULONG count = run.count;
    if (p->enumRun == 0) {
      flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
      first = 0;
      count += 1;
    }
    ppd->pptfx = &fig.pts[first];
    ppd->count = count;
    p->enumPoint += run.count;
    if (++p->enumRun == fig.runs.size()) {
      flags |= PD_ENDSUBPATH;
      if (fig.closed) flags |= PD_CLOSEFIGURE;
      ++p->enumFigure;
      p->enumRun = 0;
      p->enumPoint = 0;
    }
    ppd->flags = flags;
    return p->enumFigure < p->figures.size();
  });
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  ExportGuardVoid([&] {
    if (!ppo || !prectfx) return;
    *prectfx = AsPath(ppo)->Bounds();
  });
}

namespace platform::engine {
namespace {

// MulDiv of non-negative values, rounded half up (EngMulDiv's rounding).
LONG MulDivRound(LONG a, LONG b, LONG c) {
  const int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = p / c;
  if (2 * (p % c) >= c) ++q;
  return static_cast<LONG>(q);
}

// The pixels a clip line steps through: step k = 0, 1, ... steps along the
// major axis from a, at (major A + 16k, minor by the line's slope). Along
// each axis the pixel moves one way only, so with u = sign × pixel each axis
// is non-decreasing in k, and along the major axis u grows by exactly 1 a step.
struct LineSteps {
  POINTFIX a;
  bool xMajor;
  LONG major, minor, steps;
  int sx, sy;  // the direction of travel along x and y

  LineSteps(POINTFIX from, POINTFIX to) : a(from) {
    const LONG dx = to.x - from.x, dy = to.y - from.y;
    const LONG adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    xMajor = adx >= ady;
    major = xMajor ? adx : ady;
    minor = xMajor ? ady : adx;
    steps = major / 16;
    sx = dx < 0 ? -1 : 1;
    sy = dy < 0 ? -1 : 1;
  }
  // u along x (axis 0) or y (axis 1) at step k.
  LONG U(int axis, LONG k) const {
    const bool majorAxis = (axis == 0) == xMajor;
    const LONG s = 16 * k;
    const LONG off = majorAxis ? s : (major ? MulDivRound(s, minor, major) : 0);
    const int sign = axis == 0 ? sx : sy;
    return sign * FixToPixel((axis == 0 ? a.x : a.y) + sign * off);
  }
  // The first k in [lo, hi + 1] whose u along axis is at least target.
  LONG FirstAtLeast(int axis, LONG lo, LONG hi, LONG target) const {
    if ((axis == 0) == xMajor) {
      const LONG k = target - U(axis, 0);
      return k < lo ? lo : (k > hi + 1 ? hi + 1 : k);
    }
    LONG end = hi + 1;
    while (lo < end) {
      const LONG mid = lo + (end - lo) / 2;
      if (U(axis, mid) >= target) end = mid;
      else lo = mid + 1;
    }
    return lo;
  }
  // The steps in [lo, hi] whose pixel along axis lies in [from, to).
  std::pair<LONG, LONG> Within(int axis, LONG lo, LONG hi, LONG from, LONG to) const {
    const int sign = axis == 0 ? sx : sy;
    const LONG ulo = sign > 0 ? from : -(to - 1);
    const LONG uhi = sign > 0 ? to - 1 : -from;
    return {FirstAtLeast(axis, lo, hi, ulo), FirstAtLeast(axis, lo, hi, uhi + 1) - 1};
  }
};

}  // namespace

void AppendClipRuns(const Region& region, POINTFIX a, POINTFIX b, std::vector<RUN>& runs) {
  const LineSteps line(a, b);
  const size_t firstRun = runs.size();
  auto emit = [&](LONG from, LONG to) {
    if (from > to) return;
    if (runs.size() > firstRun && runs.back().iStop + 1 == from) runs.back().iStop = to;
    else runs.push_back(RUN{from, to});
  };
  const auto& bands = region.Bands();
  const LONG ya = line.sy * line.U(1, 0), yb = line.sy * line.U(1, line.steps);
  const LONG ymin = std::min(ya, yb), ymax = std::max(ya, yb);
  // The bands the line's rows meet, [b0, b1), visited in the line's direction.
  const size_t b0 = static_cast<size_t>(
      std::upper_bound(bands.begin(), bands.end(), ymin, [](LONG v, const Region::Band& band) { return v < band.bottom; }) -
      bands.begin());
  size_t b1 = b0;
  while (b1 < bands.size() && bands[b1].top <= ymax) ++b1;
  for (size_t i = 0; i < b1 - b0; ++i) {
    const Region::Band& band = bands[line.sy > 0 ? b0 + i : b1 - 1 - i];
    const auto [k0, k1] = line.Within(1, 0, line.steps, band.top, band.bottom);
    if (k0 > k1) continue;
    const LONG xa = line.sx * line.U(0, k0), xb = line.sx * line.U(0, k1);
    const LONG xmin = std::min(xa, xb), xmax = std::max(xa, xb);
    // The spans [x0, x1) the line's columns meet, [s0, s1) by pair index.
    const size_t pairs = band.xs.size() / 2;
    size_t s0 = 0, lo = 0, hi = pairs;
    while (lo < hi) {  // the first span whose x1 is past xmin
      const size_t mid = (lo + hi) / 2;
      if (band.xs[2 * mid + 1] > xmin) hi = mid;
      else lo = mid + 1;
    }
    s0 = lo;
    size_t s1 = s0;
    while (s1 < pairs && band.xs[2 * s1] <= xmax) ++s1;
    for (size_t j = 0; j < s1 - s0; ++j) {
      const size_t span = line.sx > 0 ? s0 + j : s1 - 1 - j;
      const auto [r0, r1] = line.Within(0, k0, k1, band.xs[2 * span], band.xs[2 * span + 1]);
      emit(r0, r1);
    }
  }
}

}  // namespace platform::engine

// The runs of every line (Béziers flattened first) that lie inside the clip
// region: the pixel steps k = 0, 1, ... along the major axis from ptfxA,
// whose point (major A + 16k, minor by the line's slope) rounds to a pixel
// of the region.
void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS*) {
  ExportGuardVoid([&] {
    if (!ppo) return;
    auto* p = AsPath(ppo);
    p->clipLines.clear();
    p->clipRuns.clear();
    p->clipLine = p->clipRun = 0;
    const RECTL surfaceRect{0, 0, pso ? pso->sizlBitmap.cx : 0x7FFFFFF, pso ? pso->sizlBitmap.cy : 0x7FFFFFF};
    PathObject flattened;
    if (p->HasBeziers()) flattened = p->Flattened();
    const PathObject& flat = p->HasBeziers() ? flattened : *p;
    const RECTFX fb = flat.Bounds();
    const RECTL bounds{FixToPixel(fb.xLeft) - 1, FixToPixel(fb.yTop) - 1, FixToPixel(fb.xRight) + 2,
                       FixToPixel(fb.yBottom) + 2};
    Region region = ClipRegionOf(pco, bounds).Intersect(surfaceRect);
    ForEachSegment(flat, false, [&](POINTFIX a, POINTFIX b) {
      const size_t first = p->clipRuns.size();
      AppendClipRuns(region, a, b, p->clipRuns);
      if (p->clipRuns.size() > first) p->clipLines.push_back({a, b, first, p->clipRuns.size() - first});
    });
  });
}

BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo || !pcl || cb < sizeof(CLIPLINE)) return FALSE;
    auto* p = AsPath(ppo);
    pcl->c = 0;
    pcl->lStyleState = 0;
    if (p->clipLine >= p->clipLines.size()) return FALSE;
    const auto& line = p->clipLines[p->clipLine];
    pcl->ptfxA = line.a;
    pcl->ptfxB = line.b;
    const size_t room = (cb - offsetof(CLIPLINE, arun)) / sizeof(RUN);
    RUN* out = pcl->arun;
    while (p->clipRun < line.count && pcl->c < room) out[pcl->c++] = p->clipRuns[line.first + p->clipRun++];
    if (p->clipRun >= line.count) {
      ++p->clipLine;
      p->clipRun = 0;
    }
    return p->clipLine < p->clipLines.size();
  });
}

PATHOBJ* EngCreatePath() {
  return ExportGuard<PATHOBJ*>(nullptr, [&]() -> PATHOBJ* {
    auto* p = new (std::nothrow) PathObject();
    return p;
  });
}

void EngDeletePath(PATHOBJ* ppo) { delete AsPath(ppo); }

BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo) return FALSE;
    AsPath(ppo)->MoveTo(ptfx);
    return TRUE;
  });
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo || (!pptfx && cptfx)) return FALSE;
    auto* p = AsPath(ppo);
    p->LineTo(pptfx, cptfx);
    p->Finish();
    return TRUE;
  });
}

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo || (!pptfx && cptfx) || cptfx % 3) return FALSE;
    auto* p = AsPath(ppo);
    p->BezierTo(pptfx, cptfx);
    p->Finish();
    return TRUE;
  });
}

BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!ppo) return FALSE;
    AsPath(ppo)->CloseFigure();
    return TRUE;
  });
}
