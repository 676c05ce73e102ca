/*
 * Builds the whole text of a printer's PPD in one string stream from the model tables. MakePpd
 * first gathers the standard papers and the usable user forms into one list, then writes the
 * header, the page size sections and the printer's other options in turn. Four sections walk that
 * one list, which keeps their size keywords in step, as the PPD format needs. Points turns table
 * lengths into points, while Ascii and Label bring names into a form the PPD syntax can hold.
 */
#include "cups/ppd.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "cups/choices.h"
#include "cups/cups_job.h"
#include "platform/include/host/base.h"

namespace orv::cups {

namespace {

// Tenths of a millimetre → PostScript points.
std::string Points(long tenths) {
  char text[32];
  // 254 tenths of a millimetre make an inch, which is 72 points. A width of 2100 gives 595.28 and
  // a length of 2970 gives 841.89.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(tenths) * 72.0 / 254.0);
  // Two decimals were printed, so the point stops the loop before it can eat zeros of the whole
  // part: 2540 gives 720.00, then "720." and at last 720.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Translation strings are ISOLatin1 texts without '/', ':' or '"'.
std::string Label(std::string_view text) {
  std::string out;
  // Control characters become spaces too, so a label cannot break its line. The cast keeps bytes
  // from 0x80 up from counting as negative and being blanked with them.
  for (char c : text) out += c == '/' || c == ':' || c == '"' || static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out.substr(0, 80);
}

// Each UTF-16 unit outside 0x20 to 0x7E becomes one '?', so a surrogate pair gives two.
std::string Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

// Width and length are in tenths of a millimetre. The label is still raw here and goes through
// Label when it is written.
struct Size {
  std::string keyword, label;
  long width, length;
};

}  // namespace

std::string MakePpd(std::u16string_view driverName, const settings::ModelInfo& model) {
  const std::string name = Ascii(driverName);
  const bool colour = model.IsColour();
  std::vector<Size> sizes;
  // The range may have gaps: a code without a paper gives null and is skipped.
  for (int code = settings::kFirstPaperCode; code <= 278; ++code)
    if (const settings::PaperSize* p = settings::FindPaperSize(code)) {
      // Only the label loses its underscores, since a PPD keyword may hold no space: ISO_A4 is
      // shown as ISO A4.
      std::string label = p->pjlKeyword;
      for (char& c : label) c = c == '_' ? ' ' : c;
      sizes.push_back({p->pjlKeyword, label, p->width, p->length});
    }
  for (int i = 0; i < model.userFormCount && i < settings::kMaxUserForms; ++i) {
    const settings::UserForm& form = model.userForms[static_cast<size_t>(i)];
    // A form needs a positive width and length to be listed. The keyword number follows the slot,
    // not the place in the list, so with slot 0 unset the form in slot 1 is still UserForm2.
    if (form.width <= 0 || form.length <= 0) continue;
    std::string label = Ascii(platform::base::FieldView(form.name, std::size(form.name)));
    sizes.push_back({"UserForm" + std::to_string(i + 1), label.empty() ? "User form " + std::to_string(i + 1) : label,
                     form.width, form.length});
  }

  std::ostringstream out;
  out << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n";
  // An 8.3 file name from the model name's letters and digits.
  std::string pc = "ORV";
  // The prefix leaves room for five characters of the name: "Plot 500x" gives ORVPLOT5. Spaces and
  // the '?' marks from Ascii drop out.
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) && pc.size() < 8) pc += static_cast<char>(std::toupper(c));
  // The short nickname is cut at 31 characters, the most the PPD format allows.
  out << "*PCFileName: \"" << pc << ".PPD\"\n"
      << "*Manufacturer: \"ORV\"\n"
      << "*Product: \"(" << name << ")\"\n"
      << "*ModelName: \"" << name << "\"\n"
      << "*ShortNickName: \"" << name.substr(0, 31) << "\"\n"
      << "*NickName: \"" << name << ", orv\"\n"
      << "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
      << "*ColorDevice: " << (colour ? "True" : "False") << "\n"
      << "*DefaultColorSpace: " << (colour ? "RGB" : "Gray") << "\n"
      << "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n"
         "*TTRasterizer: Type42\n"
         "*cupsVersion: 2.4\n"
         "*cupsManualCopies: False\n"
         "*cupsLanguages: \"en\"\n"
      << "*orvModel: \"" << name << "\"\n"
      << "*cupsFilter: \"application/pdf 0 " << kFilterName << "\"\n";

  // Runs once for PageSize and once for PageRegion, which have to offer the same keywords. Both
  // default to ISO_A4, so the size list must hold that keyword.
  auto pageSize = [&](const char* option, const char* label) {
    out << "*OpenUI *" << option << "/" << label << ": PickOne\n"
        << "*OrderDependency: 10 AnySetup *" << option << "\n"
        << "*Default" << option << ": ISO_A4\n";
    for (const Size& s : sizes)
      out << "*" << option << " " << s.keyword << "/" << Label(s.label) << ": \"<</PageSize[" << Points(s.width) << " "
          << Points(s.length) << "]/ImageableArea null>>setpagedevice\"\n";
    out << "*CloseUI: *" << option << "\n";
  };
  pageSize("PageSize", "Media Size");
  pageSize("PageRegion", "Media Size");
  out << "*DefaultImageableArea: ISO_A4\n";
  // The area runs from 0 0 to the full width and length, so no size loses a margin.
  for (const Size& s : sizes)
    out << "*ImageableArea " << s.keyword << "/" << Label(s.label) << ": \"0 0 " << Points(s.width) << " "
        << Points(s.length) << "\"\n";
  out << "*DefaultPaperDimension: ISO_A4\n";
  for (const Size& s : sizes)
    out << "*PaperDimension " << s.keyword << "/" << Label(s.label) << ": \"" << Points(s.width) << " "
        << Points(s.length) << "\"\n";
  // A length cut from a roll: any width up to the widest roll, up to the
  // 3276.7 mm a devmode paper size holds.
  out << "*VariablePaperSize: True\n"
      << "*MaxMediaWidth: \"" << Points(WidestRoll(model)) << "\"\n"
      << "*MaxMediaHeight: \"" << Points(32767) << "\"\n"
      << "*HWMargins: 0 0 0 0\n"
      << "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImageableArea null>>setpagedevice\"\n"
      << "*ParamCustomPageSize Width: 1 points 72 " << Points(WidestRoll(model)) << "\n"
      << "*ParamCustomPageSize Height: 2 points 72 " << Points(32767) << "\n"
      << "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
      << "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
      << "*ParamCustomPageSize Orientation: 5 int 0 0\n";

  const settings::OptionItem* media = model.Lists().media;
  // The first entry serves as the default and is read before the entries are counted, so the list
  // must not be empty.
  out << "*OpenUI *MediaType/Media Type: PickOne\n"
      << "*OrderDependency: 20 AnySetup *MediaType\n"
      << "*DefaultMediaType: " << MediaKeyword(static_cast<int>(media[0].value)) << "\n";
  for (size_t i = 0, n = settings::OptionCount(media); i < n; ++i) {
    const std::string keyword = MediaKeyword(static_cast<int>(media[i].value));
    out << "*MediaType " << keyword << "/" << Label(Ascii(settings::MediaByCode(media[i].value).text))
        << ": \"<</MediaType(" << keyword << ")>>setpagedevice\"\n";
  }
  out << "*CloseUI: *MediaType\n";

  const settings::OptionItem* bins = model.Lists().bins;
  out << "*OpenUI *InputSlot/Media Source: PickOne\n"
      << "*OrderDependency: 20 AnySetup *InputSlot\n"
      << "*DefaultInputSlot: Auto\n";
  for (size_t i = 0, n = settings::OptionCount(bins); i < n; ++i) {
    const LONG bin = bins[i].value;
    // Bins 257 to 262 are rolls 1 to 6, so 258 gives "Roll 2".
    std::string label = bin >= 257 && bin <= 262 ? "Roll " + std::to_string(bin - 256)
                        : bin == 4              ? std::string("Manual feed")
                                                : std::string("Automatic");
    // MediaPosition is the entry's index in the model's bin list, not the bin value: the third
    // entry writes 2. Reordering the list changes these numbers.
    out << "*InputSlot " << SlotKeyword(bin) << "/" << label << ": \"<</MediaPosition " << i
        << ">>setpagedevice\"\n";
  }
  out << "*CloseUI: *InputSlot\n";

  const settings::OptionItem* resolutions = model.Lists().resolutions;
  out << "*OpenUI *Resolution/Resolution: PickOne\n"
      << "*OrderDependency: 30 AnySetup *Resolution\n"
      << "*DefaultResolution: " << model.DefaultResolution() << "dpi\n";
  for (size_t i = 0, n = settings::OptionCount(resolutions); i < n; ++i) {
    // The table value is turned into dots per inch, used for both axes: 600 gives the keyword
    // 600dpi and HWResolution[600 600]. DefaultResolution has to match one of these keywords.
    const int dpi = settings::ResolutionDpi(resolutions[i].value);
    out << "*Resolution " << dpi << "dpi/" << dpi << " dpi: \"<</HWResolution[" << dpi << " " << dpi
        << "]>>setpagedevice\"\n";
  }
  out << "*CloseUI: *Resolution\n";

  // These choices carry empty code, so picking one adds no PostScript.
  out << "*OpenUI *cupsPrintQuality/Print Quality: PickOne\n"
      << "*OrderDependency: 40 AnySetup *cupsPrintQuality\n"
      << "*DefaultcupsPrintQuality: Normal\n"
      << "*cupsPrintQuality Draft/Fast: \"\"\n"
      << "*cupsPrintQuality Normal/Normal: \"\"\n"
      << "*cupsPrintQuality High/Best: \"\"\n"
      << "*CloseUI: *cupsPrintQuality\n";

  out << "*OpenUI *ColorModel/Color Mode: PickOne\n"
      << "*OrderDependency: 50 AnySetup *ColorModel\n"
      << "*DefaultColorModel: " << (colour ? "RGB" : "Gray") << "\n";
  // RGB is offered under the same condition that makes it the default above; a grey model has Gray
  // alone.
  if (colour) out << "*ColorModel RGB/Color: \"<</ProcessColorModel /DeviceRGB>>setpagedevice\"\n";
  out << "*ColorModel Gray/Grayscale: \"<</ProcessColorModel /DeviceGray>>setpagedevice\"\n"
      << "*CloseUI: *ColorModel\n";

  out << "*DefaultFont: Courier\n"
         "*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
  return out.str();
}

}  // namespace orv::cups
