// The finisher description as the printer data value "ORV Finisher" holds
// it: a FinisherRecord header with room for 32 programs, 5426 bytes,
// little-endian, UTF-16 texts.
#pragma once

#include <bit>
#include <cstddef>

#include "platform/include/windef.h"

namespace orv::pjlmon {

static_assert(std::endian::native == std::endian::little,
              "the record is stored as the host lays it out");

inline constexpr size_t kFinisherPrograms = 32;

#pragma pack(push, 1)
struct FinisherProgram {
  WCHAR name[64];     // up to 31 characters from the printer, NUL-padded
  SHORT fanFold;      // fan-fold style code
  SHORT crossFold;    // cross-fold style code
  SHORT length;       // millimetres
  SHORT width;        // millimetres
  SHORT margin;       // millimetres
  SHORT punch;        // punch code
  SHORT tab;          // tab code
  SHORT bins;
  SHORT title;        // title block value
  LONG maxLength;     // 32-bit at an offset that is not a multiple of 4
  SHORT edge;         // edge code
  SHORT sheetDelivery;
};

struct FinisherRecord {
  WCHAR model[64];  // up to 63 characters, NUL-padded
  BYTE unused128[128];
  WCHAR version[16];  // up to 15 characters
  SHORT sortBins;
  SHORT titleBlock;
  SHORT minMargin;
  SHORT margin;  // the maximum margin the printer reports
  SHORT zero296;
  SHORT fanFoldStyles[32];
  SHORT zero362;
  SHORT crossFoldStyles[32];
  SHORT zero428;
  SHORT punchStyles[16];
  SHORT zero462;
  SHORT tabStyles[16];
  SHORT programCount;  // 0: no finisher description
  FinisherProgram programs[kFinisherPrograms];
};
#pragma pack(pop)

static_assert(sizeof(FinisherProgram) == 154);
static_assert(offsetof(FinisherProgram, fanFold) == 128);
static_assert(offsetof(FinisherProgram, crossFold) == 130);
static_assert(offsetof(FinisherProgram, length) == 132);
static_assert(offsetof(FinisherProgram, width) == 134);
static_assert(offsetof(FinisherProgram, margin) == 136);
static_assert(offsetof(FinisherProgram, punch) == 138);
static_assert(offsetof(FinisherProgram, tab) == 140);
static_assert(offsetof(FinisherProgram, bins) == 142);
static_assert(offsetof(FinisherProgram, title) == 144);
static_assert(offsetof(FinisherProgram, maxLength) == 146);
static_assert(offsetof(FinisherProgram, edge) == 150);
static_assert(offsetof(FinisherProgram, sheetDelivery) == 152);

static_assert(sizeof(FinisherRecord) == 5426);
static_assert(offsetof(FinisherRecord, version) == 256);
static_assert(offsetof(FinisherRecord, sortBins) == 288);
static_assert(offsetof(FinisherRecord, titleBlock) == 290);
static_assert(offsetof(FinisherRecord, minMargin) == 292);
static_assert(offsetof(FinisherRecord, margin) == 294);
static_assert(offsetof(FinisherRecord, fanFoldStyles) == 298);
static_assert(offsetof(FinisherRecord, zero362) == 362);
static_assert(offsetof(FinisherRecord, crossFoldStyles) == 364);
static_assert(offsetof(FinisherRecord, zero428) == 428);
static_assert(offsetof(FinisherRecord, punchStyles) == 430);
static_assert(offsetof(FinisherRecord, zero462) == 462);
static_assert(offsetof(FinisherRecord, tabStyles) == 464);
static_assert(offsetof(FinisherRecord, programCount) == 496);
static_assert(offsetof(FinisherRecord, programs) == 498);

inline constexpr DWORD kFinisherRecordSize = sizeof(FinisherRecord);

}  // namespace orv::pjlmon
