// ModelInfo: the settings library's knowledge of one printer — its model,
// the option lists the property pages and capability answers show (pairs of
// PLOTRES text number and value), the paper, media and roll tables, the
// printer's user forms and finisher descriptions, and in user mode the
// PLOTRES texts.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/winbase.h"
#include "platform/include/devmode.h"
#include "settings/finisher.h"

namespace orv::settings {

// One entry of an option list. Lists end with {0, 0}.
struct OptionItem {
  DWORD textId;
  LONG value;
};
// The entries of a list before its {0, 0} end.
size_t OptionCount(const OptionItem* list);
// The entry whose value equals `value`, or nullptr.
const OptionItem* FindOption(const OptionItem* list, LONG value);

// Model types. Type 4 is never produced; 5 is the colour model and the type
// of every name the model table does not know.
enum ModelType : int {
  kModelT50 = 0,
  kModelT40 = 1,
  kModelT70 = 2,
  kModelT60 = 3,
  kModelColour = 5,
  kModelR10R20 = 6,
  kModelR30 = 7,
};
// The model table: the driver name, compared ignoring the case of A–Z.
int ModelTypeFromDriverName(std::u16string_view driverName);
// Every driver name of the model table, in table order (the names a driver is
// installed under).
std::vector<std::u16string_view> ModelDriverNames();

// User-form record, as stored in the printer data "UserForm%d".
struct UserForm {
  WCHAR name[32];
  LONG length;      // tenths of a millimetre
  LONG width;       // tenths of a millimetre
  LONG outputSize;  // a value of the output-size list (0…32)
};
static_assert(sizeof(UserForm) == 76);
// The name as stored: at most 32 characters, NUL-padded.
std::u16string_view UserFormNameView(const UserForm& form);
static_assert(offsetof(UserForm, length) == 64 && offsetof(UserForm, width) == 68 &&
              offsetof(UserForm, outputSize) == 72);
inline constexpr int kMaxUserForms = 64;
inline constexpr int kMaxFinishers = 64;
// Paper codes of user forms: kFirstUserFormCode + form index.
inline constexpr int kFirstUserFormCode = 281;

// Paper codes 256…280 (DMPAPER_USER is 256, custom).
struct PaperSize {
  int code;
  LONG width;   // tenths of a millimetre
  LONG length;  // tenths of a millimetre
  DWORD textId; // 0 for the two codes without a list text (279, 280)
  const char* pjlKeyword;  // nullptr for 256 (from dmxMapOutput)
};
// The row of a paper code 256…280, or nullptr.
const PaperSize* FindPaperSize(int code);
inline constexpr int kCustomPaper = 256;
inline constexpr int kFirstPaperCode = 257;
inline constexpr int kLastPaperCode = 280;
// Paper list positions 1…22 (manual feed paper, scaling sizes) are the codes
// 257…278 in order.
inline constexpr int kPaperPositions = 22;
inline constexpr int PaperCodeOfPosition(int position) { return 256 + position; }
// Standard DEVMODE paper codes this driver translates (1 and 2 → 259, …);
// returns the code unchanged when it is not one of them.
int TranslateStandardPaper(int code);
// As above, but nullopt for any other code below 256.
std::optional<int> TranslatePaperForMerge(int code);

// Media codes 0…19.
struct MediaInfo {
  int code;
  DWORD textId;
  const char16_t* text;
  const char* pjlKeyword;  // for code 0 below firmware level 8; see MediaPjlKeyword
};
inline constexpr int kMediaCodes = 20;
// The row of a media code; any other code takes the row of code 0.
const MediaInfo& MediaByCode(int code);
// Code 0 is "PAPER" below firmware level 8 and "BOND" from level 8.
const char* MediaPjlKeyword(int code, int firmwareLevel);

// Roll width codes 0…27 (`dmxRollSize`). Output-size value = code + 5,
// scaling-size value = code + 23.
struct RollWidth {
  int code;
  DWORD textId;
  const char* pjlKeyword;
};
inline constexpr int kRollWidthCodes = 28;
inline constexpr int kRollOutputSizeBase = 5;
inline constexpr int kRollScalingSizeBase = 23;
const RollWidth* FindRollWidth(int code);  // nullptr outside 0…27
// PJL keyword of an output-size value (0…32); above 32 (or unknown) "ANY_ROLL".
const char* OutputSizePjlKeyword(LONG value);
// PJL keyword of a scaling-size value (1…50); outside it "ANY_ROLL".
const char* ScalingSizePjlKeyword(LONG value);

// Resolution codes of the resolution list → dots per inch.
int ResolutionDpi(LONG code);
inline constexpr int kDefaultResolution = 400;

// Paper groups, as bits of `dmxShowPaperTypes`.
inline constexpr LONG kShowLetterLedger = 1;
inline constexpr LONG kShowAnsi = 2;
inline constexpr LONG kShowArch = 4;
inline constexpr LONG kShowIso = 8;
inline constexpr LONG kShowUserForms = 16;

// Every option list, each ended by {0, 0}.
struct OptionLists {
  const OptionItem* firmwareLevels;
  const OptionItem* allBins;  // rolls 1–6, manual feed, automatic
  const OptionItem* bins;     // the model's: rolls 1–(roll sources), manual feed, automatic
  const OptionItem* media;    // monochrome or colour
  const OptionItem* rolls;    // monochrome (codes 0–8, 16–27) or colour (all 28)
  const OptionItem* outputSizes;
  const OptionItem* scalingSizes;
  const OptionItem* allPapers;  // 257…278, then 256 "Custom"
  const OptionItem* letterLedgerPapers;
  const OptionItem* ansiPapers;
  const OptionItem* archPapers;
  const OptionItem* isoPapers;
  const OptionItem* customPapers;
  const OptionItem* manualFeedPapers;  // positions 1…22, ISO B in the order B4, B3, B2, B1
  const OptionItem* folders;
  // (bypass, printer default, user defined); (bypass); ISO folds; ANSI folds;
  // ANSI special folds.
  const OptionItem* foldPrograms[5];
  const OptionItem* bannerPage;
  const OptionItem* label;
  const OptionItem* rasterStamp;
  const OptionItem* plotNesting;
  const OptionItem* mediaMismatch;  // the colour list stops at 2
  const OptionItem* quality;
  const OptionItem* renderMode;
  const OptionItem* documentType;
  const OptionItem* vectorHalftone;
  const OptionItem* fineLines;
  const OptionItem* pageRotation;
  const OptionItem* stampRotation;
  const OptionItem* resolutions;
  const OptionItem* horizontalPlacement;
  const OptionItem* verticalPlacement;
  const OptionItem* labelXPosition;
  const OptionItem* titleBlock;
  const OptionItem* labelFonts;
};

struct PaperExtent {
  LONG width;   // tenths of a millimetre
  LONG length;  // tenths of a millimetre
};

class ModelInfo {
 public:
  // From a driver name (the model table) or a model type.
  explicit ModelInfo(std::u16string_view driverName);
  explicit ModelInfo(int modelType);
  // From a printer: its level-2 driver name (empty when it cannot be read,
  // giving the colour model), then its user forms and finisher list.
  static std::unique_ptr<ModelInfo> ForPrinter(HANDLE printer);
  ~ModelInfo();
  ModelInfo(const ModelInfo&) = delete;
  ModelInfo& operator=(const ModelInfo&) = delete;

  int ModelType() const { return modelType; }
  bool IsColour() const { return modelType == kModelColour; }
  const OptionLists& Lists() const { return lists; }
  int RollSources() const { return rollSources; }
  bool HasManualFeed() const { return manualFeed; }
  WORD DefaultResolution() const { return kDefaultResolution; }

  BOOL IsResolutionSupported(int dpi) const;
  // Width and length of the devmode's paper; writes into the devmode as the
  // paper rules say (translated code, sizes, dmScale 100).
  PaperExtent GetPaperSize(DEVMODEW* devmode) const;
  DWORD MediaCount() const { return static_cast<DWORD>(mediaNames.size()); }
  // The media name of a list index in the ANSI code page (at most 1023
  // bytes); empty outside the list.
  std::string MediaName(size_t index) const;
  std::u16string_view MediaNameW(size_t index) const;

  // User mode: the PLOTRES text of a number (see the implementation for the
  // error text). The kernel-mode build loads no texts and gives "".
  LPCWSTR LoadText(UINT textId);
  // User mode: PLOTRES, loaded from the driver directory on first use (the
  // instance of the dialogs and pages); NULL when it cannot be loaded and in
  // the kernel-mode build.
  HMODULE ResModule();

  // Printer data (each reads or writes through the printer handle given).
  void ReadUserForms(HANDLE printer);
  void WriteUserForms(HANDLE printer);
  DWORD ReadFinisherList(HANDLE printer);  // ERROR_SUCCESS or the count's read error
  void WriteFinisherList(HANDLE printer);
  // "ORV Finisher" into the list; 5 + its index, or 0.
  int AddReportedFinisher(HANDLE printer);
  // The built-in folder of finisher type 1, 2 or 3; 5 + its index, or 0.
  int AddBuiltInFolder(int finisherType);
  // Replaces the entry with the same model name (exact comparison) or
  // appends while the list holds fewer than 64; 5 + its index, or 0.
  int AddFinisher(Finisher finisher);
  // "ORV Raster Stamps" (up to 8192 bytes) into rasterStamps.
  void ReadRasterStamps(HANDLE printer);
  // The names in rasterStamps: consecutive NUL-terminated names ending with
  // an empty one, within the first 8190 bytes.
  std::vector<std::u16string> RasterStampNames() const;

  // User forms. A form's paper code is 281 + its slot, so a deleted form
  // leaves its slot free (a cleared record) rather than moving the later forms
  // up, and the next new form takes the first free slot. userFormCount is the
  // number of slots up to the last one in use.
  bool UserFormInUse(int slot) const;
  // The form of a paper code 281 and up; nullptr for a free slot or beyond
  // the table.
  const UserForm* UserFormOfCode(int code) const;
  // The slot of the form with this name (first 32 characters), or -1.
  int FindUserForm(std::u16string_view name) const;
  int UserFormsInUse() const;
  // Replaces the form of the same name, else takes the first free slot or
  // appends; -1 when 64 forms are kept and the name is new.
  int SaveUserForm(const UserForm& form);
  // Frees a slot; free slots at the end of the table are dropped.
  void DeleteUserForm(int slot);

  // The printer's user-form slots (userFormCount ≤ 64).
  WORD userFormCount = 0;
  std::array<UserForm, kMaxUserForms> userForms{};
  // The finisher list (at most 64 entries).
  std::vector<Finisher> finishers;
  // "ORV Raster Stamps" as read (zero-filled 8192 bytes).
  std::vector<BYTE> rasterStamps;
  HANDLE printer = nullptr;
  bool editPermission = true;

 private:
  void Init(int type);
  void UnloadTexts();

  int modelType = kModelColour;
  int rollSources = 2;
  bool manualFeed = false;
  OptionLists lists{};
  std::vector<std::u16string> mediaNames;
  HMODULE resModule = nullptr;
  bool resTried = false;
  std::u16string textBuffer;
};

}  // namespace orv::settings
