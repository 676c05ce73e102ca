/*
 * Turns the option texts a user types for a print job into fields of a printer's DEVMODE and its
 * private extra part. The command line parser first stores the raw texts in PrinterOptions;
 * ApplyPrinterOptions later checks them against the model and the printer's stored data and writes
 * the matching fields. Paper and media texts are looked up in lists built from the model, so only
 * what that model offers is accepted. Text that can't be understood throws UsageError, mostly with
 * a suggestion, while a known choice that this model or printer can't take throws CommandError.
 */
#include "tools/orv/printer_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/include/host/base.h"
#include "settings/devmode.h"
#include "settings/finisher.h"
#include "settings/model_info.h"
#include "settings/printer_data.h"
#include "tools/orv/commands.h"
#include "tools/orv/name_match.h"

namespace orv::tool {

namespace {

using platform::base::ToUtf8;

// The roll width codes' widths, from the roll width texts ("36 inch Roll
// (914 mm)"): inches as 254 tenths of a millimetre each.
constexpr long kRollWidths[settings::kRollWidthCodes] = {
    2794, 3048, 4318, 4572, 5588, 6096, 7620, 8636, 9144, 9652, 10668, 11176, 12192, 12700,
    13462, 13716, 2970, 3530, 4200, 5000, 5940, 6200, 7070, 7500, 8410, 8600, 8800, 9000};

std::vector<std::string> AllNames(const std::vector<PaperChoice>& papers) {
  std::vector<std::string> names;
  for (const PaperChoice& p : papers) names.push_back(p.name);
  return names;
}

// Both sides are folded, so typed text and stored names are never compared raw.
bool SameName(const std::string& a, const std::string& b) { return FoldName(a) == FoldName(b); }

// Worded to stand in the middle of an error sentence, with or without a known model name.
std::string ModelText(const std::string& modelName) { return modelName.empty() ? "this model" : "the " + modelName; }

// The printer's reported finisher as its description: built-in folders for
// types 1…3, the reported record for 4, a list entry once resolved.
std::optional<settings::Finisher> PrinterFinisher(settings::ModelInfo& model, HANDLE printer, LONG type) {
  if (type >= 1 && type <= 3) return settings::BuiltInFolder(static_cast<int>(type));
  if (type == 4) {
    settings::PrinterDataReader r(printer);
    if (auto bytes = r.Binary(settings::kReportedFinisherValue, settings::kReportedFinisherSize,
                              settings::kReportedFinisherSize))
      return settings::Finisher::FromBytes(*bytes);
    return std::nullopt;
  }
  // List entries start at type 5, so type 7 is finishers[2] and needs at least three entries.
  // Testing type >= 5 first keeps the cast to size_t from seeing a negative number. Type 0 and
  // types past the list end up without a finisher.
  if (type >= 5 && static_cast<size_t>(type - 5) < model.finishers.size()) return model.finishers[type - 5].Clone();
  return std::nullopt;
}

// A margin: a number in inches, or with "mm" or "in" after it; the Measure
// of inches the devmode keeps.
LONG MarginRaw(std::string text) {
  double scale = 1;
  // Cuts the unit off the text and sets the scale only when something stands before it. A bare
  // "mm" therefore stays whole and fails the number check below.
  auto strip = [&](const char* unit, double factor) {
    const size_t n = std::char_traits<char>::length(unit);
    if (text.size() > n && text.compare(text.size() - n, n, unit) == 0) {
      text.resize(text.size() - n);
      scale = factor;
      return true;
    }
    return false;
  };
  // With no unit the scale stays 1, which means inches. "10mm" becomes "10" with scale 1/25.4,
  // that is 0.3937 inches, and is returned as 394.
  if (!strip("mm", 1 / 25.4)) strip("in", 1);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The empty test is needed because strtod on an empty text also stops at the terminating null.
  // Anything left after the number is refused, so "10 mm" with a space fails, as do "nan" and
  // numbers too large for a double.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
    throw UsageError("--margins takes lengths such as 0.5, 10mm or 0.5,0.5,1,1 (top, bottom, left, right)");
  const double inches = value * scale;
  if (inches > 12) throw UsageError("--margins: a margin may be at most 12 inches (305 mm)");
  // Thousandths of an inch: 0.5 gives 500, and the limit above keeps the result at 12000 or less.
  return static_cast<LONG>(std::lround(inches * 1000));
}

}  // namespace

// CLI11 writes into options while parsing, so options must outlive the parse. An option that isn't
// given leaves its optional empty, which ApplyPrinterOptions takes as "leave this setting alone".
// Ranges and names are not checked here but there, where the model is known. paperExtra lands in
// the middle of the help sentence and has to read on from "a user form".
void AddPrinterOptions(CLI::App& command, PrinterOptions& options, const std::string& paperExtra) {
  command.add_option("--paper", options.paper,
                     "a paper by name or code (ISO_A0 or A0, ARCH_D, 270), a roll (\"Roll 36in\") or a user form" +
                         paperExtra + "; orv paper list PRINTER shows them")
      ->type_name("NAME");
  command.add_option("--media", options.media, "the medium, e.g. BOND, Vellum, Film (orv media list PRINTER)")
      ->type_name("NAME");
  command.add_option("--roll", options.roll, "the paper source: a roll number 1-6, manual or auto")->type_name("N");
  command.add_option("--quality", options.quality, "fast, normal or best")->type_name("LEVEL");
  command.add_option("--copies", options.copies, "1 to 999");
  command.add_option("--fold", options.fold,
                     "a fold program of the printer's finisher (orv printer status shows them), bypass or default")
      ->type_name("PROGRAM");
  command.add_option("--margins", options.margins,
                     "all four margins, or TOP,BOTTOM,LEFT,RIGHT; inches, or with mm or in (10mm,0.5in)")
      ->type_name("M");
  command.add_option("--accounting", options.accounting, "on or off: send the account data the printer asks for")
      ->type_name("on|off");
}

// A code outside the table gives 0 instead of reading past its end.
long RollWidthTenths(int code) {
  return code >= 0 && code < settings::kRollWidthCodes ? kRollWidths[code] : 0;
}

// Takes tenths of a millimetre; units 1 selects millimetres and any other value inches. 9144 by
// 12192 reads "914.4 x 1219.2 mm" or "36.00 x 48.00 in".
std::string SizeText(long width, long length, long units) {
  char text[64];
  if (units == 1)
    std::snprintf(text, sizeof text, "%.1f x %.1f mm", width / 10.0, length / 10.0);
  else
    std::snprintf(text, sizeof text, "%.2f x %.2f in", width / 254.0, length / 254.0);
  return text;
}

// Sheets come first, then rolls, then user forms. The order matters twice: rolls take their length
// from the sheets already listed, and FindPaper returns the first match, so a sheet wins over a
// user form of the same name.
std::vector<PaperChoice> PaperChoices(const settings::ModelInfo& model) {
  std::vector<PaperChoice> papers;
  for (int code = settings::kFirstPaperCode; code < settings::kFirstPaperCode + settings::kPaperPositions; ++code) {
    const settings::PaperSize* p = settings::FindPaperSize(code);
    // Not every code in the range needs to have a paper; gaps are skipped.
    if (!p) continue;
    PaperChoice c{p->pjlKeyword, "sheet", code, p->width, p->length, -1, {std::to_string(code)}};
    const std::string keyword = p->pjlKeyword;
    // Lets ISO_A0 be asked for as A0 too.
    if (keyword.rfind("ISO_", 0) == 0) c.aliases.push_back(keyword.substr(4));
    papers.push_back(std::move(c));
  }
  // A roll prints on custom paper of its width, mapped to that roll; the
  // length is that of the standard sheet of the same width (36 x 48 in on a
  // 36 inch roll, 841 x 1189 mm on an A0 roll), else the ISO ratio.
  for (const settings::OptionItem* item = model.Lists().rolls; item && item->textId != 0; ++item) {
    const int rollCode = static_cast<int>(item->value);
    const long width = RollWidthTenths(rollCode);
    // The fallback length: a width of 9144 would give 12932.
    long length = std::lround(width * std::sqrt(2.0));
    // The first sheet within 1 mm of the roll's width supplies the length. The kind test matters
    // because rolls added in earlier rounds are in the same vector.
    for (const PaperChoice& sheet : papers)
      if (sheet.kind == "sheet" && std::labs(sheet.width - width) <= 10) {
        length = sheet.length;
        break;
      }
    const settings::RollWidth* roll = settings::FindRollWidth(rollCode);
    // Rolls all share the custom paper code, so only rollCode tells them apart, and the code is
    // not offered as an alias as it is for sheets and forms.
    PaperChoice c{ToUtf8(settings::RollSizeText(rollCode)), "roll", settings::kCustomPaper, width, length, rollCode, {}};
    if (roll) c.aliases.push_back(roll->pjlKeyword);
    papers.push_back(std::move(c));
  }
  // A form's code comes from its slot, so skipping an unused slot doesn't renumber the forms after
  // it.
  for (int slot = 0; slot < model.userFormCount; ++slot) {
    if (!model.UserFormInUse(slot)) continue;
    const settings::UserForm& form = model.userForms[slot];
    papers.push_back({ToUtf8(settings::UserFormNameView(form)), "form", settings::kFirstUserFormCode + slot,
                      form.width, form.length, -1, {std::to_string(settings::kFirstUserFormCode + slot)}});
  }
  return papers;
}

// Matches names and aliases, including codes typed as digits. Failing that, a roll width known to
// the program but not offered by this model gets its own CommandError; everything else is a
// UsageError with a suggestion.
PaperChoice FindPaper(const settings::ModelInfo& model, const std::string& text) {
  const std::vector<PaperChoice> papers = PaperChoices(model);
  for (const PaperChoice& p : papers) {
    if (SameName(p.name, text)) return p;
    for (const std::string& alias : p.aliases)
      if (SameName(alias, text)) return p;
  }
  // A roll width the model does not take is refused with the reason.
  for (int code = 0; code < settings::kRollWidthCodes; ++code)
    if (SameName(ToUtf8(settings::RollSizeText(code)), text) || SameName(settings::FindRollWidth(code)->pjlKeyword, text))
      throw CommandError("--paper " + text + ": " + (model.IsColour() ? "the colour model" : "a monochrome model") +
                         " takes no roll of this width");
  std::vector<std::string> names = AllNames(papers);
  // Aliases made only of digits stay out of the suggestions, so A0 can be proposed but a bare code
  // can't.
  for (const PaperChoice& p : papers)
    for (const std::string& alias : p.aliases)
      if (alias.find_first_not_of("0123456789") != std::string::npos) names.push_back(alias);
  throw UsageError("--paper " + text + ": no such paper" + DidYouMean(text, names));
}

// Follows the model's own list, which ends at an entry with textId 0; a model without a list gives
// an empty result.
std::vector<MediaChoice> MediaChoices(const settings::ModelInfo& model) {
  std::vector<MediaChoice> media;
  for (const settings::OptionItem* item = model.Lists().media; item && item->textId != 0; ++item) {
    const settings::MediaInfo& m = settings::MediaByCode(static_cast<int>(item->value));
    media.push_back({m.code, ToUtf8(m.text), settings::MediaPjlKeyword(m.code, 10)});
  }
  return media;
}

// Writes only the settings whose option was given. Options are applied one after another and a bad
// one throws at once, so after an exception dm may already hold the earlier changes and should not
// be used. Media has to come before fold, because the fold step looks at the medium in dm.
void ApplyPrinterOptions(const PrinterOptions& options, settings::ModelInfo& model, HANDLE printer,
                         const std::string& modelName, DEVMODEW* dm) {
  settings::DMEXTRA* x = settings::Extra(dm);
  if (options.copies) {
    // The range is checked before the cast, so the value fits dmCopies.
    if (*options.copies < 1 || *options.copies > 999) throw UsageError("--copies must be 1 to 999");
    dm->dmCopies = static_cast<short>(*options.copies);
    dm->dmFields |= DM_COPIES;
  }
  if (options.paper) {
    const PaperChoice paper = FindPaper(model, *options.paper);
    settings::SetPublicPaper(dm, paper.code, paper.width, paper.length);
    // This is the roll case: the size alone doesn't name a roll, so dmxMapOutput also has to carry
    // the roll's width code.
    if (paper.code == settings::kCustomPaper) {
      x->dmxPaperWidth = settings::Measure(static_cast<LONG>(paper.width)).Raw();
      x->dmxPaperLength = settings::Measure(static_cast<LONG>(paper.length)).Raw();
      x->dmxMapOutput = paper.rollCode + settings::kRollOutputSizeBase;
    }
    // Any newly chosen paper starts at 100 percent, so a scale set for the former one doesn't
    // carry over.
    dm->dmScale = 100;
  }
  if (options.media) {
    const std::vector<MediaChoice> media = MediaChoices(model);
    // Points into the local media vector, so it is good only within this block.
    const MediaChoice* found = nullptr;
    for (const MediaChoice& m : media)
      if (SameName(m.name, *options.media) || SameName(m.keyword, *options.media) ||
          (m.code == 0 && SameName("PAPER", *options.media)))
        found = &m;
    if (!found) {
      std::vector<std::string> names;
      for (const MediaChoice& m : media) names.push_back(m.name);
      // Looks through the media of all models, to tell a medium this model lacks from a name that
      // doesn't exist.
      for (int code = 0; code < settings::kMediaCodes; ++code)
        if (SameName(ToUtf8(settings::MediaByCode(code).text), *options.media))
          throw CommandError("--media " + *options.media + ": not a medium of " + ModelText(modelName) +
                             (model.IsColour() ? " (a colour model)" : " (a monochrome model)"));
      throw UsageError("--media " + *options.media + ": no such medium" + DidYouMean(*options.media, names));
    }
    // When --fold is given as well, the finisher options are left to the fold step below, which
    // sets them or throws.
    x->dmxMediaType = found->code;
    // Only bond is folded: another medium turns folding off, as the paper page does.
    if (found->code != 0 && !options.fold) x->dmxFinisherOptions = 0;
  }
  if (options.roll) {
    const std::string roll = FoldName(*options.roll);
    if (roll == "AUTO" || roll == "AUTOMATIC") {
      // 7 and, below, 4 are the Windows bins DMBIN_AUTO and DMBIN_MANUAL.
      dm->dmDefaultSource = 7;
    } else if (roll == "MANUAL" || roll == "MANUALFEED") {
      if (!model.HasManualFeed()) throw CommandError("--roll manual: " + ModelText(modelName) + " has no manual feed");
      dm->dmDefaultSource = 4;
    } else {
      char* end = nullptr;
      const long n = std::strtol(roll.c_str(), &end, 10);
      // strtol accepts a leading number, so the end test is what refuses "2x"; the empty test
      // covers a text with nothing to parse.
      if (roll.empty() || *end != '\0') throw UsageError("--roll takes a roll number, manual or auto");
      if (n < 1 || n > model.RollSources())
        throw CommandError("--roll " + *options.roll + ": " + ModelText(modelName) + " has " +
                           std::to_string(model.RollSources()) + " roll sources");
      // Driver-specific bins start at DMBIN_USER, 256, so roll 1 is 257 and roll 2 is 258.
      dm->dmDefaultSource = static_cast<short>(256 + n);
    }
    dm->dmFields |= DM_DEFAULTSOURCE;
  }
  if (options.quality) {
    static const std::pair<const char*, LONG> kLevels[] = {{"fast", 0}, {"normal", 1}, {"best", 2}};
    std::vector<std::string> names;
    bool found = false;
    // Runs through all levels even after a match, since names also feeds the suggestion.
    for (auto [name, value] : kLevels) {
      names.push_back(name);
      if (SameName(name, *options.quality)) {
        x->dmxQualityMode = value;
        found = true;
      }
    }
    if (!found) throw UsageError("--quality " + *options.quality + ": fast, normal or best" + DidYouMean(*options.quality, names));
  }
  if (options.margins) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = options.margins->find(',', start)) != std::string::npos; start = comma + 1)
      parts.push_back(options.margins->substr(start, comma - start));
    // The rest after the last comma, or the whole text if there is none. "1,,1,1" yields an empty
    // part, which MarginRaw refuses.
    parts.push_back(options.margins->substr(start));
    if (parts.size() != 1 && parts.size() != 4)
      throw UsageError("--margins takes one length or four: top, bottom, left, right");
    LONG m[4];
    // One length serves all four sides: "0.5" gives 500 four times. All parts are converted before
    // the first field is written, so a bad one leaves the margins as they were.
    for (int i = 0; i < 4; ++i) m[i] = MarginRaw(parts[parts.size() == 1 ? 0 : i]);
    x->dmxTopMargin = m[0];
    x->dmxBottomMargin = m[1];
    x->dmxLeftMargin = m[2];
    x->dmxRightMargin = m[3];
  }
  if (options.fold) {
    const std::string fold = FoldName(*options.fold);
    settings::PrinterDataReader r(printer);
    // The type in the devmode is only the fallback; what the printer data says takes precedence.
    LONG type = x->dmxFinisherType[0];
    if (auto text = r.Text(settings::kFinisherTypeValue)) type = settings::FinisherTypeFromText(*text);
    // Bypass and default need no finisher description, so they work even when the printer reported
    // none.
    if (fold == "BYPASS" || fold == "NONE" || fold == "OFF") {
      x->dmxFinisherOptions = 0;
    } else if (fold == "DEFAULT" || fold == "PRINTERDEFAULT") {
      x->dmxFinisherOptions = 8;
    } else {
      auto finisher = PrinterFinisher(model, printer, type);
      if (type == 0 || !finisher || finisher->ProgramCount() == 0)
        throw CommandError("--fold " + *options.fold +
                           ": the printer reports no finisher (orv printer status --refresh asks it again)");
      // Sees the medium set by --media in this same call, or else the one dm already had.
      if (x->dmxMediaType != 0) throw CommandError("--fold " + *options.fold + ": only bond is folded");
      std::vector<std::string> names;
      std::optional<size_t> index;
      for (size_t i = 0; i < finisher->ProgramCount(); ++i) {
        const std::string name = ToUtf8(platform::base::FieldView(finisher->Program(i).name, 64));
        names.push_back(name);
        if (SameName(name, *options.fold)) index = i;
      }
      if (!index)
        throw UsageError("--fold " + *options.fold + ": not a program of the finisher \"" +
                         ToUtf8(finisher->ModelName()) + "\"" + DidYouMean(*options.fold, names));
      // As the Finishing dialog does on choosing a program: its own cross
      // fold, margin, punch and tab.
      const settings::FinisherProgram& program = finisher->Program(*index);
      // The value 9 selects the program named by dmxFinishingProgIndex, in contrast to 0 for no
      // folding and 8 for the printer's default.
      x->dmxFinisherOptions = 9;
      x->dmxFinishingProgIndex = static_cast<WORD>(*index);
      // Inverted on purpose of the field: a program without a cross fold, style 0, means first
      // fold only.
      x->dmxFinishingFirstFoldOnly = program.crossFoldStyle == 0 ? 1 : 0;
      x->dmxFinishingMargin = program.margin != 0 ? 1 : 0;
      x->dmxFinishingPunch = program.punchStyle != 0 ? 1 : 0;
      x->dmxFinishingTab = program.tabStyle != 0 ? 1 : 0;
    }
  }
  if (options.accounting) {
    const std::string on = FoldName(*options.accounting);
    if (on != "ON" && on != "OFF") throw UsageError("--accounting takes on or off");
    settings::PrinterDataReader r(printer);
    const std::u16string mode = r.Text(settings::kAccountingValue).value_or(u"");
    // The printer's mode can overrule the user: enabled refuses off and disabled refuses on. In
    // any other mode the user's choice is stored.
    if (on == "OFF" && mode == settings::kAccountingEnabled)
      throw CommandError("--accounting off: the printer requires account data for every job");
    if (on == "ON" && mode == settings::kAccountingDisabled)
      throw CommandError("--accounting on: the printer has accounting turned off");
    x->dmxAccountingEnable = on == "ON" ? 1 : 0;
  }
}

}  // namespace orv::tool
