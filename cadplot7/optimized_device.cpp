/*
 * Builds on the host's system-printer device and changes only where drawing and description
 * differ. Establishing the configuration installs the module's own image actions, starting a
 * picture prepares the device context, and the polyline overrides either draw with a plain pen or
 * decline by returning false. The definition made by the device supplies the names and a class
 * factory, whose loader asks the driver for its units. Strings and the driver path come from the
 * module instance, so that has to be set at load time first.
 */
#include "cadplot7/optimized_device.h"

#include "cadplot7/raster_image_plotter.h"

namespace orv::cadplot7 {

namespace {

HINSTANCE instance = nullptr;

// A solid line thinner than its style's pen limit is drawn as a plain pen
// line; the printer strokes it at its width instead of the host outlining it.
bool DrawsAsPlainLine(const HT_Net_Rendition& nr) {
  // A rendition without a line or a style is declined, so MarkPlain can rely on nr.line being set.
  if (!nr.line || !nr.line->style) return false;
  const HT_Line_Style& style = *nr.line->style;
  // The weight is turned into pixels and must be strictly less than the limit: with a limit of 40,
  // a 39.5 pixel line passes and a 40 pixel line does not.
  return static_cast<double>(nr.line->weight) / HT_Weight_Units_Per_Pixel < style.limit() &&
         style.pattern_code() == HT_Line_Style::Solid;
}

void MarkPlain(HT_Net_Rendition& nr) {
  // modify_line copies a line rendition that other renditions share.
  if (!(nr.line->flags & HT_Line_Rendition::Plain_Line)) nr.modify_line().flags |= HT_Line_Rendition::Plain_Line;
}

}  // namespace

HINSTANCE ModuleInstance() { return instance; }
void SetModuleInstance(HINSTANCE module) { instance = module; }

OptimizedPlotterDevice::~OptimizedPlotterDevice() = default;

bool OptimizedPlotterDevice::establish_configuration() {
  if (!GDI_Plotter_Device::establish_configuration()) return false;
  // Installed only after the base class has succeeded, so a failed configuration leaves these
  // actions unset.
  set_gdi_action(HT_Action_DC_Image, DrawDcImage);
  set_gdi_action(HT_Action_DCI_Image, DrawDciImage);
  return true;
}

bool OptimizedPlotterDevice::start_picture() {
  // Flushed first, so that output still held back is not drawn with the mode chosen below.
  flush_before_stacking_up();
  HT_GDI_Plotter_Definition* definition = plotter_definition();
  // A missing definition or configuration counts as no masking, and pens then overwrite what lies
  // below them.
  const bool mask = definition && definition->config() && definition->config()->mask_pens;
  SetROP2(dc(), mask ? R2_MASKPEN : R2_COPYPEN);
  if (!start_document()) return false;
  push_attributes();
  if (palette()) {
    SelectPalette(dc(), palette(), FALSE);
    RealizePalette(dc());
  }
  // The driver is asked first whether it knows the escape; one that does not keeps its own miter
  // limit, and the picture starts all the same.
  DWORD escape = SETMITERLIMIT;
  if (ExtEscape(dc(), QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr) > 0) {
    FLOAT limit = 10.0f;
    ExtEscape(dc(), SETMITERLIMIT, sizeof limit, reinterpret_cast<LPCSTR>(&limit), 0, nullptr);
  }
  // Counts only pictures whose document really started, as the failure above returns earlier.
  ++startedPictures;
  return true;
}

bool OptimizedPlotterDevice::draw_dc_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                              const HT_DC_Point* points) {
  // False leaves the polyline undrawn here, for the host to draw its own way.
  if (!DrawsAsPlainLine(nr)) return false;
  // The flag has to be set before the standard routine runs, since that routine gets its rendition
  // from nr.
  MarkPlain(nr);
  HD_Standard_Draw_DC_Polyline(rd, nr, count, points);
  return true;
}

bool OptimizedPlotterDevice::draw_dci_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                               const HT_DCI_Point* points) {
  if (!DrawsAsPlainLine(nr)) return false;
  MarkPlain(nr);
  HD_Standard_Draw_DCI_Polyline(rd, nr, count, points);
  return true;
}

void OptimizedPlotterDevice::set_plotter_definition(HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition) {
  GDI_Plotter_Device::set_plotter_definition(std::move(definition));
}
bool OptimizedPlotterDevice::end_picture() { return GDI_Plotter_Device::end_picture(); }
void OptimizedPlotterDevice::load_palette() { GDI_Plotter_Device::load_palette(); }

HT_Smart_Pointer<HT_GDI_Plotter_Definition> OptimizedPlotterDevice::create_plotter_definition() {
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition(new OptimizedPlotterDefinition(errors));
  definition->initialize();
  definition->set_capabilities(new HT_GDI_Plotter_Capabilities);
  definition->set_configuration(new HT_GDI_Plotter_Configuration);
  return definition;
}

OptimizedPlotterDefinition::~OptimizedPlotterDefinition() = default;

bool OptimizedPlotterDefinition::hints_back_door(std::string& help_file, std::string& hint_name) {
  help_file = kHelpFile;
  hint_name = kHintName;
  return true;
}

std::string OptimizedPlotterDefinition::driver_path() { return getDriverPathName(ModuleInstance()); }
std::string OptimizedPlotterDefinition::description() {
  return loadGDIPrnStringResource(ModuleInstance(), kDescriptionString);
}

HT_Std_Plotter_Class_Factory* OptimizedPlotterDefinition::class_factory() {
  // Each call makes a new factory and drops the definition's hold on the previous one, so a
  // pointer from an earlier call should not be kept.
  factory = new OptimizedClassFactory;
  return factory.get();
}

OptimizedClassFactory::~OptimizedClassFactory() = default;
GDI_Caps_Loader* OptimizedClassFactory::create_caps_loader(HT_GDI_Plotter_Definition& definition) {
  return new OptimizedCapsLoader(definition);
}

OptimizedCapsLoader::~OptimizedCapsLoader() = default;

bool OptimizedCapsLoader::load_units(const char* device, const char* port, const DEVMODEW* devmode, int& units) {
  // Any answer other than 2, including the -1 of a driver that does not know the index, means
  // inches, so loading the units does not fail.
  units = DeviceCapabilitiesA(device, port, kDistanceUnitsCapability, nullptr, devmode) == 2 ? HT_Units_Millimeters
                                                                                             : HT_Units_Inches;
  return true;
}

}  // namespace orv::cadplot7
