// The host program's scene files and PNG images, and the host's shared
// objects.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>

#include "platform/cadhost/scene.h"
#include "testing/paths.h"

namespace platform::cadhost {
namespace {

using ::testing::HasSubstr;

// Exercises the scene parser, the PNG loader and the copy-on-write of shared host objects. The
// parser tests pass text straight to ParseScene, with a name for messages and a directory for
// image files, while the PNG test reads small images from testdata. Both readers report bad input
// by throwing SceneError, so those tests compare the text of the caught exception.
TEST(Scene, ReadsEveryElementKindInItsUnits) {
  const Scene scene = ParseScene(
      "# a plot\n"
      "units inch\n"
      "\n"
      "polyline 1 2 3 4   # two points\n"
      "widepolyline 0.5 0 0 1 1 2 0\n"
      "polygon 0 0 1 0 1 1\n"
      "image pic.png 1 2 3 4 transparent\n",
      "s.scene", "/data");
  EXPECT_EQ(scene.unitsPerInch, 1.0);
  // Stops the test on a wrong count, because the checks below index four elements.
  ASSERT_EQ(scene.elements.size(), 4u);
  EXPECT_EQ(scene.elements[0].kind, SceneElement::Polyline);
  EXPECT_EQ(scene.elements[0].line, 4);
  EXPECT_EQ(scene.elements[0].points.size(), 2u);
  EXPECT_EQ(scene.elements[1].width, 0.5);
  // The first of the seven numbers is the width, which leaves six numbers for three points.
  EXPECT_EQ(scene.elements[1].points.size(), 3u);
  EXPECT_EQ(scene.elements[2].points.size(), 3u);
  EXPECT_EQ(scene.elements[3].file, "/data/pic.png");
  EXPECT_TRUE(scene.elements[3].transparent);
  EXPECT_EQ(scene.elements[3].imageHeight, 4);
  EXPECT_EQ(ParseScene("polyline 0 0 1 1\n", "t", "").unitsPerInch, 25.4) << "millimetres when not given";
}

TEST(Scene, ALineItCannotReadNamesTheFileLineAndReason) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"polyline 0 0 1 1\nunits mm\n", "s.scene:2: units must come before the first element"},
      {"units feet\n", "s.scene:1: units must be mm or inch"},
      {"#\n\ncircle 1 2 3\n", "s.scene:3: unknown element \"circle\""},
      {"polyline 0 0\n", "s.scene:1: a polyline needs at least 2 points"},
      {"polyline 0 0 1\n", "s.scene:1: a polyline needs X Y pairs, the last point has no Y"},
      {"polyline 0 0 1 x\n", "s.scene:1: \"x\" is not a number"},
      {"polyline 0 0 1 nan\n", "s.scene:1: \"nan\" is not a number"},
      {"widepolyline 0 0 0 1 1\n", "s.scene:1: a wide polyline needs a width greater than 0"},
      {"polygon 0 0 1 1\n", "s.scene:1: a polygon needs at least 3 points"},
      {"image a.png 0 0 1\n", "s.scene:1: an image needs FILE.png X Y WIDTH HEIGHT [transparent]"},
      {"image a.png 0 0 1 1 opaque\n", "s.scene:1: an image needs FILE.png X Y WIDTH HEIGHT [transparent]"},
      {"image a.png 0 0 0 1\n", "s.scene:1: an image needs a width and height greater than 0"},
  };
  for (const auto& c : cases) {
    try {
      ParseScene(c.text, "s.scene", "");
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.text;
    } catch (const SceneError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Scene, PngImagesKeepTheirKind) {
  const std::string dir = orv::testing::SourceFile("platform/cadhost/testdata").string() + "/";
  // Taken before any image is loaded. The inner block then destroys the images before the count is
  // compared, so a block that was not released shows up.
  const size_t before = HEIDI.outstanding();
  {
    // bit.png: 8x2 grey of depth 1, each row 00001111 (black then white).
    auto bit = LoadPngImage(dir + "bit.png", "s:1");
    EXPECT_EQ(bit->kind, HT_Image::One_Bit);
    BYTE row[1] = {};
    bit->source->get_rows(*bit, 1, 1, row, 1);
    EXPECT_EQ(row[0], 0x0F);
    // idx.png: 4x4 palette (white, black), rows 0 1 0 1.
    auto idx = LoadPngImage(dir + "idx.png", "s:1");
    EXPECT_EQ(idx->kind, HT_Image::Indexed);
    ASSERT_EQ(idx->palette.size(), 2u);
    EXPECT_EQ(idx->palette[0].rgbRed, 255);
    EXPECT_EQ(idx->palette[1].rgbRed, 0);
    BYTE indices[4] = {};
    // Row 3 is the last of four, so this also checks the upper end of the range.
    idx->source->get_rows(*idx, 3, 1, indices, 4);
    EXPECT_THAT(indices, ::testing::ElementsAre(0, 1, 0, 1));
    // rgb.png: 4x4 RGB, two black rows above two white ones.
    auto rgb = LoadPngImage(dir + "rgb.png", "s:1");
    EXPECT_EQ(rgb->kind, HT_Image::True_Color);
    BYTE pixels[24] = {};
    // Rows 1 and 2 lie on both sides of the colour change. A row is 4 pixels of 3 bytes, so byte
    // 12 begins row 2.
    rgb->source->get_rows(*rgb, 1, 2, pixels, 12);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[12], 255);
  }
  EXPECT_EQ(HEIDI.outstanding(), before);
  try {
    // A text file that exists, so the format check is what fails and not the opening of the file.
    LoadPngImage(dir + "../scene.h", "s.scene:7");
    ADD_FAILURE();
  } catch (const SceneError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("s.scene:7: image "));
    EXPECT_THAT(e.what(), HasSubstr("is not a PNG file"));
  }
}

TEST(SmartPointer, AChangeToASharedObjectGoesToACopy) {
  HT_Smart_Pointer<HT_Line_Rendition> a(new HT_Line_Rendition);
  a->weight = 5;
  HT_Smart_Pointer<HT_Line_Rendition> b = a;
  // Both pointers hold one object here, so modify() has to give b its own copy before the write.
  b.modify().weight = 9;
  EXPECT_EQ(a->weight, 5);
  EXPECT_EQ(b->weight, 9);
  HT_Line_Rendition* alone = b.get();
  b.modify().weight = 10;
  EXPECT_EQ(b.get(), alone) << "a sole holder changes the object itself";
}

}  // namespace
}  // namespace platform::cadhost
