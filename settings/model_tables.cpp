// The constant tables of the settings library: models, option lists, paper,
// media and roll tables. Text numbers are those of PLOTRES's string table.
#include <algorithm>
#include <array>
#include <vector>

#include "settings/model_info.h"

namespace orv::settings {

// Counts entries up to the {0, 0} terminator, which is not included. Both fields must be zero to
// end a list, since many real entries have value 0, such as {5253, 0}. A null list counts as
// empty.
size_t OptionCount(const OptionItem* list) {
  size_t n = 0;
  if (list)
    while (list[n].textId != 0 || list[n].value != 0) ++n;
  return n;
}

// Returns the first entry with this value, or nullptr if there is none or the list is null. The
// search stops before the terminator, so looking for 0 cannot return the closing {0, 0}.
const OptionItem* FindOption(const OptionItem* list, LONG value) {
  for (size_t i = 0, n = OptionCount(list); i < n; ++i)
    if (list[i].value == value) return &list[i];
  return nullptr;
}

namespace {

// ---- model table -------------------------------------------------------------
struct ModelName {
  // Several names map to one type; the type alone decides rolls, bins and media.
  int type;
  const char16_t* name;
};
// Names are compared whole, so each spelling a driver may use needs its own row, including the
// variants ending in PS. A name left out here is treated as the colour model by
// ModelTypeFromDriverName.
constexpr ModelName kModelNames[] = {
    {kModelT40, u"Tandrel T40"},
    {kModelT40, u"ORV T40"},
    {kModelT40, u"ORV Lumeno T40"},
    {kModelT40, u"Lumeno T40"},
    {kModelT40, u"Lumeno T40 PS"},
    {kModelT40, u"Lumeno Print System T40"},
    {kModelT40, u"Lumeno Print System T40 PS"},
    {kModelT50, u"Tandrel T50"},
    {kModelT50, u"ORV T50"},
    {kModelT50, u"ORV Lumeno T50"},
    {kModelT50, u"Lumeno T50"},
    {kModelT50, u"Lumeno T50 PS"},
    {kModelT50, u"Lumeno Print System T50"},
    {kModelT50, u"Lumeno Print System T50 PS"},
    {kModelT60, u"Tandrel T60"},
    {kModelT60, u"ORV T60"},
    {kModelT60, u"ORV Lumeno T60"},
    {kModelT60, u"Lumeno T60"},
    {kModelT60, u"Lumeno T60 PS"},
    {kModelT60, u"Lumeno Print System T60"},
    {kModelT60, u"Lumeno Print System T60 PS"},
    {kModelT70, u"Tandrel T70"},
    {kModelT70, u"ORV T70"},
    {kModelT70, u"ORV Lumeno T70"},
    {kModelT70, u"Lumeno T70"},
    {kModelT70, u"Lumeno T70 PS"},
    {kModelT70, u"Lumeno Print System T70"},
    {kModelT70, u"Lumeno Print System T70 PS"},
    {kModelColour, u"V9 Pro"},
    {kModelColour, u"V9-PRO"},
    {kModelColour, u"V9-PRO With Tandrel"},
    {kModelColour, u"V9-PRO With Tandrel PS"},
    {kModelColour, u"Lumeno Color Print System V9 Pro"},
    {kModelColour, u"Lumeno Color Print System V9 Pro PS"},
    {kModelR10R20, u"Lumeno Print System R10p"},
    {kModelR10R20, u"Lumeno Print System R10p PS"},
    {kModelR10R20, u"Lumeno Print System R20p"},
    {kModelR10R20, u"Lumeno Print System R20p PS"},
    {kModelR30, u"Lumeno Print System R30dp"},
    {kModelR30, u"Lumeno Print System R30dp PS"},
};
// Adding or removing a name means changing this count too, so that a row cannot get lost
// unnoticed.
static_assert(std::size(kModelNames) == 40);

// Only A–Z fold; the model table is compared that way.
bool EqualsAsciiCaseless(std::u16string_view a, std::u16string_view b) {
  // Different lengths never match, so there is no trimming or prefix match, and the loop below can
  // index both strings with i.
  if (a.size() != b.size()) return false;
  // Lower case lies 32 above upper case in ASCII: 'a' (97) becomes 'A' (65). Digits, punctuation
  // and non-ASCII letters pass through unchanged, so the result does not depend on the locale.
  auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// ---- paper table ---------------------------------------------------------------
constexpr PaperSize kPapers[] = {
    {256, 0, 0, 5728, nullptr},
    {257, 2159, 2794, 5713, "LETTER"},
    {258, 2794, 4318, 5714, "LEDGER"},
    {259, 2159, 2794, 5715, "ANSI_A"},
    {260, 2794, 4318, 5716, "ANSI_B"},
    {261, 4318, 5588, 5717, "ANSI_C"},
    {262, 5588, 8636, 5718, "ANSI_D"},
    {263, 8636, 11176, 5719, "ANSI_E"},
    {264, 2286, 3048, 5720, "ARCH_A"},
    {265, 3048, 4572, 5721, "ARCH_B"},
    {266, 4572, 6096, 5722, "ARCH_C"},
    {267, 6096, 9144, 5701, "ARCH_D"},
    {268, 9144, 12192, 5702, "ARCH_E"},
    {269, 7620, 10668, 5703, "ARCH_30"},
    {270, 8410, 11890, 5704, "ISO_A0"},
    {271, 5940, 8410, 5705, "ISO_A1"},
    {272, 4200, 5940, 5706, "ISO_A2"},
    {273, 2970, 4200, 5707, "ISO_A3"},
    {274, 2100, 2970, 5708, "ISO_A4"},
    {275, 7070, 10000, 5712, "ISO_B1"},
    {276, 5000, 7070, 5711, "ISO_B2"},
    {277, 3530, 5000, 5710, "ISO_B3"},
    {278, 2500, 3530, 5709, "ISO_B4"},
    {279, 2159, 2794, 0, "ANY_ROLL"},
    {280, 9144, 32767, 0, "ANY"},
};

// ---- media table ---------------------------------------------------------------
constexpr MediaInfo kMedia[kMediaCodes] = {
    {0, 5253, u"Bond", "PAPER"},
    {1, 5254, u"Vellum", "VELLUM"},
    {2, 5255, u"Film", "FILM"},
    {3, 5256, u"Any", "ANY"},
    {4, 5259, u"PRODUCTION_360", "PRODUCTION_360"},
    {5, 5257, u"PRESENTATION_360", "PRESENTATION_360"},
    {6, 5258, u"PRESENTATION_720", "PRESENTATION_720"},
    {7, 5260, u"REINFORCED_PAPER_360", "REINFORCED_PAPER_360"},
    {8, 5261, u"WHITE_MATTE_FILM_360", "WHITE_MATTE_FILM_360"},
    {9, 5262, u"BACKLIT_FILM_360/720", "BACKLIT_FILM_360/720"},
    {10, 5263, u"POLY_CLOTH_360", "POLY_CLOTH_360"},
    {11, 5264, u"POLY_CANVAS_360", "POLY_CANVAS_360"},
    {12, 5265, u"PSV_360", "PSV_360"},
    {13, 5266, u"PHOTOGLOSSY_PAPER_360", "PHOTOGLOSSY_PAPER_360"},
    {14, 5267, u"90_GM_GA_PAPER_360", "90_GM_GA_PAPER_360"},
    {15, 5268, u"OUTDOOR_PAPER_360", "OUTDOOR_PAPER_360"},
    {16, 5269, u"DISPLAY_PAPER_720", "DISPLAY_PAPER_720"},
    {17, 5270, u"BACKLIT_FILM_360", "BACKLIT_FILM_360"},
    {18, 5271, u"BACKLIT_FILM_720", "BACKLIT_FILM_720"},
    {19, 5272, u"LINE_ART_360", "LINE_ART_360"},
};

// ---- roll widths ----------------------------------------------------------------
constexpr RollWidth kRolls[kRollWidthCodes] = {
    {0, 5610, "ROLL_11"},   {1, 5611, "ROLL_12"},    {2, 5614, "ROLL_17"},    {3, 5615, "ROLL_18"},
    {4, 5617, "ROLL_22"},   {5, 5618, "ROLL_24"},    {6, 5619, "ROLL_30"},    {7, 5620, "ROLL_34"},
    {8, 5621, "ROLL_36"},   {9, 5622, "ROLL_38"},    {10, 5623, "ROLL_42"},   {11, 5624, "ROLL_44"},
    {12, 5625, "ROLL_48"},  {13, 5626, "ROLL_50"},   {14, 5627, "ROLL_53"},   {15, 5628, "ROLL_54"},
    {16, 5604, "ROLL_A3"},  {17, 5631, "ROLL_B3"},   {18, 5603, "ROLL_A2"},   {19, 5630, "ROLL_B2"},
    {20, 5602, "ROLL_A1"},  {21, 5605, "ROLL_A1+"},  {22, 5629, "ROLL_B1"},   {23, 5608, "ROLL_750"},
    {24, 5601, "ROLL_A0"},  {25, 5606, "ROLL_A0+"},  {26, 5607, "ROLL_A0++"}, {27, 5609, "ROLL_900"},
};

// Indexed directly by output size values 0 to 4, in the same order as the fixed entries that
// Built() puts at the head of the output lists.
constexpr const char* kOutputSizeKeywords[5] = {"ANY_ANSI", "ANY_ARCH", "ANY_ISO", "ANY", "ANY_ROLL"};

// ---- fixed option lists -------------------------------------------------------------
constexpr OptionItem kFirmwareLevels[] = {{5907, 0}, {5908, 1}, {5910, 2}, {5911, 3}, {5912, 4}, {5913, 5},
                                          {5915, 6}, {5916, 7}, {5917, 8}, {5918, 9}, {5919, 10}, {0, 0}};
// The shorter bin lists below keep the first rows of this one and the same two closing entries. A
// model with three roll sources gets 257 to 259 plus 4 and 7, five entries in all.
constexpr OptionItem kBins6[] = {{5401, 257}, {5402, 258}, {5403, 259}, {5404, 260}, {5405, 261},
                                 {5406, 262}, {5252, 4},   {5251, 7},   {0, 0}};
constexpr OptionItem kBins2[] = {{5401, 257}, {5402, 258}, {5252, 4}, {5251, 7}, {0, 0}};
constexpr OptionItem kBins3[] = {{5401, 257}, {5402, 258}, {5403, 259}, {5252, 4}, {5251, 7}, {0, 0}};
constexpr OptionItem kBins4[] = {{5401, 257}, {5402, 258}, {5403, 259}, {5404, 260},
                                 {5252, 4},   {5251, 7},   {0, 0}};
// Repeats the text numbers of the first four kMedia rows, so a change there has to be made here as
// well.
constexpr OptionItem kMediaMono[] = {{5253, 0}, {5254, 1}, {5255, 2}, {5256, 3}, {0, 0}};
// Sets the order in which the colour model lists its media; the numbers are indexes into kMedia.
// Codes 0, 1, 2 and 9 are left out but keep their rows in kMedia, so MediaByCode still resolves
// them.
constexpr int kColourMediaOrder[] = {4, 5, 6, 7, 8, 17, 18, 10, 11, 12, 13, 14, 15, 16, 19, 3};
// In this and the following lists the second number is the value and the position is only the
// order of presentation. The value 3 comes last here and 2 precedes 1 in kDocumentType, so entries
// must be found with FindOption, not by using a value as an index.
constexpr OptionItem kFolders[] = {{5802, 0}, {5803, 1}, {5804, 2}, {5801, 3}, {0, 0}};
// All five fold lists open with {5217, 0}, and a value means the same text wherever it appears: 4
// is text 5030 in both kFold3 and kFold4. A new entry needs a value that none of the five uses for
// another text.
constexpr OptionItem kFold0[] = {{5217, 0}, {5218, 8}, {5219, 9}, {0, 0}};
constexpr OptionItem kFold1[] = {{5217, 0}, {0, 0}};
constexpr OptionItem kFold2[] = {{5217, 0}, {5027, 1}, {5028, 2}, {5029, 3}, {0, 0}};
constexpr OptionItem kFold3[] = {{5217, 0}, {5030, 4}, {5033, 6}, {5032, 7}, {0, 0}};
constexpr OptionItem kFold4[] = {{5217, 0}, {5031, 5}, {5030, 4}, {0, 0}};
constexpr OptionItem kBannerPage[] = {{5200, 0}, {5201, 1}, {5202, 2}, {5203, 3}, {0, 0}};
constexpr OptionItem kLabel[] = {{5204, 0}, {5205, 1}, {5206, 2}, {0, 0}};
constexpr OptionItem kRasterStamp[] = {{5207, 0}, {5208, 1}, {5209, 2}, {0, 0}};
constexpr OptionItem kPlotNesting[] = {{5210, 0}, {5211, 1}, {5212, 2}, {0, 0}};
constexpr OptionItem kMismatchMono[] = {{5213, 0}, {5214, 1}, {5215, 2}, {5216, 3}, {0, 0}};
// The same as the monochrome list without value 3, so a setting of 3 has no entry on the colour
// model.
constexpr OptionItem kMismatchColour[] = {{5213, 0}, {5214, 1}, {5215, 2}, {0, 0}};
constexpr OptionItem kQuality[] = {{5026, 0}, {5001, 1}, {5002, 2}, {0, 0}};
constexpr OptionItem kRenderMode[] = {{5230, 0}, {5231, 1}, {0, 0}};
constexpr OptionItem kDocumentType[] = {{5021, 0}, {5022, 2}, {5023, 1}, {5024, 3}, {0, 0}};
constexpr OptionItem kVectorHalftone[] = {{5034, 0}, {5035, 1}, {0, 0}};
constexpr OptionItem kFineLines[] = {{5036, 0}, {5037, 1}, {0, 0}};
constexpr OptionItem kPageRotation[] = {{5112, 0}, {5113, 1}, {5114, 2}, {5115, 3}, {5116, 4}, {0, 0}};
constexpr OptionItem kStampRotation[] = {{5112, 0}, {5113, 1}, {5114, 2}, {5115, 3}, {0, 0}};
// The values are codes for ResolutionDpi: 0, 1 and 2 give 200, 300 and 400 dpi. Code 3, for 600
// dpi, is not offered.
constexpr OptionItem kResolutions[] = {{5003, 0}, {5004, 1}, {5005, 2}, {0, 0}};
constexpr OptionItem kHorizontalPlacement[] = {{5450, 0}, {5452, 2}, {5451, 1}, {5456, 5}, {0, 0}};
// Shares values 2 and 5 with the horizontal list, with the same texts, but uses 7 and 8 for its
// own two choices, so no value has two meanings across the lists.
constexpr OptionItem kVerticalPlacement[] = {{5457, 7}, {5452, 2}, {5458, 8}, {5456, 5}, {0, 0}};
constexpr OptionItem kLabelXPosition[] = {{5450, 0}, {5452, 2}, {5451, 1}, {5453, 3},
                                          {5454, 4}, {5456, 5}, {0, 0}};
constexpr OptionItem kTitleBlock[] = {{5220, 0}, {5221, 1}, {5222, 2}, {5223, 3}, {5224, 4}, {0, 0}};
// The lists by paper family carry full paper codes (257 and up) as values, unlike the scaling and
// manual feed lists, which carry positions 1 to 22. Their text numbers repeat those in kPapers and
// have to agree with them.
constexpr OptionItem kLetterLedger[] = {{5713, 257}, {5714, 258}, {0, 0}};
constexpr OptionItem kAnsi[] = {{5715, 259}, {5716, 260}, {5717, 261}, {5718, 262}, {5719, 263}, {0, 0}};
constexpr OptionItem kArch[] = {{5720, 264}, {5721, 265}, {5722, 266}, {5701, 267},
                                {5702, 268}, {5703, 269}, {0, 0}};
constexpr OptionItem kIso[] = {{5704, 270}, {5705, 271}, {5706, 272}, {5707, 273}, {5708, 274},
                               {5712, 275}, {5711, 276}, {5710, 277}, {5709, 278}, {0, 0}};
constexpr OptionItem kCustom[] = {{5728, 256}, {0, 0}};

// Lists built from the tables above, once.
struct BuiltLists {
  // Each vector ends with a {0, 0} entry once Built() has returned, so its data() can be used like
  // one of the fixed arrays above.
  std::vector<OptionItem> colourMedia;
  std::vector<OptionItem> monoRolls, colourRolls;
  std::vector<OptionItem> monoOutput, colourOutput;
  std::vector<OptionItem> monoScaling, colourScaling;
  std::vector<OptionItem> allPapers, manualFeedPapers, labelFonts;
};

// Selects codes 0 to 8 and 16 to 27, which makes 9 + 12 = 21 of the 28 widths.
bool MonoRoll(int code) { return code <= 8 || code >= 16; }

// Builds the lists on the first call and returns the same object afterwards; C++ makes the
// initialisation of a local static happen once even with several threads. The vectors are not
// changed after that, so the pointers ModelInfo::Init takes from them stay valid until the program
// shuts down.
const BuiltLists& Built() {
  static const BuiltLists lists = [] {
    BuiltLists b;
    // The code serves as the row index, which holds only while kMedia stays sorted by code without
    // gaps.
    for (int code : kColourMediaOrder) b.colourMedia.push_back({kMedia[code].textId, code});
    for (const RollWidth& r : kRolls) {
      b.colourRolls.push_back({r.textId, r.code});
      if (MonoRoll(r.code)) b.monoRolls.push_back({r.textId, r.code});
    }
    // Values 0 to 4 are taken here, which is why roll values in the output lists are shifted by
    // kRollOutputSizeBase: roll 0 becomes 5.
    const OptionItem outputFixed[] = {{5723, 0}, {5724, 1}, {5725, 2}, {5726, 3}, {5727, 4}};
    for (const OptionItem& item : outputFixed) {
      b.monoOutput.push_back(item);
      b.colourOutput.push_back(item);
    }
    // One pass fills three lists with the same texts but different values: allPapers stores the
    // paper code and the scaling lists store the position. A4 is 274 in the first and 18 in the
    // others.
    for (int pos = 1; pos <= kPaperPositions; ++pos) {
      const PaperSize* p = FindPaperSize(PaperCodeOfPosition(pos));
      b.allPapers.push_back({p->textId, p->code});
      b.monoScaling.push_back({p->textId, pos});
      b.colourScaling.push_back({p->textId, pos});
    }
    b.allPapers.push_back({5728, kCustomPaper});
    // Has to run after the paper loop, so that rolls come behind the papers, and before the
    // terminators are added, since a copied {0, 0} would turn into an entry with value 5 or 23.
    // Roll 8 becomes 13 in the output list and 31 in the scaling list.
    for (const OptionItem& r : b.monoRolls) {
      b.monoOutput.push_back({r.textId, r.value + kRollOutputSizeBase});
      b.monoScaling.push_back({r.textId, r.value + kRollScalingSizeBase});
    }
    for (const OptionItem& r : b.colourRolls) {
      b.colourOutput.push_back({r.textId, r.value + kRollOutputSizeBase});
      b.colourScaling.push_back({r.textId, r.value + kRollScalingSizeBase});
    }
    // Positions 1…18 in order, then the ISO B sizes from B4 down to B1.
    for (int pos = 1; pos <= 18; ++pos)
      b.manualFeedPapers.push_back({FindPaperSize(PaperCodeOfPosition(pos))->textId, pos});
    // Counts down, so the values 22, 21, 20, 19 follow 18.
    for (int pos = 22; pos >= 19; --pos)
      b.manualFeedPapers.push_back({FindPaperSize(PaperCodeOfPosition(pos))->textId, pos});
    // Values 0…38: texts 4033–4039, 4017–4032, 4001–4016.
    LONG value = 0;
    // The values run on across the three loops: 0 to 6 here, then 7 to 22, then 23 to 38. Swapping
    // the loops would give stored font values other texts.
    for (DWORD id = 4033; id <= 4039; ++id) b.labelFonts.push_back({id, value++});
    for (DWORD id = 4017; id <= 4032; ++id) b.labelFonts.push_back({id, value++});
    for (DWORD id = 4001; id <= 4016; ++id) b.labelFonts.push_back({id, value++});
    // The terminators come last, when no list is read as a source for another any more. A new
    // vector in BuiltLists must be added here, or OptionCount would run past its end.
    for (auto* list : {&b.colourMedia, &b.monoRolls, &b.colourRolls, &b.monoOutput, &b.colourOutput,
                       &b.monoScaling, &b.colourScaling, &b.allPapers, &b.manualFeedPapers, &b.labelFonts})
      list->push_back({0, 0});
    return b;
  }();
  return lists;
}

}  // namespace

// The views point at string literals, so they outlive the returned vector. The order is that of
// the table.
std::vector<std::u16string_view> ModelDriverNames() {
  std::vector<std::u16string_view> names;
  for (const ModelName& m : kModelNames) names.push_back(m.name);
  return names;
}

// Takes the first row that matches. There is no error result: an unknown or empty name yields
// kModelColour, so a caller cannot tell it from a real colour model.
int ModelTypeFromDriverName(std::u16string_view driverName) {
  for (const ModelName& m : kModelNames)
    if (EqualsAsciiCaseless(driverName, m.name)) return m.type;
  return kModelColour;
}

const PaperSize* FindPaperSize(int code) {
  // The range check protects the subtraction below, which uses the code as a row number: 274 - 256
  // = 18 is the A4 row. Codes under 256, such as the Windows A4 code 9, give nullptr and need
  // translating first.
  if (code < kCustomPaper || code > kLastPaperCode) return nullptr;
  return &kPapers[code - kCustomPaper];
}

// Maps the Windows paper codes that have a counterpart to the table's own codes. Letter goes to
// 259 (ANSI_A), not to 257, which has the same size but another keyword. Codes from 256 up pass
// through without a check that they have a row, and nullopt reports a standard code with no
// counterpart.
std::optional<int> TranslatePaperForMerge(int code) {
  switch (code) {
    case DMPAPER_LETTER:
    case DMPAPER_LETTERSMALL:
      return 259;
    case DMPAPER_TABLOID:
    case DMPAPER_LEDGER:
    case DMPAPER_11X17:
      return 260;
    case DMPAPER_A3:
      return 273;
    case DMPAPER_A4:
      return 274;
    case DMPAPER_CSHEET:
      return 261;
    case DMPAPER_DSHEET:
      return 262;
    case DMPAPER_ESHEET:
      return 263;
    case DMPAPER_B4:
      return 278;
    default:
      if (code >= 256) return code;
      return std::nullopt;
  }
}

// Differs from TranslatePaperForMerge only for standard codes with no counterpart, which come back
// unchanged instead of as nullopt: 9 becomes 274, but 100 stays 100.
int TranslateStandardPaper(int code) {
  if (code >= 256) return code;
  return TranslatePaperForMerge(code).value_or(code);
}

// Always returns a row, so callers need no null check; a code out of range, such as -1 or 42, gets
// row 0.
const MediaInfo& MediaByCode(int code) {
  if (code < 0 || code >= kMediaCodes) return kMedia[0];
  return kMedia[code];
}

const char* MediaPjlKeyword(int code, int firmwareLevel) {
  const MediaInfo& m = MediaByCode(code);
  // Tests the row's code rather than the argument, so an unknown code that fell back to row 0 also
  // gets BOND from level 8 on.
  if (m.code == 0 && firmwareLevel >= 8) return "BOND";
  return m.pjlKeyword;
}

// Accepts negative codes and answers nullptr; the two keyword functions below rely on this when
// they subtract their base from a small value.
const RollWidth* FindRollWidth(int code) {
  if (code < 0 || code >= kRollWidthCodes) return nullptr;
  return &kRolls[code];
}

// Reverses the numbering of the output lists: 3 is the fixed keyword ANY, 26 is roll 26 - 5 = 21
// and gives ROLL_A1+, and 33 or a negative value ends in ANY_ROLL.
const char* OutputSizePjlKeyword(LONG value) {
  if (value >= 0 && value < kRollOutputSizeBase) return kOutputSizeKeywords[value];
  if (const RollWidth* r = FindRollWidth(value - kRollOutputSizeBase)) return r->pjlKeyword;
  return "ANY_ROLL";
}

const char* ScalingSizePjlKeyword(LONG value) {
  // Positions 1 to 22 lead to paper codes 257 to 278, so the custom row with its null keyword is
  // never reached. Value 0 is no position and ends in ANY_ROLL.
  if (value >= 1 && value <= kPaperPositions) return FindPaperSize(PaperCodeOfPosition(value))->pjlKeyword;
  if (const RollWidth* r = FindRollWidth(value - kRollScalingSizeBase)) return r->pjlKeyword;
  return "ANY_ROLL";
}

// Code 2 and each unknown code give 400, as kDefaultResolution is the fallback, so the result is
// never zero.
int ResolutionDpi(LONG code) {
  switch (code) {
    case 0:
      return 200;
    case 1:
      return 300;
    case 2:
      return 400;
    case 3:
      return 600;
    default:
      return kDefaultResolution;
  }
}

// Sets every list pointer and count from the model type alone. The lists live in static storage
// shared by all ModelInfo objects, so nothing here owns or frees them. A type not listed in the
// switch gets two roll sources and, since it is not the colour model, manual feed and the
// monochrome lists.
void ModelInfo::Init(int type) {
  modelType = type;
  const bool colour = type == kModelColour;
  switch (type) {
    case kModelT50:
    case kModelT60:
    case kModelR30:
      rollSources = 3;
      break;
    case kModelT40:
    case kModelColour:
      rollSources = 2;
      break;
    case kModelT70:
    case kModelR10R20:
      rollSources = 4;
      break;
    default:
      rollSources = 2;
  }
  manualFeed = !colour;
  const BuiltLists& b = Built();
  OptionLists& l = lists;
  l.firmwareLevels = kFirmwareLevels;
  l.allBins = kBins6;
  // Needs rollSources from the switch above: 4 gives six bins, 3 gives five, anything else four.
  l.bins = rollSources == 4 ? kBins4 : rollSources == 3 ? kBins3 : kBins2;
  l.media = colour ? b.colourMedia.data() : kMediaMono;
  l.rolls = colour ? b.colourRolls.data() : b.monoRolls.data();
  l.outputSizes = colour ? b.colourOutput.data() : b.monoOutput.data();
  l.scalingSizes = colour ? b.colourScaling.data() : b.monoScaling.data();
  l.allPapers = b.allPapers.data();
  l.letterLedgerPapers = kLetterLedger;
  l.ansiPapers = kAnsi;
  l.archPapers = kArch;
  l.isoPapers = kIso;
  l.customPapers = kCustom;
  l.manualFeedPapers = b.manualFeedPapers.data();
  l.folders = kFolders;
  l.foldPrograms[0] = kFold0;
  l.foldPrograms[1] = kFold1;
  l.foldPrograms[2] = kFold2;
  l.foldPrograms[3] = kFold3;
  l.foldPrograms[4] = kFold4;
  l.bannerPage = kBannerPage;
  l.label = kLabel;
  l.rasterStamp = kRasterStamp;
  l.plotNesting = kPlotNesting;
  l.mediaMismatch = colour ? kMismatchColour : kMismatchMono;
  l.quality = kQuality;
  l.renderMode = kRenderMode;
  l.documentType = kDocumentType;
  l.vectorHalftone = kVectorHalftone;
  l.fineLines = kFineLines;
  l.pageRotation = kPageRotation;
  l.stampRotation = kStampRotation;
  l.resolutions = kResolutions;
  l.horizontalPlacement = kHorizontalPlacement;
  l.verticalPlacement = kVerticalPlacement;
  l.labelXPosition = kLabelXPosition;
  l.titleBlock = kTitleBlock;
  l.labelFonts = b.labelFonts.data();

  // Init may run again on the same object, and without this the names of the previous model would
  // stay in front.
  mediaNames.clear();
  if (colour) {
    // The name list keeps code order (unlike the colour option list).
    for (int code : {4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) mediaNames.push_back(kMedia[code].text);
    mediaNames.push_back(u"Any");
  } else {
    // Same order as kMediaMono, so for monochrome models a name's index equals its media code.
    for (const char16_t* name : {u"Bond", u"Vellum", u"Film", u"Any"}) mediaNames.push_back(name);
  }
}

}  // namespace orv::settings
