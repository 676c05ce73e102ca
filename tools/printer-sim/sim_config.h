// The printer the simulator plays: what it reports to PJL INFO queries and
// the faults it shows, read from a JSON configuration file.
#pragma once

#include <optional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orv::printersim {

struct Roll {
  std::string size;  // written verbatim after "INROLL%dSIZE = "
  std::string type;  // verbatim after "INROLL%dTYPE = "; a quoted form is ` "NAME"`
  std::string stat;  // verbatim after "INROLL%dSTAT = "
};

struct Font {
  std::string object;
  std::string name;
  long size = 0;
};

struct Program {
  std::string name, fanfold = "NONE", crossfold = "NONE";
  long width = 0, length = 0, margin = 0;
  std::string punch = "NONE", tab = "NONE";
  long bins = 1, maxlength = 0;
  std::string sheetdelivery = "FACEUP";
  long title = 0;
  std::string edge = "LONGEDGE";
};

struct Finisher {
  std::string model, version = "1.0";
  long bins = 1, minMargin = 0, maxMargin = 0;
  std::string fanfolds = "NONE", crossfolds = "NONE", punch = "NONE", tabs = "NONE";
  std::optional<long> numPrograms;  // default: the number of rows
  std::string rowEnd = "\r\n";
  std::vector<Program> programs;
};

struct Faults {
  size_t split = 0;            // send replies in pieces of this many bytes
  unsigned splitDelayMs = 0;   // pause between pieces
  unsigned delayMs = 0;        // pause before each reply
  bool noFormFeed = false;     // leave out the form feed that ends a reply
  bool closeMidReply = false;  // send half a reply, then close the connection
  bool refuse = false;         // refuse every connection
  bool stall = false;          // accept connections, then neither read nor answer
  bool garble = false;         // replace every fourth byte of a reply with '#'
  unsigned dripMs = 0;         // answer with one byte every dripMs, never a form feed, for ever
  unsigned readDelayMs = 0;    // read a job slowly: at most 4 KiB, then this pause
  std::set<std::string> only;    // categories the reply faults apply to; empty: all
  std::set<std::string> ignore;  // categories that get no reply at all

  bool AppliesTo(const std::string& category) const { return only.empty() || only.count(category); }
};

struct PrinterConfig {
  std::string id = "T50";
  // CONFIG
  std::string essSwRev = "7.5";
  std::string scanner = "NONE";
  std::string modem = "NONE";
  std::string finisherType = "NONE";
  std::optional<long> memory;
  std::vector<std::string> configLines;  // more lines, verbatim
  // VARIABLES
  std::vector<Roll> rolls;
  std::optional<Roll> manual;
  std::optional<std::string> accounting;  // verbatim after "PRTACCTMODE = "
  std::vector<std::string> variableLines;
  // ORVFONTS, ORVRASTERSTAMPS, ORVFINISHER
  std::vector<Font> fonts;
  std::vector<Font> stamps;
  Finisher finisher;
  // Whole replies by category, sent verbatim in place of the built ones.
  std::map<std::string, std::string> replies;
  Faults faults;
};

// Reads a configuration; throws std::runtime_error with a one-line message.
PrinterConfig LoadConfig(const std::string& path);
PrinterConfig ParseConfig(std::string_view json);

// The reply to "@PJL INFO <category>", ending with a form feed.
std::string BuildReply(const PrinterConfig& config, const std::string& category);

}  // namespace orv::printersim
