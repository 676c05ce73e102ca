// The symbol face, written as a TrueType file (big-endian tables: head,
// hhea, maxp, cmap format 4, hmtx, loca, glyf, name, post). Every glyph is a
// filled triangle on a square em of 1000 units, centred on the middle of the
// cell between the descender (-200) and the ascender (800).
#include "platform/engine/symbol_face.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

namespace platform::engine {
namespace {

constexpr int kEm = 1000;
constexpr int kAscender = 800;
constexpr int kDescender = -200;

struct Point {
  int16_t x, y;
};
struct Glyph {
  char16_t character;  // 0 for .notdef
  std::array<Point, 3> corners;  // clockwise, as TrueType outer contours run
};

// Centre (500, 300). Scroll arrows 360 units across, the menu arrow smaller.
constexpr Glyph kGlyphs[] = {
    {0, {}},
    {kSymbolArrowLeft, {{{320, 300}, {590, 480}, {590, 120}}}},
    {kSymbolArrowRight, {{{410, 120}, {410, 480}, {680, 300}}}},
    {kSymbolArrowUp, {{{320, 190}, {500, 460}, {680, 190}}}},
    {kSymbolArrowDown, {{{320, 410}, {680, 410}, {500, 140}}}},
    {kSymbolMenuArrow, {{{420, 150}, {420, 450}, {620, 300}}}},
};
constexpr size_t kGlyphCount = std::size(kGlyphs);

class Writer {
 public:
  void U8(unsigned v) { bytes.push_back(static_cast<unsigned char>(v)); }
  void U16(unsigned v) {
    U8((v >> 8) & 0xFF);
    U8(v & 0xFF);
  }
  void S16(int v) { U16(static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(v)))); }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  void Align4() {
    while (bytes.size() % 4) U8(0);
  }
  std::vector<unsigned char> bytes;
};

struct Box {
  int xMin, yMin, xMax, yMax;
};
Box BoxOf(const Glyph& g) {
  Box b{g.corners[0].x, g.corners[0].y, g.corners[0].x, g.corners[0].y};
  for (const Point& p : g.corners) {
    b.xMin = std::min<int>(b.xMin, p.x);
    b.yMin = std::min<int>(b.yMin, p.y);
    b.xMax = std::max<int>(b.xMax, p.x);
    b.yMax = std::max<int>(b.yMax, p.y);
  }
  return b;
}
bool Empty(const Glyph& g) { return g.character == 0; }

std::vector<unsigned char> Head() {
  Writer w;
  w.U32(0x00010000);  // version
  w.U32(0x00010000);  // font revision
  w.U32(0);           // checksum adjustment (not checked by readers of a memory face)
  w.U32(0x5F0F3CF5);  // magic number
  w.U16(0x000B);      // baseline at 0, left side bearing at 0, integer scaling
  w.U16(kEm);
  w.Zeros(16);        // created, modified
  w.S16(0);
  w.S16(kDescender);
  w.S16(kEm);
  w.S16(kAscender);
  w.U16(0);  // mac style
  w.U16(6);  // smallest readable size in pixels
  w.S16(2);  // direction hint
  w.S16(1);  // long loca offsets
  w.S16(0);  // glyph data format
  return w.bytes;
}

std::vector<unsigned char> Hhea() {
  Writer w;
  w.U32(0x00010000);
  w.S16(kAscender);
  w.S16(kDescender);
  w.S16(0);    // line gap
  w.U16(kEm);  // widest advance
  w.S16(0);    // smallest left side bearing
  w.S16(0);    // smallest right side bearing
  w.S16(kEm);  // largest extent
  w.S16(1);    // caret slope rise
  w.S16(0);    // caret slope run
  w.S16(0);    // caret offset
  w.Zeros(8);  // reserved
  w.S16(0);    // metric data format
  w.U16(kGlyphCount);
  return w.bytes;
}

std::vector<unsigned char> Maxp() {
  Writer w;
  w.U32(0x00010000);
  w.U16(kGlyphCount);
  w.U16(3);  // points
  w.U16(1);  // contours
  w.U16(0);
  w.U16(0);
  w.U16(2);  // zones
  w.Zeros(18);
  return w.bytes;
}

// Windows Unicode (3, 1), format 4: one segment for the four scroll arrows
// ('3'…'6'), one for the menu arrow and the closing 0xFFFF.
std::vector<unsigned char> Cmap() {
  struct Segment {
    unsigned start, end, firstGlyph;
  };
  const Segment segments[] = {{kSymbolArrowLeft, kSymbolArrowDown, 1}, {kSymbolMenuArrow, kSymbolMenuArrow, 5}, {0xFFFF, 0xFFFF, 0}};
  const unsigned count = std::size(segments);
  Writer w;
  w.U16(0);  // version
  w.U16(1);  // one encoding
  w.U16(3);
  w.U16(1);
  w.U32(12);
  w.U16(4);                 // format
  w.U16(16 + 8 * count);    // length
  w.U16(0);                 // language
  w.U16(2 * count);
  w.U16(4);  // search range: 2 × the largest power of two ≤ 3
  w.U16(1);  // entry selector
  w.U16(2 * count - 4);
  for (const Segment& s : segments) w.U16(s.end);
  w.U16(0);
  for (const Segment& s : segments) w.U16(s.start);
  for (const Segment& s : segments) w.U16(s.start == 0xFFFF ? 1 : (s.firstGlyph - s.start) & 0xFFFF);
  for (unsigned i = 0; i < count; ++i) w.U16(0);
  return w.bytes;
}

std::vector<unsigned char> Hmtx() {
  Writer w;
  for (const Glyph& g : kGlyphs) {
    w.U16(Empty(g) ? kEm / 2 : kEm);
    w.S16(Empty(g) ? 0 : BoxOf(g).xMin);
  }
  return w.bytes;
}

// glyf and the long loca offsets into it.
std::pair<std::vector<unsigned char>, std::vector<unsigned char>> GlyfLoca() {
  Writer glyf, loca;
  for (const Glyph& g : kGlyphs) {
    loca.U32(static_cast<uint32_t>(glyf.bytes.size()));
    if (Empty(g)) continue;
    const Box b = BoxOf(g);
    glyf.S16(1);
    glyf.S16(b.xMin);
    glyf.S16(b.yMin);
    glyf.S16(b.xMax);
    glyf.S16(b.yMax);
    glyf.U16(2);  // last point of the one contour
    glyf.U16(0);  // no instructions
    for (size_t i = 0; i < 3; ++i) glyf.U8(0x01);  // on the curve, 16-bit coordinates
    int x = 0, y = 0;
    for (const Point& p : g.corners) glyf.S16(p.x - std::exchange(x, p.x));
    for (const Point& p : g.corners) glyf.S16(p.y - std::exchange(y, p.y));
    glyf.Align4();
  }
  loca.U32(static_cast<uint32_t>(glyf.bytes.size()));
  return {glyf.bytes, loca.bytes};
}

std::vector<unsigned char> Name() {
  Writer w;
  w.U16(0);  // format
  w.U16(0);  // no records
  w.U16(6);  // strings start right after
  return w.bytes;
}

std::vector<unsigned char> Post() {
  Writer w;
  w.U32(0x00030000);  // no glyph names
  w.U32(0);           // italic angle
  w.S16(-100);        // underline position
  w.S16(50);          // underline thickness
  w.U32(0);           // proportional
  w.Zeros(16);
  return w.bytes;
}

uint32_t Checksum(const std::vector<unsigned char>& table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < table.size() ? table[i + k] : 0);
    sum += word;
  }
  return sum;
}

std::vector<unsigned char> Build() {
  auto [glyf, loca] = GlyfLoca();
  // The table directory is sorted by tag.
  const std::pair<const char*, std::vector<unsigned char>> tables[] = {
      {"cmap", Cmap()}, {"glyf", glyf}, {"head", Head()}, {"hhea", Hhea()}, {"hmtx", Hmtx()},
      {"loca", loca},   {"maxp", Maxp()}, {"name", Name()}, {"post", Post()}};
  const unsigned count = std::size(tables);
  Writer w;
  w.U32(0x00010000);
  w.U16(count);
  w.U16(128);  // search range: 16 × 8, the largest power of two ≤ 9 tables
  w.U16(3);
  w.U16(count * 16 - 128);
  uint32_t offset = 12 + 16 * count;
  for (const auto& [tag, data] : tables) {
    for (int i = 0; i < 4; ++i) w.U8(static_cast<unsigned char>(tag[i]));
    w.U32(Checksum(data));
    w.U32(offset);
    w.U32(static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, data] : tables) {
    w.bytes.insert(w.bytes.end(), data.begin(), data.end());
    w.Align4();
  }
  return w.bytes;
}

}  // namespace

bool IsSymbolFaceName(std::string_view family) {
  constexpr std::string_view kName = "marlett";
  return family.size() == kName.size() &&
         std::equal(family.begin(), family.end(), kName.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

const std::vector<unsigned char>& SymbolFaceBytes() {
  static const std::vector<unsigned char> bytes = Build();
  return bytes;
}

}  // namespace platform::engine
