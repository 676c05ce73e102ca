// The pages of `orv ui` around the sheets: the printers, one printer, the
// jobs and a job's preview, as HTML made from what the suite thread read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/orv/printer_status.h"
#include "tools/ui/view.h"

namespace orv::ui {

struct JobRow {
  uint32_t id = 0;
  std::string printer, document, state, submitted, ended, error;
  std::string key;  // the state's key: queued, printing, error, printed, interrupted, cancelled
  uint64_t size = 0, sent = 0;
  uint32_t attempts = 0;
};

struct PrinterRow {
  std::string name, model, port;
  orv::tool::PrinterStatus report;  // what the printer reported, as stored
  // The document defaults as stored.
  std::string paper, orientation, media;
  int copies = 0;
  std::vector<JobRow> jobs;  // this printer's jobs in the spool
};

// The whole document around a page's content; `token` goes into a meta
// element for the page's script, which sends it with every change.
std::string Document(const std::string& title, const std::string& token, const std::string& content);

std::string PrintersContent(const std::vector<PrinterRow>& printers);
std::string PrinterContent(const PrinterRow& printer);
// The jobs in the spool, and those that ended (newest first).
std::string JobsContent(const std::vector<JobRow>& jobs, const std::vector<JobRow>& history);
std::string JobContent(const JobRow& job, int pages, const std::vector<std::string>& problems);
std::string SheetContent(const ViewSnapshot& view);
// The printer's state in a few words, from its jobs.
std::string PrinterState(const PrinterRow& printer);

}  // namespace orv::ui
