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
// Usage (printer-sim --help lists the options):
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
#include <CLI/CLI.hpp>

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
  std::fprintf(stderr, "printer-sim: %s\n", what.substr(0, what.find('\n')).c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using orv::printersim::Faults;
  std::string configPath, address = "127.0.0.1", captureDir;
  unsigned long port = 2000, maxConnections = 0;
  Faults cli;
  std::vector<std::string> only, ignore;

  CLI::App app{"printer-sim: a printer on loopback TCP that stores every job and answers PJL INFO queries"};
  app.name("printer-sim");
  app.set_version_flag("--version", std::string("printer-sim ") + ORV_VERSION);
  app.add_option("--config", configPath, "the printer (JSON, described at the top of tools/printer-sim/main.cpp)")
      ->type_name("FILE");
  app.add_option("--address", address, "IPv4 address to listen on (default 127.0.0.1)")->type_name("A");
  app.add_option("--port", port, "TCP port (default 2000; 0 picks a free port)")->type_name("N");
  app.add_option("--capture", captureDir, "store each connection's bytes as DIR/job-0001.prn, ...")->type_name("DIR");
  app.add_option("--max-connections", maxConnections, "exit once N connections have ended")->type_name("N");
  CLI::Option* split = app.add_option("--split", cli.split, "send each reply in pieces of N bytes")->type_name("N");
  CLI::Option* splitDelay =
      app.add_option("--split-delay", cli.splitDelayMs, "pause MS milliseconds between the pieces")->type_name("MS");
  CLI::Option* delay = app.add_option("--delay", cli.delayMs, "pause MS milliseconds before each reply")->type_name("MS");
  CLI::Option* noFormFeed = app.add_flag("--no-formfeed", cli.noFormFeed, "leave out the form feed that ends each reply");
  CLI::Option* closeMid = app.add_flag("--close-mid-reply", cli.closeMidReply, "send the first half of a reply, then close");
  CLI::Option* refuse = app.add_flag("--refuse", cli.refuse, "refuse every connection");
  CLI::Option* stall = app.add_flag("--stall", cli.stall, "accept connections, then neither read nor answer");
  CLI::Option* garble = app.add_flag("--garble", cli.garble, "replace every fourth byte of a reply with '#'");
  CLI::Option* drip =
      app.add_option("--drip", cli.dripMs, "answer with one byte every MS milliseconds and never a form feed")
          ->type_name("MS");
  CLI::Option* readDelay =
      app.add_option("--read-delay", cli.readDelayMs, "read at most 4 KiB at a time, then pause MS milliseconds")
          ->type_name("MS");
  app.add_option("--only", only, "apply the reply faults to this category only (repeatable)")
      ->type_name("CATEGORY")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--ignore", ignore, "never answer this category (repeatable)")
      ->type_name("CATEGORY")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Usage(e.what());
  }
  if (port > 65535) Usage("--port must be at most 65535");
  cli.only.insert(only.begin(), only.end());
  cli.ignore.insert(ignore.begin(), ignore.end());

  try {
    orv::printersim::PrinterConfig config;
    if (!configPath.empty()) config = orv::printersim::LoadConfig(configPath);
    // The command line wins over the configuration's "faults".
    Faults& f = config.faults;
    if (split->count()) f.split = cli.split;
    if (splitDelay->count()) f.splitDelayMs = cli.splitDelayMs;
    if (delay->count()) f.delayMs = cli.delayMs;
    if (noFormFeed->count()) f.noFormFeed = true;
    if (closeMid->count()) f.closeMidReply = true;
    if (refuse->count()) f.refuse = true;
    if (stall->count()) f.stall = true;
    if (garble->count()) f.garble = true;
    if (drip->count()) f.dripMs = cli.dripMs;
    if (readDelay->count()) f.readDelayMs = cli.readDelayMs;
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
