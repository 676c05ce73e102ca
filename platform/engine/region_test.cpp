// Regions, the rasterizer and the arithmetic services, on their own.
#include <gtest/gtest.h>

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
