// orv-cups-filter: the application side of a CUPS queue. CUPS runs it as
//   orv-cups-filter job-id user title copies options [file]
// with a PDF as the file or on standard input; it draws the document through
// the engine and PLOTKM into a spooler job of the queue's printer (PLOTUM
// filters it there), and writes the job's bytes to standard output for the
// backend. It reads and writes nothing outside the root (and $TMPDIR for a
// document that comes on standard input).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "cups/cups_job.h"
#include "cups/queue.h"
#include "platform/include/host/engine.h"
#include "platform/include/host/files.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/wingdi.h"
#include "settings/devmode.h"
#include "settings/printer_data.h"
#include "tools/documents/document.h"

namespace {

namespace fs = std::filesystem;
using namespace orv;
using orv::cups::Status;
using platform::base::FromUtf8;

struct FilterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A document on standard input is copied into a file MuPDF can seek in.
struct InputFile {
  fs::path path;
  bool temporary = false;
  ~InputFile() {
    std::error_code ignore;
    if (temporary) fs::remove(path, ignore);
  }
};

void FromStandardInput(InputFile& input) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "orv-cups-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw FilterError("cannot make a temporary file for the document");
  input.path = pattern;
  input.temporary = true;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
    if (::write(fd, buffer, static_cast<size_t>(got)) != got) {
      ::close(fd);
      throw FilterError("cannot write the document into a temporary file");
    }
  ::close(fd);
}

std::string ReadFile(const char* path) {
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The job's account data stands in the printer's saved accounting record
// for the length of the job (PLOTUM reads it from there), kept from being
// asked for, and is forgotten again afterwards.
class JobAccounting {
 public:
  JobAccounting(HANDLE printer, settings::DevmodeWrapper& job, const cups::Accounting& data)
      : printer(printer), given(data.given) {
    if (!given) return;
    settings::PrinterDataReader reader(printer);
    oldEnable = reader.Text(settings::kAccountingEnableValue);
    settings::WriteText(printer, settings::kAccountingEnableValue, settings::OnOffText(true));
    settings::DevmodeWrapper record(job.Devmode());
    record.Extra()->dmxAccountingSave = 1;
    record.WriteAccounting(printer);
    record.Detach();
  }
  ~JobAccounting() {
    if (!given) return;
    settings::DevmodeWrapper cleared;
    settings::DMEXTRA* x = cleared.Extra();
    x->dmxAccountingSave = 0;
    x->dmxAccount = x->dmxSubAccount = 0;
    cleared.WriteAccounting(printer);
    if (oldEnable) settings::WriteText(printer, settings::kAccountingEnableValue, *oldEnable);
  }

 private:
  HANDLE printer;
  bool given;
  std::optional<std::u16string> oldEnable;
};

struct Engine {
  Engine() { platform::spooler::BindEngine(); }
  ~Engine() {
    platform::spooler::UnbindEngine();
    platform::spooler::CloseMonitors();
  }
};

int Filter(int argc, char** argv) {
  platform::files::SetRoot(cups::CupsRoot());
  Engine engine;
  std::string queue;
  platform::spooler::UniquePrinter printer = cups::OpenQueuePrinter(&queue);
  if (!printer) return 1;
  const std::u16string printerName = FromUtf8(queue);

  InputFile input;
  if (argc == 7) input.path = argv[6];
  else FromStandardInput(input);

  cups::Options options = cups::PpdDefaults(ReadFile(std::getenv("PPD")));
  for (auto& [name, value] : cups::ParseOptions(argv[5])) options[name] = value;

  std::unique_ptr<documents::Document> document;
  std::vector<documents::PageSize> sizes;
  try {
    document = documents::Document::Open(input.path.string());
    for (int i = 0; i < document->PageCount(); ++i) sizes.push_back(document->Size(i));
  } catch (const documents::DocumentError& e) {
    throw FilterError(e.what());
  }
  if (sizes.empty()) throw FilterError("the document has no pages");

  settings::DevmodeWrapper wrapper;
  wrapper.LoadPrinterDevmode(printer.get(), printerName.c_str());
  std::unique_ptr<settings::ModelInfo> model = settings::ModelInfo::ForPrinter(printer.get());
  DEVMODEW* dm = wrapper.Devmode();
  settings::DMEXTRA* x = wrapper.Extra();
  const cups::JobSettings job = cups::ApplyOptions(options, argv[4], *model, dm, x);
  if (!job.refused.empty()) {
    // Printed anyway, the job would come out on other paper or media, or
    // be charged to another account: CUPS stops it instead.
    std::string list;
    for (const std::string& refused : job.refused) list += (list.empty() ? "" : ", ") + refused;
    throw FilterError("queue " + queue + " cannot print with " + list +
                      " (not one of its printer's choices); the job is not printed");
  }
  for (const std::string& ignored : job.ignored)
    Status("WARNING:", "option " + ignored + " is not one of this printer's; its default setting is kept");
  const std::string user = cups::PjlSafe(argv[2]);
  std::u16string wideUser = FromUtf8(user).substr(0, std::size(x->dmxUserName) - 1);
  std::fill(std::begin(x->dmxUserName), std::end(x->dmxUserName), u'\0');
  std::copy(wideUser.begin(), wideUser.end(), x->dmxUserName);

  // Orientation follows the first page unless the job asks.
  const bool wide = sizes.front().width > sizes.front().height;
  const bool landscape = job.landscape.value_or(wide);
  dm->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmFields |= DM_ORIENTATION;
  if (job.paper) settings::SetPublicPaper(dm, job.paper->code, job.paper->width, job.paper->length);

  documents::Placement placement;
  placement.monochrome = job.monochrome;
  placement.fit = options.count("fit-to-page") && options["fit-to-page"] != "false";

  {
    // PLOTUM asks a person for account data the printer requires; a CUPS
    // job has nobody to ask, so it must bring the data as job options.
    settings::DevmodeWrapper stored;
    stored.LoadPrinterDevmode(printer.get(), printerName.c_str());
    stored.ReadPrinterData(printer.get());
    const settings::DMEXTRA* s = stored.Extra();
    const bool ask = s->dmxAccountingSave == 0 && s->dmxAccountingMode != 0 &&
                     (s->dmxAccountingMode == 2 || s->dmxAccountingEnable != 0);
    if (ask && !job.accounting.given)
      throw FilterError("the printer asks for account data: print with -o orv-account=N (and orv-subaccount=N) or "
                        "-o orv-user-id=ID -o orv-account-id=ID");
  }
  // Held while the job is made; let go before the job goes to standard
  // output: the backend takes the lock for its configuration query before
  // it reads, and a job larger than the pipe would wait for it for ever.
  std::optional<cups::QueueLock> lock(std::in_place, queue);
  std::optional<JobAccounting> accounting(std::in_place, printer.get(), wrapper, job.accounting);

  // The job is written to a file in the root and copied to standard output.
  const std::u16string output = platform::files::SystemDirectory() + u"\\spool\\orv-cups-" +
                                FromUtf8(std::to_string(getpid())) + u".prn";
  const auto host = platform::files::ToHostPath(output);
  if (!host) throw FilterError("cannot place the job file in the root");
  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignore;
      fs::remove(path, ignore);
    }
  } remove{*host};

  const std::u16string docName = FromUtf8(cups::PjlSafe(argv[3]));
  platform::engine::UniqueDc dc(CreateDCW(nullptr, printerName.c_str(), nullptr, dm));
  if (!dc) throw FilterError("the driver did not start for queue " + queue);
  DOCINFOW doc{sizeof(DOCINFOW), docName.c_str(), output.c_str(), nullptr, 0};
  const int jobId = StartDocW(dc.get(), &doc);
  if (jobId <= 0) throw FilterError("the job did not start");
  for (size_t i = 0; i < sizes.size(); ++i) {
    placement.rotate = (sizes[i].width > sizes[i].height) != landscape && sizes[i].width != sizes[i].height;
    if (StartPage(dc.get()) <= 0) {
      AbortDoc(dc.get());
      throw FilterError("the driver could not start page " + std::to_string(i + 1));
    }
    try {
      document->Draw(static_cast<int>(i), dc.get(), placement);
    } catch (const documents::DocumentError& e) {
      AbortDoc(dc.get());
      throw FilterError(e.what());
    }
    if (EndPage(dc.get()) <= 0) {
      AbortDoc(dc.get());
      throw FilterError("the driver could not draw page " + std::to_string(i + 1));
    }
    Status("INFO:", "page " + std::to_string(i + 1) + " of " + std::to_string(sizes.size()) + " drawn");
    std::fprintf(stderr, "PAGE: %zu %d\n", i + 1, static_cast<int>(dm->dmCopies));
  }
  if (EndDoc(dc.get()) <= 0) throw FilterError("the driver could not end the job");
  auto ended = platform::spooler::LastEndedJob();
  if (!ended || ended->state != platform::spooler::JobState::Printed)
    throw FilterError("the job file was not written");
  accounting.reset();
  lock.reset();

  std::ifstream in(*host, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(in.gcount()), stdout) != static_cast<size_t>(in.gcount()))
      throw FilterError("standard output stopped taking the job");
  if (std::fflush(stdout) != 0) throw FilterError("standard output stopped taking the job");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return 1;
  }
  try {
    return Filter(argc, argv);
  } catch (const std::exception& e) {
    Status("ERROR:", e.what());
    return 1;
  }
}
