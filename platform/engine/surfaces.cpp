// Engine surfaces (bitmaps and device surfaces), palettes and colour
// translation.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/engine/engine_internal.h"

namespace platform::engine {
namespace {

// Guards both tables. It is not recursive, so code that holds it must not call LookupSurface,
// LookupPalette or the functions that create or delete their objects.
std::mutex tableMutex;
// Owns the surfaces, keyed by handle. The map is allocated once and never destroyed, so it stays
// usable while static objects are torn down at exit.
std::unordered_map<HSURF, std::unique_ptr<Surface>>& Surfaces() {
  static auto* table = new std::unordered_map<HSURF, std::unique_ptr<Surface>>;
  return *table;
}
std::unordered_map<HPALETTE, std::unique_ptr<Palette>>& Palettes() {
  static auto* table = new std::unordered_map<HPALETTE, std::unique_ptr<Palette>>;
  return *table;
}
std::atomic<ULONG> surfaceUniq{1};

// The handle is the address of the Surface itself. An address can come back after a delete, so
// iUniq tells the new surface from the old one. Both fields are filled in before the surface
// enters the table, where other threads can find it.
HSURF RegisterSurface(std::unique_ptr<Surface> s) {
  HSURF h = reinterpret_cast<HSURF>(s.get());
  s->hsurf = h;
  s->iUniq = surfaceUniq++;
  std::lock_guard lock(tableMutex);
  Surfaces()[h] = std::move(s);
  return h;
}

// Exchanges the lowest and third bytes and drops the top one: 0x112233 becomes 0x332211. Applied
// twice it gives the colour back, so one function serves both directions.
ULONG Swap(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Position of the lowest set bit, 5 for 0x07E0. The test for a zero mask ends the loop, which
// would otherwise never find a bit.
int MaskShift(ULONG mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int MaskBits(ULONG mask) {
  int n = 0;
  while (mask) {
    n += mask & 1;
    mask >>= 1;
  }
  return n;
}
// Widens a channel to 8 bits by repeating its high bits in the low ones. With a 5-bit mask, 31
// gives 248 | 7 = 255 and 16 gives 128 | 4 = 132, so full intensity stays full. Channels wider
// than 8 bits lose their low bits. The set bits of the mask are taken to be contiguous.
ULONG Expand(ULONG v, ULONG mask) {
  if (!mask) return 0;
  const int bits = MaskBits(mask);
  v = (v & mask) >> MaskShift(mask);
  if (bits >= 8) return v >> (bits - 8);
  return (v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}
// The reverse of Expand, cutting low bits without rounding: 132 under mask 0xF800 becomes 16 and
// lands as 0x8000. A zero mask yields 0.
ULONG Compress(ULONG c8, ULONG mask) {
  const int bits = MaskBits(mask);
  ULONG v = bits >= 8 ? c8 << (bits - 8) : c8 >> (8 - bits);
  return (v << MaskShift(mask)) & mask;
}

}  // namespace

// The lock covers the search, not the use of the result: the pointer is valid until
// EngDeletePalette is called for this handle. Unknown handles, null included, give null.
Palette* LookupPalette(HPALETTE hpal) {
  std::lock_guard lock(tableMutex);
  auto it = Palettes().find(hpal);
  return it == Palettes().end() ? nullptr : it->second.get();
}

// The first call creates both palettes and later calls reuse the handles. Creation takes
// tableMutex, so do not call this with the lock held. Nothing recreates these palettes, so their
// handles must not be deleted. Any mode but PAL_BGR gets the RGB one.
HPALETTE StockPalette(ULONG mode) {
  static HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  static HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  return mode == PAL_BGR ? bgr : rgb;
}

COLORREF PaletteToColor(const Palette* pal, ULONG value) {
  if (!pal) return value & 0xFFFFFF;
  switch (pal->mode) {
    case PAL_INDEXED:
      if (pal->colors.empty()) return value & 0xFFFFFF;
      // An index past the end wraps: 17 in a palette of 16 reads entry 1. The check for an empty
      // palette above keeps the modulo from dividing by zero.
      return pal->colors[value % pal->colors.size()] & 0xFFFFFF;
    case PAL_BGR: return Swap(value);
    case PAL_BITFIELDS:
      return RGB(Expand(value, pal->red), Expand(value, pal->green), Expand(value, pal->blue));
    default: return value & 0xFFFFFF;
  }
}

// Inverse of PaletteToColor, exact for RGB and BGR. Bit fields lose the low bits that the masks
// have no room for, and an indexed palette gives the nearest entry.
ULONG ColorToPalette(const Palette* pal, COLORREF color) {
  color &= 0xFFFFFF;
  if (!pal) return color;
  switch (pal->mode) {
    case PAL_INDEXED: {
      if (pal->colors.empty()) return color;
      ULONG best = 0;
      // Negative means that no entry has been measured yet, so the first one is always accepted.
      long bestDistance = -1;
      for (size_t i = 0; i < pal->colors.size(); ++i) {
        const ULONG c = pal->colors[i];
        const long dr = long(GetRValue(c)) - GetRValue(color);
        const long dg = long(GetGValue(c)) - GetGValue(color);
        const long db = long(GetBValue(c)) - GetBValue(color);
        const long d = dr * dr + dg * dg + db * db;
        // Squared distance over the three channels. The strict comparison lets the lowest index
        // win when colours are equally near or occur twice.
        if (bestDistance < 0 || d < bestDistance) {
          bestDistance = d;
          best = static_cast<ULONG>(i);
        }
      }
      return best;
    }
    case PAL_BGR: return Swap(color);
    case PAL_BITFIELDS:
      return Compress(GetRValue(color), pal->red) | Compress(GetGValue(color), pal->green) |
             Compress(GetBValue(color), pal->blue);
    default: return color;
  }
}

// As with palettes, the pointer is not protected after the return; EngDeleteSurface makes it
// dangle.
Surface* LookupSurface(HSURF hsurf) {
  std::lock_guard lock(tableMutex);
  auto it = Surfaces().find(hsurf);
  return it == Surfaces().end() ? nullptr : it->second.get();
}

// The run-length formats report the depth of their unpacked pixels. 0 marks a format without a
// fixed depth here, and the create functions reject it.
int BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: case BMF_4RLE: return 4;
    case BMF_8BPP: case BMF_8RLE: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

LONG NaturalStride(ULONG format, LONG width) {
  // Rounds a row up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which take 3 words or
  // 12 bytes. The product is 64-bit so that a wide row cannot overflow it.
  return static_cast<LONG>(((static_cast<int64_t>(width) * BitsPerPixel(format) + 31) / 32) * 4);
}

// Returns the raw pixel value, not a colour; PaletteToColor does that step. Coordinates are not
// checked and the surface must have bits, so callers clip first. Formats without direct pixel
// access, such as the run-length ones, read as 0.
ULONG ReadPixel(const SURFOBJ* pso, LONG x, LONG y) {
  // lDelta is negative for bottom-up bitmaps, hence the signed offset from the top row.
  const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
  switch (pso->iBitmapFormat) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. At 4 bits per pixel the
    // even x likewise has the high half of the byte.
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return row[2 * x] | (row[2 * x + 1] << 8);
    case BMF_24BPP: return row[3 * x] | (row[3 * x + 1] << 8) | (ULONG(row[3 * x + 2]) << 16);
    case BMF_32BPP: {
      ULONG v;
      // A caller's buffer or stride need not be aligned for a ULONG, so the value is copied and
      // not read through a cast pointer.
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
    default: return 0;
  }
}

// Mirrors ReadPixel, with the same demands on coordinates and bits. Bits of v beyond the pixel's
// depth are dropped. Below 8 bits per pixel the byte is read, changed and stored again, which
// keeps its other pixels.
void WritePixel(SURFOBJ* pso, LONG x, LONG y, ULONG v) {
  BYTE* row = static_cast<BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
  switch (pso->iBitmapFormat) {
    case BMF_1BPP: {
      const BYTE bit = BYTE(0x80 >> (x & 7));
      row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      if (x & 1) {
        row[x >> 1] = BYTE((row[x >> 1] & 0xF0) | (v & 0x0F));
      } else {
        row[x >> 1] = BYTE((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      }
      break;
    case BMF_8BPP: row[x] = BYTE(v); break;
    case BMF_16BPP:
      row[2 * x] = BYTE(v);
      row[2 * x + 1] = BYTE(v >> 8);
      break;
    case BMF_24BPP:
      row[3 * x] = BYTE(v);
      row[3 * x + 1] = BYTE(v >> 8);
      row[3 * x + 2] = BYTE(v >> 16);
      break;
    case BMF_32BPP: std::memcpy(row + 4 * x, &v, 4); break;
    default: break;
  }
}

// The surface's own palette comes first, then the device's default, then a stock one chosen by
// format. The pso must be part of an engine Surface, since the cast reaches fields behind the
// SURFOBJ. A handle whose palette has been deleted gives null, which the colour functions treat as
// plain RGB.
const Palette* SurfacePalette(const SURFOBJ* pso) {
  const auto* s = static_cast<const Surface*>(pso);
  if (s->palette) return LookupPalette(s->palette);
  if (s->device && s->device->devInfo.hpalDefault) return LookupPalette(s->device->devInfo.hpalDefault);
  if (pso->iBitmapFormat == BMF_24BPP || pso->iBitmapFormat == BMF_32BPP) return LookupPalette(StockPalette(PAL_BGR));
  return LookupPalette(StockPalette(PAL_RGB));
}

// Check so before use: it is assigned here only if the bitmap could be created. The palette is
// borrowed; the destructor does not delete it, so it must outlive the holder.
BitmapHolder::BitmapHolder(SIZEL size, ULONG format, HPALETTE pal) {
  HBITMAP hbm = EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr);
  hsurf = reinterpret_cast<HSURF>(hbm);
  if (hsurf) {
    so = EngLockSurface(hsurf);
    if (so) AsSurface(so)->palette = pal;
  }
}
BitmapHolder::~BitmapHolder() {
  // Unlock first, because deleting the surface frees the object that so points to.
  if (so) EngUnlockSurface(so);
  if (hsurf) EngDeleteSurface(hsurf);
}

// Keeps both palette pointers without owning them, so the palettes must live as long as the object
// translates. An indexed source is worked out in advance into a table; other sources are either
// passed through or converted at each call.
void XlateObject::Build(const Palette* source, const Palette* dest, size_t entries) {
  src = source;
  dst = dest;
  iSrcType = static_cast<USHORT>(source ? source->mode : PAL_RGB);
  iDstType = static_cast<USHORT>(dest ? dest->mode : PAL_RGB);
  table.clear();
  if (source && source->mode == PAL_INDEXED) {
    // entries can ask for more slots than the palette has colours. PaletteToColor wraps the index,
    // so with 2 colours and 256 entries the pair repeats.
    const size_t n = entries ? entries : source->colors.size();
    table.resize(n);
    for (size_t i = 0; i < n; ++i) table[i] = ColorToPalette(dest, PaletteToColor(source, static_cast<ULONG>(i)));
    flXlate = XO_TABLE;
    cEntries = static_cast<ULONG>(n);
    // Taken once the table has its final size, because growing a vector may move its contents.
    pulXlate = table.data();
    return;
  }
  // Indexed sources have already returned, so equal modes mean equal layouts, except for bit
  // fields, where the masks must match too. A null palette paired with an RGB one is not counted
  // as the same and takes the slower route to the same colour.
  const bool same = (!source && !dest) || (source && dest && source->mode == dest->mode &&
                                           (source->mode != PAL_BITFIELDS || (source->red == dest->red &&
                                                                              source->green == dest->green &&
                                                                              source->blue == dest->blue)));
  flXlate = same ? XO_TRIVIAL : 0;
  cEntries = 0;
  pulXlate = nullptr;
}

ULONG XlateObject::Translate(ULONG value) const {
  // An index beyond the table wraps round, and an empty table leaves the value unchanged.
  if (flXlate & XO_TABLE) return table.empty() ? value : table[value % table.size()];
  if (flXlate & XO_TRIVIAL) return value;
  return ColorToPalette(dst, PaletteToColor(src, value));
}

}  // namespace platform::engine

using namespace platform::engine;

// Colours are copied, so the caller may release its array afterwards. The masks matter for
// PAL_BITFIELDS alone. An indexed palette with 0 colours is accepted; the colour functions handle
// the empty list.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue) {
  return ExportGuard<HPALETTE>(nullptr, [&]() -> HPALETTE {
    auto pal = std::make_unique<Palette>();
    pal->mode = iMode;
    if (iMode == PAL_INDEXED) {
      if (cColors && !pulColors) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      pal->colors.assign(pulColors, pulColors + cColors);
    } else if (iMode == PAL_BITFIELDS) {
      pal->red = flRed;
      pal->green = flGreen;
      pal->blue = flBlue;
    } else if (iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_CMYK) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Read before the move below, which leaves pal null.
    HPALETTE h = reinterpret_cast<HPALETTE>(pal.get());
    std::lock_guard lock(tableMutex);
    Palettes()[h] = std::move(pal);
    return h;
  });
}

BOOL EngDeletePalette(HPALETTE hpal) {
  return ExportGuard(0, [&]() -> BOOL {
    std::lock_guard lock(tableMutex);
    // Erasing the entry destroys the palette, so pointers from LookupPalette and translations
    // built on it must no longer be used.
    return Palettes().erase(hpal) ? TRUE : FALSE;
  });
}

// lWidth is the row length in bytes; zero or less selects the natural 32-bit aligned stride.
// Without BMF_TOPDOWN the rows are stored bottom-up.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  return ExportGuard<HBITMAP>(nullptr, [&]() -> HBITMAP {
    const int bpp = BitsPerPixel(iFormat);
    if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > 0x100000 || sizl.cy > 0x100000) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const LONG natural = NaturalStride(iFormat, sizl.cx);
    const LONG stride = lWidth > 0 ? lWidth : natural;
    // A given stride must hold one full row: 10 pixels at 1 bit need 2 bytes.
    if (stride < (static_cast<int64_t>(sizl.cx) * bpp + 7) / 8) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The 64-bit product and the 2 GB limit keep cjBits and the row offsets in range.
    const uint64_t bytes = static_cast<uint64_t>(stride) * sizl.cy;
    if (bytes > 0x7FFFFFFFu) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto s = std::make_unique<Surface>();
    *static_cast<SURFOBJ*>(s.get()) = SURFOBJ{};
    s->sizlBitmap = sizl;
    s->cjBits = static_cast<ULONG>(bytes);
    if (pvBits) {
      // The caller keeps ownership: the buffer must hold stride * cy bytes and outlive the
      // surface.
      s->pvBits = pvBits;
    } else {
      s->storage.assign(bytes, 0);
      s->pvBits = s->storage.data();
    }
    BYTE* bits = static_cast<BYTE*>(s->pvBits);
    if (fl & BMF_TOPDOWN) {
      s->pvScan0 = bits;
      s->lDelta = stride;
    } else {
      // Row 0 is the last one in memory. With stride 4 and 3 rows, pvScan0 is at offset 8 and
      // lDelta is -4, so row 2 is at offset 0.
      s->pvScan0 = bits + static_cast<ptrdiff_t>(stride) * (sizl.cy - 1);
      s->lDelta = -stride;
    }
    s->iBitmapFormat = iFormat;
    s->iType = STYPE_BITMAP;
    s->fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_USERMEM));
    return reinterpret_cast<HBITMAP>(RegisterSurface(std::move(s)));
  });
}

// Such a surface has no bits: pvScan0 stays null, so EngEraseSurface refuses it and ReadPixel and
// WritePixel must not be used on it. The compatible format still helps to choose its palette.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  return ExportGuard<HSURF>(nullptr, [&]() -> HSURF {
    if (sizl.cx <= 0 || sizl.cy <= 0 || BitsPerPixel(iFormatCompat) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto s = std::make_unique<Surface>();
    *static_cast<SURFOBJ*>(s.get()) = SURFOBJ{};
    s->dhsurf = dhsurf;
    s->sizlBitmap = sizl;
    s->iBitmapFormat = iFormatCompat;
    s->iType = STYPE_DEVICE;
    return RegisterSurface(std::move(s));
  });
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  return ExportGuard(0, [&]() -> BOOL {
    Surface* s = LookupSurface(hsurf);
    if (!s || !hdev) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Device* d = AsDevice(hdev);
    s->hdev = hdev;
    s->device = d;
    // Copied at this moment, so the device needs its dhpdev before the surface is associated; a
    // later change does not reach the surface.
    s->dhpdev = d->dhpdev;
    s->hooks = flHooks & HOOK_FLAGS;
    return TRUE;
  });
}

// Locking is a plain lookup without a count, and unlocking does nothing. A locked surface can thus
// still be deleted, which leaves the SURFOBJ pointer dangling.
SURFOBJ* EngLockSurface(HSURF hsurf) { return LookupSurface(hsurf); }
void EngUnlockSurface(SURFOBJ*) {}

BOOL EngDeleteSurface(HSURF hsurf) {
  return ExportGuard(0, [&]() -> BOOL {
    std::lock_guard lock(tableMutex);
    // Frees the Surface and the storage it allocated itself; bits supplied by the caller are left
    // alone.
    return Surfaces().erase(hsurf) ? TRUE : FALSE;
  });
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  return ExportGuard(0, [&]() -> BOOL {
    if (!pso || !pso->pvScan0) return FALSE;
    // Works on a copy, so the caller's rectangle is not changed by the clipping. If nothing
    // remains after it, the loops do not run and the result is still TRUE. iColor is written as a
    // raw pixel value, without translation.
    RECTL r = prcl ? *prcl : RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, pso->sizlBitmap.cx);
    r.bottom = std::min<LONG>(r.bottom, pso->sizlBitmap.cy);
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) WritePixel(pso, x, y, iColor);
    return TRUE;
  });
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  return ExportGuard<ULONG>(0, [&]() -> ULONG {
    // No translation object means identity.
    if (!pxlo) return iColor;
    return static_cast<XlateObject*>(pxlo)->Translate(iColor);
  });
}

// The vector belongs to the object and is good until its next Build. Null tells the caller that
// there is no table and that each colour has to go through XLATEOBJ_iXlate.
ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  return ExportGuard<ULONG*>(nullptr, [&]() -> ULONG* {
    if (!pxlo || !(pxlo->flXlate & XO_TABLE)) return nullptr;
    return pxlo->pulXlate;
  });
}

// With a null pPal it returns the number of colours, so callers can size a buffer and ask again.
// Otherwise it copies at most cPal entries: 16 out of a palette of 256 returns 16. Palettes that
// are not indexed give 0.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  return ExportGuard<ULONG>(0, [&]() -> ULONG {
    if (!pxlo) return 0;
    auto* x = static_cast<XlateObject*>(pxlo);
    const Palette* p = iPal == XO_SRCPALETTE ? x->src : x->dst;
    if (!p || p->mode != PAL_INDEXED) return 0;
    if (!pPal) return static_cast<ULONG>(p->colors.size());
    const ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(p->colors.size()));
    std::copy_n(p->colors.begin(), n, pPal);
    return n;
  });
}
