// orv print: the test page or a PNG image through the engine and the
// driver into a spooler job, then through the monitors to the port (or to
// an output file), with progress on a terminal.
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "platform/include/wingdi.h"
#include "platform/include/host/files.h"
#include "platform/include/host/registry.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/host/spooler.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "tools/orv/print_commands.h"
#include "tools/orv/test_page.h"

namespace orv::tool {

namespace {

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToUtf8;

struct Png {
  int width = 0, height = 0;
  std::vector<BYTE> bgr;  // bottom-up rows, 4-byte aligned, as a 24-bit DIB
  int stride = 0;
};

Png ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw CommandError("image " + path + ": " + image.message);
  image.format = PNG_FORMAT_BGR;
  if (image.width == 0 || image.height == 0 || image.width > 30000 || image.height > 30000) {
    png_image_free(&image);
    throw CommandError("image " + path + ": too large to print");
  }
  Png png;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.stride = (png.width * 3 + 3) / 4 * 4;
  png.bgr.assign(static_cast<size_t>(png.stride) * png.height, 0xFF);
  // A negative row stride (in components, here bytes) stores the rows
  // bottom-up from the buffer's start; white shows through transparency.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, png.bgr.data(), -png.stride, nullptr))
    throw CommandError("image " + path + ": " + image.message);
  return png;
}

// The image as large as the printable area allows, keeping its proportions.
bool DrawImage(HDC dc, const Png& png) {
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  double scale = std::min(static_cast<double>(width) / png.width, static_cast<double>(height) / png.height);
  const int w = std::max(1, static_cast<int>(png.width * scale)), h = std::max(1, static_cast<int>(png.height * scale));
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), png.width, png.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  return StretchDIBits(dc, (width - w) / 2, (height - h) / 2, w, h, 0, 0, png.width, png.height, png.bgr.data(), &info,
                       DIB_RGB_COLORS, SRCCOPY) != 0;
}

bool Terminal() { return isatty(STDERR_FILENO) == 1; }

struct SpoolerSession {
  SpoolerSession() {
    platform::spooler::UseLanguageMonitorForPrinterData();
    platform::spooler::BindEngine();
    if (Terminal()) {
      platform::spooler::SetDespoolProgress([](DWORD id, uint64_t sent, uint64_t total) {
        std::cerr << "\rorv: job " << id << ": " << sent << " of " << total << " bytes sent" << std::flush;
        if (sent == total) std::cerr << '\n';
      });
    }
  }
  ~SpoolerSession() {
    platform::spooler::SetDespoolProgress(nullptr);
    platform::spooler::UnbindEngine();
  }
};

}  // namespace

int Run(const Print& command) {
  if (command.testPage == !command.image.empty()) throw UsageError("give either --test-page or one IMAGE.png");
  if (command.copies < 1 || command.copies > 999) throw UsageError("--copies must be 1 to 999");
  if (command.paper && (*command.paper <= settings::kCustomPaper || *command.paper > settings::kLastPaperCode ||
                        !settings::FindPaperSize(*command.paper)))
    throw UsageError("--paper must be a paper code " + std::to_string(settings::kCustomPaper + 1) + " to " +
                     std::to_string(settings::kLastPaperCode) + " (257 Letter, 274 ISO A4, ...)");
  Png png;
  if (!command.image.empty()) png = ReadPng(command.image);

  SpoolerSession session;
  std::u16string name = FromUtf8(command.printer);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw CommandError("printer " + command.printer + ": no such printer");
  std::u16string model;
  {
    platform::registry::Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, platform::spooler::PrinterKeyPath(name)) == ERROR_SUCCESS)
      model = platform::registry::ReadString(key.get(), u"Printer Driver").value_or(u"");
  }
  settings::DevmodeWrapper wrapper;
  wrapper.LoadPrinterDevmode(printer, name.c_str());
  ClosePrinter(printer);
  DEVMODEW* dm = wrapper.Devmode();
  dm->dmCopies = static_cast<short>(command.copies);
  dm->dmFields |= DM_COPIES;
  if (command.landscape) {
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    dm->dmFields |= DM_ORIENTATION;
  }
  if (command.paper) {
    dm->dmPaperSize = static_cast<short>(*command.paper);
    dm->dmFields |= DM_PAPERSIZE;
  }

  HDC dc = CreateDCW(nullptr, name.c_str(), nullptr, dm);
  if (!dc) throw CommandError("printer " + command.printer + ": cannot start its driver: " + ErrorText(GetLastError()));

  // The spooler writes an output file inside the root; it is moved to the
  // place asked for once the job has reached it.
  std::u16string outputWindows;
  fs::path outputHost;
  if (!command.output.empty()) {
    outputWindows = platform::files::SystemDirectory() + u"\\spool\\orv-print-" + FromUtf8(std::to_string(getpid())) +
                    u".prn";
    auto host = platform::files::ToHostPath(outputWindows);
    if (!host) {
      DeleteDC(dc);
      throw CommandError("cannot place the output file in the root");
    }
    outputHost = *host;
    std::error_code ec;
    fs::create_directories(outputHost.parent_path(), ec);
  }
  std::u16string docName = command.testPage ? u"Test page" : FromUtf8(fs::path(command.image).filename().string());
  DOCINFOW doc{sizeof(DOCINFOW), docName.c_str(), outputWindows.empty() ? nullptr : outputWindows.c_str(), nullptr, 0};
  const int job = StartDocW(dc, &doc);
  if (job <= 0) {
    DWORD error = GetLastError();
    DeleteDC(dc);
    throw CommandError("printer " + command.printer + ": the job did not start: " + ErrorText(error));
  }
  bool drawn = StartPage(dc) > 0;
  if (drawn) {
    if (command.testPage)
      DrawTestPage(dc, name, model, TodayText());
    else
      drawn = DrawImage(dc, png);
    drawn = EndPage(dc) > 0 && drawn;
  }
  if (!drawn) {
    AbortDoc(dc);
    DeleteDC(dc);
    throw CommandError("printer " + command.printer + ": the driver could not draw the page");
  }
  if (Terminal()) std::cerr << "orv: page 1 drawn\n";
  EndDoc(dc);
  DeleteDC(dc);

  auto ended = platform::spooler::LastEndedJob();
  if (!ended || ended->id != static_cast<DWORD>(job))
    throw CommandError("job " + std::to_string(job) + ": was not accepted by the spooler");
  if (ended->state != platform::spooler::JobState::Printed)
    throw CommandError("job " + std::to_string(job) + " kept in the spool: " + ErrorText(ended->error) +
                       "; orv job retry " + std::to_string(job) + " sends it again");
  if (!outputHost.empty()) {
    std::error_code ec;
    fs::rename(outputHost, command.output, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(outputHost, command.output, fs::copy_options::overwrite_existing, ec);
      std::error_code ignore;
      fs::remove(outputHost, ignore);
      if (ec) throw CommandError("output " + command.output + ": " + ec.message());
    }
    std::cout << "job " << job << " written to " << command.output << '\n';
  } else {
    std::cout << "job " << job << " sent to " << command.printer << '\n';
  }
  return kExitOk;
}

}  // namespace orv::tool
