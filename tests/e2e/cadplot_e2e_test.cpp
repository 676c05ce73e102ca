// The CAD host program plots a scene through CADPLOT7, PLOTKM, the spooler
// and the monitors to the printer simulator; the capture is decoded here
// from what HP-GL/2 and HP-RTL mean and compared with the scene.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <utility>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/installed_suite.h"
#include "testing/net.h"
#include "testing/paths.h"
#include "testing/programs.h"
#include "testing/sim_process.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using orv::testing::SimProcess;

using Result = orv::testing::ProgramResult;
using orv::testing::ReadFileBytes;

// ---- a decoder of the job's HP-GL/2 and HP-RTL ----------------------------------

struct Point {
  double x, y;
};
struct RasterBlock {
  int transparency;                // TR in force when the block starts
  double x = 0, y = 0;             // ESC*p position, in raster resolution units from the page's top left
  int resolution = 0;              // ESC*t#R
  int sourceWidth = 0, sourceHeight = 0;  // ESC*r#S, ESC*r#T
  int destWidth = 0, destHeight = 0;      // ESC*t#H, ESC*t#V, decipoints
};
struct Vector {
  std::vector<Point> points;  // plotter user units
  double width;               // PW in force (millimetres)
  bool polygon;               // inside PM
};
struct Job {
  std::vector<RasterBlock> raster;
  std::vector<Vector> vectors;
};

// One PE number: base 64 (8-bit mode) or base 32 (7-bit mode), least
// significant digit first, a terminating digit last; the low bit is the sign.
bool PeNumber(const std::string& s, size_t& i, bool sevenBit, long& value) {
  long n = 0, scale = 1;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (sevenBit ? (c >= 63 && c <= 94) : (c >= 63 && c <= 126)) {
      n += (c - 63) * scale;
      scale *= sevenBit ? 32 : 64;
    } else if (sevenBit ? (c >= 95 && c <= 126) : (c >= 191 && c <= 254)) {
      n += (c - (sevenBit ? 95 : 191)) * scale;
      value = (n & 1) ? -(n >> 1) : (n >> 1);
      return true;
    } else {
      return false;
    }
  }
  return false;
}

Job Decode(const std::string& job) {
  Job out;
  size_t i = job.find("ENTER LANGUAGE");
  if (i == std::string::npos) return out;
  int tr = 0;
  double pw = 0.35;
  bool polygonMode = false;
  Point pen{0, 0};
  std::vector<Point> subpolygon;
  auto number = [&](size_t& k, double& v) {
    size_t start = k;
    if (k < job.size() && (job[k] == '+' || job[k] == '-')) ++k;
    while (k < job.size() && (std::isdigit(static_cast<unsigned char>(job[k])) || job[k] == '.')) ++k;
    v = std::atof(job.substr(start, k - start).c_str());
    return k > start;
  };
  while (i < job.size()) {
    if (job[i] == '\x1b') {
      if (job.compare(i, 4, "\x1b%0A") != 0) {
        ++i;
        continue;
      }
      // An HP-RTL block up to ESC%0B.
      RasterBlock block{tr};
      i += 4;
      while (i < job.size() && job.compare(i, 4, "\x1b%0B") != 0) {
        if (job[i] != '\x1b' || i + 2 >= job.size()) {
          ++i;
          continue;
        }
        const char family = job[i + 1], group = job[i + 2];
        size_t k = i + 3;
        for (;;) {
          const bool relative = k < job.size() && (job[k] == '+' || job[k] == '-');
          double v = 0;
          number(k, v);
          if (k >= job.size()) break;
          const char t = job[k++];
          const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
          const std::string key = std::string(1, family) + group + up;
          if (key == "*pX") block.x = relative ? block.x + v : v;
          else if (key == "*pY") block.y = relative ? block.y + v : v;
          else if (key == "*tR") block.resolution = static_cast<int>(v);
          else if (key == "*rS") block.sourceWidth = static_cast<int>(v);
          else if (key == "*rT") block.sourceHeight = static_cast<int>(v);
          else if (key == "*tH") block.destWidth = static_cast<int>(v);
          else if (key == "*tV") block.destHeight = static_cast<int>(v);
          if (up == 'W') k += static_cast<size_t>(v);  // data bytes follow
          if (t == up) break;
        }
        i = k;
      }
      i += 4;
      // Without ESC*t#H/#V the raster is not scaled: one pixel a raster unit.
      if (block.destWidth == 0 && block.resolution > 0) block.destWidth = block.sourceWidth * 720 / block.resolution;
      if (block.destHeight == 0 && block.resolution > 0)
        block.destHeight = block.sourceHeight * 720 / block.resolution;
      out.raster.push_back(block);
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(job[i])) || i + 1 >= job.size()) {
      ++i;
      continue;
    }
    const std::string cmd = job.substr(i, 2);
    i += 2;
    if (cmd == "PE") {
      // Drawing starts at the current pen position.
      Vector v{{pen}, pw, polygonMode};
      bool up = false, absolute = false, sevenBit = false;
      while (i < job.size() && job[i] != ';') {
        const char c = job[i];
        if (c == '<') { up = true; ++i; continue; }
        if (c == '=') { absolute = true; ++i; continue; }
        if (c == '7') { sevenBit = true; ++i; continue; }
        long a = 0, b = 0;
        if (c == ':') {
          ++i;
          PeNumber(job, i, sevenBit, a);
          continue;
        }
        if (!PeNumber(job, i, sevenBit, a) || !PeNumber(job, i, sevenBit, b)) break;
        pen = absolute ? Point{double(a), double(b)} : Point{pen.x + a, pen.y + b};
        if (up) {
          if (v.points.size() > 1) out.vectors.push_back(v);
          v.points.clear();
        }
        v.points.push_back(pen);
        up = absolute = false;
      }
      if (v.points.size() > 1) out.vectors.push_back(v);
      ++i;
      continue;
    }
    std::vector<double> params;
    if (cmd == "CO") {
      size_t end = job.find('"', job.find('"', i) + 1);
      i = end == std::string::npos ? job.size() : end + 1;
    } else {
      for (;;) {
        double v;
        if (!number(i, v)) break;
        params.push_back(v);
        if (i < job.size() && job[i] == ',') ++i;
      }
    }
    if (cmd == "TR") tr = params.empty() ? 1 : static_cast<int>(params[0]);
    else if (cmd == "PW") pw = params.empty() ? 0.35 : params[0];
    else if (cmd == "PM") polygonMode = params.empty() || params[0] != 2;
    else if (cmd == "PA" && params.size() >= 2) pen = {params[params.size() - 2], params.back()};
    if (i < job.size() && job[i] == ';') ++i;
  }
  return out;
}

// ---- the road -----------------------------------------------------------------------

void WritePng(const fs::path& file, int width, int height, bool rgb, const std::vector<unsigned char>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

class CadPlot : public orv::testing::InstalledSuite {
 protected:
  CadPlot() : InstalledSuite("orv-cad") {}
  void SetUp() override {
    if (!orv::testing::CanOpenRawSockets()) GTEST_SKIP() << orv::testing::NoRawSocketReason();
    InstalledSuite::SetUp();
    ASSERT_TRUE(fs::exists(dir / "root/drive_c/WINDOWS/system32/spool/drivers/w32x86/2/CADPLOT7.HDI"));
  }
  // A program of the build over the root; `measure` sets the user's
  // measurement system ("0" metric, "1" U.S.) when given.
  Result Run(const std::string& program, std::vector<std::string> args, const char* measure = nullptr) {
    return InstalledSuite::Run(program, std::move(args),
                               {measure ? std::string("ORV_IMEASURE=") + measure : "ORV_IMEASURE"});
  }
  void Expect(const std::string& program, const std::vector<std::string>& args, const char* measure = nullptr) {
    Result r = Run(program, args, measure);
    EXPECT_EQ(r.code, 0) << program << " " << ::testing::PrintToString(args) << "\n" << r.out << r.err;
  }
};

constexpr double kPixelsPerMm = 400 / 25.4;  // the T50's 400 dpi

TEST_F(CadPlot, ASceneOfEveryElementKindReachesThePrinterWhereTheSceneDrawsIt) {
  // The CAD host answers no accounting dialog: a printer that does not require account data.
  SimProcess sim({"--config", orv::testing::SimConfigWithoutAccounting(dir).string()});
  Expect("orv", {"port", "add", "127.0.0.1"});
  Expect("orv", {"port", "set", "127.0.0.1", "--tcp-port", std::to_string(sim.port()), "--timeout", "5"});
  Expect("orv", {"printer", "add", "Metric", "--driver", "Lumeno Print System T50", "--port", "127.0.0.1"}, "0");
  Expect("orv", {"printer", "add", "Inch", "--driver", "Lumeno Print System T50", "--port", "FILE:"}, "1");

  // 4x4 true colour, 4x4 indexed, 8x2 one-bit, and 1000x1500 true colour:
  // rows of 3000 bytes, more than 4 MB in all, so two bands.
  WritePng(dir / "rgb.png", 4, 4, true, std::vector<unsigned char>(48, 0));
  {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 4;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 2;
    const unsigned char map[6] = {255, 255, 255, 0, 0, 0};
    std::vector<unsigned char> indices(16, 1);
    ASSERT_TRUE(png_image_write_to_file(&image, (dir / "idx.png").c_str(), 0, indices.data(), 0, map));
  }
  fs::copy_file(orv::testing::SourceFile("platform/cadhost/testdata/bit.png"), dir / "bit.png");
  WritePng(dir / "big.png", 1000, 1500, true, std::vector<unsigned char>(1000 * 1500 * 3, 0));
  std::ofstream(dir / "plot.scene") << "units mm\n"
                                       "polyline 10 10 100 10\n"
                                       "widepolyline 2 10 20 100 20 100 60\n"
                                       "polygon 120 10 160 10 140 40\n"
                                       "image rgb.png 10 100 40 40\n"
                                       "image big.png 10 150 20 30 transparent\n"
                                       "image idx.png 60 100 40 40 transparent\n"
                                       "image bit.png 110 100 40 10 transparent\n"
                                       "image rgb.png 60 150 20 20\n";

  Result metric = Run("cadplot", {"--printer", "Metric", (dir / "plot.scene").string()});
  ASSERT_EQ(metric.code, 0) << metric.out << metric.err;
  EXPECT_NE(metric.out.find("units: 4 (millimetres)\n"), std::string::npos) << metric.out;
  Result inch = Run("cadplot", {"--printer", "Inch", "--output", (dir / "inch.prn").string(),
                                (dir / "plot.scene").string()});
  ASSERT_EQ(inch.code, 0) << inch.out << inch.err;
  EXPECT_NE(inch.out.find("units: 0 (inches)\n"), std::string::npos) << inch.out;

  sim.Stop();
  std::vector<std::string> jobs;
  for (const auto& c : sim.WaitForCaptures(0))
    if (c.find("@PJL JOB NAME=\"plot.scene\"") != std::string::npos) jobs.push_back(c);
  ASSERT_EQ(jobs.size(), 1u);
  const Job job = Decode(jobs[0]);

  // Raster: one block per band, in scene order. The opaque image comes
  // with transparency off; the transparent true-colour image, copied with
  // SRCCOPY, is transparent only through the raster escape: TR1 before its
  // bands. (Once on, the driver leaves TR1 in the stream for later raster.)
  ASSERT_EQ(job.raster.size(), 6u);
  const struct {
    double x, top, width, height;  // scene millimetres; top = Y + HEIGHT
  } images[] = {{10, 140, 40, 40}, {10, 180, 20, 30}, {10, 180, 20, 30},
                {60, 140, 40, 40}, {110, 110, 40, 10}, {60, 170, 20, 20}};
  EXPECT_EQ(job.raster[0].transparency, 0);
  for (size_t k = 1; k <= 4; ++k) EXPECT_EQ(job.raster[k].transparency, 1) << k;
  const RasterBlock& first = job.raster[0];
  for (size_t k = 0; k < job.raster.size(); ++k) {
    SCOPED_TRACE(k);
    const RasterBlock& b = job.raster[k];
    EXPECT_EQ(b.resolution, 400);
    // Placement relative to the first image, in raster units (y grows down the page).
    EXPECT_NEAR(b.x - first.x, (images[k].x - images[0].x) * kPixelsPerMm, 1.5);
    if (k != 2) {
      EXPECT_NEAR(b.y - first.y, (images[0].top - images[k].top) * kPixelsPerMm, 1.5);
    }
    if (k != 1 && k != 2) {  // the bands of the large image are checked below
      EXPECT_NEAR(b.destWidth, images[k].width / 25.4 * 720, 1.5);
      EXPECT_NEAR(b.destHeight, images[k].height / 25.4 * 720, 1.5);
    }
  }
  // The large image: two bands of whole rows, 1398 (4194304 / 3000) and 102,
  // the second just below the first, together the image's height.
  EXPECT_EQ(job.raster[1].sourceHeight, 1398);
  EXPECT_EQ(job.raster[2].sourceHeight, 102);
  EXPECT_NEAR(job.raster[2].y - job.raster[1].y, 30 * kPixelsPerMm * 1398 / 1500, 1.5);
  EXPECT_NEAR(job.raster[1].destHeight + job.raster[2].destHeight, 30 / 25.4 * 720, 2);

  // Vectors: the thin line, the wide line stroked with a 2 mm pen, and the
  // filled triangle, each segment as long as in the scene.
  auto length = [](const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y) / kPixelsPerMm; };
  std::vector<const Vector*> lines, wide, polygons;
  for (const Vector& v : job.vectors) (v.polygon ? polygons : v.width > 1 ? wide : lines).push_back(&v);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(wide.size(), 1u);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_NEAR(wide[0]->width, 2.0, 0.05);
  ASSERT_EQ(lines[0]->points.size(), 2u);
  EXPECT_NEAR(length(lines[0]->points[0], lines[0]->points[1]), 90, 0.2);
  ASSERT_EQ(wide[0]->points.size(), 3u);
  EXPECT_NEAR(length(wide[0]->points[0], wide[0]->points[1]), 90, 0.2);
  EXPECT_NEAR(length(wide[0]->points[1], wide[0]->points[2]), 40, 0.2);
  ASSERT_GE(polygons[0]->points.size(), 3u);
  EXPECT_NEAR(length(polygons[0]->points[0], polygons[0]->points[1]), 40, 0.2);
  // The wide line starts 10 mm above the thin one, the triangle 110 mm to its right.
  EXPECT_NEAR(length(lines[0]->points[0], wide[0]->points[0]), 10, 0.2);
  EXPECT_NEAR(length(lines[0]->points[0], polygons[0]->points[0]), 110, 0.2);
  // The page's horizontal runs along the plotter's Y axis, the raster's x:
  // the thin line and the first image both begin 10 mm from the left.
  EXPECT_NEAR(lines[0]->points[0].y, first.x, 1.5);
}

TEST_F(CadPlot, ASceneLineItCannotReadStopsThePlotWithItsPlace) {
  Expect("orv", {"printer", "add", "Files", "--driver", "Lumeno Print System T50", "--port", "FILE:"});
  std::ofstream(dir / "bad.scene") << "units mm\npolyline 0 0 1 1\n\npolygon 1 2 3 4\n";
  Result r = Run("cadplot", {"--printer", "Files", "--output", (dir / "out.prn").string(), (dir / "bad.scene").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "cadplot: " + (dir / "bad.scene").string() + ":4: a polygon needs at least 3 points\n");
  EXPECT_FALSE(fs::exists(dir / "out.prn"));
  Result usage = Run("cadplot", {"--printer", "Files"});
  EXPECT_EQ(usage.code, 2);
}

}  // namespace
}  // namespace orv::e2e
