// The system-printer plot device and its configuration classes.
#include <cstring>

#include "platform/include/cadhost/gdiplot.h"
#include "platform/include/host/base.h"

using platform::base::FromAnsi;
using platform::base::ToAnsi;

// Describes a system printer and runs a plot on it as a print job. create_plotter_definition joins
// empty capabilities and an empty configuration; once the configuration is filled in,
// GDI_Caps_Loader::load reads the printer's measures and establish_configuration opens the context
// to draw on. start_picture then opens the document with its one page and end_picture closes both.
// The inDocument flag is set between them and tells the destructor whether a job has to be
// aborted.
HT_Std_Plotter_Definition::HT_Std_Plotter_Definition(HT_Smart_Pointer<HT_Error_Handler> errors)
    : errors(errors ? std::move(errors) : HT_Smart_Pointer<HT_Error_Handler>(new HT_Error_Handler)) {}
HT_Std_Plotter_Definition::~HT_Std_Plotter_Definition() = default;
bool HT_Std_Plotter_Definition::initialize() {
  ready = true;
  return true;
}
bool HT_Std_Plotter_Definition::hints_back_door(std::string&, std::string&) { return false; }
std::string HT_Std_Plotter_Definition::driver_path() { return {}; }
std::string HT_Std_Plotter_Definition::description() { return {}; }
// Null is a possible answer, so callers have to test the factory before use.
HT_Std_Plotter_Class_Factory* HT_Std_Plotter_Definition::class_factory() { return nullptr; }
HT_Std_Plotter_Class_Factory::~HT_Std_Plotter_Class_Factory() = default;

HT_GDI_Plotter_Capabilities::~HT_GDI_Plotter_Capabilities() = default;
HT_GDI_Plotter_Configuration::~HT_GDI_Plotter_Configuration() = default;

HT_GDI_Plotter_Definition::HT_GDI_Plotter_Definition(HT_Smart_Pointer<HT_Error_Handler> errors)
    : HT_Std_Plotter_Definition(std::move(errors)) {}
HT_GDI_Plotter_Definition::~HT_GDI_Plotter_Definition() = default;

// Made on the first call and kept. The definition holds the reference, so callers must not delete
// the pointer.
HT_Std_Plotter_Class_Factory* HT_GDI_Plotter_Definition::class_factory() {
  if (!factory) factory = new HT_GDI_Plotter_Class_Factory;
  return factory.get();
}

// A null module stands for the running program, so this is the path of its executable.
std::string HT_GDI_Plotter_Definition::driver_path() { return getDriverPathName(nullptr); }
std::string HT_GDI_Plotter_Definition::description() { return "System Printer"; }

std::string HT_GDI_Plotter_Definition::getDriverPathName(HINSTANCE module) const {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short. An empty string is returned then, as for a
  // failure, and never a partial path.
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

HT_GDI_Plotter_Class_Factory::~HT_GDI_Plotter_Class_Factory() = default;
// The caller owns the new loader; the host program keeps it in a unique_ptr.
GDI_Caps_Loader* HT_GDI_Plotter_Class_Factory::create_caps_loader(HT_GDI_Plotter_Definition& definition) {
  return new GDI_Caps_Loader(definition);
}

GDI_Caps_Loader::~GDI_Caps_Loader() = default;

bool GDI_Caps_Loader::load() {
  HT_GDI_Plotter_Configuration* config = definition.config();
  HT_GDI_Plotter_Capabilities* caps = definition.caps();
  if (!config || !caps) return false;
  const std::u16string printer = FromAnsi(config->printer);
  // An information context answers questions about the device but cannot draw, so no job is
  // involved. The devmode is passed so that the answers fit the chosen settings.
  if (HDC ic = CreateICW(nullptr, printer.c_str(), nullptr, config->devmode_record())) {
    caps->dpi_x = GetDeviceCaps(ic, LOGPIXELSX);
    caps->dpi_y = GetDeviceCaps(ic, LOGPIXELSY);
    // HORZRES and VERTRES are in device pixels: 2400 pixels at 300 dpi are 8 inches.
    caps->printable_width = GetDeviceCaps(ic, HORZRES);
    caps->printable_height = GetDeviceCaps(ic, VERTRES);
    DeleteDC(ic);
  } else {
    definition.error_handler().report(HT_Message_Plot_Failed, "printer " + config->printer + ": " +
                                                                  HT_Error_Handler::system_message(GetLastError()));
    return false;
  }
  int units = HT_Units_Inches;
  // An empty port is passed as null. If this fails, the resolution and size have already been
  // stored but the units have not.
  if (!load_units(config->printer.c_str(), config->port.empty() ? nullptr : config->port.c_str(),
                  config->devmode_record(), units))
    return false;
  caps->units = units;
  return true;
}

// This default ignores the printer, port and devmode and answers inches.
bool GDI_Caps_Loader::load_units(const char*, const char*, const DEVMODEW*, int& units) {
  units = HT_Units_Inches;
  return true;
}

HT_Std_Plotter_Device::~HT_Std_Plotter_Device() = default;

GDI_Plotter_Device::GDI_Plotter_Device() = default;
// The abort has to happen here, because the base class destructor that runs next deletes the
// context.
GDI_Plotter_Device::~GDI_Plotter_Device() {
  if (inDocument && hdc) AbortDoc(hdc);
}

// The definition gets the device's own error handler, so reports from loading the capabilities and
// from plotting reach the same place.
HT_Smart_Pointer<HT_GDI_Plotter_Definition> GDI_Plotter_Device::create_plotter_definition() {
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition(new HT_GDI_Plotter_Definition(errors));
  definition->initialize();
  definition->set_capabilities(new HT_GDI_Plotter_Capabilities);
  definition->set_configuration(new HT_GDI_Plotter_Configuration);
  return definition;
}

void GDI_Plotter_Device::set_plotter_definition(HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition) {
  plotterDefinition = std::move(definition);
}

// An open context is kept, so a configuration changed after the first success does not affect it.
bool GDI_Plotter_Device::establish_configuration() {
  HT_GDI_Plotter_Configuration* config = plotterDefinition ? plotterDefinition->config() : nullptr;
  if (!config) return false;
  if (!hdc) {
    const std::u16string printer = FromAnsi(config->printer);
    hdc = CreateDCW(nullptr, printer.c_str(), nullptr, config->devmode_record());
    if (!hdc) {
      error_handler().report(HT_Message_Plot_Failed,
                             "printer " + config->printer + ": " + HT_Error_Handler::system_message(GetLastError()));
      return false;
    }
  }
  load_palette();
  return true;
}

bool GDI_Plotter_Device::start_document() {
  HT_GDI_Plotter_Configuration* config = plotterDefinition ? plotterDefinition->config() : nullptr;
  if (!hdc || !config) return false;
  // Without an output name the job goes to the printer's port.
  DOCINFOW doc{sizeof(DOCINFOW), config->document.c_str(), config->output.empty() ? nullptr : config->output.c_str(),
               nullptr, 0};
  if (StartDocW(hdc, &doc) <= 0) return false;
  inDocument = true;
  // The document is already open at this point, so a page that fails to start must abort it, and
  // the flag is cleared so the destructor does not abort again.
  if (StartPage(hdc) <= 0) {
    AbortDoc(hdc);
    inDocument = false;
    return false;
  }
  return true;
}

bool GDI_Plotter_Device::start_picture() {
  flush_before_stacking_up();
  if (!start_document()) return false;
  // Comes after the page has started, so the page begins with the current pen and brush.
  push_attributes();
  ++pictureCount;
  return true;
}

bool GDI_Plotter_Device::end_picture() {
  if (!inDocument) return false;
  // Thin lines still in the buffer belong to this page and would be missing from it if drawn after
  // EndPage.
  flush_before_stacking_up();
  const bool page = EndPage(hdc) > 0;
  // Cleared before either way of ending the job, so the destructor leaves a finished or aborted
  // document alone.
  inDocument = false;
  if (!page) {
    AbortDoc(hdc);
    return false;
  }
  return EndDoc(hdc) > 0;
}

void GDI_Plotter_Device::load_palette() { GDI_Device::load_palette(); }

// Holds at most 1023 characters, and a longer resource is cut. A missing resource gives an empty
// string.
std::string loadGDIPrnStringResource(HINSTANCE module, UINT id) {
  WCHAR text[1024] = {};
  const int length = LoadStringW(module, id, text, 1024);
  if (length <= 0) return {};
  return ToAnsi(std::u16string_view(text, static_cast<size_t>(length)));
}
