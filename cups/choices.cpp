/*
 * Converts media and bin codes to PPD keywords and back. The reverse lookups rebuild each listed
 * item's keyword with the forward function and compare without case, so a change to the spelling
 * applies to both directions.
 */
#include "cups/choices.h"

#include <algorithm>
#include <cctype>

#include "cups/cups_job.h"
#include "platform/include/devmode.h"

namespace orv::cups {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal would otherwise read past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

}  // namespace

std::string MediaKeyword(int code) {
  std::string out;
  // The 0x80 test must precede isalnum, which is undefined for values beyond unsigned char.
  for (const char16_t* c = settings::MediaByCode(code).text; *c; ++c)
    out += (*c < 0x80 && std::isalnum(static_cast<int>(*c))) || *c == u'_' || *c == u'-' || *c == u'.'
               ? static_cast<char>(*c)
               : '_';
  return out;
}

std::optional<int> MediaFromKeyword(std::string_view keyword, const settings::ModelInfo& model) {
  const settings::OptionItem* list = model.Lists().media;
  // The first match wins: texts "A/B" and "A_B" both become "A_B", so the earlier item is
  // returned.
  for (size_t i = 0, n = settings::OptionCount(list); i < n; ++i)
    if (EqualsNoCase(keyword, MediaKeyword(list[i].value)) ||
        EqualsNoCase(keyword, settings::MediaByCode(list[i].value).pjlKeyword))
      return list[i].value;
  return std::nullopt;
}

std::string SlotKeyword(LONG bin) {
  if (bin >= 257 && bin <= 262) return "Roll" + std::to_string(bin - 256);
  if (bin == DMBIN_MANUAL) return "ManualFeed";
  // Every other bin lands here, so "Auto" read back gives the first such bin listed, before the
  // DMBIN_AUTO fallback.
  return "Auto";
}

std::optional<LONG> SlotFromKeyword(std::string_view keyword, const settings::ModelInfo& model) {
  const settings::OptionItem* list = model.Lists().bins;
  for (size_t i = 0, n = settings::OptionCount(list); i < n; ++i)
    if (EqualsNoCase(keyword, SlotKeyword(list[i].value))) return list[i].value;
  // IPP media-source names.
  if (EqualsNoCase(keyword, "auto")) return DMBIN_AUTO;
  if (EqualsNoCase(keyword, "manual") && model.HasManualFeed()) return DMBIN_MANUAL;
  return std::nullopt;
}

long WidestRoll(const settings::ModelInfo& model) {
  // Stays 0 when the model lists no rolls.
  long widest = 0;
  const settings::OptionItem* list = model.Lists().rolls;
  for (size_t i = 0, n = settings::OptionCount(list); i < n; ++i)
    widest = std::max(widest, RollWidth(static_cast<int>(list[i].value)));
  return widest;
}

}  // namespace orv::cups
