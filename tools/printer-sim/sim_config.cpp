/*
 * Turns JSON text into the PrinterConfig the simulator plays, and that structure into the bytes of
 * one PJL INFO reply. LoadConfig hands a file's text to ParseConfig, which fills a
 * default-constructed PrinterConfig section by section, so keys left out keep the defaults set in
 * the structs. Faults are only stored here; BuildReply does not apply them. BuildReply keeps no
 * state and only reads its configuration, so the server's connection threads can call it at the
 * same time.
 */
#include "tools/printer-sim/sim_config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace orv::printersim {
namespace {

using nlohmann::json;

// Leaves out untouched when the key is absent, which is how defaults survive. A value of the wrong
// kind throws json::exception, which ParseConfig catches.
template <class T>
void Get(const json& j, const char* key, T& out) {
  if (j.contains(key)) out = j.at(key).get<T>();
}
// Overload resolution prefers this one for optional fields: they stay empty when the key is
// absent, and BuildReply tests for that. An explicit null is not "absent": get<T> throws on it.
template <class T>
void Get(const json& j, const char* key, std::optional<T>& out) {
  if (j.contains(key)) out = j.at(key).get<T>();
}

// The list under key; a value of another kind is refused.
const json& List(const json& j, const char* key) {
  const json& list = j.at(key);
  // This is not a json::exception, so it passes ParseConfig's catch unchanged and brings its own
  // prefix.
  if (!list.is_array()) throw std::runtime_error(std::string("bad configuration: \"") + key + "\" must be a list");
  return list;
}

Roll ReadRoll(const json& j) {
  // contains() is false on anything but an object, so without this check a roll given as a plain
  // string would silently become ANY, PAPER, NONE.
  if (!j.is_object()) throw std::runtime_error("bad configuration: a roll must be an object");
  Roll r{"ANY", "PAPER", "NONE"};
  Get(j, "size", r.size);
  Get(j, "type", r.type);
  Get(j, "stat", r.stat);
  return r;
}

// Reads fonts and raster stamps alike. The short form "Stick" sets both object and name to Stick
// and leaves size 0.
Font ReadFont(const json& j) {
  Font f;
  if (j.is_string()) {
    f.object = f.name = j.get<std::string>();
    return f;
  }
  Get(j, "object", f.object);
  // Must come before name is read: the object name is the fallback that a "name" key overwrites.
  f.name = f.object;
  Get(j, "name", f.name);
  Get(j, "size", f.size);
  return f;
}

Program ReadProgram(const json& j) {
  Program p;
  Get(j, "name", p.name);
  Get(j, "fanfold", p.fanfold);
  Get(j, "crossfold", p.crossfold);
  Get(j, "width", p.width);
  Get(j, "length", p.length);
  Get(j, "margin", p.margin);
  Get(j, "punch", p.punch);
  Get(j, "tab", p.tab);
  Get(j, "bins", p.bins);
  Get(j, "maxlength", p.maxlength);
  Get(j, "sheetdelivery", p.sheetdelivery);
  Get(j, "title", p.title);
  Get(j, "edge", p.edge);
  return p;
}

// Keys left out keep what f already holds; "only" and "ignore" replace the whole set, and
// duplicates in the list collapse.
void ReadFaults(const json& j, Faults& f) {
  Get(j, "split", f.split);
  Get(j, "split_delay_ms", f.splitDelayMs);
  Get(j, "delay_ms", f.delayMs);
  Get(j, "no_formfeed", f.noFormFeed);
  Get(j, "close_mid_reply", f.closeMidReply);
  Get(j, "refuse", f.refuse);
  Get(j, "stall", f.stall);
  Get(j, "garble", f.garble);
  Get(j, "drip_ms", f.dripMs);
  Get(j, "read_delay_ms", f.readDelayMs);
  if (j.contains("only")) f.only = j.at("only").get<std::set<std::string>>();
  if (j.contains("ignore")) f.ignore = j.at("ignore").get<std::set<std::string>>();
}

// A PJL variable line with its option rows, as printers list them.
std::string Variable(const std::string& name, const std::string& value) {
  // The value appears twice, as the current setting and as the single option row: INROLL1SIZE with
  // ISO_A0 gives "INROLL1SIZE = ISO_A0 [1 ENUMERATED]", then a TAB and ISO_A0. A value with a
  // leading space therefore shows two spaces after the equals sign.
  return name + " = " + value + " [1 ENUMERATED]\r\n\t" + value + "\r\n";
}

}  // namespace

PrinterConfig ParseConfig(std::string_view text) {
  PrinterConfig c;
  try {
    json j = json::parse(text);
    Get(j, "id", c.id);
    if (j.contains("config")) {
      const json& k = j.at("config");
      Get(k, "ess_sw_rev", c.essSwRev);
      Get(k, "scanner", c.scanner);
      Get(k, "modem", c.modem);
      Get(k, "finisher", c.finisherType);
      Get(k, "memory", c.memory);
      Get(k, "extra_lines", c.configLines);
    }
    if (j.contains("variables")) {
      const json& v = j.at("variables");
      if (v.contains("rolls")) {
        for (const json& r : List(v, "rolls")) c.rolls.push_back(ReadRoll(r));
        // Checked once the whole list is read: six rolls pass, a seventh refuses the
        // configuration.
        if (c.rolls.size() > 6) throw std::runtime_error("at most 6 rolls");
      }
      if (v.contains("manual")) c.manual = ReadRoll(v.at("manual"));
      Get(v, "accounting", c.accounting);
      Get(v, "extra_lines", c.variableLines);
    }
    if (j.contains("fonts")) {
      for (const json& f : List(j, "fonts")) c.fonts.push_back(ReadFont(f));
    }
    if (j.contains("raster_stamps")) {
      for (const json& f : List(j, "raster_stamps")) c.stamps.push_back(ReadFont(f));
    }
    if (j.contains("finisher")) {
      const json& f = j.at("finisher");
      Finisher& out = c.finisher;
      Get(f, "model", out.model);
      Get(f, "version", out.version);
      Get(f, "bins", out.bins);
      Get(f, "min_margin", out.minMargin);
      Get(f, "max_margin", out.maxMargin);
      Get(f, "fanfolds", out.fanfolds);
      Get(f, "crossfolds", out.crossfolds);
      Get(f, "punch", out.punch);
      Get(f, "tabs", out.tabs);
      Get(f, "num_programs", out.numPrograms);
      Get(f, "row_end", out.rowEnd);
      if (f.contains("programs")) {
        for (const json& p : List(f, "programs")) out.programs.push_back(ReadProgram(p));
      }
    }
    if (j.contains("replies")) c.replies = j.at("replies").get<std::map<std::string, std::string>>();
    if (j.contains("faults")) ReadFaults(j.at("faults"), c.faults);
  } catch (const json::exception& e) {
    // Syntax errors and wrong value kinds both arrive here and leave as std::runtime_error, so
    // callers have one type to expect.
    throw std::runtime_error(std::string("bad configuration: ") + e.what());
  }
  return c;
}

// An empty file yields empty text, which is not valid JSON, so it is reported as a bad
// configuration rather than read as a default printer.
PrinterConfig LoadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read configuration " + path);
  std::stringstream text;
  text << in.rdbuf();
  return ParseConfig(text.str());
}

std::string BuildReply(const PrinterConfig& c, const std::string& category) {
  // Looked up first, so a configured reply can replace a built-in category or add a new one. It
  // gets no header line or form feed from here and must bring its own.
  if (auto it = c.replies.find(category); it != c.replies.end()) return it->second;
  std::string r = "@PJL INFO " + category + "\r\n";
  if (category == "ID") {
    r += "\"" + c.id + "\"\r\n";
  } else if (category == "CONFIG") {
    if (c.memory) r += "MEMORY=" + std::to_string(*c.memory) + "\r\n";
    r += "IN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\n";
    r += "ESS SW REV=" + c.essSwRev + "\r\n";
    r += "SCANNER TYPE=" + c.scanner + "\r\n";
    r += "MODEM TYPE=" + c.modem + "\r\n";
    r += "FINISHER TYPE=" + c.finisherType + "\r\n";
    for (const std::string& line : c.configLines) r += line + "\r\n";
  } else if (category == "VARIABLES") {
    // Position in the list gives the roll number, counted from 1; with no rolls, no INROLL lines
    // are written.
    for (size_t i = 0; i < c.rolls.size(); ++i) {
      const std::string n = "INROLL" + std::to_string(i + 1);
      r += Variable(n + "SIZE", c.rolls[i].size);
      r += Variable(n + "TYPE", c.rolls[i].type);
      r += Variable(n + "STAT", c.rolls[i].stat);
    }
    if (c.manual) {
      r += Variable("MANUALSIZE", c.manual->size);
      r += Variable("MANUALTYPE", c.manual->type);
      r += Variable("MANUALSTAT", c.manual->stat);
    }
    if (c.accounting) {
      // The three option rows are fixed, whatever the configured value is.
      r += "PRTACCTMODE = " + *c.accounting + " [3 ENUMERATED]\r\n\tENABLED\r\n\tDISABLED\r\n\tOPTIONAL\r\n";
    }
    for (const std::string& line : c.variableLines) r += line + "\r\n";
  } else if (category == "ORVFONTS") {
    r += "R/W\tDELETE\tSIZE\tOBJECT NAME\tFONT NAME\r\n";
    for (const Font& f : c.fonts) {
      r += "R\tNO\t" + std::to_string(f.size) + "\t\"" + f.object + "\"\t\"" + f.name + "\"\r\n";
    }
  } else if (category == "ORVRASTERSTAMPS") {
    r += "R/W\tDELETE\tSIZE\tOBJECT NAME\r\n";
    for (const Font& f : c.stamps) r += "RW\tYES\t" + std::to_string(f.size) + "\t\"" + f.object + "\"\r\n";
  } else if (category == "ORVFINISHER") {
    const Finisher& f = c.finisher;
    r += "MODEL = " + f.model + "\r\n";
    r += "VERSION = " + f.version + "\r\n";
    // num_programs wins over the real count, so the reply can announce 2 programs and list one
    // row.
    r += "NUMPROGRAMS = " + std::to_string(f.numPrograms.value_or(static_cast<long>(f.programs.size()))) + "\r\n";
    r += "NUMBINS = " + std::to_string(f.bins) + "\r\n";
    r += "FANFOLDS = " + f.fanfolds + "\r\n";
    r += "CROSSFOLDS = " + f.crossfolds + "\r\n";
    r += "PUNCH = " + f.punch + "\r\n";
    r += "TABS = " + f.tabs + "\r\n";
    r += "MINMARGIN = " + std::to_string(f.minMargin) + "\r\n";
    r += "MAXMARGIN = " + std::to_string(f.maxMargin) + "\r\n";
    r += "FINISHERPROGRAMS\r\n";
    r += "NAME\tFANFOLD\tCROSSFOLD\tWIDTH\tLENGTH\tMARGIN\tPUNCH\tTAB\tBINS\tMAXLENGTH\tSHEETDELIVERY\tTITLE\tEDGE\r\n";
    for (const Program& p : f.programs) {
      // Thirteen columns in the order of the heading row above. Only these rows end with rowEnd;
      // the heading keeps CR LF, so a reply can mix line ends.
      r += p.name + "\t" + p.fanfold + "\t" + p.crossfold + "\t" + std::to_string(p.width) + "\t" +
           std::to_string(p.length) + "\t" + std::to_string(p.margin) + "\t" + p.punch + "\t" + p.tab + "\t" +
           std::to_string(p.bins) + "\t" + std::to_string(p.maxlength) + "\t" + p.sheetdelivery + "\t" +
           std::to_string(p.title) + "\t" + p.edge + f.rowEnd;
    }
  } else {
    r += "?\r\n";
  }
  // The form feed has to be the last byte: Server::Reply looks for it there when a fault calls for
  // leaving it out.
  return r + "\f";
}

}  // namespace orv::printersim
