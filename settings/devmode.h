// The driver devmode: the public DEVMODEW (212 bytes) followed by DMEXTRA
// (3658 bytes), 3870 bytes in all, and DevmodeWrapper, which owns or borrows
// one and implements its defaults, its merge and its printer-data hooks.
//
// The devmode is stored by the spooler and exchanged by PLOTKM, PLOTUI and
// PLOTUM, and devmodes of this layout are kept on installed systems: every
// offset below is a stored format.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/include/winbase.h"
#include "platform/include/devmode.h"

namespace orv::settings {

inline constexpr size_t kPublicSize = 212;
inline constexpr size_t kExtraSize = 3658;
inline constexpr size_t kDevmodeSize = kPublicSize + kExtraSize;  // 3870
// The previous private format, still found in stored devmodes.
inline constexpr size_t kPreviousExtraSize = 3016;
inline constexpr size_t kPreviousDevmodeSize = kPublicSize + kPreviousExtraSize;  // 3228

inline constexpr WORD kSpecVersion = 0x400;
inline constexpr WORD kDriverVersion = 0x500;
// DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE |
// DM_PRINTQUALITY | DM_TTOPTION | DM_COLLATE | DM_FORMNAME
inline constexpr DWORD kDevmodeFields = 0x1C703;
inline constexpr LONG kDevmodeRevision = 10;
inline constexpr char kSignature[4] = {'D', 'o', 'r', 'v'};

// Merge's results: merged, or its scratch copy could not be allocated.
inline constexpr DWORD kMerged = 1;
inline constexpr DWORD kMergeOutOfMemory = 69;

// Fixed-point length: the value times 1000, in inches unless a field says
// otherwise. In the devmode a Measure is the raw LONG (see FromRaw/Raw).
class Measure {
 public:
  constexpr Measure() = default;
  // From a whole number: multiplies by 1000.
  constexpr Measure(LONG whole) : value(static_cast<LONG>(int64_t{whole} * 1000)) {}  // implicit, as an integer converts
  static constexpr Measure FromRaw(LONG raw) {
    Measure m;
    m.value = raw;
    return m;
  }
  constexpr LONG Raw() const { return value; }
  // Rounded to a whole number: (raw + 500) / 1000, integer division.
  constexpr LONG ToInt() const { return (value + 500) / 1000; }
  constexpr bool HasFraction() const { return value % 1000 != 0; }

  // "%ld.%03.3ld"; a fraction of 999 rounds up; negatives as "-" + magnitude.
  std::u16string ToText() const;

  friend constexpr Measure operator*(Measure a, Measure b) {
    // 64-bit intermediates; the result is cut to 32 bits as the stored field is.
    const int64_t x = a.value, y = b.value;
    if (!a.HasFraction()) return FromRaw(static_cast<LONG>((x / 1000) * y));
    if (!b.HasFraction()) return FromRaw(static_cast<LONG>(x * (y / 1000)));
    return FromRaw(static_cast<LONG>((x * y + 500) / 1000));
  }
  friend constexpr Measure operator/(Measure a, Measure b) {
    const int64_t x = a.value, y = b.value;
    if (y == 0) return Measure();
    if (!b.HasFraction()) return FromRaw(static_cast<LONG>((2 * x / (y / 1000) + 1) / 2));
    return FromRaw(static_cast<LONG>((x * 1000 + 500) / y));
  }
  friend constexpr Measure operator+(Measure a, Measure b) { return FromRaw(a.value + b.value); }
  friend constexpr Measure operator-(Measure a, Measure b) { return FromRaw(a.value - b.value); }
  friend constexpr bool operator==(Measure a, Measure b) { return a.value == b.value; }
  friend constexpr auto operator<=>(Measure a, Measure b) { return a.value <=> b.value; }

 private:
  LONG value = 0;
};

// Placement codes of label, justification and stamp positions.
enum PlacementCode : LONG {
  kPlaceLeft = 0,
  kPlaceRight = 1,
  kPlaceCentre = 2,
  kPlaceLeading = 3,
  kPlaceTrailing = 4,
  kPlaceAbsolute = 5,
  kPlaceTop = 7,
  kPlaceBottom = 8,
};

inline constexpr int kMaxRolls = 6;
// Firmware levels (dmxFirmwareRevision) from this one on take job-based
// accounting: a user ID and an account ID instead of account numbers.
inline constexpr LONG kJobBasedAccountingLevel = 6;
inline constexpr int kColourMedia = 32;
inline constexpr int kColourants = 4;

// A 32-bit field of the private part at an offset that is not a multiple of
// 4 ("32", "bool" and Measure fields such as dmxRollStat at 546). A plain
// LONG there could not even be referenced without a misaligned access.
// This type is two little-endian 16-bit halves (alignment 2) that read and
// write as a LONG: `x->dmxRollStat[0] = 1`, `if (x->dmxBiDi)`,
// `Measure::FromRaw(x->dmxPaperWidth)`. Binding a LONG& to one does not
// compile; pass the value instead.
class DmLong {
 public:
  DmLong() = default;
  constexpr operator LONG() const {
    return static_cast<LONG>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
  }
  constexpr DmLong& operator=(LONG value) {
    lo = static_cast<WORD>(static_cast<uint32_t>(value) & 0xFFFF);
    hi = static_cast<WORD>(static_cast<uint32_t>(value) >> 16);
    return *this;
  }
  constexpr DmLong& operator+=(LONG v) { return *this = static_cast<LONG>(*this) + v; }
  constexpr DmLong& operator-=(LONG v) { return *this = static_cast<LONG>(*this) - v; }
  constexpr DmLong& operator|=(LONG v) { return *this = static_cast<LONG>(*this) | v; }
  constexpr DmLong& operator&=(LONG v) { return *this = static_cast<LONG>(*this) & v; }
  constexpr DmLong& operator++() { return *this += 1; }
  constexpr DmLong& operator--() { return *this -= 1; }
  constexpr LONG operator++(int) {
    LONG old = *this;
    *this += 1;
    return old;
  }
  constexpr LONG operator--(int) {
    LONG old = *this;
    *this -= 1;
    return old;
  }
  // Printing (test output, logs) shows the number.
  template <class Stream>
  friend auto operator<<(Stream& out, DmLong v) -> decltype(out << LONG{}) {
    return out << static_cast<LONG>(v);
  }

 private:
  WORD lo;
  WORD hi;
};
static_assert(sizeof(DmLong) == 4 && alignof(DmLong) == 2);

// The private part, bytes 212…3869 of the devmode, packed to 2. 32-bit
// fields at offsets that are multiples of 4 are plain LONG/BOOL (aligned in
// any devmode block, which starts 4-aligned); those at other offsets are
// DmLong. Measures are kept as their raw value (Measure::FromRaw).
#pragma pack(push, 2)
struct DMEXTRA {
  BYTE reserved1[32];
  char dmxSignature[4];
  LONG dmxHDIOptimized;
  WCHAR dmxUserName[64];
  WCHAR dmxDocName[64];
  LONG dmxDistanceUnits;
  LONG dmxBannerPage;
  LONG dmxMediaSource;
  BOOL dmxBiDi;
  BOOL dmxRefreshOnOpen;
  LONG dmxFirmwareRevision;
  LONG dmxFinisherType[3];
  WORD dmxNumRolls;
  DmLong dmxRollStat[kMaxRolls];
  DmLong dmxRollSize[kMaxRolls];
  DmLong dmxRollType[kMaxRolls];
  DmLong dmxPaperSize;
  DmLong dmxManualFeedType;
  DmLong dmxPaperLength;  // Measure, tenths of a millimetre
  DmLong dmxPaperWidth;   // Measure, tenths of a millimetre
  DmLong dmxMapOutput;
  DmLong dmxShowPaperTypes;
  DmLong dmxColorDarkening;
  DmLong dmxFinisherOptions;
  WORD dmxJobPriority;
  LONG dmxMismatchMode;
  LONG dmxMediaType;
  BOOL dmxMirrorX;
  BOOL dmxMirrorY;
  BOOL dmxNativeRes;
  LONG dmxRotation;
  LONG dmxScalingMode;
  LONG dmxScalingSize;
  LONG dmxScalingFixed;
  LONG dmxRasterScaling;
  LONG dmxQualityMode;
  LONG dmxRenderMode;
  LONG dmxDocumentType;
  SHORT dmxContrast;
  SHORT dmxLightness;
  LONG dmxVectorHalftone;
  LONG dmxFineLineRendering;
  WORD dmxFineLineThreshold;
  WORD dmxInkLimit[kColourMedia][kColourants];
  WORD dmxGamma[kColourMedia][kColourants];
  DmLong dmxLabel;
  WCHAR dmxLabelText[1049];
  WORD dmxLabelPointSize;
  WORD dmxLabelShadingPercentage;
  WORD dmxLabelRotation;
  DmLong dmxRelativeLabelPlacementX;
  DmLong dmxAbsoluteLabelPlacementX;  // Measure, inches
  DmLong dmxRelativeLabelPlacementY;
  DmLong dmxAbsoluteLabelPlacementY;  // Measure, inches
  WCHAR dmxLabelFont[65];
  LONG dmxLabelFontFamily;
  LONG dmxTopMargin;     // Measure, inches
  LONG dmxBottomMargin;  // Measure, inches
  LONG dmxRightMargin;   // Measure, inches
  LONG dmxLeftMargin;    // Measure, inches
  LONG dmxHorizontalJustification;
  LONG dmxHorizontalPlacement;  // Measure, inches
  LONG dmxVerticalJustification;
  LONG dmxVerticalPlacement;  // Measure, inches
  LONG dmxRasterStamp;
  WCHAR dmxRasterStampName[48];
  WORD dmxRasterStampScalingPercentage;
  DmLong dmxRelativeStampPlacementX;
  DmLong dmxAbsoluteStampPlacementX;  // Measure, inches
  DmLong dmxRelativeStampPlacementY;
  DmLong dmxAbsoluteStampPlacementY;  // Measure, inches
  WORD dmxRasterStampRotation;
  LONG dmxRasterStampScalingMode;
  WORD dmxFinishingProgIndex;
  DmLong dmxFinishingPunch;  // bool
  DmLong dmxFinishingTab;  // bool
  DmLong dmxFinishingFirstFoldOnly;  // bool
  DmLong dmxFinishingMargin;  // bool
  WORD dmxFinishingBin;
  LONG dmxTitleBlock;
  LONG dmxPlotNestMode;
  WORD dmxPlotNestMargin;
  DmLong dmxAccountingEnable;  // bool
  DmLong dmxAccountingMode;
  DmLong dmxAccountingSave;  // bool
  DmLong dmxAccount;
  DmLong dmxSubAccount;
  DmLong dmxHDIVPen;
  WCHAR dmxJBAUserID[32];
  WCHAR dmxJBAAccountID[32];
  BYTE reserved2[32];
  DmLong dmxRevision;
  DmLong dmxRasterMode;
  DmLong dmxIntelligentTitleBlock;  // bool
};
#pragma pack(pop)

static_assert(sizeof(DMEXTRA) == kExtraSize);
static_assert(alignof(DMEXTRA) == 2);
// Offsets from the start of the devmode.
#define ORV_DMX_AT(field, offset) static_assert(kPublicSize + offsetof(DMEXTRA, field) == (offset), #field)
ORV_DMX_AT(reserved1, 212);
ORV_DMX_AT(dmxSignature, 244);
ORV_DMX_AT(dmxHDIOptimized, 248);
ORV_DMX_AT(dmxUserName, 252);
ORV_DMX_AT(dmxDocName, 380);
ORV_DMX_AT(dmxDistanceUnits, 508);
ORV_DMX_AT(dmxBannerPage, 512);
ORV_DMX_AT(dmxMediaSource, 516);
ORV_DMX_AT(dmxBiDi, 520);
ORV_DMX_AT(dmxRefreshOnOpen, 524);
ORV_DMX_AT(dmxFirmwareRevision, 528);
ORV_DMX_AT(dmxFinisherType, 532);
ORV_DMX_AT(dmxNumRolls, 544);
ORV_DMX_AT(dmxRollStat, 546);
ORV_DMX_AT(dmxRollSize, 570);
ORV_DMX_AT(dmxRollType, 594);
ORV_DMX_AT(dmxPaperSize, 618);
ORV_DMX_AT(dmxManualFeedType, 622);
ORV_DMX_AT(dmxPaperLength, 626);
ORV_DMX_AT(dmxPaperWidth, 630);
ORV_DMX_AT(dmxMapOutput, 634);
ORV_DMX_AT(dmxShowPaperTypes, 638);
ORV_DMX_AT(dmxColorDarkening, 642);
ORV_DMX_AT(dmxFinisherOptions, 646);
ORV_DMX_AT(dmxJobPriority, 650);
ORV_DMX_AT(dmxMismatchMode, 652);
ORV_DMX_AT(dmxMediaType, 656);
ORV_DMX_AT(dmxMirrorX, 660);
ORV_DMX_AT(dmxMirrorY, 664);
ORV_DMX_AT(dmxNativeRes, 668);
ORV_DMX_AT(dmxRotation, 672);
ORV_DMX_AT(dmxScalingMode, 676);
ORV_DMX_AT(dmxScalingSize, 680);
ORV_DMX_AT(dmxScalingFixed, 684);
ORV_DMX_AT(dmxRasterScaling, 688);
ORV_DMX_AT(dmxQualityMode, 692);
ORV_DMX_AT(dmxRenderMode, 696);
ORV_DMX_AT(dmxDocumentType, 700);
ORV_DMX_AT(dmxContrast, 704);
ORV_DMX_AT(dmxLightness, 706);
ORV_DMX_AT(dmxVectorHalftone, 708);
ORV_DMX_AT(dmxFineLineRendering, 712);
ORV_DMX_AT(dmxFineLineThreshold, 716);
ORV_DMX_AT(dmxInkLimit, 718);
ORV_DMX_AT(dmxGamma, 974);
ORV_DMX_AT(dmxLabel, 1230);
ORV_DMX_AT(dmxLabelText, 1234);
ORV_DMX_AT(dmxLabelPointSize, 3332);
ORV_DMX_AT(dmxLabelShadingPercentage, 3334);
ORV_DMX_AT(dmxLabelRotation, 3336);
ORV_DMX_AT(dmxRelativeLabelPlacementX, 3338);
ORV_DMX_AT(dmxAbsoluteLabelPlacementX, 3342);
ORV_DMX_AT(dmxRelativeLabelPlacementY, 3346);
ORV_DMX_AT(dmxAbsoluteLabelPlacementY, 3350);
ORV_DMX_AT(dmxLabelFont, 3354);
ORV_DMX_AT(dmxLabelFontFamily, 3484);
ORV_DMX_AT(dmxTopMargin, 3488);
ORV_DMX_AT(dmxBottomMargin, 3492);
ORV_DMX_AT(dmxRightMargin, 3496);
ORV_DMX_AT(dmxLeftMargin, 3500);
ORV_DMX_AT(dmxHorizontalJustification, 3504);
ORV_DMX_AT(dmxHorizontalPlacement, 3508);
ORV_DMX_AT(dmxVerticalJustification, 3512);
ORV_DMX_AT(dmxVerticalPlacement, 3516);
ORV_DMX_AT(dmxRasterStamp, 3520);
ORV_DMX_AT(dmxRasterStampName, 3524);
ORV_DMX_AT(dmxRasterStampScalingPercentage, 3620);
ORV_DMX_AT(dmxRelativeStampPlacementX, 3622);
ORV_DMX_AT(dmxAbsoluteStampPlacementX, 3626);
ORV_DMX_AT(dmxRelativeStampPlacementY, 3630);
ORV_DMX_AT(dmxAbsoluteStampPlacementY, 3634);
ORV_DMX_AT(dmxRasterStampRotation, 3638);
ORV_DMX_AT(dmxRasterStampScalingMode, 3640);
ORV_DMX_AT(dmxFinishingProgIndex, 3644);
ORV_DMX_AT(dmxFinishingPunch, 3646);
ORV_DMX_AT(dmxFinishingTab, 3650);
ORV_DMX_AT(dmxFinishingFirstFoldOnly, 3654);
ORV_DMX_AT(dmxFinishingMargin, 3658);
ORV_DMX_AT(dmxFinishingBin, 3662);
ORV_DMX_AT(dmxTitleBlock, 3664);
ORV_DMX_AT(dmxPlotNestMode, 3668);
ORV_DMX_AT(dmxPlotNestMargin, 3672);
ORV_DMX_AT(dmxAccountingEnable, 3674);
ORV_DMX_AT(dmxAccountingMode, 3678);
ORV_DMX_AT(dmxAccountingSave, 3682);
ORV_DMX_AT(dmxAccount, 3686);
ORV_DMX_AT(dmxSubAccount, 3690);
ORV_DMX_AT(dmxHDIVPen, 3694);
ORV_DMX_AT(dmxJBAUserID, 3698);
ORV_DMX_AT(dmxJBAAccountID, 3762);
ORV_DMX_AT(reserved2, 3826);
ORV_DMX_AT(dmxRevision, 3858);
ORV_DMX_AT(dmxRasterMode, 3862);
ORV_DMX_AT(dmxIntelligentTitleBlock, 3866);
#undef ORV_DMX_AT

// The private part of a driver devmode (the 3870 bytes at `devmode`).
inline DMEXTRA* Extra(DEVMODEW* devmode) {
  return reinterpret_cast<DMEXTRA*>(reinterpret_cast<BYTE*>(devmode) + kPublicSize);
}
inline const DMEXTRA* Extra(const DEVMODEW* devmode) {
  return reinterpret_cast<const DMEXTRA*>(reinterpret_cast<const BYTE*>(devmode) + kPublicSize);
}

// The private part of a new devmode, before printer data or a stored devmode
// change it: what Restore Defaults on the sheets and dialogs goes back to.
DMEXTRA DefaultExtra();

// Puts the named fields of `x` back to their values in DefaultExtra().
template <class... Fields>
void ResetToDefaults(DMEXTRA* x, Fields DMEXTRA::*... fields) {
  const DMEXTRA defaults = DefaultExtra();
  auto reset = [&](auto field) {
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(x->*field)>>)
      std::copy(std::begin(defaults.*field), std::end(defaults.*field), std::begin(x->*field));
    else
      x->*field = defaults.*field;
  };
  (reset(fields), ...);
}

// Sets the public paper fields: the paper code and, for custom paper
// (kCustomPaper), its width and length in tenths of a millimetre, held to
// what the devmode's short fields take.
void SetPublicPaper(DEVMODEW* devmode, int code, long width, long length);

// Owns or borrows one driver devmode (kDevmodeSize bytes). The same class is
// built into PLOTKM (printer data through the engine) and into PLOTUI and
// PLOTUM (through the spooler); the variant is chosen at build time.
class DevmodeWrapper {
 public:
  // Allocates a zero-filled devmode, owns it and writes the defaults.
  DevmodeWrapper();
  // Borrows `devmode` (kDevmodeSize bytes); the wrapper never frees it.
  explicit DevmodeWrapper(DEVMODEW* devmode);
  DevmodeWrapper(const DevmodeWrapper&) = delete;
  DevmodeWrapper& operator=(const DevmodeWrapper&) = delete;

  // Virtual operations, in their slot order.
  virtual ~DevmodeWrapper();
  virtual BOOL SetDefaults();
  virtual int ReadPrinterData(HANDLE printer);
  // Lets the reads of several wrappers built for one device context share
  // one answer to the refresh request: the first read asks, the later ones
  // take its answer. nullptr (the default) asks on every read.
  struct RefreshAnswer {
    bool asked = false;
    std::optional<DWORD> answer;  // nullopt: the read failed
  };
  void ShareRefreshAnswer(RefreshAnswer* shared) { sharedRefresh = shared; }
  virtual BOOL InitForPrinter(HANDLE printer, LPCWSTR logAddress, LPCWSTR deviceName, void* context);
  // Accepts a devmode from any source; trusts its dmSize + dmDriverExtra.
  // kMerged, or kMergeOutOfMemory with nothing changed.
  virtual DWORD Merge(const DEVMODEW* in);
  virtual void ClearQueriedData(HANDLE printer);
  virtual void WriteShowMedia(HANDLE printer);
  virtual void ReadAccounting(HANDLE printer);
  virtual void WriteAccounting(HANDLE printer);
  virtual void WritePrinterData(HANDLE printer);
  virtual void CopyDeviceFields(const DEVMODEW* other);
  virtual void Detach();

  // The printer's stored devmode (level-2 printer information): defaults,
  // then the stored devmode merged in, so whatever is stored comes out
  // validated and repaired. When the printer has none, the defaults are
  // stored as its devmode (user mode). dmDeviceName becomes `deviceName`
  // (empty for NULL). FALSE with the last error when the printer
  // information cannot be read (the devmode then holds the defaults).
  BOOL LoadPrinterDevmode(HANDLE printer, LPCWSTR deviceName);

  // Merge of bytes from outside: reads no more than `length` bytes of `in`,
  // nor more than its dmSize + dmDriverExtra. Input too short to hold the
  // header fields is taken as carrying nothing.
  DWORD MergeBytes(const void* in, size_t length);

  DEVMODEW* Devmode() { return devmode; }
  const DEVMODEW* Devmode() const { return devmode; }
  DMEXTRA* Extra() { return settings::Extra(devmode); }
  const DMEXTRA* Extra() const { return settings::Extra(devmode); }
  bool Owns() const { return owned; }

 private:
  DEVMODEW* devmode;
  bool owned;
  RefreshAnswer* sharedRefresh = nullptr;
};

// True when this library is the kernel-mode build (PLOTKM).
bool IsKernelModeBuild();

}  // namespace orv::settings
