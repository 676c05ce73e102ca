// ModelInfo: construction, paper sizes, and the user-form and finisher
// storage in the printer data.
#include "settings/model_info.h"

#include <algorithm>
#include <clocale>
#include <cstring>

#include "platform/include/host/base.h"
#include "platform/include/winspool.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"
#include "settings/printer_info.h"
#include "settings/variant.h"

#if !ORV_SETTINGS_KERNEL_MODE && !defined(ORV_SETTINGS_NO_MODULES)
#include "platform/include/host/files.h"
#include "platform/include/libloaderapi.h"
#endif

namespace orv::settings {

ModelInfo::ModelInfo(std::u16string_view driverName) { Init(ModelTypeFromDriverName(driverName)); }

ModelInfo::ModelInfo(int type) { Init(type); }

ModelInfo::~ModelInfo() { UnloadTexts(); }

// The handle is kept but not owned: the destructor does not close it, so it must stay open while
// the model uses it. The result of ReadFinisherList is ignored, so a printer without a readable
// list still gets a model, with no finishers.
std::unique_ptr<ModelInfo> ModelInfo::ForPrinter(HANDLE printer) {
  auto info = QueryPrinterInfo(printer);
  auto model = std::make_unique<ModelInfo>(std::u16string_view(info ? info->driverName : u""));
  model->printer = printer;
  model->ReadUserForms(printer);
  model->ReadFinisherList(printer);
  return model;
}

// The list holds resolution codes, so each is converted to dots per inch before comparing.
BOOL ModelInfo::IsResolutionSupported(int dpi) const {
  for (size_t i = 0, n = OptionCount(lists.resolutions); i < n; ++i)
    if (ResolutionDpi(lists.resolutions[i].value) == dpi) return TRUE;
  return FALSE;
}

// The paper code is translated and written back first, and the translated code then selects one of
// four cases: custom, a table size, a user form, or anything else. The devmode is changed even
// when the caller only wants the size.
PaperExtent ModelInfo::GetPaperSize(DEVMODEW* devmode) const {
  DMEXTRA* x = Extra(devmode);
  PaperExtent result{};
  int code = TranslateStandardPaper(devmode->dmPaperSize);
  devmode->dmPaperSize = static_cast<SHORT>(code);
  if (code == kCustomPaper) {
    // The extra block's sizes are brought to whole units and stored back. The returned extent
    // equals dmPaperWidth and dmPaperLength in either branch below.
    LONG w = Measure::FromRaw(x->dmxPaperWidth).ToInt();
    LONG l = Measure::FromRaw(x->dmxPaperLength).ToInt();
    x->dmxPaperWidth = Measure(w).Raw();
    x->dmxPaperLength = Measure(l).Raw();
    if (w == devmode->dmPaperWidth && l == devmode->dmPaperLength)
      result = {w, l};
    else
      result = {devmode->dmPaperWidth, devmode->dmPaperLength};
  } else if (const PaperSize* p = code > kCustomPaper ? FindPaperSize(code) : nullptr) {
    // Table sizes replace both the public fields and the extra block's, so the two agree
    // afterwards.
    devmode->dmPaperWidth = static_cast<SHORT>(p->width);
    devmode->dmPaperLength = static_cast<SHORT>(p->length);
    x->dmxPaperWidth = Measure(p->width).Raw();
    x->dmxPaperLength = Measure(p->length).Raw();
    result = {p->width, p->length};
  } else if (const UserForm* form = UserFormOfCode(code)) {
    // A form's sizes go to the extra block and the result; dmPaperWidth and dmPaperLength keep
    // what they held.
    x->dmxPaperWidth = Measure(form->width).Raw();
    x->dmxPaperLength = Measure(form->length).Raw();
    result = {form->width, form->length};
  } else {
    // A code that resolves to nothing, such as 300 when slot 19 is free, becomes custom paper with
    // the devmode's own sizes.
    devmode->dmPaperSize = kCustomPaper;
    result = {devmode->dmPaperWidth, devmode->dmPaperLength};
  }
  devmode->dmScale = 100;
  return result;
}

std::u16string_view ModelInfo::MediaNameW(size_t index) const {
  if (index >= mediaNames.size()) return {};
  return mediaNames[index];
}

std::string ModelInfo::MediaName(size_t index) const {
  std::string name = AnsiText(MediaNameW(index));
  if (name.size() > 1023) name.resize(1023);
  return name;
}

// ---- user forms ----------------------------------------------------------------------

std::u16string_view UserFormNameView(const UserForm& form) {
  // A name of 32 characters has no NUL. find then returns npos, and min turns that into the full
  // length.
  std::u16string_view name(form.name, 32);
  return name.substr(0, std::min(name.find(u'\0'), name.size()));
}

bool ModelInfo::UserFormInUse(int slot) const {
  // userFormCount is a public field, so it is capped at the table size before any slot is indexed.
  if (slot < 0 || slot >= std::min<int>(userFormCount, kMaxUserForms)) return false;
  // A freed slot is cleared whole; a stored record with a size but no name is still a form.
  const UserForm& form = userForms[static_cast<size_t>(slot)];
  return form.name[0] != 0 || form.width != 0 || form.length != 0;
}

// Code 281 is slot 0 and 344 is slot 63. A lower code gives a negative slot, which UserFormInUse
// rejects.
const UserForm* ModelInfo::UserFormOfCode(int code) const {
  int slot = code - kFirstUserFormCode;
  return UserFormInUse(slot) ? &userForms[static_cast<size_t>(slot)] : nullptr;
}

int ModelInfo::FindUserForm(std::u16string_view name) const {
  // Stored names hold at most 32 characters, so a longer name is cut the same way before
  // comparing.
  name = name.substr(0, 32);
  for (int i = 0; i < std::min<int>(userFormCount, kMaxUserForms); ++i)
    if (UserFormInUse(i) && UserFormNameView(userForms[static_cast<size_t>(i)]) == name) return i;
  return -1;
}

int ModelInfo::UserFormsInUse() const {
  int n = 0;
  for (int i = 0; i < std::min<int>(userFormCount, kMaxUserForms); ++i) n += UserFormInUse(i);
  return n;
}

// The name is searched first so that saving an existing form keeps its slot and paper code. With
// slots 0 and 2 used and 1 free, a new name goes to slot 1 and gets code 282. A form without a
// name is refused with -1.
int ModelInfo::SaveUserForm(const UserForm& form) {
  if (form.name[0] == 0) return -1;
  int slot = FindUserForm(UserFormNameView(form));
  if (slot < 0) {
    const int slots = std::min<int>(userFormCount, kMaxUserForms);
    for (int i = 0; i < slots && slot < 0; ++i)
      if (!UserFormInUse(i)) slot = i;
    // Appending comes last, when no slot below the count is free and the table has room.
    if (slot < 0 && slots < kMaxUserForms) slot = slots;
    if (slot < 0) return -1;
  }
  userForms[static_cast<size_t>(slot)] = form;
  if (slot >= userFormCount) userFormCount = static_cast<WORD>(slot + 1);
  return slot;
}

// Clearing the record is what marks the slot free. With slots 0 to 2 in use, deleting 1 leaves the
// count at 3; deleting 2 afterwards drops it to 1, as both end slots are now free.
void ModelInfo::DeleteUserForm(int slot) {
  if (slot < 0 || slot >= std::min<int>(userFormCount, kMaxUserForms)) return;
  userForms[static_cast<size_t>(slot)] = {};
  while (userFormCount > 0 && !UserFormInUse(userFormCount - 1)) --userFormCount;
}

void ModelInfo::ReadUserForms(HANDLE printerHandle) {
  PrinterDataReader r(printerHandle);
  // A missing count is taken as 0 and leaves an empty table. The cap below keeps the loop within
  // the 64 slots.
  DWORD count = r.Dword(kUserFormCountValue).value_or(0);
  if (count > kMaxUserForms) count = kMaxUserForms;
  userFormCount = 0;
  userForms = {};
  // A stored form of the wrong size or type keeps its place as an empty
  // form (no name, no size, which no paper code resolves to), so the forms
  // after it keep their paper codes (281 + their index) and the table never
  // holds a half-read record.
  for (DWORD i = 1; i <= count; ++i) {
    // Stored values are numbered from 1 and slots from 0, so value 1 fills slot 0.
    auto bytes = r.Binary(NumberedName(kUserFormFormat, static_cast<int>(i)), sizeof(UserForm), sizeof(UserForm));
    if (bytes && bytes->size() == sizeof(UserForm))
      std::memcpy(&userForms[userFormCount], bytes->data(), sizeof(UserForm));
    ++userFormCount;
  }
}

namespace {

// Writes `count` records and clears the values of numbers up to the count
// stored before, as the user forms and the finisher list are kept.
template <class RecordBytes>
void WriteNumberedList(HANDLE printer, const char16_t* countName, const char16_t* format, DWORD count,
                       RecordBytes recordBytes) {
  PrinterDataReader r(printer);
  // The old count must be read before it is overwritten, as it tells how many old values remain.
  // With 5 stored and 3 to write, values 1 to 3 are written and 4 and 5 emptied.
  DWORD stored = r.Dword(countName).value_or(0);
  WriteDword(printer, countName, count);
  for (DWORD i = 1; i <= std::max(stored, count); ++i) {
    std::u16string name = NumberedName(format, static_cast<int>(i));
    if (i <= count)
      WriteBinary(printer, name, recordBytes(i - 1));
    else
      WriteBinary(printer, name, {});
  }
}

}  // namespace

// Free slots are written too, as zeroed records, so the later forms keep their numbers and paper
// codes when read back.
void ModelInfo::WriteUserForms(HANDLE printerHandle) {
  if (userFormCount > kMaxUserForms) userFormCount = kMaxUserForms;
  WriteNumberedList(printerHandle, kUserFormCountValue, kUserFormFormat, userFormCount, [&](DWORD i) {
    return std::span<const BYTE>(reinterpret_cast<const BYTE*>(&userForms[i]), sizeof(UserForm));
  });
}

// ---- finisher list ---------------------------------------------------------------------

DWORD ModelInfo::ReadFinisherList(HANDLE printerHandle) {
  // Cleared before reading, so a failed count leaves an empty list rather than the previous one.
  finishers.clear();
  PrinterDataReader r(printerHandle);
  auto count = r.Dword(kFinisherCountValue);
  if (!count) return r.LastError();
  DWORD n = std::min<DWORD>(*count, kMaxFinishers);
  for (DWORD i = 1; i <= n; ++i) {
    // 652 bytes hold a one-program record; a larger one is read again at
    // the size the first read reported.
    auto bytes = r.Binary(NumberedName(kFinisherFormat, static_cast<int>(i)), FinisherRecordSize(1),
                          static_cast<DWORD>(FinisherRecordSize(0xFFFF)));
    // A skipped value leaves no gap: if the second of three is missing, the third becomes index 1.
    // User forms, in contrast, keep their places.
    if (!bytes) continue;
    // A record whose program count exceeds its size is treated as missing.
    if (auto f = Finisher::FromBytes(*bytes)) finishers.push_back(std::move(*f));
  }
  return ERROR_SUCCESS;
}

void ModelInfo::WriteFinisherList(HANDLE printerHandle) {
  if constexpr (kKernelMode) {
    (void)printerHandle;
  } else {
    // Values are numbered by list position, so entries skipped on reading are closed up in the
    // stored list as well.
    WriteNumberedList(printerHandle, kFinisherCountValue, kFinisherFormat, static_cast<DWORD>(finishers.size()),
                      [&](DWORD i) { return std::span<const BYTE>(finishers[i].Bytes(), finishers[i].Size()); });
  }
}

// Same-name replacement is tried before the limit, so it works even with 64 entries and keeps the
// entry's index. The lowest success value is 5, so 0 can only mean a full list.
int ModelInfo::AddFinisher(Finisher finisher) {
  for (size_t i = 0; i < finishers.size(); ++i) {
    if (finishers[i].ModelName() == finisher.ModelName()) {
      finishers[i] = std::move(finisher);
      return static_cast<int>(5 + i);
    }
  }
  if (finishers.size() >= kMaxFinishers) return 0;
  finishers.push_back(std::move(finisher));
  // The new entry is already counted: as third entry it returns 5 + 3 - 1 = 7.
  return static_cast<int>(5 + finishers.size() - 1);
}

// Changes only the list in memory; WriteFinisherList stores it. A missing or malformed record, or
// one without programs, adds nothing.
int ModelInfo::AddReportedFinisher(HANDLE printerHandle) {
  PrinterDataReader r(printerHandle);
  auto bytes = r.Binary(kReportedFinisherValue, kReportedFinisherSize, kReportedFinisherSize);
  if (!bytes) return 0;
  auto f = Finisher::FromBytes(*bytes);
  if (!f || f->ProgramCount() == 0) return 0;
  // Has to happen before the move below, which hands the record's storage to the list.
  if (f->Version() == kBuiltInFolderVersion) f->SetVersion(kReportedFinisherVersion);
  return AddFinisher(std::move(*f));
}

// The built-in folders share one model name, so adding another type replaces the earlier one at
// the same index.
int ModelInfo::AddBuiltInFolder(int finisherType) {
  auto f = BuiltInFolder(finisherType);
  if (!f) return 0;
  return AddFinisher(std::move(*f));
}

// ---- raster stamps -------------------------------------------------------------------------

void ModelInfo::ReadRasterStamps(HANDLE printerHandle) {
  // Zeroed first, so a failed read yields no names and a short value ends in NULs.
  rasterStamps.assign(kTextBufferBytes, 0);
  PrinterDataReader r(printerHandle);
  if (auto bytes = r.Binary(kRasterStampsValue, kTextBufferBytes, kTextBufferBytes))
    std::memcpy(rasterStamps.data(), bytes->data(), std::min<size_t>(bytes->size(), kTextBufferBytes));
}

// The units A, NUL, B, C, NUL, NUL give the names A and BC. Text still without its NUL at the
// limit of 4095 units is not returned.
std::vector<std::u16string> ModelInfo::RasterStampNames() const {
  std::vector<std::u16string> names;
  const size_t chars = std::min<size_t>(rasterStamps.size(), 8190) / 2;
  std::u16string current;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c;
    // The buffer is bytes, so each unit is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&c, rasterStamps.data() + 2 * i, 2);
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    if (current.empty()) break;
    names.push_back(std::move(current));
    // The string was moved from, so it is emptied explicitly before the next name is collected.
    current.clear();
  }
  return names;
}

// ---- texts ---------------------------------------------------------------------------------

#if ORV_SETTINGS_KERNEL_MODE || defined(ORV_SETTINGS_NO_MODULES)

LPCWSTR ModelInfo::LoadText(UINT textId) {
  (void)textId;
  textBuffer.clear();
  return textBuffer.c_str();
}

void ModelInfo::UnloadTexts() {}

HMODULE ModelInfo::ResModule() { return nullptr; }

#else

HMODULE ModelInfo::ResModule() {
  if (!resTried) {
    // Set before loading, so a failure is remembered and later calls return null without trying
    // again.
    resTried = true;
    std::u16string path = platform::files::SystemDirectory() + u"\\Spool\\Drivers\\w32x86\\2\\PLOTRES.DLL";
    resModule = LoadLibraryW(path.c_str());
    // A handle value below 32, null included, counts as failure, and the same path is tried once
    // more.
    if (reinterpret_cast<ULONG_PTR>(resModule) < 32) resModule = LoadLibraryW(path.c_str());
    if (reinterpret_cast<ULONG_PTR>(resModule) < 32) {
      resModule = nullptr;
    } else {
      // The run-time locale named by text 4000 ("English"); hosts that do
      // not know the name keep their locale.
      WCHAR locale[64] = {};
      // setlocale acts on the whole process, not just this object.
      if (LoadStringW(resModule, 4000, locale, 64) > 0)
        std::setlocale(LC_ALL, platform::base::ToUtf8(platform::base::View(locale)).c_str());
    }
  }
  return resModule;
}

// The pointer refers to textBuffer and holds only until the next LoadText or the end of this
// object. A failure gives an error text instead of null.
LPCWSTR ModelInfo::LoadText(UINT textId) {
  // Called for its effect on resModule, which is tested below.
  ResModule();
  WCHAR buffer[512] = {};
  if (resModule && LoadStringW(resModule, textId, buffer, 512) > 0) {
    textBuffer = buffer;
  } else {
    DWORD error = GetLastError();
    textBuffer = platform::base::FormatW(u"LoadString Error=%02d (0X%X)", static_cast<int>(error),
                                         static_cast<unsigned>(error));
  }
  return textBuffer.c_str();
}

// Clearing the handle prevents a second FreeLibrary. resTried stays set, so the library is not
// loaded again by this object.
void ModelInfo::UnloadTexts() {
  if (resModule) FreeLibrary(resModule);
  resModule = nullptr;
}

#endif

}  // namespace orv::settings
