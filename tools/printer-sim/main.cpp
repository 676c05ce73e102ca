// printer-sim: a printer on loopback TCP for the monitors and the
// whole-system tests.
//
// It listens on an address and port, stores every connection's bytes as a
// capture file, and answers the PJL INFO queries it finds in them ("@PJL INFO
// <CATEGORY>" up to CR or LF): ID, CONFIG, VARIABLES, ORVFONTS,
// ORVRASTERSTAMPS and ORVFINISHER from the configuration file, any other
// category with "?". Every reply is "@PJL INFO <CATEGORY>\r\n", its lines
// (each ending CR LF) and a form feed (0x0C).
//
// Usage:
//   printer-sim [--config FILE] [--address A] [--port N] [--capture DIR]
//               [--max-connections N] [fault options]
//
//   --config FILE       the printer, as below; without it a plain printer that
//                       reports no rolls, fonts, stamps or finisher
//   --address A         IPv4 address to listen on; default 127.0.0.1
//   --port N            TCP port; default 2000; 0 picks a free port
//   --capture DIR       store each connection's bytes byte for byte as
//                       DIR/job-0001.prn, job-0002.prn, ... in the order they
//                       were accepted; a file is written as job-NNNN.prn.part
//                       and renamed when its connection has closed
//   --max-connections N exit once N connections have ended; default: run
//                       until SIGTERM or SIGINT
//
// Fault options (also settable under "faults" in the configuration; the
// command line wins):
//   --split N           send each reply in pieces of N bytes
//   --split-delay MS    pause MS milliseconds between the pieces
//   --delay MS          pause MS milliseconds before each reply
//   --no-formfeed       leave out the form feed that ends each reply
//   --close-mid-reply   send the first half of a reply, then close
//   --refuse            refuse every connection (the port is bound, never listened on)
//   --stall             accept connections, then neither read nor answer
//   --garble            replace every fourth byte of a reply (from the third) with '#'
//   --drip MS           answer a query with one byte every MS milliseconds and never
//                       a form feed: the reply without it, then spaces, until the
//                       connection closes
//   --read-delay MS     read at most 4 KiB at a time and pause MS milliseconds after
//                       each read, with a small receive buffer: a slow printer
//   --only CATEGORY     apply the reply faults to this category only (repeatable)
//   --ignore CATEGORY   never answer this category (repeatable)
//
// Once listening it prints one line on standard output and flushes it:
//   printer-sim: listening on 127.0.0.1:PORT
// A bad option or configuration prints one line on standard error and exits 2.
//
// Configuration (JSON; every key optional):
//   {
//     "id": "T50",                                  INFO ID: "\"T50\""
//     "config": {                                   INFO CONFIG
//       "ess_sw_rev": "7.5",                        ESS SW REV=7.5
//       "scanner": "S900",                          SCANNER TYPE=...
//       "modem": "NONE",                            MODEM TYPE=...
//       "finisher": "GFI",                          FINISHER TYPE=...
//       "memory": 134217728,                        MEMORY=...
//       "extra_lines": ["DISPLAY LINES=2"]          more lines, verbatim
//     },
//     "variables": {                                INFO VARIABLES
//       "rolls": [                                  rolls 1 to 6, in order
//         {"size": "ISO_A0", "type": "PAPER", "stat": "FULL"},
//         {"size": "ROLL_36", "type": " \"PRESENTATION_360\"", "stat": "LOW"}
//       ],
//       "manual": {"size": "ANY", "type": "BOND", "stat": "NONE"},
//       "accounting": "ENABLED",                    PRTACCTMODE = ...
//       "extra_lines": []
//     },
//     "fonts": [{"object": "Stick", "name": "Stick Font", "size": 1024}],
//     "raster_stamps": [{"object": "APPROVED", "size": 512}],
//     "finisher": {                                 INFO ORVFINISHER
//       "model": "GFI Folder", "version": "2.1", "bins": 3,
//       "min_margin": 5, "max_margin": 25,
//       "fanfolds": "NONE", "crossfolds": "NONE", "punch": "NONE", "tabs": "NONE",
//       "num_programs": 2,                          default: the number of rows
//       "row_end": "\r\n",                          end of each program row
//       "programs": [{"name": "FOLD_A4", "fanfold": "MIN_COMP_INTERNAL",
//                     "crossfold": "Z_BACK_FROM_BOTTOM", "width": 210, "length": 297,
//                     "margin": 20, "punch": "NONE", "tab": "NONE", "bins": 1,
//                     "maxlength": 0, "sheetdelivery": "FACEUP", "title": 4,
//                     "edge": "SHORTEDGE"}]
//     },
//     "replies": {"CONFIG": "@PJL INFO CONFIG\r\n...\f"},   whole replies, verbatim
//     "faults": {"split": 7, "split_delay_ms": 20, "delay_ms": 0, "no_formfeed": false,
//                "close_mid_reply": false, "refuse": false, "stall": false,
//                "garble": false, "drip_ms": 0, "read_delay_ms": 0, "only": ["VARIABLES"], "ignore": ["ORVFONTS"]}
//   }
// Values of the VARIABLES rows are written verbatim after "<NAME> = ", each
// line followed by one TAB option row; a quoted media name is written with
// its leading space (" \"NAME\""), as printers send it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tools/printer-sim/sim_server.h"

namespace {

orv::printersim::Server* running = nullptr;

void OnSignal(int) {
  if (running) running->Stop();
}

[[noreturn]] void Usage(const std::string& what) {
  std::fprintf(stderr, "printer-sim: %s\n", what.c_str());
  std::exit(2);
}

unsigned long Number(const std::string& option, const char* text) {
  char* end = nullptr;
  unsigned long n = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0') Usage(option + " needs a number, not \"" + text + "\"");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  using orv::printersim::Faults;
  std::string configPath, address = "127.0.0.1", captureDir;
  unsigned long port = 2000, maxConnections = 0;
  Faults cli;
  bool set[10] = {};
  enum { kSplit, kSplitDelay, kDelay, kNoFf, kClose, kRefuse, kStall, kGarble, kDrip, kReadDelay };

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--config") configPath = value();
    else if (a == "--address") address = value();
    else if (a == "--port") port = Number(a, value());
    else if (a == "--capture") captureDir = value();
    else if (a == "--max-connections") maxConnections = Number(a, value());
    else if (a == "--split") cli.split = Number(a, value()), set[kSplit] = true;
    else if (a == "--split-delay") cli.splitDelayMs = Number(a, value()), set[kSplitDelay] = true;
    else if (a == "--delay") cli.delayMs = Number(a, value()), set[kDelay] = true;
    else if (a == "--no-formfeed") cli.noFormFeed = set[kNoFf] = true;
    else if (a == "--close-mid-reply") cli.closeMidReply = set[kClose] = true;
    else if (a == "--refuse") cli.refuse = set[kRefuse] = true;
    else if (a == "--stall") cli.stall = set[kStall] = true;
    else if (a == "--garble") cli.garble = set[kGarble] = true;
    else if (a == "--drip") cli.dripMs = Number(a, value()), set[kDrip] = true;
    else if (a == "--read-delay") cli.readDelayMs = Number(a, value()), set[kReadDelay] = true;
    else if (a == "--only") cli.only.insert(value());
    else if (a == "--ignore") cli.ignore.insert(value());
    else Usage("unknown option " + a);
  }
  if (port > 65535) Usage("--port must be at most 65535");

  try {
    orv::printersim::PrinterConfig config;
    if (!configPath.empty()) config = orv::printersim::LoadConfig(configPath);
    Faults& f = config.faults;
    if (set[kSplit]) f.split = cli.split;
    if (set[kSplitDelay]) f.splitDelayMs = cli.splitDelayMs;
    if (set[kDelay]) f.delayMs = cli.delayMs;
    if (set[kNoFf]) f.noFormFeed = true;
    if (set[kClose]) f.closeMidReply = true;
    if (set[kRefuse]) f.refuse = true;
    if (set[kStall]) f.stall = true;
    if (set[kGarble]) f.garble = true;
    if (set[kDrip]) f.dripMs = cli.dripMs;
    if (set[kReadDelay]) f.readDelayMs = cli.readDelayMs;
    if (!cli.only.empty()) f.only = cli.only;
    if (!cli.ignore.empty()) f.ignore = cli.ignore;
    if (!captureDir.empty()) std::filesystem::create_directories(captureDir);

    static orv::printersim::Server server(std::move(config), captureDir);
    uint16_t bound = server.Bind(address, static_cast<uint16_t>(port));
    running = &server;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("printer-sim: listening on %s:%u\n", address.c_str(), bound);
    std::fflush(stdout);
    server.Run(static_cast<unsigned>(maxConnections));
  } catch (const std::exception& e) {
    Usage(e.what());
  }
  // Stalled connections may still be open on their threads: leave at once.
  std::fflush(stdout);
  _exit(0);
}
