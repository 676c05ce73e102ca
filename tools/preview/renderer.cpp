// The job interpreter: PJL lines, HP-GL/2 commands and HP-RTL escape
// sequences, read in the order a printer reads them and drawn with Cairo.
//
// Media coordinates are plotter units (1016 per inch) with the origin at the
// leading corner of the sheet: x across the roll, y along the feed. The
// HP-GL/2 X axis runs along the feed and its Y axis across, so that the
// system stays right-handed (X down, Y to the right in the picture); RO
// turns it about the sheet. HP-RTL rows run across the roll (its X) and
// advance along the feed (its Y) from the same corner.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

#include "tools/preview/preview.h"
#include "tools/preview/raster_rows.h"
#include "tools/preview/ticket.h"

namespace orv::preview {

namespace {

// Lengths in inches are multiplied by this; millimetres are first divided by 25.4, which makes 40
// units per millimetre.
constexpr double kPlu = 1016.0;  // plotter units per inch
constexpr uint8_t kEsc = 0x1B;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  // Exact test: 254 in one component already counts as a colour. Raster images and RF tiles use it
  // to decide which pixels turn transparent.
  bool White() const { return r == 255 && g == 255 && b == 255; }
};

// Carries user units, plotter units or sheet coordinates; the type does not tell them apart, so
// follow UserToPlu and PluToMedia to know which is meant.
struct Point {
  double x = 0, y = 0;
};

// One RF pattern: pen numbers, row by row.
struct RasterFill {
  // RF accepts sizes from 1 to 255 and demands width * height pens, which lets the tile be built
  // without checking the index.
  int width = 0, height = 0;
  std::vector<int> pens;
};

// The state HP-GL/2 and HP-RTL share on a printer: source transparency (TR
// and ESC*v#N are one setting) and the page being drawn.
struct PageState {
  // Both pointers are null until BeginPageIfNeeded creates them and are released together in
  // EndPage.
  cairo_surface_t* recording = nullptr;
  cairo_t* cr = nullptr;
  bool begun = false;   // a page command was read since the last page end
  bool drawn = false;
  double length = 0, width = 0;  // PS, plotter units; 0 = not given
  std::map<std::string, int> counts;
  std::vector<RasterBlock> rasters;
};

// A state machine over one byte stream: `mode` picks the reader and each step moves `pos` forward.
// Pen moves gather in `line` and raster rows in `rasterPixels`; FlushLine and EndRaster draw them
// into the page's recording, and EndPage turns that into a picture. Whatever changes the pen, the
// language or the page has to flush first, or waiting marks would be drawn late or with the wrong
// settings.
class Renderer {
 public:
  Renderer(std::string_view bytes, const Options& options) : data(bytes), options(options) {
    // Found by looking ahead, because line widths and RF tiles depend on the device dot and may be
    // drawn before the stream reaches its first ESC*t#R.
    deviceDpi = options.deviceDpi > 0 ? options.deviceDpi : FirstRasterResolution().value_or(300);
    // A job that opens with an escape sequence stays in HP-GL/2 mode here; a universal exit then
    // moves it to PJL.
    if (data.substr(0, 4) == "@PJL") mode = Mode::Pjl;
    ResetHpgl();
    ResetRtl();
  }

  // Meant to be called once, since the result is moved out at the end. The closing steps keep
  // their order: the line and the open raster draw onto the page, so both must be finished before
  // EndPage.
  Preview Run() {
    while (pos < data.size()) {
      switch (mode) {
        case Mode::Pjl: StepPjl(); break;
        case Mode::Hpgl: StepHpgl(); break;
        case Mode::Rtl: StepRtl(); break;
      }
    }
    FlushLine();
    if (rasterActive) EndRaster();
    if (page.begun) EndPage();
    return std::move(result);
  }

 private:
  enum class Mode { Pjl, Hpgl, Rtl };

  // ---- problems and counts ------------------------------------------------

  void Report(size_t at, std::string command, std::string reason) {
    // Problems are collected and reading goes on; `at` is the byte offset in the job.
    result.problems.push_back({at, std::move(command), std::move(reason)});
  }
  void Count(const std::string& name) {
    // Counts belong to the page being built, so commands read between two pages are counted on the
    // later one.
    ++page.counts[name];
  }

  // Matches a number that follows ESC*t directly and ends in a capital R. "ESC*t300R" gives 300,
  // while a combined sequence with another value first is passed over.
  std::optional<int> FirstRasterResolution() const {
    const std::string_view key = "\x1b*t";
    for (size_t at = data.find(key); at != std::string_view::npos; at = data.find(key, at + 1)) {
      size_t i = at + 3;
      int value = 0;
      bool digits = false;
      while (i < data.size() && std::isdigit(static_cast<unsigned char>(data[i]))) {
        value = value * 10 + (data[i] - '0');
        digits = true;
        // Stops the value from overflowing. The index still points at a digit here, so the test
        // for 'R' fails and the search goes on to the next match.
        if (value > 100000) break;
        ++i;
      }
      if (digits && i < data.size() && data[i] == 'R' && value > 0) return value;
    }
    return std::nullopt;
  }

  // ---- pages --------------------------------------------------------------

  void BeginPageIfNeeded() {
    // Safe to repeat: an existing context means the page is already set up. EndPage nulls it, so
    // the next drawing gets a fresh recording.
    if (page.cr != nullptr) return;
    // Null extents make the recording unbounded, which is needed because the sheet size may be
    // known only when the page ends.
    page.recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    page.cr = cairo_create(page.recording);
    cairo_set_antialias(page.cr, options.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // Recorded in picture pixels: a recording replayed under a scale is not
    // drawn to the pixel.
    cairo_scale(page.cr, options.dpi / kPlu, options.dpi / kPlu);
  }
  // Drawing code gets its context here rather than from `page.cr`, so that the recording exists
  // and the page counts as begun. A page made only of raster data is begun this way.
  cairo_t* Cr() {
    BeginPageIfNeeded();
    page.begun = true;
    page.drawn = true;
    return page.cr;
  }

  void EndPage() {
    FlushLine();
    // A page may hold commands but no marks; it still needs a recording to measure and to paint
    // from.
    BeginPageIfNeeded();
    double x0 = 0, y0 = 0, w = page.width, l = page.length;
    // If either dimension is missing, both are measured from the marks, even when the other was
    // given.
    if (w <= 0 || l <= 0) {
      // No plot size: the sheet is as wide as what was drawn and the roll is
      // cut after its last mark.
      double ex, ey, ew, eh;
      cairo_recording_surface_ink_extents(page.recording, &ex, &ey, &ew, &eh);
      const double toPlu = kPlu / options.dpi;
      // The recording is in picture pixels, so its extents are turned back into plotter units.
      ex *= toPlu, ey *= toPlu, ew *= toPlu, eh *= toPlu;
      // Nothing was drawn and no size is known: the page becomes a blank sheet of 8.5 by 11
      // inches.
      if (ew <= 0 || eh <= 0) {
        ew = 8.5 * kPlu;
        eh = 11 * kPlu;
        ex = ey = 0;
      }
      // The blank strip before the first mark stays part of the sheet. Marks from 508 to 1524 give
      // an offset of 508 and an extent of 1016, so the sheet is 1524 wide.
      w = std::max(0.0, ex) + ew;
      l = std::max(0.0, ey) + eh;
    }
    const double scale = options.dpi / kPlu;
    Page out;
    // Rounds to the nearest pixel but keeps at least one, so that a tiny plot size still yields a
    // picture.
    out.widthPx = std::max(1, static_cast<int>(std::lround(w * scale)));
    out.heightPx = std::max(1, static_cast<int>(std::lround(l * scale)));
    out.widthInches = w / kPlu;
    out.lengthInches = l / kPlu;
    out.picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, out.widthPx, out.heightPx);
    cairo_t* cr = cairo_create(out.picture);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_rectangle(cr, x0 * scale, y0 * scale, w * scale, l * scale);  // the roll is cut at the page length
    cairo_clip(cr);
    // Painted without a scale, as the recording already holds pixels. Unpainted parts leave the
    // white laid down before.
    cairo_set_source_surface(cr, page.recording, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Drawn after the restore, so the clip to the page length does not apply to the frame.
    if (options.drawMediaFrame) DrawMediaFrame(cr, out);
    cairo_destroy(cr);
    cairo_surface_flush(out.picture);
    out.commandCounts = std::move(page.counts);
    out.rasters = std::move(page.rasters);
    result.pages.push_back(std::move(out));
    cairo_destroy(page.cr);
    cairo_surface_destroy(page.recording);
    // This also forgets the plot size, so the next page needs its own PS. Pens, P1/P2, rotation
    // and the raster settings live in the renderer and carry over.
    page = PageState{};
  }

  // The paper edge, and the printable area inside the ticket's margins.
  void DrawMediaFrame(cairo_t* cr, const Page& out) {
    // Margins are read from the ticket as inches and become pixels; a missing one counts as 0.
    auto margin = [&](const char* name) {
      const std::string text = result.ticket.Value(name);
      return text.empty() ? 0.0 : std::atof(text.c_str()) * options.dpi;
    };
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.85);
    // The half-pixel offset puts the one-pixel line on pixel centres, so it fills single rows and
    // columns of pixels instead of straddling two.
    cairo_rectangle(cr, 0.5, 0.5, out.widthPx - 1, out.heightPx - 1);
    cairo_stroke(cr);
    const double left = margin("MARGINLEFT"), right = margin("MARGINRIGHT"), top = margin("MARGINTOP"),
                 bottom = margin("MARGINBOTTOM");
    // Without margins the inner frame would fall on the paper edge, so it is left out.
    if (left + right + top + bottom > 0) {
      const double dash[] = {3, 3};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_source_rgb(cr, 0.8, 0.85, 0.95);
      cairo_rectangle(cr, left + 0.5, top + 0.5, out.widthPx - left - right - 1, out.heightPx - top - bottom - 1);
      cairo_stroke(cr);
    }
  }

  // ---- PJL ----------------------------------------------------------------

  void StepPjl() {
    // Escape sequences are handled before looking for a line, because a universal exit need not
    // end in a newline.
    if (static_cast<uint8_t>(data[pos]) == kEsc) {
      Escape();
      return;
    }
    const size_t start = pos;
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    pos = std::min(data.size(), end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line may run into an escape sequence (UEL after "@PJL EOJ").
    const size_t esc = line.find('\x1b');
    if (esc != std::string_view::npos) {
      // Only the text before the ESC belongs to this line. The position goes back to the ESC, so
      // the next step reads the sequence instead of losing it.
      pos = start + esc;
      line = line.substr(0, esc);
    }
    // Blank lines and form feeds between PJL commands are not worth a report.
    if (line.find_first_not_of(" \t\r\f") == std::string_view::npos) return;
    switch (ReadPjlLine(line, result.ticket)) {
      case PjlLine::EnterLanguage: {
        // The language just entered is the last one ReadPjlLine put in the ticket.
        const std::string& language = result.ticket.languages.back();
        if (language == "HPGL2") {
          mode = Mode::Hpgl;
        } else {
          // The mode stays PJL, so the bytes of the other language are read as PJL lines until a
          // universal exit or a language that is known.
          Report(start, "PJL " + std::string(line), "a language this preview does not read");
        }
        break;
      }
      case PjlLine::Known: break;
      case PjlLine::Unknown: Report(start, "PJL " + std::string(line), "unknown PJL command"); break;
      case PjlLine::NotPjl: Report(start, std::string(line.substr(0, 40)), "bytes outside any language"); break;
    }
  }

  // ---- escape sequences (all modes) ---------------------------------------

  struct EscapeItem {
    // The universal exit is recognised by this text, not by the number.
    std::string text;  // the value as written, sign included
    double value = 0;
    // A sign turns a cursor position into a move: "+10" adds 10 where "10" goes to 10.
    bool signed_ = false;
    char term = 0;     // upper case
  };

  // Reads a parameterised escape sequence at pos (which holds ESC) and
  // carries it out. "ESC E" and the language switches are handled here too.
  void Escape() {
    const size_t start = pos;
    if (pos + 1 >= data.size()) {
      Report(start, "ESC", "escape at the end of the job");
      pos = data.size();
      return;
    }
    const char c1 = data[pos + 1];
    if (c1 == 'E') {  // printer reset
      pos += 2;
      // A reset flushes the waiting line with its old pen, then restores both languages' defaults.
      // It neither ends the page nor changes the mode, and the plot size stays.
      Count("ESCE");
      ResetHpgl();
      ResetRtl();
      return;
    }
    // Parameterised sequences have a second character from 0x21 to 0x2F. Others are taken as two
    // bytes long and skipped.
    if (c1 < 0x21 || c1 > 0x2F) {
      Report(start, "ESC" + std::string(1, c1), "unknown escape sequence");
      pos += 2;
      return;
    }
    size_t i = pos + 2;
    char group = 0;
    // ESC% takes its number at once, as in ESC%0A; the other families have a group letter first,
    // as in ESC*p.
    if (c1 != '%') {
      if (i >= data.size() || data[i] < 0x60 || data[i] > 0x7E) {
        Report(start, "ESC" + std::string(1, c1), "escape sequence without a group character");
        pos = i;
        return;
      }
      group = data[i++];
    }
    std::vector<EscapeItem> items;
    // One pass per value. "ESC*p10x20Y" carries out X with 10, then Y with 20: a lower-case
    // terminator keeps the sequence open for another value of the same group, a capital ends it.
    for (;;) {
      EscapeItem item;
      const size_t from = i;
      if (i < data.size() && (data[i] == '+' || data[i] == '-')) {
        item.signed_ = true;
        ++i;
      }
      while (i < data.size() && (std::isdigit(static_cast<unsigned char>(data[i])) || data[i] == '.')) ++i;
      item.text = std::string(data.substr(from, i - from));
      // A terminator without digits means the value 0.
      item.value = item.text.empty() ? 0 : std::atof(item.text.c_str());
      if (i >= data.size() || data[i] < 0x40 || data[i] > 0x7E) {
        Report(start, std::string(data.substr(start + 1, i - start - 1)), "escape sequence without its terminator");
        pos = i;
        return;
      }
      const char t = data[i++];
      const bool last = t >= 0x40 && t <= 0x5E;
      // Commands are matched by the capital, while `last` was taken from the letter as written.
      item.term = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
      items.push_back(item);
      // Must come before the data is cut out below, which starts at `pos`.
      pos = i;
      // Data commands take their bytes right after the terminator.
      if ((group == 'b' && item.term == 'W') || (group == 'v' && item.term == 'W')) {
        // The data is stepped over by its count, so an ESC byte inside a raster row is not taken
        // for a command. A negative count means no data.
        const size_t n = static_cast<size_t>(std::max(0.0, item.value));
        // Too few bytes left: the command is not carried out and reading ends, as there is nothing
        // after the data.
        if (pos + n > data.size()) {
          Report(start, std::string("ESC") + c1 + group + "#W", "data runs past the end of the job");
          pos = data.size();
          return;
        }
        EscapeCommand(start, c1, group, items.back(), data.substr(pos, n));
        pos += n;
        // After a lower-case 'w' the sequence continues behind the data, so the scan index has to
        // follow.
        i = pos;
      } else {
        EscapeCommand(start, c1, group, items.back(), {});
      }
      if (last) return;
    }
  }

  void EscapeCommand(size_t at, char c1, char group, const EscapeItem& item, std::string_view payload) {
    // The '#' stands in for the number, so ESC*b3M and ESC*b5M share the count "ESC*b#M".
    std::string name = std::string("ESC") + c1 + (group ? std::string(1, group) : "") + "#" + item.term;
    const int v = static_cast<int>(item.value);
    if (c1 == '%') {
      // Compared as written: ESC%-12345X is the only form that ends the job's language.
      if (item.term == 'X' && item.text == "-12345") {  // universal exit: back to PJL
        Count("UEL");
        // The line and then the raster are drawn before the page closes; afterwards their marks
        // would start a new page.
        FlushLine();
        if (rasterActive) EndRaster();
        if (page.begun) EndPage();
        mode = Mode::Pjl;
        return;
      }
      if (item.term == 'A') {  // into HP-RTL
        // Lines drawn so far must lie below the raster data that follows, so they go to the
        // recording now.
        FlushLine();
        Count(name);
        mode = Mode::Rtl;
        // 1: the raster cursor goes to the HP-GL/2 pen position; 0 keeps the raster cursor.
        if (v == 1) {
          // The pen is taken through scaling and rotation to the sheet, then to cursor units: 1016
          // plotter units are 300 at 300 units per inch.
          Point m = UserToMedia(pen);
          cursorX = m.x * RtlUnitsPerInch() / kPlu;
          cursorY = m.y * RtlUnitsPerInch() / kPlu;
        }
        return;
      }
      if (item.term == 'B') {  // into HP-GL/2
        // A raster left open is closed by the return to HP-GL/2, so it is drawn beneath the
        // vectors that follow.
        if (rasterActive) EndRaster();
        Count(name);
        mode = Mode::Hpgl;
        return;
      }
      Report(at, name, "unknown escape sequence");
      return;
    }
    // Escape has already consumed any attached data, so refusing the command does not leave its
    // bytes to be read as HP-GL/2.
    if (mode != Mode::Rtl) {
      Report(at, name, "HP-RTL command outside HP-RTL mode");
      return;
    }
    Count(group == 'b' && item.term == 'W' ? "ESC*b#W" : name);
    if (c1 != '*') {
      Report(at, name, "unknown escape sequence");
      return;
    }
    // A handled command returns from within its case. One that breaks out of either switch reaches
    // the report at the end.
    switch (group) {
      case 'p':
        if (item.term == 'P') {  // push (0) or pop (1) the palette
          if (v == 0) {
            paletteStack.push_back(palette);
          } else if (v == 1 && !paletteStack.empty()) {
            // A pop from an empty stack changes nothing.
            palette = paletteStack.back();
            paletteStack.pop_back();
          }
          return;
        }
        if (item.term == 'X' || item.term == 'Y') {
          // The fraction is kept here, unlike in `v`, which cuts the number to an integer.
          double& c = item.term == 'X' ? cursorX : cursorY;
          c = item.signed_ ? c + item.value : item.value;
          return;
        }
        break;
      case 't':
        if (item.term == 'R') {
          // Zero or a negative resolution is ignored, since the size of a raster pixel is found by
          // dividing by it.
          if (v > 0) rtlResolution = v;
          return;
        }
        if (item.term == 'H') {
          destWidth = item.value;
          return;
        }
        if (item.term == 'V') {
          destHeight = item.value;
          return;
        }
        if (item.term == 'J') return;  // render algorithm: nothing to draw differently
        break;
      case 'v':
        switch (item.term) {
          case 'W': ConfigureImageData(at, payload); return;
          case 'A': component[0] = std::clamp(v, 0, 255); return;
          case 'B': component[1] = std::clamp(v, 0, 255); return;
          case 'C': component[2] = std::clamp(v, 0, 255); return;
          // Stores the three components gathered by A, B and C at palette entry v. They return to
          // 0 even if the entry lies outside the palette, so the next colour starts clean.
          case 'I':
            if (v >= 0 && v < static_cast<int>(palette.size()))
              palette[v] = Rgb{static_cast<uint8_t>(component[0]), static_cast<uint8_t>(component[1]),
                               static_cast<uint8_t>(component[2])};
            component = {0, 0, 0};
            return;
          case 'N': sourceTransparent = v == 0; return;  // 0 transparent, 1 opaque
          default: break;
        }
        break;
      case 'r':
        switch (item.term) {
          case 'S': sourceWidth = std::max(0, v); return;
          case 'T': sourceHeight = std::max(0, v); return;
          case 'A': StartRaster(at, v); return;
          case 'C':
          case 'B': if (rasterActive) EndRaster(); return;
          default: break;
        }
        break;
      case 'b':
        switch (item.term) {
          case 'M':
            if (v != 0 && v != 1 && v != 2 && v != 3 && v != 5) {
              // The method set before stays in force, so `compression` never holds a number that
              // TransferRaster cannot pass on.
              Report(at, "ESC*b" + std::to_string(v) + "M", "unknown compression method");
              return;
            }
            compression = v;
            return;
          case 'W': TransferRaster(at, payload); return;
          case 'Y':
            // Blank rows take the same path as data rows, so they count toward the source height
            // and are ignored when no raster is open.
            for (int k = 0; k < v; ++k) AddRow(Row(RowBytes(), 0));
            return;
          default: break;
        }
        break;
      default: break;
    }
    Report(at, name, "unknown escape sequence");
  }

  // ---- HP-RTL -------------------------------------------------------------

  void ResetRtl() {
    rtlResolution = 300;
    cursorX = cursorY = 0;
    encoding = 1;
    bitsPerIndex = 1;
    // 256 entries until ESC*v#W sets a size to match its bits per index. Entry 0 is white and the
    // rest are black.
    palette.assign(256, Rgb{0, 0, 0});
    palette[0] = Rgb{255, 255, 255};
    paletteStack.clear();
    compression = 0;
    // A width of 0 means not given; StartRaster refuses to begin until ESC*r#S sets one.
    sourceWidth = sourceHeight = 0;
    destWidth = destHeight = 0;
    rasterActive = false;
  }

  double RtlUnitsPerInch() const {
    // With the native mode off the raster cursor keeps 300 units per inch.
    return result.ticket.Value("HPRTLNATIVEMODE") == "OFF" ? 300 : rtlResolution;
  }

  // ESC*v#W: colour space, pixel encoding, bits per index, bits per primary.
  void ConfigureImageData(size_t at, std::string_view p) {
    if (p.size() < 6) {
      Report(at, "ESC*v#W", "configure image data shorter than 6 bytes");
      return;
    }
    const int space = static_cast<uint8_t>(p[0]);
    encoding = static_cast<uint8_t>(p[1]);
    // Direct by pixel ignores the bits per index: a pixel is its three primaries.
    bitsPerIndex = encoding == 3 ? 24 : static_cast<uint8_t>(p[2]);
    const bool eight = static_cast<uint8_t>(p[3]) == 8 && static_cast<uint8_t>(p[4]) == 8 && static_cast<uint8_t>(p[5]) == 8;
    if (space != 0 || !eight || !((encoding == 1 && (bitsPerIndex == 1 || bitsPerIndex == 2 || bitsPerIndex == 4 ||
                                                     bitsPerIndex == 8)) ||
                                  (encoding == 3 && bitsPerIndex == 24))) {
      Report(at, "ESC*v#W", "image data configuration this preview does not draw (space " + std::to_string(space) +
                                ", encoding " + std::to_string(encoding) + ", " + std::to_string(bitsPerIndex) +
                                " bits)");
      // Falls back to one bit per pixel, a format that AddRow can unpack, so the rows that follow
      // still have a defined length.
      encoding = 1;
      bitsPerIndex = 1;
    }
    // A new configuration brings its default palette: white and black first.
    palette.assign(size_t{1} << std::min(bitsPerIndex, 8), Rgb{0, 0, 0});
    // The size follows the index: 4 bits give 16 entries, and direct colour, at 24 bits, is held
    // to 256.
    palette[0] = Rgb{255, 255, 255};
  }

  // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, and 10 pixels of 24
  // bits take 30.
  size_t RowBytes() const { return (static_cast<size_t>(sourceWidth) * bitsPerIndex + 7) / 8; }

  void StartRaster(size_t at, int how) {
    // A second start without an end draws the first image instead of discarding its rows.
    if (rasterActive) EndRaster();
    if (sourceWidth <= 0) {
      Report(at, "ESC*r#A", "raster start without a source width");
      return;
    }
    rasterActive = true;
    // The value picks two things: 2 and 3 use the destination size, 1 and 3 start at the cursor's
    // X. Otherwise the image starts at the left edge. Its top is at the cursor's Y in each case.
    rasterScaled = how == 2 || how == 3;
    rasterX = (how == 1 || how == 3) ? cursorX : 0;
    rasterY = cursorY;
    // The first delta row of an image changes a row of zeros, not the last row of the image before
    // it.
    seed.assign(RowBytes(), 0);
    rasterPixels.clear();
    rasterRows = 0;
    rasterAt = at;
  }

  void TransferRaster(size_t at, std::string_view payload) {
    if (!rasterActive) {
      Report(at, "ESC*b#W", "raster data outside ESC*r#A ... ESC*rC");
      return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    std::string error;
    if (compression == 5) {
      // One adaptive block may hold many rows. They arrive through the callback, and the seed is
      // updated in place for the next block.
      error = DecodeAdaptiveBlock(bytes, payload.size(), RowBytes(), seed, [&](const Row& r) { AddRow(r); });
    } else {
      Row row(RowBytes());
      error = DecodeRow(compression, bytes, payload.size(), seed, row);
      // A row with an error is still kept as far as it was decoded, both as seed and in the image,
      // so that later rows stay at their proper height.
      seed = row;
      AddRow(row);
    }
    if (!error.empty()) Report(at, "ESC*b" + std::to_string(payload.size()) + "W", error);
  }

  // Unpacks one decoded row into ARGB pixels. It needs a row of RowBytes() bytes, since the
  // indexed branch reads it without a length check.
  void AddRow(const Row& row) {
    if (!rasterActive) return;
    if (sourceHeight > 0 && rasterRows >= sourceHeight) return;  // rows past the declared height are dropped
    const int w = sourceWidth;
    const size_t base = rasterPixels.size();
    rasterPixels.resize(base + static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      Rgb c;
      if (encoding == 3) {
        const size_t i = static_cast<size_t>(x) * 3;
        // A pixel whose three bytes are not all in the row is black.
        c = i + 2 < row.size() ? Rgb{row[i], row[i + 1], row[i + 2]} : Rgb{0, 0, 0};
      } else {
        const size_t bit = static_cast<size_t>(x) * bitsPerIndex;
        // The leftmost pixel sits in the highest bits. With 2 bits per index, pixel 5 starts at
        // bit 10: byte 1, shifted by 8 - 2 - 2 = 4 and masked with 3.
        const int shift = 8 - bitsPerIndex - static_cast<int>(bit % 8);
        const int index = (row[bit / 8] >> shift) & ((1 << bitsPerIndex) - 1);
        c = index < static_cast<int>(palette.size()) ? palette[index] : Rgb{0, 0, 0};
      }
      // Alpha is 0 or 255, nothing between, so the values already fit Cairo's premultiplied ARGB32
      // format.
      const uint32_t argb = (sourceTransparent && c.White())
                                ? 0u
                                : (0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
      rasterPixels[base + x] = argb;
    }
    ++rasterRows;
  }

  void EndRaster() {
    // Cleared before the early return, so that an image without rows is closed as well; it draws
    // nothing and leaves the cursor alone.
    rasterActive = false;
    if (rasterRows == 0 || sourceWidth <= 0) return;
    const int w = sourceWidth, h = rasterRows;
    // The height listed is the number of rows received, not the one declared.
    page.rasters.push_back(RasterBlock{bitsPerIndex, w, h});
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      Report(rasterAt, "ESC*r#A", "image too large to draw");
      cairo_surface_destroy(image);
      return;
    }
    cairo_surface_flush(image);
    unsigned char* bits = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Copied row by row because Cairo's stride is its own choice and need not equal four bytes per
    // pixel.
    for (int y = 0; y < h; ++y)
      std::memcpy(bits + static_cast<size_t>(y) * stride, &rasterPixels[static_cast<size_t>(y) * w], size_t(w) * 4);
    cairo_surface_mark_dirty(image);
    // One source pixel is one device unit, unless a destination size in
    // decipoints scales it.
    const double unit = kPlu / rtlResolution;
    double pw = unit, ph = unit;
    if (rasterScaled) {
      // The destination height spans the declared rows. With 100 declared, 50 received and 720
      // decipoints, a row is 1016 / 100 = 10.16 units, so the image fills half the height instead
      // of being stretched.
      const int fullHeight = sourceHeight > 0 ? sourceHeight : h;
      if (destWidth > 0) pw = destWidth * kPlu / 720 / w;
      if (destHeight > 0) ph = destHeight * kPlu / 720 / fullHeight;
      // With one destination size given, the other direction takes the same pixel size and the
      // pixels stay square.
      if (destWidth > 0 && destHeight <= 0) ph = pw;
      if (destHeight > 0 && destWidth <= 0) pw = ph;
    }
    // Cursor units and pixel size are kept apart: without native mode the cursor counts 300 per
    // inch whatever the raster resolution.
    const double cursorUnit = kPlu / RtlUnitsPerInch();
    cairo_t* cr = Cr();
    cairo_save(cr);
    ApplyClip(cr);
    // Moved before scaling, so that the offset is in plotter units and not in image pixels.
    cairo_translate(cr, rasterX * cursorUnit, rasterY * cursorUnit);
    cairo_scale(cr, pw, ph);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), options.antialias ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    // The cursor ends below the image.
    cursorY += h * ph / cursorUnit;
    rasterPixels.clear();
  }

  void StepRtl() {
    if (static_cast<uint8_t>(data[pos]) == kEsc) {
      Escape();
      return;
    }
    // Bytes between raster commands mean nothing to HP-RTL.
    const size_t start = pos;
    while (pos < data.size() && static_cast<uint8_t>(data[pos]) != kEsc) ++pos;
    // A whole stretch up to the next ESC makes one problem, with its first 16 bytes as the text.
    Report(start, std::string(data.substr(start, std::min<size_t>(pos - start, 16))), "bytes outside any command in HP-RTL");
  }

  // ---- HP-GL/2 ------------------------------------------------------------

  void ResetHpgl() {
    // The waiting line belongs to the old settings and must be drawn before they are overwritten.
    FlushLine();
    p1 = {0, 0};
    p2 = {0, 0};
    // Until IP is read, PS places P2 at the far corner of the sheet.
    p2Given = false;
    scaling = false;
    rotation = 0;
    pen = {0, 0};
    penDown = false;
    relative = false;
    // Pens 0 (white) and 1 (black) exist from the start; NP makes room for more.
    pens.assign(2, Rgb{0, 0, 0});
    pens[0] = Rgb{255, 255, 255};
    widths.assign(2, 0.35);
    selectedPen = 1;
    lineType.reset();
    patternLength = 4;
    patternAbsolute = false;
    cap = 1;
    join = 1;
    miterLimit = 5;
    fillType = 1;
    fillOption = 0;
    anchor = {0, 0};
    mergeControl = false;
    // The setting is shared with ESC*v#N, so an IN also changes how later raster images treat
    // white.
    sourceTransparent = true;
    window.reset();
    polygonMode = false;
    polygon.clear();
    rasterFills.clear();
  }

  struct Params {
    std::vector<double> v;
    size_t size() const { return v.size(); }
    // No bounds check: callers test size() before reading a position.
    double operator[](size_t i) const { return v[i]; }
    // Rounds to the nearest integer, so 1.6 becomes 2.
    int Int(size_t i) const { return static_cast<int>(std::lround(v[i])); }
  };

  static bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

  // Reads numbers up to the first byte that cannot belong to one. A sign starts a new number, so
  // "10,20-30" gives 10, 20 and -30. The closing ';' is optional: the next mnemonic also ends the
  // list.
  Params ReadParams() {
    Params p;
    for (;;) {
      while (pos < data.size() && IsSeparator(data[pos])) ++pos;
      if (pos >= data.size()) break;
      const char c = data[pos];
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) break;
      const size_t from = pos;
      ++pos;
      while (pos < data.size() && (std::isdigit(static_cast<unsigned char>(data[pos])) || data[pos] == '.')) ++pos;
      p.v.push_back(std::atof(std::string(data.substr(from, pos - from)).c_str()));
    }
    if (pos < data.size() && data[pos] == ';') ++pos;
    return p;
  }

  void StepHpgl() {
    const char c = data[pos];
    if (static_cast<uint8_t>(c) == kEsc) {
      Escape();
      return;
    }
    if (IsSeparator(c) || c == ';') {
      ++pos;
      return;
    }
    const size_t at = pos;
    // A command is two letters. On anything else one byte is skipped, so reading can pick up again
    // at the next letter.
    if (!std::isalpha(static_cast<unsigned char>(c)) || pos + 1 >= data.size() ||
        !std::isalpha(static_cast<unsigned char>(data[pos + 1]))) {
      Report(at, std::string(1, c), "not an HP-GL/2 command");
      ++pos;
      return;
    }
    std::string mnemonic{static_cast<char>(std::toupper(static_cast<unsigned char>(c))),
                         static_cast<char>(std::toupper(static_cast<unsigned char>(data[pos + 1])))};
    pos += 2;
    // Any mnemonic begins the page, even one that only sets state; a job that draws nothing still
    // yields a sheet.
    page.begun = true;
    Count(mnemonic);
    // PE numbers are packed bytes that ReadParams cannot read. As it bypasses Command, the
    // polyline in progress is not flushed and PE can continue it.
    if (mnemonic == "PE") {
      EncodedPolyline(at);
      return;
    }
    if (mnemonic == "CO") {  // a comment: a quoted text
      while (pos < data.size() && IsSeparator(data[pos])) ++pos;
      if (pos < data.size() && data[pos] == '"') {
        // The text may contain ';' or letters that look like commands, so it is skipped to its
        // closing quote, or to the end of the job if there is none.
        const size_t close = data.find('"', pos + 1);
        pos = close == std::string_view::npos ? data.size() : close + 1;
      }
      if (pos < data.size() && data[pos] == ';') ++pos;
      return;
    }
    const Params p = ReadParams();
    Command(at, mnemonic, p);
  }

  void Command(size_t at, const std::string& m, const Params& p) {
    // Successive moves build one polyline, which gives proper joins and an unbroken dash pattern.
    // Other commands may change pen, width or coordinates, so the line is drawn first.
    const bool drawing = m == "PU" || m == "PD" || m == "PA" || m == "PR";
    if (!drawing) FlushLine();
    if (m == "IN") {
      ResetHpgl();
    } else if (m == "DF") {
      // Default values: scaling, line type, fills, windows, transparency.
      scaling = false;
      // DF leaves pens, widths, P1/P2 and rotation as they are; IN resets those.
      lineType.reset();
      fillType = 1;
      window.reset();
      sourceTransparent = true;
      mergeControl = false;
      cap = join = 1;
      miterLimit = 5;
      relative = false;
      polygonMode = false;
      anchor = {0, 0};
    } else if (m == "BP" || m == "PP" || m == "WU") {
      // Begin plot, pixel placement, widths in millimetres (the only unit read).
      if (m == "WU" && p.size() > 0 && p.Int(0) != 0) Report(at, "WU" + std::to_string(p.Int(0)), "widths relative to P1-P2 are not drawn");
    } else if (m == "PS") {
      if (p.size() >= 1) page.length = p[0];
      // A single size makes a square sheet.
      page.width = p.size() >= 2 ? p[1] : page.length;
      if (!p2Given) p2 = {page.length, page.width};
    } else if (m == "RO") {
      const int angle = p.size() ? p.Int(0) : 0;
      if (angle % 90 != 0) Report(at, "RO" + std::to_string(angle), "rotation not a multiple of 90 degrees");
      // Gives 0 to 3 quarter turns, also for negative angles: -90 is -1, plus 4 is 3; 450 is 5,
      // which leaves 1.
      rotation = ((angle / 90) % 4 + 4) % 4;
    } else if (m == "IP") {
      if (p.size() >= 2) {
        // Taken before P1 changes. With only P1 given, P2 moves along and the area keeps its size.
        const Point d{p2.x - p1.x, p2.y - p1.y};
        p1 = {p[0], p[1]};
        p2 = p.size() >= 4 ? Point{p[2], p[3]} : Point{p1.x + d.x, p1.y + d.y};
      } else {
        p1 = {0, 0};
        p2 = {page.length, page.width};
      }
      p2Given = true;
    } else if (m == "SC") {
      if (p.size() >= 4) {
        const int type = p.size() >= 5 ? p.Int(4) : 0;
        if (type != 0 && type != 2) Report(at, "SC", "isotropic scaling is drawn as anisotropic");
        scaleType = type;
        // Order: X minimum, X maximum, Y minimum, Y maximum. For type 2 the second and fourth are
        // factors, plotter units per user unit.
        sc = {p[0], p[1], p[2], p[3]};
        scaling = true;
      } else {
        scaling = false;
      }
    } else if (m == "IW") {
      if (p.size() >= 4) {
        const Point a = UserToPlu({p[0], p[1]}), b = UserToPlu({p[2], p[3]});
        // Stored in plotter units with the corners sorted, so a later SC does not move the window
        // and its corners may be given in either order.
        window = std::array<double, 4>{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      } else {
        window.reset();
      }
    } else if (m == "AC") {
      anchor = p.size() >= 2 ? UserToPlu({p[0], p[1]}) : Point{0, 0};
    } else if (m == "NP") {
      // At least two pens remain, so pen 0 is there when PC resets the colours. Pens that exist
      // keep their colour and width.
      const int n = p.size() ? std::max(2, p.Int(0)) : 8;
      pens.resize(static_cast<size_t>(n), Rgb{0, 0, 0});
      widths.resize(static_cast<size_t>(n), 0.35);
    } else if (m == "PC") {
      if (p.size() >= 4) {
        const int n = p.Int(0);
        if (n >= 0 && n < static_cast<int>(pens.size()))
          pens[n] = Rgb{static_cast<uint8_t>(std::clamp(p.Int(1), 0, 255)), static_cast<uint8_t>(std::clamp(p.Int(2), 0, 255)),
                        static_cast<uint8_t>(std::clamp(p.Int(3), 0, 255))};
        else
          Report(at, "PC" + std::to_string(n), "pen number beyond NP");
      } else if (p.size() == 0) {
        pens[0] = Rgb{255, 255, 255};
        for (size_t i = 1; i < pens.size(); ++i) pens[i] = Rgb{0, 0, 0};
      } else {
        Report(at, "PC", "pen colour without its three components");
      }
    } else if (m == "SP") {
      // SP without a number selects pen 0, which is white unless PC changed it.
      selectedPen = p.size() ? p.Int(0) : 0;
    } else if (m == "PW") {
      const double w = p.size() ? p[0] : 0.35;
      // A second number names one pen; without it the width goes to all pens.
      if (p.size() >= 2) {
        const int n = p.Int(1);
        if (n >= 0 && n < static_cast<int>(widths.size())) widths[n] = w;
      } else {
        std::fill(widths.begin(), widths.end(), w);
      }
    } else if (m == "LT") {
      if (p.size() == 0) {
        lineType.reset();
      } else {
        const int t = p.Int(0);
        // These types leave the current line type in place. Accepted ones run from 1 to 8 with
        // either sign, which keeps the lookup in SetStroke inside its table.
        if (t == 0 || std::abs(t) > 8) {
          if (t != 99) Report(at, "LT" + std::to_string(t), "line type this preview does not draw");
        } else {
          lineType = t;
        }
        if (p.size() >= 2) patternLength = p[1];
        if (p.size() >= 3) patternAbsolute = p.Int(2) == 1;
      }
    } else if (m == "LA") {
      if (p.size() == 0) {
        cap = join = 1;
        miterLimit = 5;
      }
      // Arguments come in pairs of attribute and value; an unpaired last number is ignored.
      for (size_t i = 0; i + 1 < p.size(); i += 2) {
        switch (p.Int(i)) {
          case 1: cap = p.Int(i + 1); break;
          case 2: join = p.Int(i + 1); break;
          case 3: miterLimit = std::max(1.0, p[i + 1]); break;
          default: Report(at, "LA", "unknown line attribute " + std::to_string(p.Int(i)));
        }
      }
    } else if (m == "MC") {
      mergeControl = p.size() && p.Int(0) == 1;
    } else if (m == "TR") {
      sourceTransparent = p.size() == 0 || p.Int(0) != 0;
    } else if (m == "FT") {
      fillType = p.size() ? p.Int(0) : 1;
      fillOption = p.size() >= 2 ? p[1] : 0;
      fillOption2 = p.size() >= 3 ? p[2] : 0;
      if (fillType != 1 && fillType != 2 && fillType != 3 && fillType != 4 && fillType != 10 && fillType != 11) {
        Report(at, "FT" + std::to_string(fillType), "fill type this preview does not draw");
        // An unknown type is filled solid, so the shape stays visible.
        fillType = 1;
      }
    } else if (m == "RF") {
      if (p.size() >= 3) {
        RasterFill rf;
        rf.width = p.Int(1);
        rf.height = p.Int(2);
        // The sizes are checked before their product is used. RF1,2,2,1,0,0,1 has 7 numbers, which
        // is 3 + 2 * 2, and is accepted.
        if (rf.width <= 0 || rf.height <= 0 || rf.width > 255 || rf.height > 255 ||
            p.size() != 3 + static_cast<size_t>(rf.width) * rf.height) {
          Report(at, "RF" + std::to_string(p.Int(0)), "raster fill whose pixel count does not match its size");
        } else {
          for (size_t i = 3; i < p.size(); ++i) rf.pens.push_back(p.Int(i));
          rasterFills[p.Int(0)] = std::move(rf);
        }
      } else if (p.size() == 1) {
        rasterFills.erase(p.Int(0));
      } else {
        rasterFills.clear();
      }
    } else if (m == "PU" || m == "PD") {
      if (m == "PU") FlushLine();
      // Set before Points, which uses it to tell drawing from moving.
      penDown = m == "PD";
      Points(p);
    } else if (m == "PA" || m == "PR") {
      // The choice outlives the command: later PU and PD coordinates are read the same way.
      relative = m == "PR";
      Points(p);
    } else if (m == "PM") {
      const int n = p.size() ? p.Int(0) : 0;
      if (n == 0) {
        polygonMode = true;
        polygon.clear();
        // The polygon's first point is the pen position at PM0.
        polygon.push_back({UserToPlu(pen)});
      } else if (polygonMode) {
        ClosePolygonPart();
        // PM2 leaves the polygon buffer filled, so EP and FP can each use the same shape, one
        // after the other.
        if (n == 2) polygonMode = false;
      }
    } else if (m == "EP") {
      EdgePolygon();
    } else if (m == "FP") {
      FillPolygon(p.size() && p.Int(0) == 1);
    } else if (m == "PG") {
      if (page.begun) EndPage();
    } else {
      Report(at, m, "unknown HP-GL/2 command");
    }
  }

  // ---- coordinates --------------------------------------------------------

  // User units to plotter units (IP/SC), on HP-GL/2 axes.
  Point UserToPlu(Point u) const {
    if (!scaling) return u;
    // Factors apply from P1: with minimum 0 and factor 10, user 5 lies 50 plotter units from it.
    if (scaleType == 2) return {p1.x + (u.x - sc[0]) * sc[1], p1.y + (u.y - sc[2]) * sc[3]};
    const double dx = sc[1] - sc[0], dy = sc[3] - sc[2];
    // A user range from 0 to 100 over 1016 plotter units puts 25 at 254. An empty range maps to P1
    // instead of dividing by zero.
    return {p1.x + (dx != 0 ? (u.x - sc[0]) * (p2.x - p1.x) / dx : 0),
            p1.y + (dy != 0 ? (u.y - sc[2]) * (p2.y - p1.y) / dy : 0)};
  }

  // Rotation needs a sheet edge to turn about, so a missing plot size counts as 11 by 8.5 inches.
  double Length() const { return page.length > 0 ? page.length : 11 * kPlu; }
  double Width() const { return page.width > 0 ? page.width : 8.5 * kPlu; }

  // Plotter units on HP-GL/2 axes to the sheet (see the top of the file).
  Point PluToMedia(Point q) const {
    switch (rotation) {
      case 1: return {q.x, Length() - q.y};
      case 2: return {Width() - q.y, Length() - q.x};
      case 3: return {Width() - q.x, q.y};
      // Without rotation X runs down the feed and Y across the roll, so the two just trade places.
      default: return {q.y, q.x};
    }
  }
  // The same as a Cairo matrix from HP-GL/2 plotter units to the sheet.
  cairo_matrix_t PluToMediaMatrix() const {
    cairo_matrix_t m;
    // The mapping is affine, so the images of the origin and of one step along each axis give the
    // whole matrix; a change in PluToMedia carries over here.
    const Point o = PluToMedia({0, 0}), ex = PluToMedia({1, 0}), ey = PluToMedia({0, 1});
    cairo_matrix_init(&m, ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y);
    return m;
  }
  Point UserToMedia(Point u) const { return PluToMedia(UserToPlu(u)); }

  // ---- lines --------------------------------------------------------------

  void Points(const Params& p) {
    if (p.size() % 2) Report(pos, "coordinates", "odd number of coordinates");
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      // The pen is kept in user units and MovePen updates it, so relative steps add up within one
      // command.
      const Point to = relative ? Point{pen.x + p[i], pen.y + p[i + 1]} : Point{p[i], p[i + 1]};
      MovePen(to, penDown);
    }
    // PD without coordinates draws a dot where the pen is.
    if (p.size() == 0 && penDown && !polygonMode) StartLineIfNeeded();
  }

  void StartLineIfNeeded() {
    // A line begins where the pen stands, which the first coordinate pair does not tell.
    if (line.empty()) line.push_back(UserToPlu(pen));
  }

  void MovePen(Point to, bool down) {
    // In polygon mode moves only collect points; nothing is drawn until EP or FP.
    if (polygonMode) {
      const Point q = UserToPlu(to);
      if (!down) {
        // A pen-up move starts a new subpolygon.
        if (polygon.empty() || polygon.back().size() > 1) polygon.push_back({});
        // Several pen-up moves in a row keep replacing the single start point, so no stray
        // one-point parts are left.
        if (polygon.back().empty()) polygon.back().push_back(q);
        else polygon.back().back() = q;
      } else {
        if (polygon.empty()) polygon.push_back({UserToPlu(pen)});
        polygon.back().push_back(q);
      }
      pen = to;
      return;
    }
    if (down) {
      StartLineIfNeeded();
      line.push_back(UserToPlu(to));
    } else {
      // Lifting the pen ends the polyline, so the next pen-down starts a separate one.
      FlushLine();
    }
    pen = to;
  }

  void ClosePolygonPart() {
    // Opens an empty part for the points to come, unless the last one is still empty. PolygonPath
    // skips empty parts.
    if (!polygon.empty() && !polygon.back().empty()) polygon.push_back({});
  }

  Rgb PenColour(int n) const {
    if (n >= 0 && n < static_cast<int>(pens.size())) return pens[n];
    // A pen outside the table draws black; RF patterns may name such pens.
    return Rgb{0, 0, 0};
  }
  double PenWidthPlu() const {
    // A 0.35 mm pen is 0.35 * 40 = 14 plotter units wide. At 300 dots per inch the lower limit is
    // 1016 / 300, about 3.4.
    const double mm = selectedPen >= 0 && selectedPen < static_cast<int>(widths.size()) ? widths[selectedPen] : 0.35;
    // Width 0 is the thinnest line the printer draws: one dot.
    return std::max(mm * kPlu / 25.4, kPlu / deviceDpi);
  }

  void ApplyClip(cairo_t* cr) {
    if (!window) return;
    cairo_matrix_t m = PluToMediaMatrix();
    // The save and restore cover only the matrix. Cairo's path is not part of the saved state, so
    // the rectangle survives and is clipped after the restore; clipping inside would be undone.
    // The clip itself lasts until the caller's own restore.
    cairo_save(cr);
    cairo_transform(cr, &m);
    cairo_rectangle(cr, (*window)[0], (*window)[1], (*window)[2] - (*window)[0], (*window)[3] - (*window)[1]);
    cairo_restore(cr);
    cairo_clip(cr);
  }

  void SetOperator(cairo_t* cr) {
    // Merge control: colours that overlap combine like inks (they darken).
    cairo_set_operator(cr, mergeControl ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
  }

  void SetStroke(cairo_t* cr) {
    const Rgb c = PenColour(selectedPen);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_set_line_width(cr, PenWidthPlu());
    // LA cap 1 butt, 2 square, 3 triangular, 4 round; join 1 miter, 2
    // miter/bevel, 3 triangular, 4 round, 5 bevel, 6 none.
    cairo_set_line_cap(cr, cap == 4 || cap == 3 ? CAIRO_LINE_CAP_ROUND : cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, join == 4 || join == 3 ? CAIRO_LINE_JOIN_ROUND
                            : join == 5 || join == 6 ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, miterLimit);
    cairo_set_dash(cr, nullptr, 0, 0);
    if (lineType) {
      // The fixed line types, as per cent of the pattern length: dash, gap, dash, ...
      static const std::vector<double> kTypes[9] = {{},
                                                    {0, 100},
                                                    {50, 50},
                                                    {70, 30},
                                                    {80, 10, 0, 10},
                                                    {70, 10, 10, 10},
                                                    {50, 10, 10, 10, 10, 10},
                                                    {70, 10, 0, 10, 0, 10},
                                                    {50, 10, 0, 10, 10, 10, 0, 10}};
      const double diagonal = std::hypot(p2.x - p1.x, p2.y - p1.y);
      // The length is in millimetres if absolute, else per cent of the P1-P2 diagonal: 4 % of
      // 10160 is 406.4, which makes type 2 dash and gap 203.2 each. Without a diagonal, 14 inches
      // stand in.
      const double length = patternAbsolute ? patternLength * 40 : patternLength / 100 * (diagonal > 0 ? diagonal : kPlu * 14);
      std::vector<double> dashes;
      // Negative types use the same table entry as positive ones.
      for (double d : kTypes[std::abs(*lineType)]) dashes.push_back(d / 100 * length);
      cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
      if (cap == 1) cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);  // dots of zero length stay visible
    }
  }

  // Saves the page's drawing state and sets it up for drawing in plotter
  // units: the clip, the merge operator and the PLU-to-media transform. The
  // caller restores it.
  cairo_t* BeginPluDrawing() {
    cairo_t* cr = Cr();
    cairo_save(cr);
    // Comes before the transform because ApplyClip applies the HP-GL/2 matrix itself; afterwards
    // it would count twice.
    ApplyClip(cr);
    SetOperator(cr);
    cairo_matrix_t m = PluToMediaMatrix();
    cairo_transform(cr, &m);
    return cr;
  }

  void FlushLine() {
    if (line.empty()) return;
    std::vector<Point> points;
    // Empties the buffer at once, so that the line is gone even when no pen is selected and
    // nothing is drawn.
    points.swap(line);
    if (selectedPen < 0) return;  // pen 0... is white; no pen is drawn only when none is selected
    cairo_t* cr = BeginPluDrawing();
    SetStroke(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    bool moved = false;
    for (size_t i = 1; i < points.size(); ++i) {
      cairo_line_to(cr, points[i].x, points[i].y);
      // True as soon as one point differs from the first, so a line that returns to its start is
      // still stroked.
      moved = moved || points[i].x != points[0].x || points[i].y != points[0].y;
    }
    if (!moved) {
      // A pen-down without movement is a dot of the pen's width.
      const double w = PenWidthPlu();
      cairo_new_path(cr);
      cairo_rectangle(cr, points[0].x - w / 2, points[0].y - w / 2, w, w);
      cairo_fill(cr);
    } else {
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }

  // PE: flags and base-64 (or base-32) numbers up to the ';'.
  void EncodedPolyline(size_t at) {
    bool sevenBit = false, up = false, absolute = false;
    int fraction = 0;
    // Tells what the next number means; after a pen or fraction number it goes back to
    // coordinates.
    enum class Next { Coordinate, Pen, Fraction } next = Next::Coordinate;
    bool haveX = false;
    double x = 0;
    while (pos < data.size()) {
      const uint8_t c = static_cast<uint8_t>(data[pos]);
      if (c == ';') {
        ++pos;
        break;
      }
      // An ESC ends the command without being consumed, so StepHpgl passes it to Escape.
      if (c == kEsc) break;
      // The flag bytes lie below 63, where the digits of both encodings begin, so the two cannot
      // be confused.
      if (c == ':' || c == '<' || c == '>' || c == '=' || c == '7') {
        ++pos;
        if (haveX) Report(at, "PE", "flag between the two numbers of a coordinate pair");
        if (c == ':') next = Next::Pen;
        if (c == '<') up = true;
        if (c == '>') next = Next::Fraction;
        if (c == '=') absolute = true;
        if (c == '7') sevenBit = true;
        continue;
      }
      // A number: digits least significant first, up to a terminator.
      const int base = sevenBit ? 32 : 64;
      // In 8-bit form the bytes 73 and 192 are the digits 10 and 1, the second one terminal: 10 +
      // 1 * 64 = 74. The lowest bit is the sign, so the result is +37.
      uint64_t value = 0, weight = 1;
      bool done = false;
      while (pos < data.size()) {
        const uint8_t d = static_cast<uint8_t>(data[pos]);
        int digit;
        bool terminal;
        if (sevenBit) {
          // In 7-bit form digits run from 63 to 94 and the last digit from 95 to 126, so the byte
          // itself marks the end of the number.
          if (d >= 63 && d <= 94) digit = d - 63, terminal = false;
          else if (d >= 95 && d <= 126) digit = d - 95, terminal = true;
          else break;
        } else {
          // In 8-bit form the terminal digit is the same code with 128 added.
          if (d >= 63 && d <= 126) digit = d - 63, terminal = false;
          else if (d >= 191 && d <= 254) digit = d - 191, terminal = true;
          else break;
        }
        ++pos;
        // Digits of weight 2^48 and above are dropped, which keeps the sum from overflowing on an
        // overlong number.
        if (weight < (uint64_t{1} << 48)) value += static_cast<uint64_t>(digit) * weight;
        weight *= static_cast<uint64_t>(base);
        if (terminal) {
          done = true;
          break;
        }
      }
      if (!done) {
        Report(pos, "PE", "byte that is neither a flag nor part of a number");
        // Steps over the offending byte so that the loop moves on. ';' and ESC are left for the
        // top of the loop, which ends the command.
        if (pos < data.size() && static_cast<uint8_t>(data[pos]) != kEsc && data[pos] != ';') ++pos;
        continue;
      }
      // Even codes are zero or positive, odd ones negative.
      const double number = (value & 1) ? -static_cast<double>(value >> 1) : static_cast<double>(value >> 1);
      if (next == Next::Pen) {
        // Points gathered so far belong to the old pen.
        FlushLine();
        selectedPen = static_cast<int>(number);
        next = Next::Coordinate;
        continue;
      }
      if (next == Next::Fraction) {
        fraction = static_cast<int>(number);
        next = Next::Coordinate;
        continue;
      }
      // The fraction counts binary places: 37 with 2 places is 37 / 4 = 9.25.
      const double scaled = fraction > 0 ? number / std::ldexp(1.0, fraction) : number;
      if (!haveX) {
        x = scaled;
        haveX = true;
        continue;
      }
      // Pairs are relative unless '=' came before this one, whatever PA or PR has set.
      const Point to = absolute ? Point{x, scaled} : Point{pen.x + x, pen.y + scaled};
      if (up) FlushLine();
      MovePen(to, !up);
      penDown = !up;
      haveX = false;
      // Pen-up and absolute hold for one pair, while the 7-bit form and the fraction stay until
      // the end of the command.
      up = absolute = false;
    }
    if (haveX) Report(at, "PE", "coordinate pair cut short");
  }

  // ---- polygons and fills -------------------------------------------------

  void PolygonPath(cairo_t* cr) {
    cairo_new_path(cr);
    for (const auto& ring : polygon) {
      if (ring.empty()) continue;
      cairo_move_to(cr, ring[0].x, ring[0].y);
      for (size_t i = 1; i < ring.size(); ++i) cairo_line_to(cr, ring[i].x, ring[i].y);
      // Closing each part draws its last edge too, so the points need not return to the start.
      cairo_close_path(cr);
    }
  }

  void EdgePolygon() {
    if (polygon.empty()) return;
    cairo_t* cr = BeginPluDrawing();
    SetStroke(cr);
    PolygonPath(cr);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  void FillPolygon(bool nonZero) {
    if (polygon.empty()) return;
    cairo_t* cr = BeginPluDrawing();
    // Even-odd leaves a hole where parts overlap; with FP1 the direction of the parts decides.
    cairo_set_fill_rule(cr, nonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    PolygonPath(cr);
    const Rgb c = PenColour(selectedPen);
    if (fillType == 11) {
      FillWithRasterPattern(cr, static_cast<int>(fillOption));
    } else if (fillType == 10) {
      // Shading: the pen's colour at the given level over white.
      const double level = std::clamp(fillOption, 0.0, 100.0) / 100;
      // At level 30 black gives 1 - 0.3 = 0.7, a light grey. Level 100 is the pure colour and 0 is
      // white.
      auto mix = [&](uint8_t v) { return 1 - level * (1 - v / 255.0); };
      cairo_set_source_rgb(cr, mix(c.r), mix(c.g), mix(c.b));
      cairo_fill(cr);
    } else if (fillType == 3 || fillType == 4) {
      Hatch(cr, c);
    } else {
      cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }

  // FT3 (parallel lines) and FT4 (crossed lines): spacing in user units
  // along X (1 % of the P1-P2 diagonal by default), angle from the X axis.
  void Hatch(cairo_t* cr, Rgb c) {
    // Keeps the path while clipping to it, because the extents below are measured from that path.
    // The caller's restore lifts the clip.
    cairo_clip_preserve(cr);
    double x0, y0, x1, y1;
    cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
    cairo_new_path(cr);
    const double diagonal = std::hypot(p2.x - p1.x, p2.y - p1.y);
    // Subtracting the image of 0 leaves a pure distance, free of the P1 offset.
    double spacing = fillOption > 0 ? std::abs(UserToPlu({fillOption, 0}).x - UserToPlu({0, 0}).x) : diagonal / 100;
    // A zero spacing would keep the line loop from ending, so a tenth of an inch is used.
    if (spacing <= 0) spacing = kPlu / 10;
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_set_line_width(cr, PenWidthPlu());
    // The diagonal of the bounding box is long enough, to either side of the centre, to cross the
    // area at any angle; the clip trims the rest.
    const double reach = std::hypot(x1 - x0, y1 - y0);
    const Point centre{(x0 + x1) / 2, (y0 + y1) / 2};
    for (int pass = 0; pass < (fillType == 4 ? 2 : 1); ++pass) {
      const double angle = (fillOption2 + 90 * pass) * M_PI / 180;
      const double dx = std::cos(angle), dy = std::sin(angle);
      // Lines through points anchored at AC, so hatches of touching areas meet.
      const double offset = std::fmod((centre.x - anchor.x) * -dy + (centre.y - anchor.y) * dx, spacing);
      for (double d = -reach - offset; d <= reach; d += spacing) {
        // Steps from the centre by d at right angles to the hatch; the line then runs both ways
        // along (dx, dy).
        const Point o{centre.x - dy * d, centre.y + dx * d};
        cairo_move_to(cr, o.x - dx * reach, o.y - dy * reach);
        cairo_line_to(cr, o.x + dx * reach, o.y + dy * reach);
      }
    }
    cairo_stroke(cr);
  }

  // FT11: the RF pattern tiled from the anchor corner, one pattern pixel per
  // printer dot, pixels of a row along X and rows along Y; its pens are
  // taken as they are now; white pixels show through when transparency is on.
  void FillWithRasterPattern(cairo_t* cr, int index) {
    auto it = rasterFills.find(index);
    if (it == rasterFills.end()) {
      // An undefined pattern falls back to a solid fill in the selected pen.
      Report(pos, "FT11," + std::to_string(index), "raster fill pattern never defined");
      const Rgb c = PenColour(selectedPen);
      cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
      cairo_fill(cr);
      return;
    }
    const RasterFill& rf = it->second;
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rf.width, rf.height);
    cairo_surface_flush(tile);
    unsigned char* bits = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    for (int r = 0; r < rf.height; ++r)
      for (int col = 0; col < rf.width; ++col) {
        const Rgb c = PenColour(rf.pens[static_cast<size_t>(r) * rf.width + col]);
        const uint32_t argb = (sourceTransparent && c.White()) ? 0u : (0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
        // Image x runs along HP-GL/2 X (a row), image y along Y (the rows).
        std::memcpy(bits + static_cast<size_t>(r) * stride + static_cast<size_t>(col) * 4, &argb, 4);
      }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    // One tile covers the whole area by repeating in both directions.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, options.antialias ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // The context is in HP-GL/2 plotter units here: pattern pixel = (plu - anchor) × dots per plotter unit.
    cairo_matrix_t m;
    // A pattern matrix maps from drawing to tile, so the scale is dots per unit: at 300 dpi, 1016
    // units from the anchor are 300 tile pixels.
    cairo_matrix_init_scale(&m, deviceDpi / kPlu, deviceDpi / kPlu);
    cairo_matrix_translate(&m, -anchor.x, -anchor.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
  }

  // ---- state --------------------------------------------------------------

  std::string_view data;
  Options options;
  // Shared by the readers of all three languages, so a language switch continues at the next
  // unread byte.
  size_t pos = 0;
  Mode mode = Mode::Hpgl;  // a stream without PJL starts in HP-GL/2
  Preview result;
  PageState page;
  int deviceDpi = 300;

  // HP-GL/2
  Point p1, p2;
  bool p2Given = false;
  bool scaling = false;
  int scaleType = 0;
  std::array<double, 4> sc{};
  int rotation = 0;
  // In user units, unlike `line` and `polygon`; convert with UserToPlu before comparing.
  Point pen;
  bool penDown = false, relative = false;
  std::vector<Rgb> pens;
  std::vector<double> widths;  // millimetres
  int selectedPen = 1;
  // Empty means a solid line.
  std::optional<int> lineType;
  double patternLength = 4;
  bool patternAbsolute = false;
  int cap = 1, join = 1;
  double miterLimit = 5;
  int fillType = 1;
  double fillOption = 0, fillOption2 = 0;
  // In plotter units, fixed when AC is read.
  Point anchor;
  bool mergeControl = false;
  bool sourceTransparent = true;  // TR1 / ESC*v0N
  std::optional<std::array<double, 4>> window;  // IW in plotter units
  bool polygonMode = false;
  std::vector<std::vector<Point>> polygon;  // plotter units
  std::vector<Point> line;                  // the polyline being drawn, plotter units
  std::map<int, RasterFill> rasterFills;

  // HP-RTL
  int rtlResolution = 300;
  // In cursor units, see RtlUnitsPerInch, with fractions kept.
  double cursorX = 0, cursorY = 0;
  int encoding = 1, bitsPerIndex = 1;
  std::vector<Rgb> palette;
  std::vector<std::vector<Rgb>> paletteStack;
  std::array<int, 3> component{};
  int compression = 0;
  int sourceWidth = 0, sourceHeight = 0;
  // In decipoints, 720 to the inch; 0 means not given.
  double destWidth = 0, destHeight = 0;
  bool rasterActive = false, rasterScaled = false;
  double rasterX = 0, rasterY = 0;
  Row seed;
  // Rows of `sourceWidth` ARGB pixels, one after another; `rasterRows` says how many.
  std::vector<uint32_t> rasterPixels;
  int rasterRows = 0;
  size_t rasterAt = 0;
};

}  // namespace

// Goes through the assignment, which looks at `picture` first, so that member has to start out
// null.
Page::Page(Page&& other) noexcept { *this = std::move(other); }
Page& Page::operator=(Page&& other) noexcept {
  if (this != &other) {
    if (picture) cairo_surface_destroy(picture);
    picture = other.picture;
    // The picture has one owner. Without this both destructors would release the same surface.
    other.picture = nullptr;
    widthPx = other.widthPx;
    heightPx = other.heightPx;
    widthInches = other.widthInches;
    lengthInches = other.lengthInches;
    commandCounts = std::move(other.commandCounts);
    rasters = std::move(other.rasters);
  }
  return *this;
}
Page::~Page() {
  if (picture) cairo_surface_destroy(picture);
}
uint32_t Page::Pixel(int x, int y) const {
  // Outside the picture, or without one, the answer is paper white.
  if (!picture || x < 0 || y < 0 || x >= widthPx || y >= heightPx) return 0xFFFFFF;
  const unsigned char* row = cairo_image_surface_get_data(picture) + static_cast<size_t>(y) * cairo_image_surface_get_stride(picture);
  uint32_t v;
  std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
  // Drops the unused top byte of the RGB24 format, leaving 0xRRGGBB.
  return v & 0xFFFFFF;
}

Preview RenderJob(std::string_view bytes, const Options& options) {
  // A job that starts with PJL (the universal exit) is read as PJL first.
  Renderer renderer(bytes, options);
  return renderer.Run();
}

}  // namespace orv::preview
