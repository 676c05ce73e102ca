// CADPLOT7 loaded as the host loads it, drawing into the recording driver:
// the calls its device makes on the printer device context.
#include <gtest/gtest.h>
#include <gmock/gmock.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "cadplot7/raster_image_plotter.h"
#include "testing/ddi_recorder.h"
#include "testing/recorder_module.h"
#include "platform/include/cadhost/gdiplot.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/test_root.h"
#include "testing/paths.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The handle is only a marker: the resolver returns it in its binding, and the printer device
// context is created with the same value.
const HANDLE kPrinter = reinterpret_cast<HANDLE>(0x51);

// Each test gets a freshly loaded module and a device with a picture already started. Tests draw
// through device and read what reached the driver from rec->log, so a test that makes several
// drawings clears the log between them.
class Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later steps need the recorder's path and state, so a failed load ends SetUp here. TearDown
    // still runs after that, which is why it checks device first.
    ASSERT_TRUE(recorder.Load());
    rec = recorder.state();
    // Claims every byte as written and drops it, so the spooled output goes nowhere and only the
    // recorded calls matter.
    platform::engine::SetPrintSink([](HANDLE, const void*, DWORD size, DWORD* written) {
      *written = size;
      return TRUE;
    });
    // The resolver is shared by the whole process and captures this fixture, so TearDown has to
    // clear it before the fixture goes away.
    platform::engine::SetPrinterResolver([this](std::u16string_view) {
      platform::engine::PrinterBinding b;
      b.driverPath = platform::base::FromUtf8(recorder.path());
      b.configPath = b.driverPath;
      b.printer = kPrinter;
      return std::optional(b);
    });
    // The module is loaded by its Windows path, as the host loads it.
    const fs::path drivers = *platform::files::ToHostPath(platform::files::DriverDirectory());
    fs::create_directories(drivers);
    orv::testing::CopyBuiltFile("CADPLOT7.HDI", drivers);
    module.reset(LoadLibraryW((platform::files::DriverDirectory() + u"\\CADPLOT7.HDI").c_str()));
    ASSERT_TRUE(module);
    auto create = reinterpret_cast<HD_Create_Plotter_Device_Proc>(GetProcAddress(module.get(), "HD_Create_Plotter_Device"));
    ASSERT_NE(create, nullptr);
    // Taken before the device exists, so the comparison in TearDown covers the device, its
    // definition and whatever they allocate while drawing.
    blocksBefore = HEIDI.outstanding();
    device = create();
    ASSERT_NE(device, nullptr);
    // The device makes the definition but does not take it up by itself: the test names the
    // printer in it and hands it back before the configuration is established.
    definition = device->create_plotter_definition();
    definition->config()->printer = "Recorder";
    device->set_plotter_definition(definition);
    device->attach_dc(platform::engine::CreatePrinterDC(b16(recorder.path()), u"Recorder", nullptr, kPrinter));
    ASSERT_TRUE(device->establish_configuration());
    ASSERT_TRUE(device->start_picture());
    // Drops the calls made by the configuration and the picture's start, such as the miter limit
    // escapes, which would otherwise show up in Raster().
    rec->Clear();
  }
  void TearDown() override {
    // device is still null when SetUp stopped at an early assertion; deleting null afterwards does
    // nothing.
    if (device) device->end_picture();
    definition.reset();
    delete device;
    // Checked once both the definition and the device are released; a block still held then is a
    // leak.
    EXPECT_EQ(HEIDI.outstanding(), blocksBefore);
    // The module goes after the objects it made, because their virtual destructors are code inside
    // it.
    module.reset();
    platform::engine::SetPrinterResolver(nullptr);
    platform::engine::SetPrintSink(platform::engine::PrintSink{});
  }
  static std::u16string b16(const std::string& s) { return platform::base::FromUtf8(s); }

  // The log lines of escapes and raster calls, in order.
  std::vector<std::string> Raster() const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of a line, so it works as a prefix test.
    for (const auto& line : rec->log)
      if (line.rfind("Escape", 0) == 0 || line.rfind("StretchBlt", 0) == 0 || line.rfind("BitBlt", 0) == 0 ||
          line.rfind("CopyBits", 0) == 0)
        out.push_back(line);
    return out;
  }
  static HT_Smart_Pointer<HT_Image> Image(int kind, int width, int height, bool transparent) {
    HT_Smart_Pointer<HT_Image> image(new HT_Image);
    image->kind = kind;
    image->width = width;
    image->height = height;
    // Each image pixel covers ten device units: a 3 by 5 image anchored at 100,200 fills 100,200
    // to 130,250, the rectangle the blit cases expect.
    image->device_width = width * 10;
    image->device_height = height * 10;
    if (transparent) image->flags |= HT_Image::Transparent;
    // Palette images get black and white entries, which is enough for one-bit data too; true
    // colour images carry none.
    if (kind != HT_Image::True_Color) image->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    // The source holds exactly height rows of zero bytes, so the size must follow from kind and
    // width, which are set above.
    image->source = new HT_Memory_Image_Source(std::vector<BYTE>(image->row_bytes() * height, 0));
    return image;
  }

  // Draws the image, which must fail with the plug-in's raster error, and
  // gives the error's text.
  std::string DrawImageError(const HT_Smart_Pointer<HT_Image>& image) {
    HT_Net_Rendition nr;
    try {
      device->draw_image(nr, HT_DCI_Point{0, 0}, image);
    } catch (const HT_Error& e) {
      EXPECT_EQ(e.file(), "RasterPlotORV");
      EXPECT_EQ(e.operation(), "gdi_plotter_draw_dci_ism_image");
      return e.what();
    }
    // Reached only when draw_image returned normally. The failure is recorded without ending the
    // test, and the empty text lets the caller's own checks run.
    ADD_FAILURE() << "no HT_Error";
    return {};
  }

  // Declared first and therefore destroyed last, after the module and the recorder that work
  // inside this root.
  platform::files::ScopedTestRoot root;
  orv::testing::RecorderModule recorder;
  // Points into recorder and is not owned here.
  RecorderState* rec = nullptr;
  platform::modules::UniqueModule module;
  // Owned by the fixture and deleted in TearDown, as the host deletes the device it was given.
  GDI_Plotter_Device* device = nullptr;
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition;
  size_t blocksBefore = 0;
};

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  // Counts by prefix, so the arguments recorded after a call's name do not matter.
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Covers each image kind with and without transparency. One-bit images get their transparency from
// the raster operation alone, so no escape is expected for them.
TEST_F(Plugin, OnlyTransparentColourImagesAreBracketedByTheRasterEscape) {
  const struct {
    int kind;
    bool transparent;
    bool escapes;
    const char* raster;  // the recorded blit of the one band
  } cases[] = {
      {HT_Image::True_Color, true, true, "StretchBlt dest=100,200,130,250"},
      {HT_Image::Indexed, true, true, "BitBlt trg=100,200,130,250 clip=T rop=EEEE"},  // SRCPAINT
      {HT_Image::One_Bit, true, false, "BitBlt trg=100,200,130,250 clip=T rop=EEEE"},
      {HT_Image::True_Color, false, false, "StretchBlt dest=100,200,130,250"},
      {HT_Image::Indexed, false, false, "StretchBlt dest=100,200,130,250"},
      {HT_Image::One_Bit, false, false, "StretchBlt dest=100,200,130,250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << (c.transparent ? " transparent" : ""));
    rec->Clear();
    HT_Net_Rendition nr;
    device->draw_image(nr, HT_DCI_Point{100, 200}, Image(c.kind, 3, 5, c.transparent));
    const std::vector<std::string> raster = Raster();
    // With escapes the log holds switch-on, blit and switch-off; without them just the blit. The
    // five rows of at most 12 bytes fit one band, so there is a single blit.
    ASSERT_EQ(raster.size(), c.escapes ? 3u : 1u) << ::testing::PrintToString(raster);
    EXPECT_THAT(raster[c.escapes ? 1 : 0], ::testing::StartsWith(c.raster));
    if (c.escapes) {
      EXPECT_EQ(raster.front(), "Escape 4115 in=24");
      EXPECT_EQ(raster.back(), "Escape 4115 in=24");
    }
  }
}

// The image is 70 units high on the page, ten for each row, so the bands cover 20 to 50, 50 to 80
// and 80 to 90.
TEST_F(Plugin, BandsOfWholeRowsAbutOnThePage) {
  // 349526 pixels of three bytes: DIB rows of 1048580 bytes, three to a
  // 4 MB band; seven rows are bands of 3, 3 and 1 rows.
  HT_Smart_Pointer<HT_Image> image = Image(HT_Image::True_Color, 349526, 7, false);
  image->device_width = 100;
  image->device_height = 70;
  HT_Net_Rendition nr;
  device->draw_image(nr, HT_DCI_Point{10, 20}, image);
  EXPECT_THAT(Raster(), ::testing::ElementsAre(HasSubstr("dest=10,20,110,50 srcrect=0,0,349526,3"),
                                               HasSubstr("dest=10,50,110,80 srcrect=0,0,349526,3"),
                                               HasSubstr("dest=10,80,110,90 srcrect=0,0,349526,1")));
}

TEST_F(Plugin, ARowWiderThanTheBandBudgetIsABandOfItsOwn) {
  const struct {
    // The first stride exceeds the budget, so its quotient 0 is raised to 1. Half the budget gives
    // 2 rows, and 4 bytes less still gives 2. Stride 100 would allow 41943 rows and is capped at
    // the height of 5. Stride 0 must not be divided by.
    size_t stride;
    int height, rows;
  } cases[] = {{4194304 + 4, 5, 1}, {4194304 / 2, 5, 2}, {4194304 / 2 - 4, 5, 2}, {100, 5, 5}, {0, 5, 1}};
  for (const auto& c : cases) EXPECT_EQ(orv::cadplot7::BandRows(c.stride, c.height), c.rows) << c.stride;
}

TEST_F(Plugin, ABandTheDeviceRefusesIsReportedRaisedAndLeavesTransparencyOff) {
  // Wider than any bitmap the engine makes: StretchDIBits fails.
  HT_Smart_Pointer<HT_Image> image = Image(HT_Image::True_Color, 1400000, 1, true);
  image->device_width = 50;
  image->device_height = 20;
  DrawImageError(image);
  const auto reports = device->error_handler().reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, HT_Message_Raster_Failed);
  // The refused blit leaves no line of its own, so the two escapes stand next to each other.
  EXPECT_THAT(Raster(), ::testing::ElementsAre("Escape 4115 in=24", "Escape 4115 in=24"));
}

// Hands out the first band, then fails.
class FailingSource : public HT_Image_Source {
 public:
  void get_rows(const HT_Image&, int first, int count, BYTE* buffer, int stride) override {
    // The second band starts at row 3, so the error is thrown between two blits, while
    // transparency is switched on.
    if (first > 0) throw HT_Error("test", "get_rows", "the drawing went away");
    std::fill(buffer, buffer + static_cast<size_t>(count) * stride, BYTE{0});
  }
};

TEST_F(Plugin, TransparencyIsSwitchedOffWhenABandFails) {
  HT_Smart_Pointer<HT_Image> image = Image(HT_Image::True_Color, 349526, 4, true);  // bands of 3 and 1 rows
  image->device_width = 50;
  image->device_height = 20;
  image->source = new FailingSource;
  HT_Net_Rendition nr;
  // The source's own exception passes through the plotter, and the switch-off escape is sent while
  // the stack unwinds.
  EXPECT_THROW(device->draw_image(nr, HT_DCI_Point{0, 0}, image), HT_Error);
  const std::vector<std::string> raster = Raster();
  ASSERT_EQ(raster.size(), 3u) << ::testing::PrintToString(raster);
  EXPECT_EQ(raster[0], "Escape 4115 in=24");
  EXPECT_THAT(raster[1], ::testing::StartsWith("StretchBlt"));
  EXPECT_EQ(raster[2], "Escape 4115 in=24");
}

TEST_F(Plugin, ABandBufferThatCannotBeHadRaisesTheHostError) {
  HT_Smart_Pointer<HT_Image> image = Image(HT_Image::True_Color, 3, 5, true);
  // The plotter asks for its band buffer before it sends the first escape, so a failed allocation
  // must leave the raster log empty.
  HEIDI.fail_allocations(1);
  EXPECT_THAT(DrawImageError(image), HasSubstr("buffer"));
  HEIDI.fail_allocations(0);
  EXPECT_TRUE(Raster().empty()) << "nothing sent, no escape left on";
}

// Pen strokes are expected only for a solid pattern with a weight strictly below the style's limit
// of 40 pixels: 12 passes, 40 does not.
TEST_F(Plugin, SolidLinesWithinTheirStylesLimitAreStrokedWithAPen) {
  const struct {
    int pattern;
    int weightPixels;
    bool stroked;  // else the host outlines the segments as filled areas
  } cases[] = {
      {HT_Line_Style::Solid, 12, true},
      {HT_Line_Style::Solid, 40, false},  // at the style's limit
      {HT_Line_Style::Dashed, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " weight " << c.weightPixels);
    HT_Smart_Pointer<HT_Line_Rendition> shared(new HT_Line_Rendition);
    shared->style = new HT_Line_Style(c.pattern, 40);
    shared->weight = c.weightPixels * HT_Weight_Units_Per_Pixel;
    // Two renditions share one line rendition, so a flag set in place would also show in the other
    // one.
    HT_Net_Rendition nr, other;
    nr.line = shared;
    other.line = shared;
    rec->Clear();
    device->draw_polyline(nr, {{100, 100}, {500, 100}, {500, 400}});
    // Flushes before counting, so that drawing the device still holds back is in the log.
    device->flush_before_stacking_up();
    EXPECT_EQ(Count(rec->log, "StrokePath"), c.stroked ? 1u : 0u) << ::testing::PrintToString(rec->log);
    // Three points make two segments. The host fills an outline for each of them, while the pen
    // strokes the whole polyline as one path.
    EXPECT_EQ(Count(rec->log, "FillPath"), c.stroked ? 0u : 2u) << ::testing::PrintToString(rec->log);
    // The flag went to a copy: the other user of the rendition keeps it as it was.
    EXPECT_EQ((nr.line->flags & HT_Line_Rendition::Plain_Line) != 0, c.stroked);
    EXPECT_EQ(shared->flags, 0u);
  }
}

TEST_F(Plugin, TheDeviceDescribesItselfAndAsksForItsUnits) {
  std::string help, hint;
  EXPECT_TRUE(definition->hints_back_door(help, hint));
  EXPECT_EQ(help, "Drv_orvg.hlp");
  EXPECT_EQ(hint, "PellworthOptimizedDriver");
  EXPECT_EQ(definition->description(), "Tandrel(TM) HPGL/2 Optimized System Printer");
  EXPECT_THAT(definition->driver_path(), ::testing::EndsWith("CADPLOT7.HDI"));

  // The recording driver's configuration side answers 2 (millimetres) to 20553.
  auto* factory = dynamic_cast<HT_GDI_Plotter_Class_Factory*>(definition->class_factory());
  ASSERT_NE(factory, nullptr);
  // The loader is created for the caller, who has to delete it, whereas the factory stays with the
  // definition.
  std::unique_ptr<GDI_Caps_Loader> loader(factory->create_caps_loader(*definition));
  ASSERT_TRUE(loader->load());
  EXPECT_EQ(definition->caps()->units, HT_Units_Millimeters);
  // One query is expected for one load; the recorded answer 2 is what selects millimetres.
  EXPECT_EQ(Count(rec->log, "DeviceCapabilities 20553"), 1u);

  // The version keys by which the host recognises a plot module.
  const std::u16string path = platform::files::DriverDirectory() + u"\\CADPLOT7.HDI";
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  // Both values are compared as text, so the leading zeros of the module type count.
  for (auto [key, value] : {std::pair{u"ModuleType", u"00000013"}, std::pair{u"ModulePlatform", u"1"}}) {
    void* text = nullptr;
    UINT length = 0;
    // Version strings are stored under a language and code page key, here 0409 and 04b0 in
    // hexadecimal, and a lookup under another key finds nothing. The text found lies inside block,
    // which must outlive it.
    const std::u16string sub = std::u16string(u"\\StringFileInfo\\040904b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(block.data(), sub.c_str(), &text, &length));
    EXPECT_EQ(platform::base::View(static_cast<LPCWSTR>(text)), std::u16string_view(value));
  }
}

}  // namespace
