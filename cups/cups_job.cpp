/*
 * Turns the strings CUPS supplies into driver settings. ParseOptions and PpdDefaults each yield a
 * name-to-value map; the caller lays the job's options over the PPD defaults and passes the result
 * to ApplyOptions, which writes most choices straight into the devmode and its extra block. Paper
 * and orientation go back in JobSettings instead, since the caller sets them once it knows the
 * pages. Values that cannot be used are sorted into two lists: ignored ones keep the default,
 * refused ones must stop the job, so the caller has to look at refused before it prints.
 */
#include "cups/cups_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cups/choices.h"
#include "platform/include/host/base.h"

namespace orv::cups {

namespace {

// The size test comes first because std::equal is given no end for b and would otherwise read past
// a shorter one. The casts are needed because tolower is undefined for negative char values, such
// as UTF-8 bytes where char is signed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

std::string Upper(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "600x1500mm", "24x36in", "612x792" (points): tenths of a millimetre.
std::optional<Paper> SizeFromText(std::string_view text) {
  std::string s(text);
  char* end = nullptr;
  const double w = std::strtod(s.c_str(), &end);
  // The number must be followed directly by 'x'. strtod also reads hexadecimal, so "0x100mm" is
  // consumed up to the 'm' and is rejected here rather than as a zero width.
  if (end == s.c_str() || *end != 'x') return std::nullopt;
  const char* hstart = end + 1;
  const double h = std::strtod(hstart, &end);
  if (end == hstart) return std::nullopt;
  const std::string unit(end);
  double tenths = 0;  // per unit
  // A bare number counts as points, 72 to the inch and 254 tenths of a millimetre to the inch:
  // "612x792" becomes 2159 by 2794.
  if (unit.empty() || unit == "pt") tenths = 254.0 / 72.0;
  else if (unit == "mm") tenths = 10;
  else if (unit == "cm") tenths = 100;
  else if (unit == "in") tenths = 254;
  else if (unit == "m") tenths = 10000;
  else if (unit == "ft") tenths = 3048;
  else return std::nullopt;
  // Written as !(w > 0) so that NaN, which strtod accepts as text, fails too. The upper bound
  // rejects infinity and huge values before lround, whose result would not be defined for them.
  if (!(w > 0) || !(h > 0) || w * tenths > 1e6 || h * tenths > 1e6) return std::nullopt;
  Paper p{settings::kCustomPaper, std::lround(w * tenths), std::lround(h * tenths)};
  // Narrow side first, so "1500x600mm" and "600x1500mm" both give 6000 by 15000, and the roll
  // check in PaperFromName compares the narrow side with the roll.
  if (p.width > p.length) std::swap(p.width, p.length);
  return p;
}

// A standard paper of this size, within a millimetre, either way round.
std::optional<Paper> StandardOfSize(const Paper& size) {
  for (int code = settings::kFirstPaperCode; code <= 278; ++code) {
    const settings::PaperSize* p = settings::FindPaperSize(code);
    if (p && std::labs(p->width - size.width) <= 10 && std::labs(p->length - size.length) <= 10)
      return Paper{code, p->width, p->length};
  }
  return std::nullopt;
}

bool Truth(const std::string& v) { return EqualsNoCase(v, "true") || EqualsNoCase(v, "yes") || EqualsNoCase(v, "on") || v == "1"; }

std::optional<long> Number(const std::string& v, long low, long high) {
  // An empty text has to be caught here, because strtol would return 0 with nothing left over and
  // it would pass as a number. Ten characters are enough for 2147483647, the largest limit used.
  if (v.empty() || v.size() > 10) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || n < low || n > high) return std::nullopt;
  return n;
}

void Store(WCHAR* field, size_t chars, const std::string& utf8) {
  std::u16string wide = platform::base::FromUtf8(utf8);
  // Leaves room for the terminating NUL. The whole field is then zeroed before the copy, so no
  // tail of a longer earlier text remains behind the new one.
  if (wide.size() >= chars) wide.resize(chars - 1);
  std::fill(field, field + chars, u'\0');
  std::copy(wide.begin(), wide.end(), field);
}

}  // namespace

// An ORV_ROOT that is set but empty counts as not set.
std::filesystem::path CupsRoot() {
  const char* root = std::getenv("ORV_ROOT");
  return root && *root ? std::filesystem::path(root) : std::filesystem::path(kDefaultCupsRoot);
}

Options ParseOptions(const std::string& text) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(text.c_str(), 0, &parsed);
  Options options;
  // Names and values are copied into the map's own strings, so the result outlives cupsFreeOptions
  // below.
  for (int i = 0; i < count; ++i) options[parsed[i].name] = parsed[i].value;
  cupsFreeOptions(count, parsed);
  return options;
}

Options PpdDefaults(std::string_view ppd) {
  Options defaults;
  size_t at = 0;
  while (at < ppd.size()) {
    size_t end = ppd.find('\n', at);
    if (end == std::string_view::npos) end = ppd.size();
    std::string_view line = ppd.substr(at, end - at);
    // Steps over the newline. On a last line without one this goes past the end of the text, which
    // ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("*Default")) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // 8 is the length of "*Default". In "*DefaultPageSize: ISO_A4" the colon is at 16, so the name
    // is the 8 characters "PageSize". The prefix holds no colon, so the length cannot go negative.
    std::string_view name = line.substr(8, colon - 8), value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!name.empty()) defaults[std::string(name)] = std::string(value);
  }
  return defaults;
}

std::string PjlSafe(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Stops at the first such character instead of skipping it, so nothing behind it gets through:
    // "anna\r\n@PJL" becomes "anna". The comparison is on unsigned values, which lets UTF-8 bytes
    // from 0x80 up pass.
    if (c == '"' || u < 0x20 || u == 0x7F) break;
    out += c;
  }
  return out;
}

long RollWidth(int code) {
  // The roll keywords name inches ("ROLL_36") or an ISO/metric width.
  static const std::pair<const char*, long> kMetric[] = {
      {"ROLL_A3", 2970}, {"ROLL_B3", 3530}, {"ROLL_A2", 4200}, {"ROLL_B2", 5000}, {"ROLL_A1", 5940},
      {"ROLL_A1+", 6250}, {"ROLL_B1", 7070}, {"ROLL_750", 7500}, {"ROLL_A0", 8410}, {"ROLL_A0+", 8800},
      {"ROLL_A0++", 9140}, {"ROLL_900", 9000}};
  const settings::RollWidth* roll = settings::FindRollWidth(code);
  if (!roll) return 0;
  for (const auto& [name, width] : kMetric)
    if (std::strcmp(roll->pjlKeyword, name) == 0) return width;
  // Reached only when the table has no match, and skips the five characters of "ROLL_": "ROLL_36"
  // gives 36 * 254 = 9144. The table must be searched first, or "ROLL_750" would be read as 750
  // inches.
  return std::strtol(roll->pjlKeyword + 5, nullptr, 10) * 254;
}

// Tries the fixed paper keywords, then user forms, then a size written in the name. A name
// starting with "UserForm" never goes on to the size step, even when its number is invalid.
std::optional<Paper> PaperFromName(std::string_view name, const settings::ModelInfo& model) {
  if (name.empty()) return std::nullopt;
  const std::string upper = Upper(name);
  for (int code = settings::kFirstPaperCode; code <= 278; ++code) {
    const settings::PaperSize* p = settings::FindPaperSize(code);
    if (p && p->pjlKeyword && upper == p->pjlKeyword) return Paper{code, p->width, p->length};
  }
  if (upper.starts_with("USERFORM")) {
    // Forms are numbered from 1 in the name and from 0 in the array, so "UserForm2" reads
    // userForms[1] and gets the first user form code plus 1. With no stored forms the upper limit
    // is 0 and no number passes.
    if (auto n = Number(std::string(name.substr(8)), 1, model.userFormCount)) {
      const settings::UserForm& form = model.userForms[static_cast<size_t>(*n - 1)];
      return Paper{settings::kFirstUserFormCode + static_cast<int>(*n) - 1, form.width, form.length};
    }
    return std::nullopt;
  }
  std::optional<Paper> size;
  if (upper.starts_with("CUSTOM.")) {
    size = SizeFromText(name.substr(7));
  } else if (const size_t last = name.rfind('_'); last != std::string_view::npos && name.find('_') != last) {
    // An IPP media name: class_name_WxHunit.
    size = SizeFromText(name.substr(last + 1));
  }
  if (!size) return std::nullopt;
  // Sizes that are nearly standard take the standard code and its exact dimensions:
  // "Custom.11.69x16.54in" comes to 2969 by 4201 and is returned as A3, 2970 by 4200.
  if (auto standard = StandardOfSize(*size)) return standard;
  // Anything else is cut from a roll; the devmode holds at most 3276.7 mm.
  if (size->width > WidestRoll(model) || size->length > 32767 || size->width < 10) return std::nullopt;
  return size;
}

// Values are written to the devmode as they are met, so it may be partly changed even when
// something is refused. Names not handled here are passed over without a note; the filter reads
// fit-to-page itself.
JobSettings ApplyOptions(const Options& options, std::string_view copies, const settings::ModelInfo& model,
                         DEVMODEW* dm, settings::DMEXTRA* x) {
  JobSettings job;
  job.monochrome = !model.IsColour();
  auto ignore = [&](const std::string& name, const std::string& value) { job.ignored.push_back(name + "=" + value); };
  auto refuse = [&](const std::string& name, const std::string& value) { job.refused.push_back(name + "=" + value); };
  if (auto n = Number(std::string(copies), 1, 999)) {
    dm->dmCopies = static_cast<short>(*n);
    dm->dmFields |= DM_COPIES;
  } else {
    refuse("copies", std::string(copies));
  }
  // The map runs in byte order of the names, not in the order given. Where several names set the
  // same thing the last in that order wins: PageSize over PageRegion, and media over both.
  for (const auto& [name, value] : options) {
    if (name == "PageSize" || name == "PageRegion" || name == "media") {
      // IPP media may list several things ("iso_a0_841x1189mm,Vellum"); each
      // is a paper or a media type of the model.
      bool known = !value.empty();
      size_t at = 0;
      // The test is <= so that a trailing comma still yields a last, empty part. "Vellum," has 7
      // characters: the second round starts at 7, matches nothing, and the whole value is refused.
      while (known && at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        const std::string part = value.substr(at, comma - at);
        at = comma + 1;
        if (auto paper = PaperFromName(part, model)) {
          job.paper = paper;
        } else if (auto media = MediaFromKeyword(part, model)) {
          x->dmxMediaType = *media;
        } else {
          known = false;
        }
      }
      if (!known) refuse(name, value);
    } else if (name == "MediaType" || name == "media-type") {
      if (auto media = MediaFromKeyword(value, model)) x->dmxMediaType = *media;
      else refuse(name, value);
    } else if (name == "InputSlot" || name == "media-source") {
      if (auto slot = SlotFromKeyword(value, model)) {
        dm->dmDefaultSource = static_cast<short>(*slot);
        dm->dmFields |= DM_DEFAULTSOURCE;
      } else {
        refuse(name, value);
      }
    } else if (name == "Resolution") {
      // strtol stops at the unit, so "300dpi" gives 300. The bound below 10000 keeps the value
      // within the short fields of the devmode.
      const long dpi = std::strtol(value.c_str(), nullptr, 10);
      if (dpi > 0 && dpi < 10000 && model.IsResolutionSupported(static_cast<int>(dpi))) {
        dm->dmPrintQuality = dm->dmYResolution = static_cast<short>(dpi);
        dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
      } else {
        ignore(name, value);
      }
    } else if (name == "cupsPrintQuality" || name == "print-quality") {
      // IPP print-quality is 3 draft, 4 normal, 5 high.
      int mode = -1;
      for (int i = 0; i < 3; ++i)
        if (EqualsNoCase(value, kQualityKeywords[i]) || value == std::to_string(i + 3)) mode = i;
      if (mode >= 0) x->dmxQualityMode = mode;
      else ignore(name, value);
    } else if (name == "ColorModel" || name == "print-color-mode") {
      const bool grey = EqualsNoCase(value, "Gray") || EqualsNoCase(value, "monochrome");
      const bool colour = EqualsNoCase(value, "RGB") || EqualsNoCase(value, "color");
      // Colour asked of a monochrome model is handled as grey, but also recorded as ignored so
      // that the user is told.
      if (grey || (colour && !model.IsColour())) {
        job.monochrome = true;
        dm->dmColor = DMCOLOR_MONOCHROME;
        x->dmxRenderMode = 1;
        if (colour) ignore(name, value);
      } else if (colour) {
        job.monochrome = false;
        dm->dmColor = DMCOLOR_COLOR;
        x->dmxRenderMode = 0;
      } else {
        ignore(name, value);
      }
      dm->dmFields |= DM_COLOR;
    } else if (name == "landscape") {
      job.landscape = Truth(value);
    } else if (name == "orientation-requested") {
      // 3 portrait, 4 landscape, 5 reverse landscape, 6 reverse portrait.
      if (value == "4" || value == "5") job.landscape = true;
      else if (value == "3" || value == "6") job.landscape = false;
      else ignore(name, value);
    } else if (name == "Collate" || name == "multiple-document-handling") {
      const bool collate = Truth(value) || value == "separate-documents-collated-copies";
      dm->dmCollate = collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
      dm->dmFields |= DM_COLLATE;
    } else if (name == "orv-account" || name == "orv-subaccount") {
      // Account data is not repeated in logs.
      if (auto n = Number(value, 0, 2147483647)) {
        (name == "orv-account" ? job.accounting.account : job.accounting.subAccount) = *n;
        job.accounting.given = true;
      } else {
        refuse(name, "...");
      }
    } else if (name == "orv-user-id" || name == "orv-account-id") {
      // A cut ID would name someone else's account: it is taken whole or not at all.
      static_assert(std::size(settings::DMEXTRA{}.dmxJBAUserID) == std::size(settings::DMEXTRA{}.dmxJBAAccountID));
      // Equality with the PjlSafe result means nothing had to be cut. The size is in UTF-8 bytes,
      // and UTF-16 never needs more units than that, so Store does not shorten an ID accepted
      // here.
      if (PjlSafe(value) == value && value.size() < std::size(x->dmxJBAUserID)) {
        (name == "orv-user-id" ? job.accounting.userId : job.accounting.accountId) = value;
        job.accounting.given = true;
      } else {
        refuse(name, "...");
      }
    }
  }
  // One accepted item causes all four fields to be written, those not given as 0 or empty, so the
  // job's data is never mixed with account data already in the devmode.
  if (job.accounting.given) {
    x->dmxAccount = job.accounting.account;
    x->dmxSubAccount = job.accounting.subAccount;
    Store(x->dmxJBAUserID, std::size(x->dmxJBAUserID), job.accounting.userId);
    Store(x->dmxJBAAccountID, std::size(x->dmxJBAAccountID), job.accounting.accountId);
  }
  return job;
}

}  // namespace orv::cups
