// DevmodeWrapper: defaults, merge and the device-field copy. The printer-data
// operations are in devmode_printer_data.cpp.
#include "settings/devmode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "settings/variant.h"
#include "platform/include/host/base.h"

namespace orv::settings {

// Fills a driver devmode with defaults, brings devmodes from elsewhere into the current layout,
// and formats fixed-point lengths as text. A wrapper works on one block in which the private part
// follows the public part directly. SetDefaults writes both parts through the helpers below;
// InitForPrinter starts from it and lets printer data override the result. Merge passes its input
// to MergeBytes, which lays the bytes over the current values and then repairs them. Paper is
// described in both parts, so code that changes one has to keep the other in step.
bool IsKernelModeBuild() { return kKernelMode; }

// For any code but kCustomPaper the old width and length, and their dmFields bits, stay as they
// were. A custom width of 40000 is stored as 32767.
void SetPublicPaper(DEVMODEW* devmode, int code, long width, long length) {
  devmode->dmPaperSize = static_cast<short>(code);
  devmode->dmFields |= DM_PAPERSIZE;
  if (code == kCustomPaper) {
    devmode->dmPaperWidth = static_cast<short>(std::min<long>(width, SHRT_MAX));
    devmode->dmPaperLength = static_cast<short>(std::min<long>(length, SHRT_MAX));
    devmode->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  }
}

// Works on the magnitude and puts the sign back at the end: 2999 gives "3.000", while -2999 gives
// "-2.999".
std::u16string Measure::ToText() const {
  int64_t v = value;
  bool negative = v < 0;
  // Negating in 64 bits matters for the lowest LONG, whose magnitude does not fit in a LONG.
  if (negative) v = -v;
  int64_t whole = v / 1000;
  int64_t fraction = v % 1000;
  // Only non-negative values have their 0.999 rounded up.
  if (!negative && fraction == 999) {
    ++whole;
    fraction = 0;
  }
  // "%ld.%03.3ld": the fraction always has three digits.
  const std::u16string digits = DecimalText(static_cast<LONG>(fraction));
  std::u16string text(negative ? u"-" : u"");
  text += DecimalText(static_cast<LONG>(whole));
  text += u'.';
  // Pads on the left, so 1005 (fraction 5) becomes "1.005" and not "1.5". The min keeps the
  // unsigned subtraction from wrapping.
  text.append(3 - std::min<size_t>(3, digits.size()), u'0');
  text += digits;
  return text;
}

namespace {

// Cuts text that is too long. A text that fills the field exactly gets no terminating null, so
// readers must bound their reads by the field size.
void CopyText(WCHAR* field, size_t capacity, std::u16string_view text) {
  const size_t n = std::min(text.size(), capacity);
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  if (n < capacity) field[n] = 0;
}

// The fields that say what a devmode is: its versions and sizes, the fields
// it carries, and the signature and revision of its private part.
void StampHeader(DEVMODEW* dm, DMEXTRA* x) {
  // MergeBytes also calls this after copying, so a devmode that came in with other sizes or
  // versions again describes the block it now lies in.
  dm->dmSpecVersion = kSpecVersion;
  dm->dmDriverVersion = kDriverVersion;
  dm->dmSize = kPublicSize;
  dm->dmDriverExtra = kExtraSize;
  dm->dmFields = kDevmodeFields;
  std::memcpy(x->dmxSignature, kSignature, sizeof kSignature);
  x->dmxRevision = kDevmodeRevision;
}

// The default paper: ISO A4 in millimetres for a metric user, else Letter in inches.
void SetDefaultPaper(DEVMODEW* dm, DMEXTRA* x, bool metric) {
  // The public and private parts number the same paper differently: ISO A4 is 274 and 18, Letter
  // is 257 and 1. The two codes must change together.
  dm->dmPaperSize = metric ? 274 : 257;
  x->dmxPaperSize = metric ? 18 : 1;
  CopyText(dm->dmFormName, CCHFORMNAME, metric ? u"ISO A4" : u"Letter");
  x->dmxDistanceUnits = metric ? 1 : 0;
}

void SetPublicDefaults(DEVMODEW* dm) {
  dm->dmOrientation = DMORIENT_PORTRAIT;
  // Tenths of a millimetre: 215.9 by 279.4 mm is 8.5 by 11 inches.
  dm->dmPaperWidth = 2159;
  dm->dmPaperLength = 2794;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDefaultSource = DMBIN_AUTO;
  dm->dmPrintQuality = 400;
  dm->dmYResolution = 400;
  dm->dmColor = 1;
  dm->dmDuplex = 1;
  dm->dmTTOption = 1;
  dm->dmCollate = 0;
}

// Does not write every field. The label text, label font name, stamp name and account IDs are
// empty in a new devmode only because its block starts zero-filled; on a block already in use they
// keep their contents. The paper code and distance unit are left to SetDefaultPaper.
void SetExtraDefaults(DMEXTRA* x) {
  x->dmxHDIOptimized = 0;
  std::fill_n(x->dmxUserName, 32, u'\0');
  std::fill_n(x->dmxDocName, 32, u'\0');
  x->dmxBannerPage = 1;
  x->dmxMediaSource = 7;
  x->dmxBiDi = 0;
  x->dmxRefreshOnOpen = 0;
  x->dmxFirmwareRevision = 10;
  for (auto& t : x->dmxFinisherType) t = 0;
  x->dmxNumRolls = kMaxRolls;
  for (int i = 0; i < kMaxRolls; ++i) {
    x->dmxRollStat[i] = 1;
    x->dmxRollSize[i] = 8;
    x->dmxRollType[i] = 0;
  }
  x->dmxManualFeedType = 0;
  // The same size as the public fields, but scaled as a Measure: 2794 is stored as 2794000.
  x->dmxPaperLength = Measure(2794).Raw();
  x->dmxPaperWidth = Measure(2159).Raw();
  x->dmxMapOutput = 4;
  x->dmxShowPaperTypes = 0xFFFF;
  x->dmxColorDarkening = 0;
  x->dmxFinisherOptions = 0;
  x->dmxJobPriority = 5;
  x->dmxMismatchMode = 0;
  x->dmxMediaType = 0;
  x->dmxMirrorX = 0;
  x->dmxMirrorY = 0;
  x->dmxNativeRes = 1;
  x->dmxRotation = 4;
  x->dmxScalingMode = 0;
  x->dmxScalingSize = 1;
  x->dmxScalingFixed = 100;
  x->dmxRasterScaling = 1;
  x->dmxQualityMode = 1;
  x->dmxRenderMode = 0;
  x->dmxDocumentType = 0;
  x->dmxContrast = 0;
  x->dmxLightness = 0;
  x->dmxVectorHalftone = 0;
  x->dmxFineLineRendering = 0;
  x->dmxFineLineThreshold = 7;
  for (int m = 0; m < kColourMedia; ++m) {
    for (int c = 0; c < kColourants; ++c) {
      x->dmxInkLimit[m][c] = 100;
      x->dmxGamma[m][c] = 5;
    }
  }
  x->dmxLabel = 1;
  x->dmxLabelPointSize = 18;
  x->dmxLabelShadingPercentage = 100;
  x->dmxLabelRotation = 90;
  x->dmxRelativeLabelPlacementX = kPlaceTrailing;
  x->dmxAbsoluteLabelPlacementX = 0;
  x->dmxRelativeLabelPlacementY = kPlaceBottom;
  x->dmxAbsoluteLabelPlacementY = 0;
  x->dmxLabelFontFamily = 0;
  // FromRaw takes the value as already scaled; Measure(200) would mean 200 inches, not 0.2.
  LONG margin = kKernelMode ? 0 : Measure::FromRaw(200).Raw();  // 0.2 inch in user mode
  x->dmxTopMargin = margin;
  x->dmxBottomMargin = margin;
  x->dmxRightMargin = margin;
  x->dmxLeftMargin = margin;
  x->dmxHorizontalJustification = kPlaceLeft;
  x->dmxHorizontalPlacement = 0;
  x->dmxVerticalJustification = kPlaceBottom;
  x->dmxVerticalPlacement = 0;
  x->dmxRasterStamp = 1;
  x->dmxRasterStampScalingPercentage = 100;
  x->dmxRelativeStampPlacementX = kPlaceCentre;
  x->dmxAbsoluteStampPlacementX = 0;
  x->dmxRelativeStampPlacementY = kPlaceCentre;
  x->dmxAbsoluteStampPlacementY = 0;
  x->dmxRasterStampRotation = 0;
  x->dmxRasterStampScalingMode = 0;
  x->dmxFinishingProgIndex = 0;
  x->dmxFinishingPunch = 1;
  x->dmxFinishingTab = 1;
  x->dmxFinishingFirstFoldOnly = 0;
  x->dmxFinishingMargin = 1;
  x->dmxFinishingBin = 0;
  x->dmxTitleBlock = 0;
  x->dmxPlotNestMode = 0;
  x->dmxPlotNestMargin = 0;
  x->dmxAccountingEnable = 0;
  x->dmxAccountingMode = 1;
  x->dmxAccountingSave = 0;
  x->dmxAccount = 0;
  x->dmxSubAccount = 0;
  x->dmxHDIVPen = 0;
  x->dmxRasterMode = 1;
  x->dmxIntelligentTitleBlock = 0;
}

// The user's measurement system (LOCALE_IMEASURE "0" is metric).
// The kernel-mode build has no locale.
bool UserLocaleIsMetric() {
  // The discarded branch is still compiled, as this is no template, but its call needs no import
  // in the kernel-mode build.
  if constexpr (kKernelMode) {
    return false;
  } else {
    WCHAR text[4] = {};
    // If the locale cannot be read, the user counts as non-metric and gets Letter.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) <= 0) return false;
    return text[0] == u'0';
  }
}

// Needs at least 248 bytes: 212 public, 32 reserved and the 4 of the signature. The versions are
// read with memcpy because the input is plain bytes that need not be aligned.
bool HasOwnHeader(const BYTE* in, size_t limit) {
  if (limit < kPublicSize + offsetof(DMEXTRA, dmxSignature) + sizeof kSignature) return false;
  WORD specVersion, driver;
  std::memcpy(&specVersion, in + offsetof(DEVMODEW, dmSpecVersion), 2);
  std::memcpy(&driver, in + offsetof(DEVMODEW, dmDriverVersion), 2);
  return specVersion == kSpecVersion && driver == kDriverVersion &&
         std::memcmp(in + kPublicSize + offsetof(DMEXTRA, dmxSignature), kSignature, 4) == 0;
}

}  // namespace

DevmodeWrapper::DevmodeWrapper() : devmode(nullptr), owned(true) {
  // Zero-filled, from the global heap (the engine's in kernel mode): after
  // Detach the caller frees it with GlobalFree (EngFreeMem).
  devmode = static_cast<DEVMODEW*>(AllocBlock(kDevmodeSize));
  if (!devmode) throw std::bad_alloc();
  // Virtual calls in a constructor do not reach a derived class; the qualified name makes that
  // plain. A derived override has to be called after construction.
  DevmodeWrapper::SetDefaults();
}

// Starts from zeros and runs only SetExtraDefaults, so the signature, revision, paper code,
// distance unit and user name are zero or empty here, unlike after SetDefaults.
DMEXTRA DefaultExtra() {
  DMEXTRA x{};
  SetExtraDefaults(&x);
  return x;
}

// Leaves the contents as they are; the caller runs SetDefaults or InitForPrinter if the block is
// not yet filled.
DevmodeWrapper::DevmodeWrapper(DEVMODEW* borrowed) : devmode(borrowed), owned(false) {}

DevmodeWrapper::~DevmodeWrapper() {
  if (owned && devmode) FreeBlock(devmode);
}

BOOL DevmodeWrapper::SetDefaults() {
  DEVMODEW* dm = devmode;
  DMEXTRA* x = Extra();
  StampHeader(dm, x);
  SetPublicDefaults(dm);
  // Has to come before the user name is written below, because it clears the start of that field.
  SetExtraDefaults(x);
  SetDefaultPaper(dm, x, UserLocaleIsMetric());  // Letter in the kernel-mode build, which has no locale
  if constexpr (!kKernelMode) {
    WCHAR user[65] = {};
    // Room for 64 characters and the null. When the call fails, for instance on a longer name, the
    // field stays cleared.
    DWORD size = 65;
    if (GetUserNameW(user, &size)) CopyText(x->dmxUserName, 64, platform::base::FieldView(user, 64));
  }
  return TRUE;
}

// Defaults come first so that settings the printer data does not supply still have a value. TRUE
// does not tell whether the printer could be read, and a null deviceName leaves dmDeviceName
// alone.
BOOL DevmodeWrapper::InitForPrinter(HANDLE printer, LPCWSTR logAddress, LPCWSTR deviceName, void* context) {
  (void)logAddress;
  (void)context;
  SetDefaults();
  devmode->dmFields = kDevmodeFields;
  ReadPrinterData(printer);
  if (deviceName) CopyText(devmode->dmDeviceName, CCHDEVICENAME, platform::base::View(deviceName));
  return TRUE;
}

DWORD DevmodeWrapper::Merge(const DEVMODEW* in) {
  // Null counts as merged and changes nothing; the repairs in MergeBytes do not run either.
  if (!in) return kMerged;
  // The size a devmode declares is all that may be read of it.
  size_t declared = size_t{in->dmSize} + in->dmDriverExtra;
  return MergeBytes(in, declared);
}

// Copies by layout first, then checks the result field by field. With null or too short input the
// copying is skipped, but the header is still stamped and the current values are still repaired.
DWORD DevmodeWrapper::MergeBytes(const void* inBytes, size_t length) {
  auto* scratch = static_cast<BYTE*>(AllocBlock(kDevmodeSize));
  // Nothing has been written yet, which is what lets a failure leave the devmode unchanged.
  if (!scratch) return kMergeOutOfMemory;
  BYTE* dst = reinterpret_cast<BYTE*>(devmode);
  // The copy below overwrites the devmode, so the earlier paper and orientation must be kept here
  // to fall back on.
  std::memcpy(scratch, dst, kDevmodeSize);
  const auto* in = static_cast<const BYTE*>(inBytes);

  // The header fields dmSize and dmDriverExtra end at offset 72.
  constexpr size_t kHeaderEnd = offsetof(DEVMODEW, dmFields);
  if (in && length >= kHeaderEnd) {
    WORD size, extra;
    std::memcpy(&size, in + offsetof(DEVMODEW, dmSize), 2);
    std::memcpy(&extra, in + offsetof(DEVMODEW, dmDriverExtra), 2);
    // The smaller of what was handed over and what is declared: 3870 bytes declaring 212 + 3016
    // are read only up to 3228.
    const size_t limit = std::min(length, size_t{size} + extra);
    // Copies in[from, from + n) to dst[to, ...), never past `limit` of the
    // input nor past the devmode.
    auto copy = [&](size_t to, size_t from, size_t n) {
      // Returning early keeps both subtractions in the next line from wrapping below zero.
      if (from >= limit || to >= kDevmodeSize) return;
      n = std::min({n, limit - from, kDevmodeSize - to});
      // memmove, since the input may be this very block, as when a wrapper merges its own
      // Devmode().
      std::memmove(dst + to, in + from, n);
    };
    // The private part is taken over only with a matching header and one of the two known private
    // sizes.
    const bool own = HasOwnHeader(in, limit) && (extra == kExtraSize || extra == kPreviousExtraSize);
    if (own && size == kPublicSize) {
      // With the previous format, bytes 3228 to 3869 keep their current values.
      copy(0, 0, extra == kExtraSize ? kDevmodeSize : kPreviousDevmodeSize);
    } else if (own && size < kPublicSize) {
      // A shorter public part: with dmSize 156, bytes 156 to 211 keep their current values and the
      // private bytes found at 156 move to 212.
      copy(0, 0, size);
      copy(kPublicSize, size, extra);
    } else if (own) {
      bool privateZero = true;
      size_t end = std::min(limit, kPublicSize + extra);
      for (size_t i = kPublicSize; i < end; ++i) {
        if (in[i] != 0) {
          privateZero = false;
          break;
        }
      }
      copy(0, 0, privateZero ? kPublicSize : kPublicSize + extra);
    } else {
      // A foreign devmode gives only public fields. One with a 220-byte public part is cut at 212,
      // so the excess does not run into the private part.
      copy(0, 0, std::min<size_t>(size, kPublicSize));
    }
  }

  DEVMODEW* dm = devmode;
  DMEXTRA* x = Extra();
  const auto* old = reinterpret_cast<const DEVMODEW*>(scratch);
  const DMEXTRA* oldx = settings::Extra(old);

  // Drops the input's dmFields too; its values have been taken over whatever bits it set.
  StampHeader(dm, x);

  // The private code is derived from the public one, replacing what the input held. If the code
  // has no translation, both earlier codes return as a pair.
  if (auto paper = TranslatePaperForMerge(dm->dmPaperSize)) {
    dm->dmPaperSize = static_cast<SHORT>(*paper);
    x->dmxPaperSize = *paper;
  } else {
    dm->dmPaperSize = old->dmPaperSize;
    x->dmxPaperSize = oldx->dmxPaperSize;
  }
  if (dm->dmOrientation != DMORIENT_PORTRAIT && dm->dmOrientation != DMORIENT_LANDSCAPE)
    dm->dmOrientation = old->dmOrientation;
  if (dm->dmScale == 0) dm->dmScale = 100;
  if (dm->dmCopies == 0) dm->dmCopies = 1;
  // Other values, including negative ones such as DMRES_HIGH, become 400.
  switch (dm->dmPrintQuality) {
    case 200:
    case 300:
    case 400:
    case 600:
      break;
    default:
      dm->dmPrintQuality = 400;
  }
  // One resolution for both axes: 600 by 300 comes out as 600 by 600.
  dm->dmYResolution = dm->dmPrintQuality;
  // Tests the translated code, so it must follow the paper step. One missing dimension replaces
  // both: 0 by 5000 becomes 2159 by 2794, in the public and private fields alike.
  if (x->dmxPaperSize == kCustomPaper && (dm->dmPaperWidth == 0 || dm->dmPaperLength == 0)) {
    dm->dmPaperWidth = 2159;
    x->dmxPaperWidth = Measure(2159).Raw();
    dm->dmPaperLength = 2794;
    x->dmxPaperLength = Measure(2794).Raw();
  }
  SHORT source = dm->dmDefaultSource;
  // Keeps manual feed and 257 to 262; 256 or 263, for example, becomes DMBIN_AUTO.
  if (!(source == DMBIN_MANUAL || (source >= 257 && source <= 262))) dm->dmDefaultSource = DMBIN_AUTO;
  if (x->dmxBiDi == 0) x->dmxRefreshOnOpen = 0;

  // old and oldx point into this block, so it can be freed only after the last repair.
  FreeBlock(scratch);
  return kMerged;
}

// Reads the private part at its fixed place without looking at the sizes, so `other` must have the
// current layout. The previous format ends at 3228, before dmxAccountingEnable at 3674.
void DevmodeWrapper::CopyDeviceFields(const DEVMODEW* other) {
  if (!other) return;
  const DMEXTRA* from = settings::Extra(other);
  DMEXTRA* x = Extra();
  x->dmxDistanceUnits = from->dmxDistanceUnits;
  x->dmxBiDi = from->dmxBiDi;
  x->dmxRefreshOnOpen = from->dmxRefreshOnOpen;
  x->dmxFirmwareRevision = from->dmxFirmwareRevision;
  x->dmxFinisherType[0] = from->dmxFinisherType[0];
  for (int i = 0; i < kMaxRolls; ++i) {
    x->dmxRollStat[i] = from->dmxRollStat[i];
    x->dmxRollSize[i] = from->dmxRollSize[i];
    x->dmxRollType[i] = from->dmxRollType[i];
  }
  x->dmxManualFeedType = from->dmxManualFeedType;
  x->dmxAccountingEnable = from->dmxAccountingEnable;
}

// The wrapper keeps its pointer and can still be used until the new owner frees the block. The
// caller gets the pointer from Devmode().
void DevmodeWrapper::Detach() { owned = false; }

}  // namespace orv::settings
