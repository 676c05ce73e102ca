// Small hand-written job streams and the pixels their commands mean.
#include "tools/preview/preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orv::preview {
namespace {

using namespace std::string_literals;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// One inch square, one user unit per printer dot at 400 dpi; pictures at
// 400 dpi so that a user unit is a pixel. HP-GL/2 X runs down the picture,
// Y to the right: the pair (X, Y) is pixel column Y, row X.
const std::string kSetUp = "INPS1016,1016IP0,0,1016,1016SC0,400,0,400";

Preview Render(const std::string& job) {
  Options o;
  o.dpi = 400;
  o.antialias = false;
  o.drawMediaFrame = false;
  o.deviceDpi = 400;
  return RenderJob(job, o);
}

std::string Problems(const Preview& p) {
  std::string out;
  for (const auto& problem : p.problems)
    out += std::to_string(problem.offset) + " " + problem.command + ": " + problem.reason + "\n";
  return out;
}

// Checks (column, row) pixels.
struct Probe {
  int x, y;
  uint32_t colour;
};
void ExpectPixels(const Page& page, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes)
    EXPECT_EQ(page.Pixel(p.x, p.y), p.colour) << "at column " << p.x << ", row " << p.y;
}

TEST(Preview, EncodedPolylinesInBothBasesDrawTheSamePath) {
  // From (X 20, Y 10) pen up, then relative (0, 20), (30, 0), (0, -10):
  // across row 20 from column 10 to 30, down column 30 to row 50, back
  // along row 50 to column 20. 4-dot pen (0.254 mm), butt caps.
  const std::string base64 = "PE<=\xe7\xd3\xbf\xe7\xfb\xbf\xbf\xd4;"s;
  const std::string base32 = "PE7<=G`s_G`[`__t;";
  for (const std::string& pe : {base64, base32}) {
    Preview p = Render(kSetUp + "SP1PW0.254LA1,1" + pe + "PG;");
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(Problems(p), "");
    const Page& page = p.pages[0];
    EXPECT_EQ(page.widthPx, 400);
    EXPECT_EQ(page.heightPx, 400);
    ExpectPixels(page, {{20, 19, kBlack},  {20, 20, kBlack}, {20, 17, kWhite}, {20, 22, kWhite}, {30, 40, kBlack},
                        {33, 40, kWhite},  {25, 50, kBlack}, {15, 50, kWhite}, {9, 20, kWhite} /* butt cap */,
                        {20, 10, kWhite} /* not transposed */});
  }
}

TEST(Preview, FillRulesOfTwoNestedRings) {
  const std::string rings = "PU10,10PM0PD10,90,90,90,90,10,10,10PM1PU30,30PD30,70,70,70,70,30,30,30PM2";
  for (bool winding : {false, true}) {
    Preview p = Render(kSetUp + "SP1" + rings + (winding ? "FP1;" : "FP;") + "PG;");
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(Problems(p), "");
    ExpectPixels(p.pages[0], {{20, 20, kBlack}, {50, 50, winding ? kBlack : kWhite}, {95, 95, kWhite}});
  }
}

TEST(Preview, InputWindowClips) {
  Preview p = Render(kSetUp + "SP1PW1IW0,0,50,400PU20,10PD20,300;PG;");
  ExpectPixels(p.pages[0], {{100, 20, kBlack}, {200, 20, kBlack}, {290, 20, kBlack}, {302, 20, kWhite}});
  p = Render(kSetUp + "SP1PW1IW0,0,400,100PU20,10PD20,300;PG;");
  ExpectPixels(p.pages[0], {{50, 20, kBlack}, {150, 20, kWhite}});
}

// Pen 0 is white. TR0 paints white pixels, TR1 lets what is below show.
TEST(Preview, TransparencyDecidesWhetherWhitePixelsPaint) {
  // A black square, then over it a raster fill of 2 × 1 pixels: pen 0
  // first along X (even rows), pen 1 next (odd rows).
  const std::string square = "SP1PU0,0PM0PD0,100,100,100,100,0,0,0PM2FP;";
  const std::string patterned = "RF1,2,1,0,1;FT11,1PU0,0PM0PD0,100,100,100,100,0,0,0PM2FP;";
  // A 1-bit image of white pixels over the same square, opaque or not.
  const std::string raster = "\x1b%0A\x1b*t400R\x1b*v6W"s + std::string("\0\1\1\x08\x08\x08", 6) +
                             "\x1b*v255a255b255c0i0a0b0c1I\x1b*p10x10Y\x1b*r8s1T\x1b*r1A\x1b*b0M\x1b*b1W" +
                             std::string("\0", 1) + "\x1b*rC\x1b%0B";
  for (bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque" : "transparent");
    Preview p = Render(kSetUp + square + (opaque ? "TR0" : "TR1") + patterned + "PG;");
    EXPECT_EQ(Problems(p), "");
    ExpectPixels(p.pages[0], {{40, 40, opaque ? kWhite : kBlack}, {40, 41, kBlack}, {41, 40, opaque ? kWhite : kBlack}});
    p = Render(kSetUp + square + (opaque ? "TR0" : "TR1") + raster + "PG;");
    EXPECT_EQ(Problems(p), "");
    ExpectPixels(p.pages[0], {{12, 10, opaque ? kWhite : kBlack}, {12, 11, kBlack}});
  }
}

std::string Raster(int width, int method, const std::string& rows, const std::string& position = "\x1b*p10x10Y") {
  return "\x1b%0A\x1b*t400R" + position + "\x1b*r" + std::to_string(width) + "s4T\x1b*r1A\x1b*b" +
         std::to_string(method) + "M" + rows + "\x1b*rC\x1b%0B";
}
std::string Transfer(const std::string& bytes) { return "\x1b*b" + std::to_string(bytes.size()) + "W" + bytes; }

TEST(Preview, DeltaRowsBuildOnThePreviousRow) {
  // Row 1: 0xFF at byte 0; row 2: 0x0F at byte 1, byte 0 from the seed.
  const std::string rows = Transfer("\x20\xFF\x00"s) + Transfer("\x01\x0F"s);
  Preview p = Render(kSetUp + Raster(16, 3, rows) + "PG;");
  EXPECT_EQ(Problems(p), "");
  ExpectPixels(p.pages[0], {{10, 10, kBlack}, {17, 10, kBlack}, {18, 10, kWhite}, {22, 10, kWhite}, {17, 11, kBlack},
                            {18, 11, kWhite}, {22, 11, kBlack}, {25, 11, kBlack}, {26, 11, kWhite}, {10, 12, kWhite},
                            {9, 10, kWhite}});
}

TEST(Preview, AdaptiveBlockWithDuplicatesAtARelativeCursor) {
  // One row 0xF0, two duplicates of it; then nothing: rows 4 and on stay white.
  const std::string block = Transfer(std::string("\0\0\1\xF0\5\0\2", 7));
  Preview p = Render(kSetUp + Raster(8, 5, block, "\x1b*p0x0Y\x1b*p+5x+7Y") + "PG;");
  EXPECT_EQ(Problems(p), "");
  ExpectPixels(p.pages[0], {{5, 7, kBlack}, {8, 9, kBlack}, {9, 9, kWhite}, {5, 10, kWhite}, {5, 6, kWhite},
                            {4, 7, kWhite}});
}

TEST(Preview, DestinationSizeInDecipointsScalesTheImage) {
  // Two pixels, black and white, drawn 72 × 36 decipoints: 40 × 20 dots.
  const std::string job = kSetUp + "\x1b%0A\x1b*t400R\x1b*p0x0Y\x1b*r2s1T\x1b*t72h36V\x1b*r3A\x1b*b0M\x1b*b1W\x80\x1b*rC\x1b%0B" +
                          "PG;";
  Preview p = Render(job);
  EXPECT_EQ(Problems(p), "");
  ExpectPixels(p.pages[0], {{0, 0, kBlack}, {19, 19, kBlack}, {21, 10, kWhite}, {10, 21, kWhite}});
}

TEST(Preview, UnknownCommandsAreReportedWithTheirOffsets) {
  const std::string job = "INXY1,2;\x1b%0A\x1b*b7M\x1b*z1Q\x1b%0BPG;";
  Preview p = Render(job);
  ASSERT_EQ(p.problems.size(), 3u) << Problems(p);
  EXPECT_EQ(p.problems[0].offset, 2u);
  EXPECT_EQ(p.problems[0].command, "XY");
  EXPECT_EQ(p.problems[1].offset, 12u);
  EXPECT_EQ(p.problems[2].offset, 17u);
}

TEST(Preview, TicketAndPages) {
  const std::string uel = "\x1b%-12345X";
  const std::string page = "@PJL SET PAPER=LETTER\r\n@PJL ENTER LANGUAGE = HPGL2\r\n\x1b%0BBPINPS11176,8636SP1PD;PG;" + uel +
                           "\r\n";
  const std::string job = uel + "\r\n@PJL COMMENT a job\r\n@PJL JOB NAME=\"Drawing 1\"\r\n@PJL SET COPIES=3\r\n" + page +
                          page + "@PJL EOJ" + uel + "\r\n";
  Preview p = Render(job);
  EXPECT_EQ(Problems(p), "");
  EXPECT_EQ(p.ticket.comment, "a job");
  EXPECT_EQ(p.ticket.jobName, "Drawing 1");
  EXPECT_EQ(p.ticket.Copies(), 3);
  EXPECT_EQ(p.ticket.Value("PAPER"), "LETTER");
  EXPECT_TRUE(p.ticket.endOfJob);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[1].widthPx, 3400);
  EXPECT_EQ(p.pages[1].heightPx, 4400);
  EXPECT_EQ(p.pages[0].commandCounts.at("PG"), 1);
  EXPECT_EQ(p.pages[0].commandCounts.at("PS"), 1);

  p = Render(uel + "@PJL FOO BAR\r\n" + uel);
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_EQ(p.problems[0].offset, 9u);
}

}  // namespace
}  // namespace orv::preview

namespace orv::preview {
namespace {

// Every captured job kept as test data in the source tree reads without a
// command the preview does not know.
TEST(GoldenJobs, DecodeWithoutUnknownCommands) {
  const char* source = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "run through ctest";
  size_t jobs = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(source); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && (name.rfind("build", 0) == 0 || name.rfind(".", 0) == 0)) {
      it.disable_recursion_pending();  // build trees and version control
      continue;
    }
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || entry.path().extension() != ".prn" || path.find("/testdata/") == std::string::npos)
      continue;
    SCOPED_TRACE(path);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Preview p = RenderJob(bytes);
    EXPECT_EQ(Problems(p), "");
    EXPECT_FALSE(p.pages.empty());
    ++jobs;
  }
  EXPECT_NE(jobs, 0u) << "no job files found below " << source;
}

}  // namespace
}  // namespace orv::preview
