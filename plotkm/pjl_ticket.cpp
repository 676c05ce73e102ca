/*
 * Turns the devmode and the model into the PJL lines that go before, between and after the HP-GL/2
 * pages of a job. Settings are read from the devmode again on every call, and its firmware
 * revision decides which lines are sent. Both headers first run ForceColorMedia, which may change
 * the media type in the devmode itself. The page header ends by entering HP-GL/2, so the page data
 * must follow it directly, and the page trailer must come before more PJL is written. Values that
 * are out of range fall back to a default keyword or drop their line.
 */
#include "plotkm/pjl_ticket.h"

#include <cstring>

#include "plotkm/devmode_access.h"
#include "plotkm/pjl_text.h"

namespace orv::plotkm {
namespace {

constexpr const char kUel[] = "\x1b%-12345X";
constexpr const char kDriverVersion[] = "9.0.3.574";

// The position in this table is the media code, so the order must not change. MediaKeyword answers
// code 0 itself and never reads entry 0 from its copy.
const char* const kFixedMediaKeywords[20] = {
    "PAPER",          "VELLUM",           "FILM",                 "ANY",
    "PRODUCTION_360", "PRESENTATION_360", "PRESENTATION_720",     "REINFORCED_PAPER_360",
    "WHITE_MATTE_FILM_360", "BACKLIT_FILM_360/720", "POLY_CLOTH_360", "POLY_CANVAS_360",
    "PSV_360",        "PHOTOGLOSSY_PAPER_360", "90_GM_GA_PAPER_360", "OUTDOOR_PAPER_360",
    "DISPLAY_PAPER_720", "BACKLIT_FILM_360", "BACKLIT_FILM_720",  "LINE_ART_360"};

// A type without a name gives nullptr, and the job header then leaves the product out of its
// comment line.
const char* ProductName(int32_t type) {
  switch (type) {
    case 1: return "Lumeno Print System T40";
    case 0: return "Lumeno Print System T50";
    case 3: return "Lumeno Print System T60";
    case 2: return "Lumeno Print System T70";
    case 5: return "Lumeno Print System V9 Pro";
    case 6: return "Lumeno Print System R20p";
    case 7: return "Lumeno Print System R30dp";
    default: return nullptr;
  }
}

// Code 5 means an absolute position and is handled by PlacementLine before it gets here. A code
// outside the list, such as 99, becomes CENTER.
const char* Placement(int32_t code) {
  switch (code) {
    case 0: return "LEFT";
    case 1: return "RIGHT";
    case 3: return "LEADING";
    case 4: return "TRAILING";
    case 7: return "TOP";
    case 8: return "BOTTOM";
    default: return "CENTER";
  }
}

// Both callers test for mode 0 first and send nothing for it, so SCALE stands for the nonzero
// modes other than 2 and 3.
const char* MismatchKeyword(int32_t mode) {
  if (mode == 2) return "BLOCK";
  if (mode == 3) return "SUBSTITUTE";
  return "SCALE";
}

// Indexed by dmxFinisherOptions. Entry 0 is null and must not reach the stream; WriteFinishing
// lets only 1 to 7 through to this table.
const char* const kFoldKeywords[8] = {nullptr,         "FOLD_190",      "FOLD_210",      "FOLD_190_MARGIN",
                                      "FOLD_ANSI_A",   "FOLD_ARCH_A",   "FOLD_7HALFX11", "FOLD_7HALFX11_MARGIN"};

}  // namespace

PjlTicket::PjlTicket(OutputStream& out, Devmode& devmodeRef, ModelInfo& modelRef)
    : stream(out), devmode(devmodeRef), model(modelRef) {
  for (int i = 0; i < 20; ++i) {
    // strncpy adds no NUL when the source fills the count, so the last byte is set separately.
    std::strncpy(mediaKeywords[i], kFixedMediaKeywords[i], sizeof mediaKeywords[i] - 1);
    mediaKeywords[i][sizeof mediaKeywords[i] - 1] = '\0';
  }
}

PjlTicket::~PjlTicket() = default;

bool PjlTicket::IsColorModel() const { return ModelType(model) == 5; }

void PjlTicket::Line(const char* text) { stream << text << EndLine; }

void PjlTicket::Line(const char* keyword, const char* value) { stream << keyword << value << EndLine; }

void PjlTicket::Line(const char* keyword, int32_t value) { stream << keyword << value << EndLine; }

// Adds the quotes but escapes nothing, so the value must already be free of double quotes and
// control bytes, as PjlText leaves it.
void PjlTicket::QuotedLine(const char* keyword, const std::string& value) {
  stream << keyword << "\"" << value.c_str() << "\"" << EndLine;
}

void PjlTicket::PlacementLine(const char* keyword, int32_t code, int32_t absolute) {
  // With code 5 the measure itself is sent, so 1250 gives "1.250"; with other codes the absolute
  // value is ignored.
  if (code == 5) {
    char text[32];
    FormatMeasure(absolute, text);
    Line(keyword, text);
  } else {
    Line(keyword, Placement(code));
  }
}

const char* PjlTicket::MediaKeyword(int32_t code) const {
  DevmodeRefs d(devmode);
  // A code outside the table is treated as 0, which keeps the array access in bounds and gives
  // BOND or PAPER by firmware level.
  if (code < 0 || code >= 20) code = 0;
  if (code == 0) return d.dmx.dmxFirmwareRevision >= 8 ? "BOND" : "PAPER";
  return mediaKeywords[code];
}

void PjlTicket::ForceColorMedia() {
  DevmodeRefs d(devmode);
  // On the colour model media 0 becomes 4, PRODUCTION_360. The new value stays in the devmode for
  // later calls.
  if (IsColorModel() && d.dmx.dmxMediaType == 0) d.dmx.dmxMediaType = 4;
}

void PjlTicket::WriteJobHeader() {
  DevmodeRefs d(devmode);
  auto& dm = d.dm;
  auto& dmx = d.dmx;
  const int32_t fw = dmx.dmxFirmwareRevision;
  // Has to run before the media type is read for the mismatch lines below.
  ForceColorMedia();
  stream << kUel << EndLine;
  stream << "@PJL COMMENT ORV HPGL/2 Printer Driver Version " << kDriverVersion << " for ";
  if (const char* product = ProductName(ModelType(model))) stream << product;
  stream << " on Windows NT/2K/XP" << EndLine;

  std::string docName = PjlText(dmx.dmxDocName, 64, 64);
  // PjlText also returns nothing when the text starts with a double quote or a line break, and the
  // line is then left out instead of sent with an empty name.
  if (!docName.empty()) QuotedLine("@PJL JOB NAME=", docName);
  std::string owner = PjlText(dmx.dmxUserName, 64, 64);
  if (!owner.empty()) QuotedLine("@PJL SET OWNER=", owner);

  if (fw >= 1) {
    int32_t nest = dmx.dmxPlotNestMode;
    // Mode 1 sends no nesting line. Mode 0 sends OFF and OFF without a margin, 2 sends ON and ON,
    // and 3 sends ON and OFF, the last two with the margin.
    if (nest != 1) {
      Line("@PJL SET NESTINGMODE=", nest == 0 ? "OFF" : "ON");
      Line("@PJL SET NESTINGEXCLUSIVE=", nest == 2 ? "ON" : "OFF");
      if (nest != 0) Line("@PJL SET NESTINGMARGIN=", static_cast<int32_t>(dmx.dmxPlotNestMargin));
    }
    // From level 8 on the mismatch mode travels in the media set line of the page header instead.
    if (fw < 8 && dmx.dmxMismatchMode != 0) {
      const char* k = MismatchKeyword(dmx.dmxMismatchMode);
      int32_t media = dmx.dmxMediaType;
      // Media 0, 1 and 2 each get just their own line, and other codes get all three. Media 1
      // sends only the VELLUM line; media 5 sends PAPER, VELLUM and FILM.
      if (media == 0 || (media != 1 && media != 2)) Line("@PJL SET MM_MODE_PAPER=", k);
      if (media == 1 || (media != 0 && media != 2)) Line("@PJL SET MM_MODE_VELLUM=", k);
      if (media == 2 || (media != 0 && media != 1)) Line("@PJL SET MM_MODE_FILM=", k);
    }
  }
  Line("@PJL SET COLLATIONENABLE=", dm.dmCollate == 1 ? "ON" : "OFF");
  // dmCopies counts only when its bit is set in dmFields; otherwise one copy is requested.
  Line("@PJL SET COPIES=", (dm.dmFields & DM_COPIES) != 0 ? static_cast<int32_t>(dm.dmCopies) : 1);
  WriteFinishing();
  Line("@PJL SET PRIORITY=", static_cast<int32_t>(dmx.dmxJobPriority));
  // 0 sends neither line. 1 gives OFF and BEFORE, 2 gives ON and BEFORE, 3 gives ON and AFTER.
  if (dmx.dmxBannerPage != 0) {
    int32_t banner = dmx.dmxBannerPage;
    Line("@PJL SET BANNERPAGEENABLE=", banner == 2 || banner == 3 ? "ON" : "OFF");
    Line("@PJL SET BANNERPAGEPOS=", banner == 3 ? "AFTER" : "BEFORE");
  }
  Line("@PJL SET HPRTLNATIVEMODE=", dmx.dmxNativeRes != 0 ? "ON" : "OFF");
  Line("@PJL SET HPGLMODE=", "HPGL2");
  Line("@PJL SET HPGLPALETTESOURCE=", "JOB");
  if (fw >= 8) {
    // A document type other than 1, 2 or 3 keeps AUTOSELECT, just as a quality other than 0 or 2
    // keeps NORMAL below.
    const char* type = "AUTOSELECT";
    if (dmx.dmxDocumentType == 1) type = "GRAPHICS";
    if (dmx.dmxDocumentType == 2) type = "LINESANDTEXT";
    if (dmx.dmxDocumentType == 3) type = "PHOTO";
    Line("@PJL SET DOCUMENTTYPE=", type);
    if (IsColorModel()) {
      Line("@PJL SET RENDERMODE=", dmx.dmxRenderMode == 1 ? "GRAYSCALE" : "COLOR");
      const char* quality = "NORMAL";
      if (dmx.dmxQualityMode == 0) quality = "FAST";
      if (dmx.dmxQualityMode == 2) quality = "BEST";
      Line("@PJL SET QUALITYMODE=", quality);
    }
  }
  // Stands between two level 8 blocks because it needs level 9 but keeps its place in the line
  // order.
  if (fw >= 9 && !IsColorModel()) Line("@PJL SET VECTORHALFTONEOPT=", dmx.dmxVectorHalftone == 1 ? "LINE" : "AREAFILL");
  if (fw >= 8) {
    Line("@PJL SET FINELINEGRAYSCALERENDERING=", dmx.dmxFineLineRendering == 1 ? "BLACK" : "CONTONE");
    Line("@PJL SET FINELINEPIXELTHRESHOLD=", static_cast<int32_t>(dmx.dmxFineLineThreshold));
    Line("@PJL SET CONTRASTADJ=", static_cast<int32_t>(dmx.dmxContrast));
    Line("@PJL SET LIGHTNESSADJ=", static_cast<int32_t>(dmx.dmxLightness));
  }
}

// Sends a bypass for option 0, a program for 1 to 7 and 9, and nothing for other options. The
// title block lines at the end are reached only after a program line has been sent, since the
// other paths return early.
void PjlTicket::WriteFinishing() {
  DevmodeRefs d(devmode);
  auto& dmx = d.dmx;
  const int32_t options = dmx.dmxFinisherOptions;
  const int32_t type = dmx.dmxFinisherType[0];
  // Types from 5 up are positions in the model's finisher list: type 5 is index 0, type 6 is index
  // 1. The branches below test type < 5 before they rely on this view.
  const FinisherView finisher = Finisher(model, type - 5);
  const char* bypass = "@PJL SET FOLDER_GERA=";
  if (options == 8) return;
  if (options == 0) {
    // With dmxBiDi at 0 the finisher type is not consulted, so the folder and the finisher each
    // get their bypass line.
    if (dmx.dmxBiDi == 0) {
      Line(bypass, "FOLD_BYPASS");
      QuotedLine("@PJL SET FINISHPROGID=", "BYPASS");
    } else if (type < 5 || (finisher.valid() && finisher.IsFolder())) {
      Line(bypass, "FOLD_BYPASS");
    } else {
      QuotedLine("@PJL SET FINISHPROGID=", "BYPASS");
    }
    return;
  }
  // 9 is the user-defined program the Finishing dialog chose: a program of
  // the described finisher, as 1…7 are. A built-in fold keyword has no 9.
  const bool userDefined = options == 9;
  // Besides filtering the options, this check keeps the kFoldKeywords index within 1 to 7.
  if ((options < 1 || options > 7) && !userDefined) return;
  if (type < 5) {
    if (userDefined) return;
    Line(bypass, kFoldKeywords[options]);
  } else if (finisher.valid()) {
    // For a described finisher the program comes from dmxFinishingProgIndex; the option number
    // only decides whether a program is sent at all.
    std::string name = finisher.ProgramName(dmx.dmxFinishingProgIndex, 64);
    if (finisher.IsFolder()) {
      Line(bypass, name.c_str());
    } else {
      QuotedLine("@PJL SET FINISHPROGID=", name);
      // This flag runs the other way from the three below it: nonzero switches the cross fold off,
      // while nonzero margin, punch and tab flags leave the choice to the program.
      Line("@PJL SET FINISHCROSSFOLD=", dmx.dmxFinishingFirstFoldOnly != 0 ? "CROSSFOLDOFF" : "USEPROGRAM");
      Line("@PJL SET FINISHMARGINS=", dmx.dmxFinishingMargin != 0 ? "USEPROGRAM" : "MARGINSOFF");
      Line("@PJL SET FINISHPUNCH=", dmx.dmxFinishingPunch != 0 ? "USEPROGRAM" : "PUNCHOFF");
      Line("@PJL SET FINISHTABS=", dmx.dmxFinishingTab != 0 ? "USEPROGRAM" : "TABSOFF");
      if (dmx.dmxFinishingBin != 0) {
        stream << "@PJL SET FINISHBIN=" << "BIN_" << static_cast<int32_t>(dmx.dmxFinishingBin) << EndLine;
      } else {
        Line("@PJL SET FINISHBIN=", "DONTCARE");
      }
    }
  } else {
    // A finisher type that names no description in the list: nothing to
    // select, so no finishing program is sent.
    return;
  }
  const int32_t fw = dmx.dmxFirmwareRevision;
  if (fw >= 4) {
    // 2 and unknown values keep LOWERRIGHT.
    const char* corner = "LOWERRIGHT";
    if (dmx.dmxTitleBlock == 0) corner = "DONTCARE";
    if (dmx.dmxTitleBlock == 1) corner = "LOWERLEFT";
    if (dmx.dmxTitleBlock == 3) corner = "UPPERLEFT";
    if (dmx.dmxTitleBlock == 4) corner = "UPPERRIGHT";
    Line("@PJL SET TITLEBLOCK=", corner);
  }
  if (fw >= 10) Line("@PJL SET FININTTITLEBLOCK=", dmx.dmxIntelligentTitleBlock != 0 ? "ON" : "OFF");
}

void PjlTicket::MediaSetLine(const char* name, int32_t tableIndex) {
  DevmodeRefs d(devmode);
  auto& dmx = d.dmx;
  stream << "@PJL COMMENT ORVMEDIASET NAME=" << "\"" << name << "\"";
  if (dmx.dmxMismatchMode != 0) stream << " MISMATCHMODE=" << MismatchKeyword(dmx.dmxMismatchMode);
  if (IsColorModel()) {
    static const char* const kInk[4] = {" INKLIMITCYAN=", " INKLIMITMAGENTA=", " INKLIMITYELLOW=", " INKLIMITBLACK="};
    static const char* const kGamma[4] = {" GAMMACYAN=", " GAMMAMAGENTA=", " GAMMAYELLOW=", " GAMMABLACK="};
    // tableIndex picks the media's row in the ink and gamma tables; one outside 0 to 31 reads row
    // 0.
    if (tableIndex < 0 || tableIndex >= 32) tableIndex = 0;
    // The keywords already start with a space, so two spaces stand before each of them in the
    // output.
    for (int c = 0; c < 4; ++c) stream << " " << kInk[c] << static_cast<int32_t>(dmx.dmxInkLimit[tableIndex][c]);
    for (int c = 0; c < 4; ++c) {
      static const char* const kGammaText[18] = {"0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "1.1", "1.2", "1.3",
                                                 "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "2.0", "2.1", "2.2"};
      // The devmode stores a position, not the gamma: 5 gives "1.0" and 17 gives "2.2". A position
      // outside 0 to 17 also gives "1.0".
      int32_t index = dmx.dmxGamma[tableIndex][c];
      stream << " " << kGamma[c] << (index >= 0 && index < 18 ? kGammaText[index] : "1.0");
    }
  }
  stream << EndLine;
}

void PjlTicket::WritePageHeader() {
  DevmodeRefs d(devmode);
  auto& dm = d.dm;
  auto& dmx = d.dmx;
  const int32_t fw = dmx.dmxFirmwareRevision;
  // Repeated here so that the page header does not depend on what the job header left in the
  // devmode.
  ForceColorMedia();
  const char* media = MediaKeyword(dmx.dmxMediaType);
  if (fw < 8) {
    Line("@PJL SET MEDIATYPE=", media);
  } else if (dmx.dmxMediaType == 3) {
    int32_t count = MediaCount(model);
    // The last entry of the media list is left out, and a list of one or none sends no line.
    // MediaCodeOfListIndex is needed because a list position is not the media code that selects
    // the colour tables.
    for (int32_t i = 0; i + 1 < count; ++i)
      MediaSetLine(MediaNameText(model, i).c_str(), MediaCodeOfListIndex(model, i));
  } else {
    MediaSetLine(media, dmx.dmxMediaType);
  }
  QuotedLine("@PJL SET MEDIANAME=", media);

  const char* source = "AUTO";
  if ((dm.dmFields & DM_DEFAULTSOURCE) != 0) {
    static const char* const kRolls[6] = {"ROLL1", "ROLL2", "ROLL3", "ROLL4", "ROLL5", "ROLL6"};
    if (dm.dmDefaultSource == 4) source = "MANUAL_FD";
    // 257 to 262 map to ROLL1 to ROLL6, so 260 reads entry 3, ROLL4. Other sources leave AUTO in
    // place.
    if (dm.dmDefaultSource >= 257 && dm.dmDefaultSource <= 262) source = kRolls[dm.dmDefaultSource - 257];
  }
  Line("@PJL SET MEDIASOURCE=", source);

  if (dmx.dmxScalingMode == 2) Line("@PJL SET PAGESCALING=", "AUTO");
  if (dmx.dmxScalingMode == 1) Line("@PJL SET PAGESCALING=", static_cast<int32_t>(dmx.dmxScalingFixed));

  const char* paper = "ANY_ROLL";
  // The form's own keyword is used only without scaling. Scaling mode 1 keeps ANY_ROLL, and mode 2
  // asks for the size chosen for scaling.
  if ((dm.dmFields & DM_PAPERSIZE) != 0 && dmx.dmxScalingMode == 0) {
    paper = PaperKeyword(model, dm.dmPaperSize, dmx.dmxMapOutput);
  } else if (dmx.dmxScalingMode == 2) {
    paper = ScalingSizeKeyword(model, dmx.dmxScalingSize);
  }
  Line("@PJL SET PAPER=", paper);
  Line("@PJL SET IMAGESCALEMODE=", dmx.dmxRasterScaling != 0 ? "PHOTO" : "LINE");

  static const char* const kMargins[4] = {"@PJL SET MARGINLEFT=", "@PJL SET MARGINRIGHT=", "@PJL SET MARGINTOP=",
                                          "@PJL SET MARGINBOTTOM="};
  const int32_t margins[4] = {MeasureRaw(dmx.dmxLeftMargin), MeasureRaw(dmx.dmxRightMargin),
                              MeasureRaw(dmx.dmxTopMargin), MeasureRaw(dmx.dmxBottomMargin)};
  // Forms 257 to 280 are sent with all four margins as "0.00", whatever the devmode holds; form
  // 256 and those above 280 use its measures.
  const bool named = dm.dmPaperSize >= 257 && dm.dmPaperSize <= 280;
  for (int i = 0; i < 4; ++i) {
    char text[32];
    if (named) std::strcpy(text, "0.00");
    else FormatMeasure(margins[i], text);
    Line(kMargins[i], text);
  }

  PlacementLine("@PJL SET JUSTIFYX=", dmx.dmxHorizontalJustification, MeasureRaw(dmx.dmxHorizontalPlacement));
  PlacementLine("@PJL SET JUSTIFYY=", dmx.dmxVerticalJustification, MeasureRaw(dmx.dmxVerticalPlacement));

  // 0 sends an empty ID, 2 sends the stamp with its settings, and other values send no stamp line.
  // The label below works the same way.
  if (dmx.dmxRasterStamp == 0) {
    QuotedLine("@PJL SET RASTERSTAMPID=", "");
  } else if (dmx.dmxRasterStamp == 2) {
    QuotedLine("@PJL SET RASTERSTAMPID=", PjlText(dmx.dmxRasterStampName, 48, 100));
    PlacementLine("@PJL SET RASTERSTAMPLOCX=", dmx.dmxRelativeStampPlacementX, MeasureRaw(dmx.dmxAbsoluteStampPlacementX));
    PlacementLine("@PJL SET RASTERSTAMPLOCY=", dmx.dmxRelativeStampPlacementY, MeasureRaw(dmx.dmxAbsoluteStampPlacementY));
    Line("@PJL SET RASTERSTAMPSCALING=", static_cast<int32_t>(dmx.dmxRasterStampScalingPercentage));
    Line("@PJL SET RASTERSTAMPSCALEMODE=", dmx.dmxRasterStampScalingMode == 1 ? "ABSOLUTE" : "RELATIVE");
    int32_t rotation = 0;
    // The stamp rotation is a count of quarter turns, so 3 gives 270. The label rotation further
    // down is sent as it is stored.
    if (dmx.dmxRasterStampRotation >= 1 && dmx.dmxRasterStampRotation <= 3) rotation = dmx.dmxRasterStampRotation * 90;
    Line("@PJL SET RASTERSTAMPROTATE=", rotation);
  }

  if (dmx.dmxLabel == 0) {
    QuotedLine("@PJL SET LABELSTRING=", "");
  } else if (dmx.dmxLabel == 2) {
    QuotedLine("@PJL SET LABELSTRING=", PjlText(dmx.dmxLabelText, 1049, 1049));
    QuotedLine("@PJL SET LABELFONTOBJ=", PjlText(dmx.dmxLabelFont, 65, 66));
    PlacementLine("@PJL SET LABELLOCX=", dmx.dmxRelativeLabelPlacementX, MeasureRaw(dmx.dmxAbsoluteLabelPlacementX));
    PlacementLine("@PJL SET LABELLOCY=", dmx.dmxRelativeLabelPlacementY, MeasureRaw(dmx.dmxAbsoluteLabelPlacementY));
    Line("@PJL SET LABELSIZE=", static_cast<int32_t>(dmx.dmxLabelPointSize));
    Line("@PJL SET LABELSHADING=", static_cast<int32_t>(dmx.dmxLabelShadingPercentage));
    Line("@PJL SET LABELROTATE=", static_cast<int32_t>(dmx.dmxLabelRotation));
  }

  const char* mirror = "MIRROR_OFF";
  // Both axes must be tested first, or MIRROR_XY could not be reached.
  if (dmx.dmxMirrorX != 0 && dmx.dmxMirrorY != 0) mirror = "MIRROR_XY";
  else if (dmx.dmxMirrorX != 0) mirror = "MIRROR_X";
  else if (dmx.dmxMirrorY != 0) mirror = "MIRROR_Y";
  Line("@PJL SET MIRRORIMAGE=", mirror);
  static const char* const kRotation[4] = {"0", "90", "180", "270"};
  int32_t rotation = dmx.dmxRotation;
  Line("@PJL SET PAGEROTATE=", rotation >= 0 && rotation <= 3 ? kRotation[rotation] : "AUTO");
  // Must stay the last line, because what follows is read as HP-GL/2 and no longer as PJL.
  Line("@PJL ENTER LANGUAGE = HPGL2");
}

// The universal exit ends HP-GL/2, so that the next page header or the job trailer is read as PJL
// again.
void PjlTicket::WritePageTrailer() { stream << kUel << EndLine; }

// The exit sequence follows EOJ on the same line, with no line end between them.
void PjlTicket::WriteJobTrailer() { stream << "@PJL EOJ" << kUel << EndLine; }

}  // namespace orv::plotkm
