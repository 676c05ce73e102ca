// The CUPS side of a job: the job options CUPS hands a filter (its argv
// option string and the PPD's defaults) mapped onto the driver's devmode, the
// texts that reach the job ticket, and where the suite's root lives for the
// processes CUPS runs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/devmode.h"
#include "settings/devmode.h"
#include "settings/model_info.h"

namespace orv::cups {

// The root of the CUPS queues when cupsd passes no ORV_ROOT (cupsd.conf
// "SetEnv ORV_ROOT DIR"); owned by the user cupsd runs filters as.
inline constexpr const char* kDefaultCupsRoot = "/var/lib/orv-cups";
std::filesystem::path CupsRoot();

// Option name → value. Later entries win, as CUPS merges them.
using Options = std::map<std::string, std::string>;
// A CUPS option string ("PageSize=ISO_A0 MediaType=Vellum landscape"),
// parsed by libcups' own rules (quotes, backslashes, "noname" → false).
Options ParseOptions(const std::string& text);
// The "*DefaultNAME: VALUE" lines of a PPD file's text.
Options PpdDefaults(std::string_view ppd);

// A text from outside (title, user name, account IDs) cut before any double
// quote, CR, LF or other control character, so it stays one quoted PJL value.
std::string PjlSafe(std::string_view text);

// A paper as the devmode holds it: a code 257…278 or a user form (281…),
// or custom (256) with its size in tenths of a millimetre.
struct Paper {
  int code = 0;
  long width = 0, length = 0;
};
// A PageSize choice of our PPDs ("ISO_A0", "UserForm2", "Custom.600x1500mm")
// or an IPP media name ("iso_a0_841x1189mm", "na_letter_8.5x11in"); nullopt
// when it names no paper this model has.
std::optional<Paper> PaperFromName(std::string_view name, const settings::ModelInfo& model);

// Accounting data of the job, from the options "orv-account",
// "orv-subaccount", "orv-user-id" and "orv-account-id".
struct Accounting {
  bool given = false;
  long account = 0, subAccount = 0;
  std::string userId, accountId;  // already cut by PjlSafe
};

struct JobSettings {
  std::optional<Paper> paper;          // nullopt: the paper follows the page
  std::optional<bool> landscape;       // nullopt: follows the first page
  bool monochrome = false;
  Accounting accounting;
  // "name=value" of options whose value this model does not have, where the
  // printer's default setting is kept: Resolution, cupsPrintQuality,
  // print-quality, ColorModel, print-color-mode, orientation-requested.
  std::vector<std::string> ignored;
  // "name=value" of options that cannot be kept to, and the job must not be
  // printed: a paper (PageSize, PageRegion, media), MediaType or InputSlot
  // this model does not have (any other would put the job on other paper),
  // copies outside 1…999, and account data that is not a number 0…2^31-1
  // (orv-account, orv-subaccount) or an ID PJL cannot carry in full
  // (orv-user-id, orv-account-id: up to 31 characters, no quote or control
  // character). Account values are shown as "...".
  std::vector<std::string> refused;
};

// Applies the options (PPD defaults first, then the job's) onto the devmode
// of a printer of the model; copies as the filter's argv gives them.
JobSettings ApplyOptions(const Options& options, std::string_view copies, const settings::ModelInfo& model,
                         DEVMODEW* dm, settings::DMEXTRA* x);

// The widths of the roll codes (dmxRollSize) in tenths of a millimetre.
long RollWidth(int code);

}  // namespace orv::cups
