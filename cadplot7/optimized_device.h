// CADPLOT7's plot device: the host's system-printer device with images sent
// to the printer in bands, transparent images bracketed by the driver's
// raster escape, wide solid polylines drawn with the printer's own pens, and
// its own name, help file and units.
#pragma once

#include <string>

#include "platform/include/cadhost/gdiplot.h"

namespace orv::cadplot7 {

// The module's instance, given to DllMain.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Help file and hint name the host shows for the device.
inline constexpr const char* kHelpFile = "Drv_orvg.hlp";
inline constexpr const char* kHintName = "PellworthOptimizedDriver";
inline constexpr UINT kDescriptionString = 601;
// DeviceCapabilities index answered by the printer interface: 2 when the
// devmode measures in millimetres.
inline constexpr WORD kDistanceUnitsCapability = 20553;

class OptimizedPlotterDevice : public GDI_Plotter_Device {
 public:
  ~OptimizedPlotterDevice() override;
  bool establish_configuration() override;
  bool start_picture() override;
  bool draw_dc_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count, const HT_DC_Point* points) override;
  bool draw_dci_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count, const HT_DCI_Point* points) override;
  void set_plotter_definition(HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition) override;
  bool end_picture() override;
  void load_palette() override;
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> create_plotter_definition() override;
  int started_pictures() const { return startedPictures; }

 private:
  int startedPictures = 0;
};

class OptimizedPlotterDefinition : public HT_GDI_Plotter_Definition {
 public:
  using HT_GDI_Plotter_Definition::HT_GDI_Plotter_Definition;
  ~OptimizedPlotterDefinition() override;
  bool hints_back_door(std::string& help_file, std::string& hint_name) override;
  std::string driver_path() override;
  std::string description() override;
  HT_Std_Plotter_Class_Factory* class_factory() override;
};

class OptimizedClassFactory : public HT_GDI_Plotter_Class_Factory {
 public:
  ~OptimizedClassFactory() override;
  GDI_Caps_Loader* create_caps_loader(HT_GDI_Plotter_Definition& definition) override;
};

class OptimizedCapsLoader : public GDI_Caps_Loader {
 public:
  using GDI_Caps_Loader::GDI_Caps_Loader;
  ~OptimizedCapsLoader() override;
  bool load_units(const char* device, const char* port, const DEVMODEW* devmode, int& units) override;
};

}  // namespace orv::cadplot7
