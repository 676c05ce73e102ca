// The CAD host's GDI plot device libraries as a plot module sees them:
// the GDI device (device context, drawing actions, the output buffer, the
// standard draw routines), the system-printer plot device with its
// definition, class factory, caps loader, capabilities and configuration,
// and the plot configuration bases those derive from.
//
// A plot module exports HD_Create_Plotter_Device; the host creates the device
// through it, gives it a definition (create_plotter_definition,
// set_plotter_definition), loads the capabilities through the definition's
// class factory and caps loader, calls establish_configuration, and then
// for each plot start_picture, the drawing calls and end_picture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/include/cadhost/heidi.h"
#include "platform/include/libloaderapi.h"
#include "platform/include/wingdi.h"

class GDI_Device;
class GDI_Plotter_Device;
class GDI_Caps_Loader;
class HT_GDI_Plotter_Definition;

// What a drawing action is given besides its arguments.
struct HT_Renderer_Data {
  GDI_Device* device;
  int action;
};

// Drawing actions a device may take over with set_gdi_action.
enum : int {
  HT_Action_DC_Image = 79,   // image at a device-coordinate anchor
  HT_Action_DCI_Image = 81,  // image at a device-integer anchor
};
// An image action: the anchor is the image's top left corner on the device.
using HT_Image_Action = void (*)(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                                 const HT_Smart_Pointer<HT_Image>& image);

// The standard draw routines of the GDI device: what the host draws when a
// module leaves a call to it.
HT_API void HD_Standard_Draw_DC_Polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                         const HT_DC_Point* points);
HT_API void HD_Standard_Draw_DCI_Polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                          const HT_DCI_Point* points);
HT_API void HD_Standard_Draw_DC_Image(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                                      const HT_Smart_Pointer<HT_Image>& image);
HT_API void HD_Standard_Draw_DCI_Image(HT_Renderer_Data& rd, HT_Net_Rendition& nr, const HT_DC_Point& anchor,
                                       const HT_Smart_Pointer<HT_Image>& image);

// ---- gdi7: the GDI device --------------------------------------------------------

class HT_API GDI_Common : public HT_Object {
 public:
  ~GDI_Common() override;
  HDC dc() const { return hdc; }
  HT_Error_Handler& error_handler() const { return *errors; }
  void set_error_handler(HT_Smart_Pointer<HT_Error_Handler> handler) { errors = std::move(handler); }
  // True once the host asked the plot to stop.
  bool check_abort() const { return aborted; }
  void request_abort() { aborted = true; }

 protected:
  GDI_Common();
  HDC hdc = nullptr;
  HT_Smart_Pointer<HT_Error_Handler> errors;
  bool aborted = false;
};

class HT_API GDI_Device : public GDI_Common {
 public:
  ~GDI_Device() override;

  // Drawing entries of the host: each goes to the module's action or
  // override first and to the host's own drawing when that does not take it.
  void draw_polyline(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points);
  void draw_polygon(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points);
  void draw_image(HT_Net_Rendition& nr, const HT_DCI_Point& anchor, const HT_Smart_Pointer<HT_Image>& image);

  // Polyline actions; true when the call was handled. The base handles
  // nothing, and the host then draws the line itself: thin lines through
  // the output buffer, wide ones as outlined areas.
  virtual bool draw_dc_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count, const HT_DC_Point* points);
  virtual bool draw_dci_polyline(HT_Renderer_Data& rd, HT_Net_Rendition& nr, int count,
                                 const HT_DCI_Point* points);

  void set_gdi_action(int action, HT_Image_Action routine);
  HT_Image_Action gdi_action(int action) const;

  // The output buffer: thin lines of one rendition wait here and go out
  // together as one PolyPolyline.
  void flush_before_stacking_up();
  // Forgets the attributes last selected, so the next call selects them anew.
  void reset_buffer();
  // Selects the rendition's pen and brush unless they are selected already.
  void apply_rendition(const HT_Net_Rendition& nr);
  // Selects the current pen and brush again (after a new page).
  void push_attributes();
  virtual void load_palette();
  HPALETTE palette() const { return devicePalette; }
  // Picture counter of the host (the module may count its own).
  int pictures() const { return pictureCount; }

  // Attaches a device context made elsewhere (the device deletes it).
  void attach_dc(HDC dc);

  // The host's own line drawing: thin lines go to the output buffer; a wide
  // line not flagged Plain_Line is outlined, each segment a filled
  // quadrilateral.
  void draw_host_polyline(HT_Net_Rendition& nr, const std::vector<HT_DCI_Point>& points);

 protected:
  GDI_Device();
  void release_dc();
  int pictureCount = 0;

 private:
  std::map<int, HT_Image_Action> actions;
  std::vector<POINT> pendingPoints;
  std::vector<DWORD> pendingCounts;
  unsigned appliedSerial = 0;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HPALETTE devicePalette = nullptr;
};

// ---- plotcfg7: plot configuration bases -------------------------------------------

class HT_Std_Plotter_Class_Factory;

class HT_API HT_Std_Plotter_Definition : public HT_Counted_Object {
 public:
  explicit HT_Std_Plotter_Definition(HT_Smart_Pointer<HT_Error_Handler> errors);
  ~HT_Std_Plotter_Definition() override;
  virtual bool initialize();
  // The device's help file and hint name; false when it has none.
  virtual bool hints_back_door(std::string& help_file, std::string& hint_name);
  virtual std::string driver_path();
  virtual std::string description();
  virtual HT_Std_Plotter_Class_Factory* class_factory();
  HT_Error_Handler& error_handler() const { return *errors; }
  bool initialized() const { return ready; }

 protected:
  HT_Smart_Pointer<HT_Error_Handler> errors;
  bool ready = false;
};

class HT_API HT_Std_Plotter_Class_Factory : public HT_Counted_Object {
 public:
  ~HT_Std_Plotter_Class_Factory() override;
};

// ---- gdiplot7: the system-printer plot device ------------------------------------

// Measurement units of the capabilities.
enum : int { HT_Units_Inches = 0, HT_Units_Millimeters = 4 };

class HT_API HT_GDI_Plotter_Capabilities : public HT_Counted_Object {
 public:
  ~HT_GDI_Plotter_Capabilities() override;
  int units = HT_Units_Inches;
  int dpi_x = 0, dpi_y = 0;                 // from the printer's device context
  int printable_width = 0, printable_height = 0;  // pixels
};

class HT_API HT_GDI_Plotter_Configuration : public HT_Counted_Object {
 public:
  ~HT_GDI_Plotter_Configuration() override;
  std::string printer;            // system printer name (ANSI code page)
  std::string port;
  std::vector<BYTE> devmode;      // dmSize + dmDriverExtra bytes; empty for the printer's own
  std::u16string document = u"Plot";
  std::u16string output;          // the job's output file; empty for the printer's port
  bool mask_pens = false;         // device option: pens merge (R2_MASKPEN) instead of covering
  const DEVMODEW* devmode_record() const {
    return devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data());
  }
};

class HT_API HT_GDI_Plotter_Definition : public HT_Std_Plotter_Definition {
 public:
  explicit HT_GDI_Plotter_Definition(HT_Smart_Pointer<HT_Error_Handler> errors);
  ~HT_GDI_Plotter_Definition() override;
  HT_Std_Plotter_Class_Factory* class_factory() override;
  std::string driver_path() override;
  std::string description() override;
  // The path of the module whose instance is given.
  std::string getDriverPathName(HINSTANCE module) const;

  void set_capabilities(HT_Smart_Pointer<HT_GDI_Plotter_Capabilities> caps) { capabilities = std::move(caps); }
  void set_configuration(HT_Smart_Pointer<HT_GDI_Plotter_Configuration> config) { configuration = std::move(config); }
  HT_GDI_Plotter_Capabilities* caps() const { return capabilities.get(); }
  HT_GDI_Plotter_Configuration* config() const { return configuration.get(); }

 protected:
  HT_Smart_Pointer<HT_GDI_Plotter_Capabilities> capabilities;
  HT_Smart_Pointer<HT_GDI_Plotter_Configuration> configuration;
  HT_Smart_Pointer<HT_Std_Plotter_Class_Factory> factory;
};

class HT_API HT_GDI_Plotter_Class_Factory : public HT_Std_Plotter_Class_Factory {
 public:
  ~HT_GDI_Plotter_Class_Factory() override;
  virtual GDI_Caps_Loader* create_caps_loader(HT_GDI_Plotter_Definition& definition);
};

// Fills the definition's capabilities from the printer.
class HT_API GDI_Caps_Loader : public HT_Object {
 public:
  explicit GDI_Caps_Loader(HT_GDI_Plotter_Definition& definition) : definition(definition) {}
  ~GDI_Caps_Loader() override;
  // Reads resolution and printable size from an information context of
  // the configured printer, then the units. False when a query failed.
  virtual bool load();
  // The measurement units for the printer and devmode; the base says inches.
  virtual bool load_units(const char* device, const char* port, const DEVMODEW* devmode, int& units);

 protected:
  HT_GDI_Plotter_Definition& definition;
};

// The second base of the plot device: the plot lifecycle of the host.
class HT_API HT_Std_Plotter_Device {
 public:
  virtual ~HT_Std_Plotter_Device();
  virtual bool end_picture() = 0;
  virtual void load_palette() = 0;
};

class HT_API GDI_Plotter_Device : public GDI_Device, public HT_Std_Plotter_Device {
 public:
  GDI_Plotter_Device();
  ~GDI_Plotter_Device() override;
  // Makes a definition for this device: initialized, with fresh capabilities
  // and configuration.
  virtual HT_Smart_Pointer<HT_GDI_Plotter_Definition> create_plotter_definition();
  virtual void set_plotter_definition(HT_Smart_Pointer<HT_GDI_Plotter_Definition> definition);
  HT_GDI_Plotter_Definition* plotter_definition() const { return plotterDefinition.get(); }
  // Opens the printer's device context for the configuration.
  virtual bool establish_configuration();
  // Starts a plot: the buffer flushed, the document and page started, the
  // attributes applied.
  virtual bool start_picture();
  bool end_picture() override;
  void load_palette() override;

 protected:
  // StartDocW and StartPage with the configuration's document and output.
  bool start_document();

 private:
  HT_Smart_Pointer<HT_GDI_Plotter_Definition> plotterDefinition;
  bool inDocument = false;
};

// A string of a plot module's resources, in the ANSI code page ("" when
// the module has none by that number).
HT_API std::string loadGDIPrnStringResource(HINSTANCE module, UINT id);

// The export of a plot module.
using HD_Create_Plotter_Device_Proc = GDI_Plotter_Device* (*)();
