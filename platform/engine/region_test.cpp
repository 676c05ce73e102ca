// Regions, the rasterizer and the arithmetic services, on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/host/engine.h"
#include "platform/engine/engine_internal.h"

using platform::engine::PathObject;
using platform::engine::RasterizePath;
using platform::engine::Region;
using platform::engine::RegionOp;

namespace {

std::string Rects(const Region& r, ULONG dir = CD_RIGHTDOWN) {
  std::string out;
  for (const RECTL& x : r.Rects(dir)) {
    if (!out.empty()) out += ";";
    out += std::to_string(x.left) + "," + std::to_string(x.top) + "," + std::to_string(x.right) + "," +
           std::to_string(x.bottom);
  }
  return out;
}

TEST(Region, CombineGivesBandedRectangles) {
  const Region a = Region::FromRect({0, 0, 100, 100});
  const Region b = Region::FromRect({40, 0, 60, 50});
  const Region c = Region::FromRect({50, 50, 150, 150});
  struct Case {
    const char* name;
    Region result;
    const char* rects;
  } cases[] = {
      {"diff", Region::Combine(a, b, RegionOp::Diff), "0,0,40,50;60,0,100,50;0,50,100,100"},
      {"and", Region::Combine(a, c, RegionOp::And), "50,50,100,100"},
      {"or", Region::Combine(a, c, RegionOp::Or), "0,0,100,50;0,50,150,100;50,100,150,150"},
      {"xor", Region::Combine(a, c, RegionOp::Xor), "0,0,100,50;0,50,50,100;100,50,150,100;50,100,150,150"},
      // Touching rectangles merge into one band span.
      {"touching", Region::FromRects({{0, 0, 10, 10}, {10, 0, 20, 10}}), "0,0,20,10"},
      {"empty", Region::Combine(b, c, RegionOp::And), ""},
  };
  for (const auto& k : cases) EXPECT_EQ(Rects(k.result), k.rects) << k.name;
}

TEST(Region, ContainsAndContainsRect) {
  const Region r = Region::Combine(Region::FromRect({0, 0, 100, 100}), Region::FromRect({40, 0, 60, 50}), RegionOp::Diff);
  EXPECT_TRUE(r.Contains(0, 0));
  EXPECT_FALSE(r.Contains(40, 0));
  EXPECT_TRUE(r.Contains(60, 49));
  EXPECT_TRUE(r.Contains(50, 50));
  EXPECT_FALSE(r.Contains(100, 50));
  EXPECT_TRUE(r.ContainsRect({0, 50, 100, 100}));
  EXPECT_FALSE(r.ContainsRect({30, 40, 70, 60}));
}

PathObject Square(FIX x0, FIX y0, FIX x1, FIX y1) {
  PathObject p;
  p.MoveTo({x0, y0});
  const POINTFIX pts[3] = {{x1, y0}, {x1, y1}, {x0, y1}};
  p.LineTo(pts, 3);
  p.CloseFigure();
  return p;
}

TEST(Rasterize, PixelCentresAndFillRules) {
  // A square from pixel 0 to pixel 3 covers the pixels whose centres lie
  // inside: 0, 1 and 2.
  PathObject one = Square(0, 0, 48, 48);
  one.Finish();
  EXPECT_EQ(Rects(RasterizePath(one, false)), "0,0,3,3");
  // Two overlapping squares of the same direction: alternate leaves the
  // overlap out, winding fills it.
  PathObject two = Square(0, 0, 160, 160);
  PathObject second = Square(80, 0, 240, 160);
  two.figures.push_back(second.figures[0]);
  two.Finish();
  EXPECT_EQ(Rects(RasterizePath(two, false)), "0,0,5,10;10,0,15,10");
  EXPECT_EQ(Rects(RasterizePath(two, true)), "0,0,15,10");
}

TEST(Services, MulDivAndFloatObj) {
  EXPECT_EQ(EngMulDiv(16, 5, 10), 8);
  EXPECT_EQ(EngMulDiv(3, 1, 2), 2);    // rounds half away from zero
  EXPECT_EQ(EngMulDiv(-3, 1, 2), -2);
  EXPECT_EQ(EngMulDiv(1, 1, 0), -1);
  EXPECT_EQ(EngMulDiv(0x7FFFFFFF, 4, 1), -1);
  FLOATOBJ f;
  FLOATOBJ_SetFloat(&f, 0.2f);
  FLOATOBJ g;
  FLOATOBJ_SetLong(&g, 25);
  FLOATOBJ_Mul(&f, &g);
  FLOATOBJ_AddFloat(&f, 0.5f);
  EXPECT_EQ(FLOATOBJ_GetLong(&f), 5);
  FLOATOBJ_Neg(&f);
  EXPECT_EQ(FLOATOBJ_GetLong(&f), -5);  // truncates toward zero
  EXPECT_TRUE(FLOATOBJ_LessThanLong(&f, 0));
}

TEST(Services, EngAllocMemZeroFillsAndCounts) {
  const size_t before = platform::engine::OutstandingAllocations();
  auto* p = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, 64, 0x76726F44));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(platform::engine::OutstandingAllocations(), before + 1);
  EngFreeMem(p);
  EngFreeMem(nullptr);
  EXPECT_EQ(platform::engine::OutstandingAllocations(), before);
}

TEST(Services, EngWritePrinterWithoutSinkFails) {
  platform::engine::SetPrintSink(platform::engine::PrintSink{});
  DWORD written = 7;
  char data[4] = {};
  SetLastError(0);
  EXPECT_FALSE(EngWritePrinter(nullptr, data, 4, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace

namespace {

// Clip runs against a plain walk: every step k of the line, its pixel
// (major A + 16k, minor A + the slope's share rounded half up, each rounded
// to the nearest pixel, halves up) tested in the region one by one.
std::vector<RUN> WalkedRuns(const Region& region, POINTFIX a, POINTFIX b) {
  auto pixel = [](int64_t v) { return static_cast<LONG>(v >= -8 ? (v + 8) / 16 : -((-v - 8 + 15) / 16)); };
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy), minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  std::vector<RUN> runs;
  bool inside = false;
  for (int64_t k = 0; k <= major / 16; ++k) {
    const int64_t along = 16 * k;
    const int64_t across = major == 0 ? 0 : (2 * along * minor + major) / (2 * major);
    const int64_t x = a.x + sx * (xMajor ? along : across), y = a.y + sy * (xMajor ? across : along);
    const bool in = region.Contains(pixel(x), pixel(y));
    if (in && !inside) runs.push_back(RUN{static_cast<LONG>(k), static_cast<LONG>(k)});
    if (in) runs.back().iStop = static_cast<LONG>(k);
    inside = in;
  }
  return runs;
}

std::string RunText(const std::vector<RUN>& runs) {
  std::string out;
  for (const RUN& r : runs) out.append(" ").append(std::to_string(r.iStart)).append("-").append(std::to_string(r.iStop));
  return out;
}

TEST(ClipRuns, MatchAWalkAlongEveryStep) {
  // A rectangle; a frame with a hole; a staircase of bands with two spans
  // each; a checkerboard of 10-pixel cells.
  std::vector<RECTL> checker;
  for (LONG y = 0; y < 60; y += 10)
    for (LONG x = (y / 10) % 2 * 10; x < 60; x += 20) checker.push_back(RECTL{x, y, x + 10, y + 10});
  const Region regions[] = {
      Region::FromRect({10, 10, 50, 40}),
      Region::Combine(Region::FromRect({0, 0, 60, 60}), Region::FromRect({20, 20, 40, 40}), RegionOp::Diff),
      Region::FromRects({{0, 0, 20, 10}, {30, 0, 50, 10}, {5, 10, 25, 25}, {35, 10, 55, 25}, {10, 25, 60, 60}}),
      Region::FromRects(checker),
  };
  auto fx = [](double px) { return static_cast<FIX>(px * 16); };
  struct Segment {
    double x0, y0, x1, y1;
  };
  const Segment segments[] = {
      {-5, 20, 70, 20},     {70, 20, -5, 20},       // horizontal, both ways, across the edges
      {30, -5, 30, 70},     {30, 70, 30, -5},       // vertical, both ways
      {-10, -10, 70, 70},   {70, 70, -10, -10},     // the diagonal through the corners
      {70, -10, -10, 70},   {-10, 70, 70, -10},     // the other diagonal
      {10, 10, 49, 10},     {49, 39, 10, 39},       // along the top and bottom edges
      {9.5, 9.5, 50.5, 40.5}, {9.49, 20, 50.51, 20},  // halves at the edges
      {-3, 5, 65, 31.7},    {65, 31.7, -3, 5},      // shallow, fractional ends
      {12.3, -4, 33.8, 66}, {33.8, 66, 12.3, -4},   // steep
      {20, 20, 20, 20},     {0.4, 0.4, 0.6, 0.6},   // a point; shorter than a step
      {100, 100, 200, 150}, {-50, 5, -1, 60},       // wholly outside
      {5, 59, 59, 5},       {59.9, 0.1, 0.1, 59.9}, // corner to corner inside
  };
  for (size_t r = 0; r < std::size(regions); ++r) {
    for (const Segment& s : segments) {
      const POINTFIX a{fx(s.x0), fx(s.y0)}, b{fx(s.x1), fx(s.y1)};
      std::vector<RUN> runs;
      platform::engine::AppendClipRuns(regions[r], a, b, runs);
      EXPECT_EQ(RunText(runs), RunText(WalkedRuns(regions[r], a, b)))
          << "region " << r << " from " << s.x0 << "," << s.y0 << " to " << s.x1 << "," << s.y1;
    }
    // And lines of every slope and length, ends anywhere in 28.4.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 2000; ++i) {
      const POINTFIX a{static_cast<FIX>(next() % 1600) - 160, static_cast<FIX>(next() % 1600) - 160};
      const POINTFIX b{static_cast<FIX>(next() % 1600) - 160, static_cast<FIX>(next() % 1600) - 160};
      std::vector<RUN> runs;
      platform::engine::AppendClipRuns(regions[r], a, b, runs);
      ASSERT_EQ(RunText(runs), RunText(WalkedRuns(regions[r], a, b)))
          << "region " << r << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y << " (28.4)";
    }
  }
}

}  // namespace
