// The printer options a person gives by name, shared by orv printer set
// (the printer's default settings) and orv print (one job): paper, media,
// roll, quality, copies, fold program, margins and accounting. The names
// are resolved against the printer's model and what the printer reported;
// an option the model does not have is refused with the reason.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/include/devmode.h"
#include "platform/include/winbase.h"

namespace orv::settings {
class ModelInfo;
}

namespace orv::tool {

struct PrinterOptions {
  std::optional<std::string> paper;   // a paper name or code, a roll ("Roll 36in") or a user form
  std::optional<std::string> media;   // a medium of the model ("BOND", "Vellum")
  std::optional<std::string> roll;    // the source: 1…6, manual or auto
  std::optional<std::string> quality; // fast, normal, best
  std::optional<int> copies;          // 1…999
  std::optional<std::string> fold;    // a program of the printer's finisher, bypass or default
  std::optional<std::string> margins; // "T" or "T,B,L,R", in inches or with mm/in
  std::optional<std::string> accounting;  // on or off
  bool Any() const { return paper || media || roll || quality || copies || fold || margins || accounting; }
};

// Declares --paper, --media, --roll, --quality, --copies, --fold, --margins
// and --accounting on a command. `paperHelp` adds what a command takes
// besides (orv print: "auto").
void AddPrinterOptions(CLI::App& command, PrinterOptions& options, const std::string& paperExtra = "");

// A paper a printer offers: a standard sheet (codes 257…278), a roll of a
// width the model takes (custom paper 256 mapped to that roll) or a user
// form (281 and up).
struct PaperChoice {
  std::string name;     // "ISO_A0", "Roll 36in", a form's name
  std::string kind;     // "sheet", "roll", "form"
  int code = 0;         // the devmode paper code
  long width = 0;       // tenths of a millimetre
  long length = 0;      // tenths of a millimetre
  int rollCode = -1;    // a roll: its width code (dmxRollSize)
  std::vector<std::string> aliases;  // "A0", "270", "ROLL_36"
};
// The papers of the model, with the user forms the model has read.
std::vector<PaperChoice> PaperChoices(const settings::ModelInfo& model);
// The paper a text names (name, alias or code, ignoring case, spaces, '-'
// and '_'); throws UsageError naming the near matches.
PaperChoice FindPaper(const settings::ModelInfo& model, const std::string& text);
// Width of a roll width code (0…27) in tenths of a millimetre, 0 outside.
long RollWidthTenths(int code);
// "841.0 x 1189.0 mm" or "33.11 x 46.81 in" (units: 0 inch, 1 millimetre).
std::string SizeText(long width, long length, long units);
// The media of the model: codes and names.
struct MediaChoice {
  int code;
  std::string name;     // "Bond"
  std::string keyword;  // the PJL keyword ("BOND" from firmware level 8)
};
std::vector<MediaChoice> MediaChoices(const settings::ModelInfo& model);

// Writes the options into the devmode (the driver's whole devmode of the
// printer) and its DM_* field bits. `printer` is the open printer, for
// what it reported (its finisher). Throws UsageError for a value that
// names nothing, CommandError for an option the model or the printer does
// not have.
void ApplyPrinterOptions(const PrinterOptions& options, settings::ModelInfo& model, HANDLE printer,
                         const std::string& modelName, DEVMODEW* devmode);

}  // namespace orv::tool
