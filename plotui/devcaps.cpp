// DrvDeviceCapabilities: the answers applications get from DeviceCapabilities,
// computed from the printer's model information and a devmode (the caller's,
// or the printer's current one when the caller gives none).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/include/winreg.h"
#include "platform/include/host/base.h"
#include "platform/include/host/export_guard.h"
#include "platform/include/host/registry.h"
#include "plotui/printer_interface.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::plotui {

namespace {

using settings::DevmodeWrapper;
using settings::Measure;
using settings::ModelInfo;
using settings::OptionItem;

constexpr DWORD kNotSupported = 0xFFFFFFFF;
constexpr size_t kPaperNameChars = 64;
constexpr size_t kBinNameChars = 24;
constexpr LONG kExtentCap = 0x7FFF;

// DC_FIELDS: orientation, paper size, length and width, copies, default
// source, print quality, colour, y resolution, TrueType option, collate.
constexpr DWORD kCapFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                             DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_TTOPTION |
                             DM_COLLATE;
static_assert(kCapFields == 0xEF0F);

// PLOTRES texts of the paper list.
constexpr UINT kTextInchSign = 5307;
constexpr UINT kTextMillimetres = 5304;
constexpr UINT kTextCustom = 5728;

struct PaperEntry {
  WORD code;
  POINT size;  // tenths of a millimetre
  std::u16string name;
};

struct BinEntry {
  WORD value;
  std::u16string name;
};

// Writes `text` into a field of `chars` characters, zero-filled; a longer
// text is cut to the field.
void PutName(void* output, size_t index, size_t chars, std::u16string_view text) {
  std::vector<WCHAR> field(chars, 0);
  std::copy_n(text.begin(), std::min(text.size(), chars), field.begin());
  std::memcpy(static_cast<BYTE*>(output) + index * chars * sizeof(WCHAR), field.data(), chars * sizeof(WCHAR));
}

template <class T>
void Put(void* output, size_t index, const T& value) {
  std::memcpy(static_cast<BYTE*>(output) + index * sizeof(T), &value, sizeof(T));
}

}  // namespace

// printf's "%<width>.<precision>f", without the locale's decimal point.
std::u16string FormatFixed(double value, int width, int precision) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return std::u16string(text.begin(), text.end());
}

// "%s (%sx%s%s)": the form's name, its width and length in the devmode's
// units, the unit suffix.
std::u16string UserFormName(ModelInfo& model, const settings::UserForm& form, LONG distanceUnits) {
  const bool inches = distanceUnits == 0;
  auto length = [&](LONG tenths) {
    double mm = tenths / 10.0;
    return inches ? FormatFixed(mm / 25.4, 3, 2) : FormatFixed(mm, 4, 1);
  };
  std::u16string name(platform::base::FieldView(form.name, 32));
  std::u16string width = length(form.width), height = length(form.length);
  std::u16string unit = model.LoadText(inches ? kTextInchSign : kTextMillimetres);
  return name + u" (" + width + u"x" + height + unit + u")";
}

namespace {

std::vector<PaperEntry> PaperList(ModelInfo& model, const DEVMODEW* devmode, bool withNames) {
  const settings::DMEXTRA* x = settings::Extra(devmode);
  const LONG show = x->dmxShowPaperTypes;
  const settings::OptionLists& lists = model.Lists();
  const struct {
    LONG bit;
    const OptionItem* papers;
  } groups[] = {{settings::kShowLetterLedger, lists.letterLedgerPapers},
                {settings::kShowAnsi, lists.ansiPapers},
                {settings::kShowArch, lists.archPapers},
                {settings::kShowIso, lists.isoPapers}};
  std::vector<PaperEntry> list;
  for (const auto& group : groups) {
    if (!(show & group.bit)) continue;
    for (size_t i = 0, n = settings::OptionCount(group.papers); i < n; ++i) {
      const OptionItem& item = group.papers[i];
      const settings::PaperSize* size = settings::FindPaperSize(item.value);
      PaperEntry entry{static_cast<WORD>(item.value), {size ? size->width : 0, size ? size->length : 0}, {}};
      if (withNames) entry.name = model.LoadText(item.textId);
      list.push_back(std::move(entry));
    }
  }
  if (show & settings::kShowUserForms) {
    const int forms = std::min<int>(model.userFormCount, settings::kMaxUserForms);
    for (int i = 0; i < forms; ++i) {
      if (!model.UserFormInUse(i)) continue;  // a deleted form's slot keeps the later codes
      const settings::UserForm& form = model.userForms[i];
      PaperEntry entry{static_cast<WORD>(settings::kFirstUserFormCode + i), {form.width, form.length}, {}};
      if (withNames) entry.name = UserFormName(model, form, x->dmxDistanceUnits);
      list.push_back(std::move(entry));
    }
  }
  PaperEntry custom{settings::kCustomPaper,
                    {Measure::FromRaw(x->dmxPaperWidth).ToInt(), Measure::FromRaw(x->dmxPaperLength).ToInt()},
                    {}};
  if (withNames) custom.name = model.LoadText(kTextCustom);
  list.push_back(std::move(custom));
  return list;
}

std::vector<BinEntry> BinList(ModelInfo& model, const DEVMODEW* devmode, bool withNames) {
  int rolls = settings::Extra(devmode)->dmxNumRolls;
  rolls = std::min(rolls, model.RollSources());
  const OptionItem* bins = model.Lists().allBins;
  std::vector<BinEntry> list;
  for (size_t i = 0, n = settings::OptionCount(bins); i < n; ++i) {
    const LONG value = bins[i].value;
    if (static_cast<int>(i) < rolls || value == DMBIN_MANUAL || value == DMBIN_AUTO)
      list.push_back({static_cast<WORD>(value), withNames ? std::u16string(model.LoadText(bins[i].textId)) : u""});
  }
  return list;
}

// DC_MINEXTENT / DC_MAXEXTENT: over the all-papers list, each entry with the
// paper-size row of its position (codes from 257 on), width low, length high.
DWORD Extent(const ModelInfo& model, bool largest) {
  LONG width = largest ? 0 : LONG{0x7FFFFFFF}, length = width;
  for (size_t i = 0, n = settings::OptionCount(model.Lists().allPapers); i < n; ++i) {
    const settings::PaperSize* row = settings::FindPaperSize(settings::kFirstPaperCode + static_cast<int>(i));
    if (!row) continue;
    width = largest ? std::max(width, row->width) : std::min(width, row->width);
    length = largest ? std::max(length, row->length) : std::min(length, row->length);
  }
  width = std::clamp<LONG>(width, 0, kExtentCap);
  length = std::clamp<LONG>(length, 0, kExtentCap);
  return static_cast<DWORD>(MAKELONG(width, length));
}

// 0x5048: the identification record, when the CAD host's key says its plot
// interface is new enough.
DWORD CadIdentification(void* output) {
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, kCadHostKey) != ERROR_SUCCESS) return kNotSupported;
  std::vector<WCHAR> name(16384, 0);
  DWORD nameSize = static_cast<DWORD>(name.size());
  DWORD type = REG_NONE;
  BYTE data[4] = {};
  DWORD dataSize = sizeof data;
  LONG error = RegEnumValueW(key.get(), 0, name.data(), &nameSize, nullptr, &type, data, &dataSize);
  if (error != ERROR_SUCCESS || dataSize == 0 || data[0] < kCadHostMinimumLevel || !output) return kNotSupported;
  BYTE record[kCadIdentificationSize] = {};
  static constexpr char kTag[] = "IPCADPLOT7";
  std::memcpy(record, kTag, sizeof kTag - 1);
  const WORD version = 1;  // little-endian, after the 32-byte name
  std::memcpy(record + 32, &version, sizeof version);
  std::memcpy(output, record, sizeof record);
  return kCadIdentificationSize;
}

// 0x5049: 2 for a devmode of this driver set to millimetres, else 1. The
// private part follows the public part the devmode declares.
DWORD DistanceUnits(const DEVMODEW* devmode) {
  if (!devmode || devmode->dmDriverExtra != settings::kExtraSize) return 1;
  LONG units = 0;
  const size_t at = size_t{devmode->dmSize} + offsetof(settings::DMEXTRA, dmxDistanceUnits);
  std::memcpy(&units, reinterpret_cast<const BYTE*>(devmode) + at, sizeof units);
  return units == 1 ? 2 : 1;
}

// The devmode the list answers are computed from. A caller's devmode is read
// only through Merge (no further than its dmSize + dmDriverExtra); one of
// another driver brings only its public fields, over the printer's own.
std::unique_ptr<DevmodeWrapper> WorkingDevmode(HANDLE printer, const DEVMODEW* given) {
  auto devmode = std::make_unique<DevmodeWrapper>();
  if (!given) {
    if (!devmode->LoadPrinterDevmode(printer, nullptr)) return nullptr;
    return devmode;
  }
  const bool own = given->dmDriverExtra == settings::kExtraSize || given->dmDriverExtra == settings::kPreviousExtraSize;
  if (!own) devmode->LoadPrinterDevmode(printer, nullptr);
  if (devmode->Merge(given) != settings::kMerged) return nullptr;
  return devmode;
}

DWORD DeviceCapabilities(HANDLE printer, WORD index, void* output, const DEVMODEW* given) {
  switch (index) {
    case DC_FIELDS:
      return kCapFields;
    case DC_DUPLEX:
      return kNotSupported;
    case DC_SIZE:
      return settings::kDevmodeSize;
    case DC_EXTRA:
      return settings::kExtraSize;
    case DC_VERSION:
      return given ? given->dmSpecVersion : settings::kSpecVersion;
    case DC_DRIVER:
      return given ? given->dmDriverVersion : settings::kDriverVersion;
    case DC_FILEDEPENDENCIES:
      return output ? kNotSupported : 0;
    case DC_TRUETYPE:
      return DCTT_BITMAP;
    case DC_ORIENTATION:
      return 90;
    case DC_COPIES:
      return 999;
    case DC_BINADJUST:
      return 256;
    case DC_COLLATE:
      return 1;
    case kCapCadIdentification:
      return CadIdentification(output);
    case kCapDistanceUnits:
      return DistanceUnits(given);
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES:
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
    case DC_BINS:
    case DC_BINNAMES:
    case DC_ENUMRESOLUTIONS:
      break;
    default:
      return kNotSupported;
  }

  // The list answers need the model and a devmode.
  auto devmode = WorkingDevmode(printer, given);
  if (!devmode) return 0;
  auto model = ModelInfo::ForPrinter(printer);
  const DEVMODEW* dm = devmode->Devmode();
  switch (index) {
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: {
      auto papers = PaperList(*model, dm, index == DC_PAPERNAMES && output);
      if (output) {
        for (size_t i = 0; i < papers.size(); ++i) {
          if (index == DC_PAPERS) Put(output, i, papers[i].code);
          if (index == DC_PAPERSIZE) Put(output, i, papers[i].size);
          if (index == DC_PAPERNAMES) PutName(output, i, kPaperNameChars, papers[i].name);
        }
      }
      return static_cast<DWORD>(papers.size());
    }
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
      return Extent(*model, index == DC_MAXEXTENT);
    case DC_BINS:
    case DC_BINNAMES: {
      auto bins = BinList(*model, dm, index == DC_BINNAMES && output);
      if (output) {
        for (size_t i = 0; i < bins.size(); ++i) {
          if (index == DC_BINS) Put(output, i, bins[i].value);
          if (index == DC_BINNAMES) PutName(output, i, kBinNameChars, bins[i].name);
        }
      }
      return static_cast<DWORD>(bins.size());
    }
    case DC_ENUMRESOLUTIONS: {
      const OptionItem* resolutions = model->Lists().resolutions;
      const size_t n = settings::OptionCount(resolutions);
      if (output) {
        for (size_t i = 0; i < n; ++i) {
          const LONG dpi = settings::ResolutionDpi(resolutions[i].value);
          Put(output, 2 * i, dpi);
          Put(output, 2 * i + 1, dpi);
        }
      }
      return static_cast<DWORD>(n);
    }
  }
  return kNotSupported;
}

}  // namespace

}  // namespace orv::plotui

ORV_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR, WORD iDevCap, void* pvOutput,
                                              DEVMODEW* pDevMode) {
  return ExportGuard(orv::plotui::kNotSupported,
                     [&] { return orv::plotui::DeviceCapabilities(hPrinter, iDevCap, pvOutput, pDevMode); });
}
