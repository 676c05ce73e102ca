// Records and constants shared by the GDI calls of applications (gdi.h) and
// the device driver interface (ddi.h): fonts, bitmaps and their colour
// tables, palettes, world transforms, colour adjustment, the mix and raster
// operation codes and the device capability bits.
#pragma once

#include <cstddef>

#include "platform/include/windef.h"

ORV_DECLARE_HANDLE(HMETAFILE);

// LOGFONTW: 92 bytes.
#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
  // The sign matters: a positive height is that of the character cell, a negative one that of the
  // characters without internal leading, and 0 asks for a default size.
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
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
// Five LONGs and eight BYTEs make 28 bytes, and 32 two-byte characters add 64. A build with a
// four-byte WCHAR would give 156 and stop here.
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfPitchAndFamily) == 27 && offsetof(LOGFONTW, lfFaceName) == 28);

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// Families occupy the high four bits and the pitch the low two of lfPitchAndFamily, so they are
// joined with |: FIXED_PITCH | FF_MODERN is 0x31.
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// Bitmaps: BITMAPINFOHEADER 40 bytes, RGBQUAD 4 bytes, BITMAP as GetObject
// returns it.
typedef struct tagRGBQUAD {
  // Blue comes first, the reverse of PALETTEENTRY, so entries of the two types cannot be copied as
  // raw bytes.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;
static_assert(sizeof(RGBQUAD) == 4);

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // A positive height means the rows are stored bottom up, a negative one top down. Uncompressed
  // rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, rounded up to 256, or 32 bytes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // Zero means the full table for depths up to 8 bits, so an 8-bit bitmap with 0 here has 256
  // entries, or 1024 bytes, before its pixels.
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The table runs past this one declared entry. Its items are RGBQUADs for DIB_RGB_COLORS but
  // 16-bit palette indices for DIB_PAL_COLORS, which changes where the bits of a packed DIB begin.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u

// Palettes.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // First of palNumEntries entries; a palette of 256 needs 4 + 256 * 4 = 1028 bytes.
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
// The top byte of a COLORREF tells its kind: 1 marks a palette index, 2 a colour to match in the
// palette. PALETTEINDEX(5) is 0x01000005, and the WORD cast keeps a large index out of that byte.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000u | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
#define CLR_INVALID 0xFFFFFFFFu

// World transform: x' = x * eM11 + y * eM21 + eDx, y' = x * eM12 + y * eM22 + eDy.
typedef struct tagXFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
} XFORM, *PXFORM, *LPXFORM;

typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT, *LPCOLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);

// Binary raster operations (SetROP2, and the two halves of a DDI MIX).
#define R2_BLACK 1
// The code less one is a truth table whose bit 2 * pen + destination is the result. R2_XORPEN is
// 7, and 6 is binary 0110: set where exactly one of the two is 1.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations (BitBlt, StretchBlt, StretchDIBits, PatBlt).
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are the truth table, found by combining pattern 0xF0, source 0xCC and destination
// 0xAA. SRCPAINT is 0xCC | 0xAA = 0xEE, and PATINVERT is 0xF0 ^ 0xAA = 0x5A.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Hatch styles.
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Device technologies (GDIINFO ulTechnology, GetDeviceCaps TECHNOLOGY).
#define DT_PLOTTER 0
// These are single values to compare with ==, unlike the TC_ bits below, which are tested with &.
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

// Text capabilities (GDIINFO flTextCaps, GetDeviceCaps TEXTCAPS).
#define TC_OP_CHARACTER 0x00000001u
#define TC_OP_STROKE 0x00000002u
#define TC_CP_STROKE 0x00000004u
#define TC_CR_90 0x00000008u
#define TC_CR_ANY 0x00000010u
#define TC_SF_X_YINDEP 0x00000020u
#define TC_SA_DOUBLE 0x00000040u
#define TC_SA_INTEGER 0x00000080u
#define TC_SA_CONTIN 0x00000100u
#define TC_EA_DOUBLE 0x00000200u
#define TC_IA_ABLE 0x00000400u
#define TC_UA_ABLE 0x00000800u
#define TC_SO_ABLE 0x00001000u
#define TC_RA_ABLE 0x00002000u
#define TC_VA_ABLE 0x00004000u
#define TC_RESERVED 0x00008000u
#define TC_SCROLLBLT 0x00010000u

// Stretch modes (SetStretchBltMode, DrvStretchBlt iMode).
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE
