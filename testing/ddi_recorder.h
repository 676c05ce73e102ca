// The recording driver (RECORDER.DLL, platform/engine/testing) used by the
// engine and plug-in tests: it answers the DDI and
// writes one line per call with the objects it received, as text that tests
// compare with expected sequences.
//
// Line forms (points in 28.4 units, rectangles l,t,r,b):
//   path: records separated by " | ", each flags then points:
//         B begin, E end, R reset style, C close, Z Béziers, e.g. "BR 0,0 160,0"
//   clip: "T" trivial, "R(l,t,r,b)" one rectangle, "X[r1;r2;...]" the
//         rectangles of a complex region in the configured direction
//   brush: "solid:%06X" (iSolidColor) or "rb:<realization>" or "rb:none"
#pragma once

#include <string>
#include <vector>

#include "platform/include/winddi.h"

struct RecorderState {
  std::vector<std::string> log;
  FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_COPYBITS;
  FLONG graphicsCaps = GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
  // Functions left out of the table (by INDEX_Drv*); DrvTextOut is offered
  // only on request. Read when the engine loads the driver.
  std::vector<ULONG> omit{INDEX_DrvTextOut};
  // Refusals: return FALSE for paths with Béziers, for complex clips, or always.
  bool refuseBeziers = false;
  bool refuseComplexClip = false;
  bool refuseFillPath = false;
  bool refuseStrokePath = false;
  bool refuseBitBlt = false;
  bool refuseStretchBlt = false;
  bool refusePaint = false;
  // DrvPaint hands the call to EngPaint (as a driver that draws no paints).
  bool paintThroughEngine = false;
  // Direction of clip enumerations.
  ULONG clipDirection = CD_RIGHTDOWN;
  // DrvStrokePath with a non-trivial clip records the clip-line runs.
  bool recordClipLines = false;
  // Record the source pixels of blits (translated through the XLATEOBJ).
  bool recordPixels = false;
  // Drawing calls only enumerate their path and record nothing (benchmarks).
  bool quiet = false;
  size_t pointsSeen = 0;
  ULONG escapeResult = 0;
  LONG width = 2400, height = 3300;
  ULONG dpi = 300;
  // Last logical address (port) and devmode seen by DrvEnablePDEV.
  std::u16string logAddress;
  std::vector<BYTE> devmode;
  void Clear() { log.clear(); }
};

// Exported by the recording driver.
extern "C" RecorderState* RecorderControl();
using PFN_RecorderControl = RecorderState* (*)();
