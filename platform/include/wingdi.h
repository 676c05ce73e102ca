// The GDI calls applications make on device contexts: printer DCs (drawn
// through the printer's driver) and memory DCs over bitmaps.
//
// Coordinates are logical units; the mapping mode, window/viewport and the
// world transform (GM_ADVANCED) map them to device pixels. Clip regions are
// in device pixels, as on Windows.
#pragma once

#include "platform/include/wingdi_types.h"
#include "platform/include/devmode.h"

// GetDeviceCaps indices.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define SHADEBLENDCAPS 120
#define COLORMGMTCAPS 121

// Each group below is a set of bits tested with & on the value of one GetDeviceCaps index: RC_ for
// RASTERCAPS, CC_ for CURVECAPS, LC_ for LINECAPS, PC_ for POLYGONALCAPS and CP_ for CLIPCAPS. The
// groups reuse the same numbers, so a bit means nothing without its index.
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000
#define CC_NONE 0
#define CC_CIRCLES 1
#define CC_PIE 2
#define CC_CHORD 4
#define CC_ELLIPSES 8
#define CC_WIDE 16
#define CC_STYLED 32
#define CC_WIDESTYLED 64
#define CC_INTERIORS 128
#define CC_ROUNDRECT 256
#define LC_POLYLINE 2
#define LC_WIDE 16
#define LC_STYLED 32
#define LC_INTERIORS 128
#define PC_POLYGON 1
#define PC_RECTANGLE 2
#define PC_WINDPOLYGON 4
#define PC_SCANLINE 8
#define PC_WIDE 16
#define PC_STYLED 32
#define PC_INTERIORS 128
#define CP_RECTANGLE 1

// Pens.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen style packs four fields into one DWORD, and each mask cuts one out. PS_GEOMETRIC |
// PS_JOIN_MITER | PS_ENDCAP_FLAT | PS_DASH is 0x00012201; masking with PS_JOIN_MASK gives back
// 0x2000. Round caps, round joins, cosmetic and solid are all zero, so they are found by masking
// and comparing, not by testing a bit.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brushes.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

// lbStyle decides how lbHatch is read: an HS_ value for BS_HATCHED, a bitmap handle for
// BS_PATTERN, a pointer to a packed DIB for BS_DIBPATTERNPT. It is pointer-sized for that reason
// and must not be narrowed to a DWORD.
typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
// All bits are set, so a check against NULL alone lets this value through.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// Background modes, fill modes, graphics modes, mapping modes.
#define TRANSPARENT 1
// These groups share small numbers: TRANSPARENT, ALTERNATE, GM_COMPATIBLE and MM_TEXT are all 1.
// The compiler cannot notice a constant handed to the wrong setter.
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define MWT_IDENTITY 1
// Left multiplication applies the new matrix before the current transform, right multiplication
// after it. With a current shift of 10 and a new scale of 2, x = 5 becomes 5 * 2 + 10 = 20 with
// left and (5 + 10) * 2 = 30 with right.
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// Regions.
#define ERROR 0
// An empty region is a valid result with a code of its own; only ERROR, which is zero, reports
// failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;
typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  // Start of nCount RECTs that run on past the declared array, so a buffer is sized from the
  // header and not from sizeof(RGNDATA). Three rectangles take 3 * 16 = 48 bytes (nRgnSize) after
  // the 32-byte header, 80 in all.
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

// Arcs.
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// The fields before the face name match LOGFONTW, but the name holds 32 one-byte characters, so
// this record is 28 + 32 = 60 bytes against 92. The two cannot be cast to each other.
typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

typedef struct _DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;
  LPCSTR lpszDatatype;
  DWORD fwType;
} DOCINFOA, *LPDOCINFOA;

// Text.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
// Text alignment joins three fields: bit 0 for the current position, bits 1 and 2 for horizontal,
// bits 3 and 4 for vertical. TA_CENTER (6) contains TA_RIGHT (2) and TA_BASELINE (24) contains
// TA_BOTTOM (8), so compare the whole masked field. TA_CENTER | TA_BASELINE is 30.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// tmHeight is tmAscent plus tmDescent and already includes the internal leading; the external
// leading is extra space between lines. With ascent 80, descent 20 and external leading 5, the
// height is 100 and lines are 105 apart.
typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

// Documents.
typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;
#define SP_ERROR (-1)

// Escapes.
#define QUERYESCSUPPORT 8
#define SETMITERLIMIT 23
// The input buffer for this escape starts with a WORD holding the number of data bytes, and the
// raw printer data follows it.
#define PASSTHROUGH 19

// DIB sections.
ORV_BEGIN_EXTERN_C

// Device contexts.
HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
HDC WINAPI CreateICW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
HDC WINAPI CreateCompatibleDC(HDC hdc);
BOOL WINAPI DeleteDC(HDC hdc);
HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);
int WINAPI GetDeviceCaps(HDC hdc, int index);
int WINAPI SaveDC(HDC hdc);
// A positive nSavedDC is a level that SaveDC returned; a negative one counts back from the newest,
// so -1 undoes the last save. Restoring a level also discards those saved after it: after saves 1,
// 2 and 3, restoring 1 leaves none.
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);

// Documents and pages.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
int WINAPI StartDocA(HDC hdc, const DOCINFOA* lpdi);
int WINAPI EndDoc(HDC hdc);
int WINAPI AbortDoc(HDC hdc);
// Pages sit inside a document: StartDoc, then StartPage, drawing and EndPage for each page, then
// EndDoc. AbortDoc takes the place of EndDoc when the job is to be dropped.
int WINAPI StartPage(HDC hdc);
int WINAPI EndPage(HDC hdc);

// Escapes.
int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);

// Device capabilities through the printer's configuration module.
int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode);
// No buffer size is passed, so callers ask first with a NULL pOutput for the number of items and
// allocate for that. The size of an item depends on fwCapability, and -1 reports failure.
int WINAPI DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                               const DEVMODEW* pDevMode);

// Objects.
HGDIOBJ WINAPI GetStockObject(int i);
// The type of the handle decides which slot of the DC is replaced, and the former object of that
// type is returned. Callers keep it and select it back before they delete their own object,
// because an object should not be deleted while a DC still uses it.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
DWORD WINAPI GetObjectType(HGDIOBJ h);
// c is the size of pv in bytes, and the record written follows the object's type, such as BITMAP
// for a bitmap or LOGFONTW for a font. A NULL pv asks for the size needed.
int WINAPI GetObjectW(HGDIOBJ h, int c, LPVOID pv);
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
// cStyle and pstyle serve PS_USERSTYLE only: the array alternates dash and gap lengths, so {6, 2}
// draws 6 and skips 2. For other styles they are 0 and NULL. A cosmetic pen must have width 1.
HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                         const DWORD* pstyle);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
// Packed means that the pixel bits follow the header and colour table directly in the same block,
// as there is no second pointer for them. iUsage tells whether that table holds colours or palette
// indices.
HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);

// Attributes.
int WINAPI SetROP2(HDC hdc, int rop2);
int WINAPI GetROP2(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);
int WINAPI SetPolyFillMode(HDC hdc, int mode);
int WINAPI GetPolyFillMode(HDC hdc);
int WINAPI SetStretchBltMode(HDC hdc, int mode);
int WINAPI GetStretchBltMode(HDC hdc);
// The limit is the ratio of miter length to line width, which is 1 / sin(angle / 2) for a join.
// Lines meeting at 60 degrees give 1 / sin(30) = 2, so a limit below 2 cuts that corner off.
BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, PFLOAT old);
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);

// Coordinates.
int WINAPI SetGraphicsMode(HDC hdc, int iMode);
int WINAPI SetMapMode(HDC hdc, int iMode);
int WINAPI GetMapMode(HDC hdc);
// The window side is in logical units and the viewport side in device pixels: device = (logical -
// window origin) * viewport extent / window extent + viewport origin. With window origin 100 and
// extent 1000, viewport origin 20 and extent 500, x = 300 maps to 200 * 500 / 1000 + 20 = 120.
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
// Extents take effect only in MM_ISOTROPIC and MM_ANISOTROPIC; the other mapping modes fix their
// own. In MM_ISOTROPIC set the window extent before the viewport extent, since the viewport is
// then adjusted to keep both axes on one scale.
BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
// The DC must be in GM_ADVANCED first, or the call fails.
BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf);
BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode);
BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM lpxf);
// Converts c points in place. Use it before building a clip region from logical coordinates,
// because regions are in device pixels.
BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c);
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c);

// Lines and shapes.
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt);
// Takes a start point and three points per curve, so two curves need 7 points. PolyBezierTo starts
// from the current position instead and needs 6.
BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt);
// asz holds csz point counts, and apt holds the points of all the lines one after another, so its
// length must be the sum of those counts.
BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz);
BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz);
BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
// width and height are the full axes of the corner ellipse, not radii: 20 by 20 gives corners of
// radius 10.
BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// The ellipse in the box from the radial through (x3, y3) to the radial
// through (x4, y4), in the DC's arc direction (counter-clockwise by default).
BOOL WINAPI Arc(HDC hdc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
BOOL WINAPI Chord(HDC hdc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
int WINAPI SetArcDirection(HDC hdc, int dir);
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
BOOL WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

// Paths.
BOOL WINAPI BeginPath(HDC hdc);
BOOL WINAPI EndPath(HDC hdc);
BOOL WINAPI AbortPath(HDC hdc);
BOOL WINAPI CloseFigure(HDC hdc);
// Stroking, filling or clipping needs a path already closed by EndPath, and uses it up. To both
// fill and outline one path, call StrokeAndFillPath; a StrokePath after FillPath would find no
// path.
BOOL WINAPI StrokePath(HDC hdc);
BOOL WINAPI FillPath(HDC hdc);
BOOL WINAPI StrokeAndFillPath(HDC hdc);
BOOL WINAPI FlattenPath(HDC hdc);
BOOL WINAPI SelectClipPath(HDC hdc, int mode);

// Regions and clipping (device coordinates).
HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
// nCount here is the size of lpData in bytes, not the number of rectangles, which is in the
// header's own nCount.
HRGN WINAPI ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData);
// hrgnDst must be an existing region, whose contents are replaced; it may also be one of the
// sources. RGN_COPY takes hrgnSrc1 and ignores hrgnSrc2.
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData);
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int WINAPI GetClipBox(HDC hdc, LPRECT lprect);

// Bitmaps.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// The pixel memory returned through ppvBits belongs to the bitmap when hSection is NULL, so the
// pointer is dead once the bitmap is deleted.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset);
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse);
// The bitmap must not be selected into a DC during the call. lpbmi is input as well as output: it
// states the format wanted, and with NULL lpvBits the call fills in the header instead of copying
// rows.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage);
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop);
int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop);
// Foreground operation where the mask is 1, background where it is 0:
// rop = MAKEROP4(fore, back). No scaling; the mask is a one-bit bitmap.
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000) | (fore)))
// MAKEROP4 keeps only the operation byte of the background code and moves it to the top.
// MAKEROP4(PATCOPY, SRCCOPY) is 0xCC000000 | 0x00F00021 = 0xCCF00021, which paints the brush where
// the mask is 1 and copies the source where it is 0.
BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                    HBITMAP hbmMask, int xMask, int yMask, DWORD rop);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

// Palettes.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
// Palettes are selected here and not through SelectObject; RealizePalette then maps the selected
// entries to the device.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
UINT WINAPI RealizePalette(HDC hdc);
UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY* pPalEntries);
UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color);

// Text.
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// c counts UTF-16 units, not bytes. lpDx, when given, holds the advance from each character cell
// to the next in logical units, so it needs an entry per character.
BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx);
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                        const INT* lpDx);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);

ORV_END_EXTERN_C
