// orv print: the test page or documents (PDF, SVG, XPS, CBZ, images)
// through the engine and the driver into spooler jobs, one per file, then
// through the monitors to the port (or to an output file), with progress on
// a terminal; or a printer job file sent unchanged. SIGINT and SIGTERM end
// it cleanly: a job being sent stops at its next write and stays in the
// spool, one being drawn is dropped, and the command says which.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/include/wingdi.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "tools/orv/accounting_answer.h"
#include "tools/orv/print_commands.h"
#include "tools/documents/document.h"
#include "tools/orv/print_layout.h"
#include "tools/orv/properties_command.h"
#include "tools/orv/test_page.h"
#include "tools/preview/preview.h"

namespace orv::tool {

namespace {

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;

bool Terminal() { return isatty(STDERR_FILENO) == 1; }

// Drawing stops between pages once a signal came; the job is dropped.
void ThrowIfStopped(int job) {
  if (!platform::spooler::StopRequested()) return;
  throw CommandError(job > 0 ? "job " + std::to_string(job) + ": stopped before it was spooled; nothing was sent"
                             : std::string("stopped; nothing more was printed"));
}

struct SpoolerSession {
  SpoolerSession() {
    platform::spooler::UseLanguageMonitorForPrinterData();
    platform::spooler::BindEngine();
    if (Terminal()) {
      platform::spooler::SetDespoolProgress([](DWORD id, uint64_t sent, uint64_t total) {
        std::cerr << "\rorv: job " << id << ": " << sent << " of " << total << " bytes sent ("
                  << (total ? sent * 100 / total : 100) << "%)" << std::flush;
        if (sent == total) std::cerr << '\n';
      });
    }
  }
  ~SpoolerSession() {
    platform::spooler::SetDespoolProgress(nullptr);
    platform::spooler::UnbindEngine();
  }
};

// The spooler writes an output file inside the root; it is moved to the
// place asked for once the job has reached it.
struct OutputFile {
  std::u16string windows;
  fs::path host;
  explicit OutputFile(const std::string& output) {
    if (output.empty()) return;
    windows = platform::files::SystemDirectory() + u"\\spool\\orv-print-" + FromUtf8(std::to_string(getpid())) + u".prn";
    auto mapped = platform::files::ToHostPath(windows);
    if (!mapped) throw CommandError("cannot place the output file in the root");
    host = *mapped;
    std::error_code ec;
    fs::create_directories(host.parent_path(), ec);
  }
  const char16_t* Name() const { return windows.empty() ? nullptr : windows.c_str(); }
};

// After EndDoc or EndDocPrinter: the job reached the port, else it is kept.
void Delivered(const Print& command, int job, const OutputFile& output) {
  auto ended = platform::spooler::LastEndedJob();
  if (!ended || ended->id != static_cast<DWORD>(job))
    throw CommandError("job " + std::to_string(job) + ": was not accepted by the spooler");
  const std::string sent = " after " + std::to_string(ended->sent) + " of " + std::to_string(ended->size) + " bytes";
  if (ended->state == platform::spooler::JobState::Cancelled)
    throw CommandError("job " + std::to_string(job) + ": cancelled" + sent +
                       " were sent; the printer was told the job ends there");
  if (ended->state == platform::spooler::JobState::Error && ended->error == ERROR_OPERATION_ABORTED)
    throw CommandError("job " + std::to_string(job) + " kept in the spool: sending was stopped" + sent +
                       "; orv job retry " + std::to_string(job) + " sends it again");
  if (ended->state != platform::spooler::JobState::Printed)
    throw CommandError("job " + std::to_string(job) + " kept in the spool: " + PortFailureText(command.printer, ended->error) +
                       "; orv job retry " + std::to_string(job) + " sends it again");
  if (!output.host.empty()) {
    std::error_code ec;
    fs::rename(output.host, command.output, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(output.host, command.output, fs::copy_options::overwrite_existing, ec);
      std::error_code ignore;
      fs::remove(output.host, ignore);
      if (ec) throw CommandError("output " + command.output + ": " + ec.message());
    }
    if (command.preview.empty()) std::cout << "job " << job << " written to " << command.output << '\n';
  } else {
    std::cout << "job " << job << " sent to " << command.printer << '\n';
  }
}

// A document checked before its job starts: every selected page can be read
// and has a size a printer can take.
struct Checked {
  std::string file;
  std::unique_ptr<documents::Document> document;
  std::vector<int> pages;
  std::vector<documents::PageSize> sizes;
};

// Only regular files are printed: opening a FIFO would wait for a writer
// for ever, and a device never ends.
void RequireRegularFile(const std::string& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec) throw CommandError(file + ": cannot be read: " + ec.message());
  if (status.type() != fs::file_type::regular) throw CommandError(file + ": not a regular file");
}

Checked Check(const Print& command, const std::string& file) {
  RequireRegularFile(file);
  Checked c;
  c.file = file;
  try {
    c.document = documents::Document::Open(file);
    c.pages = ParsePageRanges(command.pages, c.document->PageCount());
    for (int page : c.pages) c.sizes.push_back(c.document->Size(page));
  } catch (const documents::DocumentError& e) {
    throw CommandError(e.what());
  } catch (const CommandError& e) {
    throw CommandError(file + ": " + e.what());
  }
  return c;
}

struct PrinterSetup {
  std::u16string name;
  std::u16string model;
  settings::DevmodeWrapper wrapper;
};

void LoadPrinter(const Print& command, PrinterSetup& setup) {
  setup.name = FromUtf8(command.printer);
  HANDLE raw = nullptr;
  if (!OpenPrinterW(setup.name.data(), &raw, nullptr)) throw CommandError("printer " + command.printer + ": no such printer");
  platform::spooler::UniquePrinter printer(raw);
  platform::registry::Key key;
  if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(setup.name)) == ERROR_SUCCESS)
    setup.model = platform::registry::ReadString(key.get(), u"Printer Driver").value_or(u"");
  setup.wrapper.LoadPrinterDevmode(printer.get(), setup.name.c_str());
  DEVMODEW* dm = setup.wrapper.Devmode();
  // The job's settings through the document sheet; the options given on the
  // command line still apply over it.
  if (!command.propertiesScript.empty()) RunPropertiesScript(printer.get(), command.propertiesScript, dm);
  // The options by name, as orv printer set takes them; "auto" paper is
  // chosen from the first page.
  PrinterOptions options = command.options;
  if (options.paper == "auto") options.paper.reset();
  const std::unique_ptr<settings::ModelInfo> model = settings::ModelInfo::ForPrinter(printer.get());
  ApplyPrinterOptions(options, *model, printer.get(), ToUtf8(setup.model), dm);
}

void SetPaper(DEVMODEW* dm, const Paper& paper) {
  dm->dmPaperSize = static_cast<short>(paper.code);
  dm->dmFields |= DM_PAPERSIZE;
  if (paper.code == settings::kCustomPaper) {
    // The devmode holds paper sizes as tenths of a millimetre in 16 bits.
    if (paper.width > SHRT_MAX || paper.length > SHRT_MAX)
      throw CommandError("the page is longer than the 3276 mm a paper size may have; give --fit or --paper");
    dm->dmPaperWidth = static_cast<short>(paper.width);
    dm->dmPaperLength = static_cast<short>(paper.length);
    dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  }
}

void SetOrientation(DEVMODEW* dm, bool landscape) {
  dm->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmFields |= DM_ORIENTATION;
}

[[noreturn]] void NotStarted(const Print& command) {
  const DWORD error = GetLastError();
  // The job filter refuses a job whose accounting was not answered.
  if (error == ERROR_PRINT_CANCELLED)
    throw CommandError(AccountingRefusalText(command.printer, command.userId || command.accountId));
  throw CommandError("printer " + command.printer + ": the job did not start: " + ErrorText(error));
}

// A started document on a printer DC, aborted unless it is ended.
struct StartedJob {
  platform::engine::UniqueDc dc;
  int job = 0;
  bool ended = false;
  StartedJob(const Print& command, const PrinterSetup& setup, const std::u16string& docName, const OutputFile& output)
      : dc(CreateDCW(nullptr, setup.name.c_str(), nullptr, setup.wrapper.Devmode())) {
    if (!dc) throw CommandError("printer " + command.printer + ": cannot start its driver: " + ErrorText(GetLastError()));
    DOCINFOW doc{sizeof(DOCINFOW), docName.c_str(), output.Name(), nullptr, 0};
    AnswerAccounting(command.userId, command.accountId);
    job = StartDocW(dc.get(), &doc);
    if (job <= 0) NotStarted(command);
  }
  ~StartedJob() {
    if (!ended && job > 0) AbortDoc(dc.get());
  }
  void End() {
    ended = true;
    if (EndDoc(dc.get()) <= 0) throw CommandError("job " + std::to_string(job) + ": the driver could not end it");
  }
};

int PrintTestPage(const Print& command) {
  PrinterSetup setup;
  LoadPrinter(command, setup);
  DEVMODEW* dm = setup.wrapper.Devmode();
  if (command.landscape) SetOrientation(dm, true);
  OutputFile output(command.output);
  StartedJob started(command, setup, u"Test page", output);
  HDC dc = started.dc.get();
  bool drawn = StartPage(dc) > 0;
  if (drawn) {
    DrawTestPage(dc, setup.name, setup.model, TodayText());
    drawn = EndPage(dc) > 0;
  }
  if (!drawn) throw CommandError("printer " + command.printer + ": the driver could not draw the page");
  if (Terminal()) std::cerr << "orv: page 1 drawn\n";
  ThrowIfStopped(started.job);
  started.End();
  Delivered(command, started.job, output);
  return kExitOk;
}

void PrintDocument(const Print& command, Checked& checked) {
  PrinterSetup setup;
  LoadPrinter(command, setup);
  DEVMODEW* dm = setup.wrapper.Devmode();
  // Paper and orientation follow the first page printed.
  const documents::PageSize first = checked.sizes.front();
  const bool wide = first.width > first.height;
  const bool landscape = command.landscape || (!command.portrait && wide);
  SetOrientation(dm, landscape);
  if (command.options.paper == "auto") SetPaper(dm, PaperForPage(first.width, first.height));

  documents::Placement placement;
  placement.fit = command.fit;
  placement.scale = command.scale.value_or(100) / 100;
  placement.monochrome = !settings::ModelInfo(setup.model).IsColour();

  OutputFile output(command.output);
  StartedJob started(command, setup, FromUtf8(fs::path(checked.file).filename().string()), output);
  HDC dc = started.dc.get();
  for (size_t i = 0; i < checked.pages.size(); ++i) {
    ThrowIfStopped(started.job);
    const documents::PageSize size = checked.sizes[i];
    // A page across the paper's orientation is turned to lie along it.
    placement.rotate = (size.width > size.height) != landscape && size.width != size.height;
    if (StartPage(dc) <= 0) throw CommandError("printer " + command.printer + ": the driver could not start a page");
    try {
      checked.document->Draw(checked.pages[i], dc, placement);
    } catch (const documents::DocumentError& e) {
      throw CommandError(e.what());
    }
    if (EndPage(dc) <= 0) throw CommandError("printer " + command.printer + ": the driver could not draw the page");
    if (Terminal())
      std::cerr << "orv: " << checked.file << ": page " << checked.pages[i] + 1 << " drawn (" << i + 1 << " of "
                << checked.pages.size() << ")\n";
  }
  ThrowIfStopped(started.job);
  started.End();
  Delivered(command, started.job, output);
}

// A file that is a printer job already goes to the spooler as it stands.
int PrintRaw(const Print& command) {
  RequireRegularFile(command.raw);
  std::ifstream in(command.raw, std::ios::binary);
  if (!in) throw CommandError(command.raw + ": cannot be read: " + std::strerror(errno));
  std::u16string name = FromUtf8(command.printer);
  HANDLE raw = nullptr;
  if (!OpenPrinterW(name.data(), &raw, nullptr)) throw CommandError("printer " + command.printer + ": no such printer");
  platform::spooler::UniquePrinter printer(raw);
  OutputFile output(command.output);
  std::u16string docName = FromUtf8(fs::path(command.raw).filename().string()), datatype = u"RAW";
  DOC_INFO_1W doc{docName.data(), output.windows.empty() ? nullptr : output.windows.data(), datatype.data()};
  AnswerAccounting(command.userId, command.accountId);
  const DWORD job = StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&doc));
  if (job == 0) NotStarted(command);
  std::vector<char> buffer(1 << 20);
  bool written = true;
  while (written && in) {
    if (platform::spooler::StopRequested()) {
      AbortPrinter(printer.get());
      ThrowIfStopped(static_cast<int>(job));
    }
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const DWORD got = static_cast<DWORD>(in.gcount());
    DWORD done = 0;
    if (got > 0) written = WritePrinter(printer.get(), buffer.data(), got, &done) && done == got;
  }
  if (!written || in.bad()) {
    AbortPrinter(printer.get());
    throw CommandError(command.raw + ": the job could not be written to the spool");
  }
  EndDocPrinter(printer.get());
  Delivered(command, static_cast<int>(job), output);
  return kExitOk;
}

int PrintJobs(const Print& command) {
  // The first SIGINT or SIGTERM asks the spooler to stop sending at its next
  // write; a second one ends orv at once (the job then shows as interrupted).
  platform::spooler::StopOnSignals stopOnSignals("orv: stopping at the next write (once more to stop at once)\n");
  SpoolerSession session;
  // A job to a file asks no printer: the driver reads the stored configuration.
  if (!command.output.empty()) UseStoredPrinterData();
  if (!command.raw.empty()) return PrintRaw(command);
  if (command.testPage) return PrintTestPage(command);
  // Every file is read and checked before the first job starts.
  std::vector<Checked> checked;
  for (const std::string& file : command.files) checked.push_back(Check(command, file));
  for (Checked& c : checked) {
    ThrowIfStopped(0);
    PrintDocument(command, c);
  }
  return kExitOk;
}

// --preview: each job is written to a file in a private temporary folder,
// drawn from its bytes into DIR (DIR/<n>/ when there are several jobs), and
// never sent.
int PreviewJobs(const Print& command) {
  std::vector<Print> jobs;
  auto one = [&](auto change) {
    // .preview stays set on a scratch job, whose delivery line is left out.
    Print job = command;
    if (!command.output.empty()) job.preview.clear();
    job.testPage = false;
    job.raw.clear();
    job.files.clear();
    change(job);
    jobs.push_back(std::move(job));
  };
  if (command.testPage) one([](Print& j) { j.testPage = true; });
  if (!command.raw.empty()) one([&](Print& j) { j.raw = command.raw; });
  for (const std::string& file : command.files) one([&](Print& j) { j.files = {file}; });

  std::string pattern = (fs::temp_directory_path() / "orv-preview-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw CommandError("cannot make a temporary folder: " + std::string(strerror(errno)));
  const fs::path scratch = pattern;
  struct Remove {
    fs::path dir;
    ~Remove() {
      std::error_code ignore;
      fs::remove_all(dir, ignore);
    }
  } remove{scratch};

  for (size_t i = 0; i < jobs.size(); ++i) {
    Print& job = jobs[i];
    const fs::path jobFile = job.output.empty() ? scratch / "job.prn" : fs::path(job.output);
    job.output = jobFile.string();
    PrintJobs(job);
    std::ifstream in(jobFile, std::ios::binary);
    if (!in) throw CommandError("preview: the job file " + jobFile.string() + " cannot be read");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const preview::Preview drawn = preview::RenderJob(bytes, preview::Options{});
    const fs::path out = jobs.size() == 1 ? fs::path(command.preview) : fs::path(command.preview) / std::to_string(i + 1);
    for (const std::string& picture : preview::WritePages(drawn, out.string())) std::cout << picture << '\n';
    for (const preview::Problem& p : drawn.problems)
      std::cerr << "orv: preview: offset " << p.offset << ": " << p.command << ": " << p.reason << '\n';
  }
  return kExitOk;
}

}  // namespace

int Run(const Print& command) {
  const int sources = (command.testPage ? 1 : 0) + (command.raw.empty() ? 0 : 1) + (command.files.empty() ? 0 : 1);
  if (sources != 1) throw UsageError("give one of --test-page, --raw FILE or the FILEs to print");
  if (command.options.copies && (*command.options.copies < 1 || *command.options.copies > 999))
    throw UsageError("--copies must be 1 to 999");
  if (command.landscape && command.portrait) throw UsageError("give --landscape or --portrait, not both");
  if (command.scale && (*command.scale < 1 || *command.scale > 10000))
    throw UsageError("--scale must be 1 to 10000 percent");
  if (command.fit && command.scale) throw UsageError("give --fit or --scale, not both");
  if (command.options.paper == "auto" && command.files.empty())
    throw UsageError("--paper auto chooses the paper from a document's first page: give the FILEs to print");

  return command.preview.empty() ? PrintJobs(command) : PreviewJobs(command);
}

}  // namespace orv::tool
