/*
 * Builds the opening text of a print job with fixed settings, where only the job name and owner
 * vary. The page header ends by switching the language to HPGL2, so the HP-GL/2 set-up belongs
 * after it and PJL lines before it.
 */
#include "testing/job_stream.h"

namespace orv::testing {

std::string PjlLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  // The last line gets its CR LF too, so results can be joined directly; an empty list gives an
  // empty string.
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string DefaultJobHeader(std::string_view jobName, std::string_view owner) {
  std::string out = kUelLine;
  out += PjlLines({"@PJL COMMENT ORV HPGL/2 Printer Driver Version 9.0.3.574 for Lumeno Print System T50 on Windows NT/2K/XP"});
  out += "@PJL JOB NAME=\"" + std::string(jobName) + "\"\r\n";
  // An empty owner drops the whole line instead of setting an empty value.
  if (!owner.empty()) out += "@PJL SET OWNER=\"" + std::string(owner) + "\"\r\n";
  out += PjlLines({
      "@PJL SET NESTINGMODE=OFF",
      "@PJL SET NESTINGEXCLUSIVE=OFF",
      "@PJL SET COLLATIONENABLE=OFF",
      "@PJL SET COPIES=1",
      "@PJL SET FOLDER_GERA=FOLD_BYPASS",
      "@PJL SET FINISHPROGID=\"BYPASS\"",
      "@PJL SET PRIORITY=5",
      "@PJL SET BANNERPAGEENABLE=OFF",
      "@PJL SET BANNERPAGEPOS=BEFORE",
      "@PJL SET HPRTLNATIVEMODE=ON",
      "@PJL SET HPGLMODE=HPGL2",
      "@PJL SET HPGLPALETTESOURCE=JOB",
      "@PJL SET DOCUMENTTYPE=AUTOSELECT",
      "@PJL SET VECTORHALFTONEOPT=AREAFILL",
      "@PJL SET FINELINEGRAYSCALERENDERING=CONTONE",
      "@PJL SET FINELINEPIXELTHRESHOLD=7",
      "@PJL SET CONTRASTADJ=0",
      "@PJL SET LIGHTNESSADJ=0",
  });
  return out;
}

std::string DefaultPageHeader() {
  // ENTER LANGUAGE must stay last, because what follows it is no longer read as PJL.
  return PjlLines({
      "@PJL COMMENT ORVMEDIASET NAME=\"BOND\"",
      "@PJL SET MEDIANAME=\"BOND\"",
      "@PJL SET MEDIASOURCE=AUTO",
      "@PJL SET PAPER=LETTER",
      "@PJL SET IMAGESCALEMODE=PHOTO",
      "@PJL SET MARGINLEFT=0.00",
      "@PJL SET MARGINRIGHT=0.00",
      "@PJL SET MARGINTOP=0.00",
      "@PJL SET MARGINBOTTOM=0.00",
      "@PJL SET JUSTIFYX=LEFT",
      "@PJL SET JUSTIFYY=BOTTOM",
      "@PJL SET MIRRORIMAGE=MIRROR_OFF",
      "@PJL SET PAGEROTATE=AUTO",
      "@PJL ENTER LANGUAGE = HPGL2",
  });
}

// At 1016 plotter units per inch, 11 x 1016 = 11176 and 8.5 x 1016 = 8636. IP and SC map that same
// inch to 400 user units, which makes the window 11 x 400 = 4400 by 8.5 x 400 = 3400. Changing the
// resolution or paper means changing these numbers together.
std::string DefaultLetterSetUp() {
  // Enter HP-GL/2 (ESC %0B), then BP, IN, the plot size in plotter units
  // (PS 11176,8636 for 11 x 8.5 in), scaling to 400 dpi and the input window
  // of 4400 x 3400 dots.
  return "\x1b%0BBPINWU0NP256PS11176,8636SC;IP0,0,1016,1016SC0,400,0,400AC0,0CO\"BeginPageIW\"IW0,0,4400,3400"
         "LA1,4,2,4MC0TR0PP1PC0,255,255,255PC1,0,0,0PC2,0,0,0SP2LTFT2PW0.0,0PUPA0,0";
}

}  // namespace orv::testing
