// cadplot: the CAD host program. It loads the plot module CADPLOT7.HDI by
// path from the driver directory, configures its device for a system
// printer and plots a scene file through it.
//
//   cadplot --printer NAME [--output FILE] SCENE
//
// Bad arguments print one line and exit 2; a scene that cannot be read or a
// plot that fails print one line and exit 1.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cadhost/plot.h"
#include "platform/cadhost/scene.h"
#include "platform/include/host/files.h"
#include "platform/include/host/modules.h"
#include "platform/include/host/print_binding.h"
#include "platform/include/host/spooler.h"
#include "platform/include/winspool.h"

namespace {

namespace fs = std::filesystem;
using platform::base::FromUtf8;
using platform::base::ToAnsi;
using platform::base::ToUtf8;

// Runs one plot from the command line: the scene is read, the plot module supplies a device, the
// printer's settings fill its configuration, and the scene is drawn between start_picture and
// end_picture. The order matters, since the capabilities are loaded from the configuration and the
// scene mapping is built from the capabilities. Errors in these steps are thrown as Failure, which
// unwinds the device, module and spooler session before main prints the text and returns the code.
constexpr const char16_t* kModuleFile = u"CADPLOT7.HDI";

// Not derived from std::exception, so main needs a separate handler for it. The code becomes the
// exit status of the process.
struct Failure {
  int code;
  std::string text;
};

class PrintingHandler : public HT_Error_Handler {
 public:
  // The base class stores the report first, so it stays in the handler's list as well as going to
  // the error stream.
  void report(int message, const std::string& details) override {
    HT_Error_Handler::report(message, details);
    std::cerr << "cadplot: " << message_text(message) << (details.empty() ? "" : " ") << details << '\n';
  }
};

struct Arguments {
  std::string printer, output, scene;
};

Arguments Parse(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value again as an
    // option or a scene. The value is not inspected: "--output -x" sets the output to "-x".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure{2, arg + " needs a value"};
      return argv[++i];
    };
    if (arg == "--printer") a.printer = value();
    else if (arg == "--output") a.output = value();
    else if (!arg.empty() && arg[0] == '-') throw Failure{2, "unknown option " + arg};
    else if (a.scene.empty()) a.scene = arg;
    else throw Failure{2, "one SCENE only"};
  }
  // An empty value counts as a missing one, so --printer "" also ends here.
  if (a.printer.empty() || a.scene.empty()) throw Failure{2, "usage: cadplot --printer NAME [--output FILE] SCENE"};
  return a;
}

struct SpoolerSession {
  SpoolerSession() {
    platform::spooler::UseLanguageMonitorForPrinterData();
    platform::spooler::BindEngine();
  }
  ~SpoolerSession() { platform::spooler::UnbindEngine(); }
};

// The printer's devmode and port, as the host reads them for its
// configuration.
void ReadPrinter(const std::string& name, HT_GDI_Plotter_Configuration& config) {
  std::u16string wide = FromUtf8(name);
  platform::spooler::UniquePrinter printer;
  {
    HANDLE h = nullptr;
    if (!OpenPrinterW(wide.data(), &h, nullptr)) throw Failure{1, "printer " + name + ": no such printer"};
    printer.reset(h);
  }
  DWORD needed = 0;
  // With no buffer this call only reports the size needed, and the second call fills the buffer.
  GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
  // Elements of 64 bits align the buffer for the pointers in PRINTER_INFO_2W. The size is rounded
  // up with one element to spare: 20 bytes give 27 / 8 + 1 = 4 elements, or 32 bytes, and a size
  // of 0 still gives a valid buffer.
  std::vector<uint64_t> buffer((needed + 7) / 8 + 1);
  if (!GetPrinterW(printer.get(), 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
    throw Failure{1, "printer " + name + ": cannot be read"};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  config.printer = ToAnsi(wide);
  if (info->pPortName) config.port = ToAnsi(platform::base::View(info->pPortName));
  if (info->pDevMode) {
    const BYTE* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
    // A devmode is the public part of dmSize bytes followed by dmDriverExtra private bytes. Both
    // are copied, because the buffer they lie in ends with this function.
    config.devmode.assign(dm, dm + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
  }
}

const char* UnitsName(int units) { return units == HT_Units_Millimeters ? "millimetres" : "inches"; }

int Plot(const Arguments& args) {
  platform::cadhost::Scene scene;
  try {
    // Read before the spooler or the module is touched, so a bad scene never starts a job.
    scene = platform::cadhost::ReadScene(args.scene);
  } catch (const platform::cadhost::SceneError& e) {
    throw Failure{1, e.what()};
  }
  // Declared before the module and the device, so it is destroyed after them and the engine is
  // still bound when an unfinished job is aborted.
  SpoolerSession session;
  const std::u16string modulePath = platform::files::DriverDirectory() + u"\\" + kModuleFile;
  platform::modules::UniqueModule module(LoadLibraryW(modulePath.c_str()));
  if (!module) throw Failure{1, ToUtf8(kModuleFile) + ": cannot be loaded from the driver directory (orv install)"};
  auto create = reinterpret_cast<HD_Create_Plotter_Device_Proc>(GetProcAddress(module.get(), "HD_Create_Plotter_Device"));
  if (!create) throw Failure{1, ToUtf8(kModuleFile) + ": is no plot module"};

  // Deletes the device on every way out, including a throw. It is declared after the module, so
  // the device goes first, while the code of its destructor is still loaded.
  struct DeviceOwner {
    GDI_Plotter_Device* device;
    ~DeviceOwner() { delete device; }
  } owner{create()};
  if (!owner.device) throw Failure{1, ToUtf8(kModuleFile) + ": could not create its device"};
  GDI_Plotter_Device& device = *owner.device;
  // Set before the definition is made, because GDI_Plotter_Device::create_plotter_definition
  // passes the current handler on to it.
  device.set_error_handler(new PrintingHandler);
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition = device.create_plotter_definition();
  device.set_plotter_definition(definition);
  HT_GDI_Plotter_Configuration& config = *definition->config();
  ReadPrinter(args.printer, config);
  config.document = FromUtf8(fs::path(args.scene).filename().string());

  // The spooler writes an output file inside the root; it is moved to the
  // place asked for once the job has reached it.
  fs::path outputHost;
  if (!args.output.empty()) {
    // The process id keeps the files of programs running at the same time apart.
    config.output = platform::files::SystemDirectory() + u"\\spool\\cadplot-" + FromUtf8(std::to_string(getpid())) +
                    u".prn";
    auto host = platform::files::ToHostPath(config.output);
    if (!host) throw Failure{1, "cannot place the output file in the root"};
    outputHost = *host;
    std::error_code ec;
    fs::create_directories(outputHost.parent_path(), ec);
  }

  std::unique_ptr<GDI_Caps_Loader> loader;
  // The cast gives null both for a missing factory and for one of another class. The loader then
  // stays empty and the check below ends the plot.
  if (auto* factory = dynamic_cast<HT_GDI_Plotter_Class_Factory*>(definition->class_factory()))
    loader.reset(factory->create_caps_loader(*definition));
  if (!loader || !loader->load()) throw Failure{1, "printer " + args.printer + ": its capabilities cannot be loaded"};
  const HT_GDI_Plotter_Capabilities& caps = *definition->caps();
  std::cout << "device: " << definition->description() << '\n'
            << "units: " << caps.units << " (" << UnitsName(caps.units) << ")\n";

  if (!device.establish_configuration()) throw Failure{1, "printer " + args.printer + ": cannot start its driver"};
  if (!device.start_picture()) throw Failure{1, "printer " + args.printer + ": the plot did not start"};
  // Resolution and printable height are read here, so this has to come after load() has filled
  // them in.
  platform::cadhost::SceneMapping mapping{scene.unitsPerInch, caps.dpi_x, caps.dpi_y, caps.printable_height};
  try {
    platform::cadhost::DrawScene(device, scene, mapping);
  } catch (const platform::cadhost::SceneError& e) {
    throw Failure{1, e.what()};  // the device's destructor abandons the job
  } catch (const HT_Error& e) {
    throw Failure{1, std::string("the plot failed: ") + e.what()};
  }
  if (!device.end_picture()) throw Failure{1, "printer " + args.printer + ": the plot could not be finished"};

  // The drawing calls do not tell what became of the job, so its final state is asked for once
  // end_picture has closed the document.
  auto ended = platform::spooler::LastEndedJob();
  if (!ended) throw Failure{1, "the plot was not accepted by the spooler"};
  if (ended->state != platform::spooler::JobState::Printed)
    throw Failure{1, "job " + std::to_string(ended->id) + " kept in the spool"};
  if (!outputHost.empty()) {
    std::error_code ec;
    // A rename cannot cross file systems, so a failure falls back to copying. The source is
    // removed whether or not the copy worked, with its own error code so that the message below
    // still gives the copy's error.
    fs::rename(outputHost, args.output, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(outputHost, args.output, fs::copy_options::overwrite_existing, ec);
      std::error_code ignore;
      fs::remove(outputHost, ignore);
      if (ec) throw Failure{1, "output " + args.output + ": " + ec.message()};
    }
    std::cout << "job " << ended->id << " written to " << args.output << '\n';
  } else {
    std::cout << "job " << ended->id << " sent to " << args.printer << '\n';
  }
  return 0;
}

}  // namespace

// The monitors are closed on each way out, and by then Plot's locals, including the spooler
// session, have been destroyed.
int main(int argc, char** argv) {
  try {
    const Arguments args = Parse(argc, argv);
    const int code = Plot(args);
    platform::spooler::CloseMonitors();
    return code;
  } catch (const Failure& f) {
    platform::spooler::CloseMonitors();
    std::cerr << "cadplot: " << f.text << '\n';
    return f.code;
  } catch (const std::exception& e) {
    platform::spooler::CloseMonitors();
    std::cerr << "cadplot: " << e.what() << '\n';
    return 1;
  }
}
