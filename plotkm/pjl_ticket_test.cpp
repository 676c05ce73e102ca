/*
 * Checks the PJL text of the ticket against expected lines, including their order and spacing. A
 * test sets fields in the fixture's devmode and calls JobHeader, PageHeader or Run, which build a
 * fresh model, stream and ticket and return the bytes that reached the Record callback. The
 * devmode lives as long as the test, so settings, and changes made by the ticket itself, carry
 * over from one call to the next. Many expected blocks run on into the next unrelated line, which
 * proves that nothing else was sent in between.
 */
#include "plotkm/pjl_ticket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plotkm/testing/memory_stream.h"
#include "testing/stream_matchers.h"
#include "settings/devmode.h"
#include "settings/model_info.h"
#include "testing/job_stream.h"

namespace orv::plotkm {
namespace {

using orv::testing::DefaultJobHeader;
using orv::testing::DefaultPageHeader;
using orv::testing::kUelLine;
using orv::testing::PjlLines;

using testing::WriteRecorder;

// Takes the place of the printer write. The handle is really the WriteRecorder that Run passes to
// the stream, and reporting the full count with TRUE makes each write look complete.
BOOL Record(HANDLE printer, LPVOID buffer, DWORD count, LPDWORD written) {
  static_cast<WriteRecorder*>(printer)->calls.emplace_back(static_cast<const char*>(buffer), count);
  *written = count;
  return TRUE;
}



// A kernel-mode devmode as DrvEnablePDEV leaves it without printer data.
class Ticket : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ticket ignores copies, paper size and source unless their bits are set, so the tests
    // start with the full field set and clear single bits where that matters.
    wrapper.Devmode()->dmFields = settings::kDevmodeFields;
  }
  DEVMODEW& dm() { return *wrapper.Devmode(); }
  settings::DMEXTRA& dmx() { return *wrapper.Extra(); }
  // Copies the terminating NUL as well, two bytes a character. There is no bounds check, so the
  // text and its NUL must fit the field: 63 characters at most for a 64-character one.
  void SetText(WCHAR* field, const char16_t* text) { std::memcpy(field, text, (std::char_traits<char16_t>::length(text) + 1) * 2); }

  // Runs one or more ticket calls against a new model and returns the bytes written. The inner
  // scope matters: the stream writes out what it still holds when it is destroyed, so the recorder
  // may be read only after the scope has closed.
  template <typename F>
  std::string Run(int modelType, F write) {
    WriteRecorder recorder;
    {
      settings::ModelInfo localModel(modelType);
      // Finishers are added in vector order, so finishers[0] is reached with dmxFinisherType 5 and
      // finishers[1] with type 6.
      for (auto& f : finishers) localModel.AddFinisher(*settings::Finisher::FromBytes(std::span<const BYTE>(f.Bytes(), f.Size())));
      localModel.userFormCount = formCount;
      localModel.userForms = forms;
      JobStream stream(&recorder, Record);
      PjlTicket ticket(stream, dm(), localModel);
      write(ticket);
    }
    return recorder.All();
  }
  // Any change the ticket makes to the media type stays visible in dmx() afterwards.
  std::string JobHeader(int modelType = settings::kModelT50) {
    return Run(modelType, [](PjlTicket& t) { t.WriteJobHeader(); });
  }
  std::string PageHeader(int modelType = settings::kModelT50) {
    return Run(modelType, [](PjlTicket& t) { t.WritePageHeader(); });
  }

  settings::DevmodeWrapper wrapper;
  std::vector<settings::Finisher> finishers;
  WORD formCount = 0;
  std::array<settings::UserForm, settings::kMaxUserForms> forms{};
};

TEST_F(Ticket, MonochromeJobAtFirmwareLevel10) {
  SetText(dmx().dmxDocName, u"Drawing 1");
  SetText(dmx().dmxUserName, u"anna");
  std::string expected = DefaultJobHeader("Drawing 1", "anna");
  EXPECT_STREAM_EQ(JobHeader(), expected);

  EXPECT_STREAM_EQ(PageHeader(), DefaultPageHeader());
  // Also fixes that the job trailer puts EOJ and the exit sequence on one line.
  EXPECT_STREAM_EQ(Run(0, [](PjlTicket& t) { t.WritePageTrailer(); t.WriteJobTrailer(); }),
                   kUelLine + "@PJL EOJ" + kUelLine);
}

TEST_F(Ticket, ColourModelSwitchesBondToProductionMediaAndSendsInkAndGamma) {
  // Row 4 belongs to PRODUCTION_360, the media that the colour model puts in place of code 0.
  dmx().dmxInkLimit[4][0] = 80;
  dmx().dmxGamma[4][3] = 17;
  dmx().dmxGamma[4][2] = 18;  // outside the table: "1.0"
  dmx().dmxMismatchMode = 2;
  std::string job = JobHeader(settings::kModelColour);
  // The job header itself has changed the devmode; the test never sets this value.
  EXPECT_EQ(dmx().dmxMediaType, 4);
  EXPECT_NE(job.find("for Lumeno Print System V9 Pro on"), std::string::npos);
  EXPECT_NE(job.find(PjlLines({"@PJL SET DOCUMENTTYPE=AUTOSELECT", "@PJL SET RENDERMODE=COLOR",
                            "@PJL SET QUALITYMODE=NORMAL", "@PJL SET FINELINEGRAYSCALERENDERING=CONTONE"})),
            std::string::npos);
  EXPECT_EQ(job.find("VECTORHALFTONEOPT"), std::string::npos);
  EXPECT_EQ(job.find("MM_MODE"), std::string::npos);  // level 8 and up send the mismatch in the media set

  // Back to 0, to show that the page header makes the switch by itself without relying on the job
  // header.
  dmx().dmxMediaType = 0;
  std::string page = PageHeader(settings::kModelColour);
  // Only cyan ink and black gamma were changed with effect: gamma position 17 is "2.2", and
  // position 18 falls back to "1.0". The remaining values are the devmode's defaults. The doubled
  // spaces are part of the expected text.
  EXPECT_EQ(page.substr(0, page.find("@PJL SET MEDIASOURCE")),
            PjlLines({"@PJL COMMENT ORVMEDIASET NAME=\"PRODUCTION_360\" MISMATCHMODE=BLOCK  INKLIMITCYAN=80 "
                   " INKLIMITMAGENTA=100  INKLIMITYELLOW=100  INKLIMITBLACK=100  GAMMACYAN=1.0  GAMMAMAGENTA=1.0 "
                   " GAMMAYELLOW=1.0  GAMMABLACK=2.2",
                   "@PJL SET MEDIANAME=\"PRODUCTION_360\""}));
}

TEST_F(Ticket, FirmwareLevelsGateTheirLines) {
  // The levels lie on both sides of the steps at 8, 9 and 10, while 0 and 4 bracket the lines that
  // start at 1 and at 4.
  struct Case {
    int fw;
    bool nesting, steps15to22, vectorHalftone, mediaType, titleBlock, intelligent;
  } cases[] = {
      {0, false, false, false, true, false, false},
      {4, true, false, false, true, true, false},
      {7, true, false, false, true, true, false},
      {8, true, true, false, false, true, false},
      {9, true, true, true, false, true, false},
      {10, true, true, true, false, true, true},
  };
  dmx().dmxFinisherOptions = 1;  // a fold program, so title-block lines can appear
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fw);
    dmx().dmxFirmwareRevision = c.fw;
    std::string job = JobHeader();
    std::string page = PageHeader();
    EXPECT_EQ(job.find("NESTINGMODE") != std::string::npos, c.nesting);
    // DOCUMENTTYPE and LIGHTNESSADJ are the first and last of the lines that need level 8, so they
    // cover both blocks around the vector halftone line.
    EXPECT_EQ(job.find("DOCUMENTTYPE") != std::string::npos, c.steps15to22);
    EXPECT_EQ(job.find("LIGHTNESSADJ") != std::string::npos, c.steps15to22);
    EXPECT_EQ(job.find("VECTORHALFTONEOPT") != std::string::npos, c.vectorHalftone);
    EXPECT_EQ(job.find("TITLEBLOCK=DONTCARE") != std::string::npos, c.titleBlock);
    EXPECT_EQ(job.find("FININTTITLEBLOCK=OFF") != std::string::npos, c.intelligent);
    // The same media code 0 is called PAPER below level 8 and BOND from there on, and the line
    // that carries it changes as well.
    EXPECT_EQ(page.find(c.fw < 8 ? "@PJL SET MEDIATYPE=PAPER\r\n@PJL SET MEDIANAME=\"PAPER\"\r\n"
                                 : "ORVMEDIASET NAME=\"BOND\"\r\n@PJL SET MEDIANAME=\"BOND\"\r\n") !=
                  std::string::npos,
              true);
    EXPECT_EQ(page.find("MEDIATYPE=") != std::string::npos, c.mediaType);
  }
}

TEST_F(Ticket, MismatchLinesBelowLevel8) {
  dmx().dmxFirmwareRevision = 7;
  dmx().dmxMismatchMode = 2;
  // Code 5 is neither paper, vellum nor film, so the three lines are expected together.
  dmx().dmxMediaType = 5;
  EXPECT_NE(JobHeader().find(PjlLines({"@PJL SET MM_MODE_PAPER=BLOCK", "@PJL SET MM_MODE_VELLUM=BLOCK",
                                    "@PJL SET MM_MODE_FILM=BLOCK", "@PJL SET COLLATIONENABLE=OFF"})),
            std::string::npos);
  dmx().dmxMediaType = 1;
  dmx().dmxMismatchMode = 3;
  std::string job = JobHeader();
  // The lines before and after the VELLUM line are part of the match, which proves that PAPER and
  // FILM are absent.
  EXPECT_NE(job.find(PjlLines({"@PJL SET NESTINGEXCLUSIVE=OFF", "@PJL SET MM_MODE_VELLUM=SUBSTITUTE",
                            "@PJL SET COLLATIONENABLE=OFF"})),
            std::string::npos);
}

TEST_F(Ticket, NestingModes) {
  struct Case {
    int mode;
    std::string lines;  // empty: no nesting lines at all
  } cases[] = {
      {0, PjlLines({"@PJL SET NESTINGMODE=OFF", "@PJL SET NESTINGEXCLUSIVE=OFF", "@PJL SET COLLATIONENABLE=OFF"})},
      {1, ""},
      {2, PjlLines({"@PJL SET NESTINGMODE=ON", "@PJL SET NESTINGEXCLUSIVE=ON", "@PJL SET NESTINGMARGIN=12"})},
      {3, PjlLines({"@PJL SET NESTINGMODE=ON", "@PJL SET NESTINGEXCLUSIVE=OFF", "@PJL SET NESTINGMARGIN=12"})},
  };
  dmx().dmxPlotNestMargin = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    dmx().dmxPlotNestMode = c.mode;
    std::string job = JobHeader();
    // An empty expectation would be found in any string, so mode 1 is checked by the absence of
    // NESTING instead.
    if (c.lines.empty()) EXPECT_EQ(job.find("NESTING"), std::string::npos);
    else EXPECT_NE(job.find(c.lines), std::string::npos);
  }
}

// Builds a finisher whose program 1 has the given name. The slot matches the dmxFinishingProgIndex
// of 1 that the finishing test uses.
settings::Finisher Reported(const char16_t* program) {
  settings::Finisher f(2);
  f.SetModelName(u"Carvell Pro");
  f.SetVersion(u"1.2");
  std::memcpy(f.Program(1).name, program, (std::char_traits<char16_t>::length(program) + 1) * 2);
  return f;
}

TEST_F(Ticket, FinishingLinesByOptionsAndFinisher) {
  auto finishing = [&](std::string job) {
    // Cuts out the text between the COPIES and PRIORITY lines, which is just what WriteFinishing
    // sends. 19 is the length of the COPIES line with its CR and LF, so the devmode must ask for
    // one copy.
    size_t from = job.find("@PJL SET COPIES=1\r\n") + 19;
    return job.substr(from, job.find("@PJL SET PRIORITY") - from);
  };
  finishers.push_back(*settings::BuiltInFolder(1));  // index 0: a folder record, version "0.0"
  // The name carries a double quote and a PJL command after it. Only "Quarter " may reach the
  // printer, with the space before the quote kept.
  finishers.push_back(Reported(u"Quarter \"fold\"\r\n@PJL SET X=1"));  // index 1
  dmx().dmxFinishingProgIndex = 1;

  // Type 5 selects the folder, type 6 the reported finisher, and types below 5 have no
  // description. bidi matters only for option 0: the same type 6 gives two bypass lines with 0 and
  // one with 1.
  struct Case {
    const char* name;
    int options, type, bidi;
    std::string lines;
  } cases[] = {
      {"no finishing at all", 8, 5, 1, ""},
      {"bypass without bidirectional", 0, 6, 0, PjlLines({"@PJL SET FOLDER_GERA=FOLD_BYPASS", "@PJL SET FINISHPROGID=\"BYPASS\""})},
      {"bypass of a folder", 0, 5, 1, PjlLines({"@PJL SET FOLDER_GERA=FOLD_BYPASS"})},
      {"bypass of no finisher", 0, 0, 1, PjlLines({"@PJL SET FOLDER_GERA=FOLD_BYPASS"})},
      {"bypass of a reported finisher", 0, 6, 1, PjlLines({"@PJL SET FINISHPROGID=\"BYPASS\""})},
      {"fold keyword without a description", 6, 2, 0,
       PjlLines({"@PJL SET FOLDER_GERA=FOLD_7HALFX11", "@PJL SET TITLEBLOCK=UPPERRIGHT", "@PJL SET FININTTITLEBLOCK=ON"})},
      {"folder program by name", 2, 5, 0,
       PjlLines({"@PJL SET FOLDER_GERA=FOLD_210", "@PJL SET TITLEBLOCK=UPPERRIGHT", "@PJL SET FININTTITLEBLOCK=ON"})},
      {"finisher program, cut before its quote", 1, 6, 0,
       PjlLines({"@PJL SET FINISHPROGID=\"Quarter \"", "@PJL SET FINISHCROSSFOLD=CROSSFOLDOFF",
              "@PJL SET FINISHMARGINS=MARGINSOFF", "@PJL SET FINISHPUNCH=USEPROGRAM", "@PJL SET FINISHTABS=TABSOFF",
              "@PJL SET FINISHBIN=BIN_3", "@PJL SET TITLEBLOCK=UPPERRIGHT", "@PJL SET FININTTITLEBLOCK=ON"})},
      // "User defined" on the Job page: the program the Finishing dialog chose.
      {"user-defined finisher program", 9, 6, 1,
       PjlLines({"@PJL SET FINISHPROGID=\"Quarter \"", "@PJL SET FINISHCROSSFOLD=CROSSFOLDOFF",
              "@PJL SET FINISHMARGINS=MARGINSOFF", "@PJL SET FINISHPUNCH=USEPROGRAM", "@PJL SET FINISHTABS=TABSOFF",
              "@PJL SET FINISHBIN=BIN_3", "@PJL SET TITLEBLOCK=UPPERRIGHT", "@PJL SET FININTTITLEBLOCK=ON"})},
      {"user-defined folder program by name", 9, 5, 1,
       PjlLines({"@PJL SET FOLDER_GERA=FOLD_210", "@PJL SET TITLEBLOCK=UPPERRIGHT", "@PJL SET FININTTITLEBLOCK=ON"})},
      {"user-defined without a description", 9, 2, 1, ""},
  };
  // These settings are nonzero in every case, so the cases that expect nothing or only a bypass
  // also show that no title block line slips out there.
  dmx().dmxTitleBlock = 4;
  dmx().dmxIntelligentTitleBlock = 1;
  // First fold only is set and gives CROSSFOLDOFF, while margin and tab are cleared and give
  // MARGINSOFF and TABSOFF. The switches thus show that the first flag works in reverse.
  dmx().dmxFinishingFirstFoldOnly = 1;
  dmx().dmxFinishingMargin = 0;
  dmx().dmxFinishingPunch = 1;
  dmx().dmxFinishingTab = 0;
  dmx().dmxFinishingBin = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dmx().dmxFinisherOptions = c.options;
    dmx().dmxFinisherType[0] = c.type;
    dmx().dmxBiDi = c.bidi;
    // Compares the whole section, so an extra line fails the case too.
    EXPECT_STREAM_EQ(finishing(JobHeader()), c.lines);
  }
}

TEST_F(Ticket, PaperKeywordsScalingAndMargins) {
  // With one form in use, paper 281 finds forms[0], while 282 is past the count and falls back to
  // ANY_ROLL.
  forms[0].outputSize = 5;  // a roll width: ROLL_11
  formCount = 1;
  dmx().dmxLeftMargin = 500;
  dmx().dmxRightMargin = 250;
  // 999 has to come out as "1.000" and -500 as "-0.500", which covers the rounding and the
  // negative path of FormatMeasure.
  dmx().dmxTopMargin = 999;
  dmx().dmxBottomMargin = -500;
  // Paper 274 lies in the range of named forms and must ignore the margins set above; 256 and 281
  // lie outside it and must send them. The last case names paper 257 but clears its field bit, so
  // the size does not count.
  struct Case {
    const char* name;
    int paper, scaling, scalingSize, mapOutput;
    DWORD fields;
    std::string lines;
  } cases[] = {
      {"named paper", 274, 0, 1, 4, settings::kDevmodeFields,
       PjlLines({"@PJL SET PAPER=ISO_A4", "@PJL SET IMAGESCALEMODE=PHOTO", "@PJL SET MARGINLEFT=0.00",
              "@PJL SET MARGINRIGHT=0.00", "@PJL SET MARGINTOP=0.00", "@PJL SET MARGINBOTTOM=0.00"})},
      {"custom paper", 256, 0, 1, 2, settings::kDevmodeFields,
       PjlLines({"@PJL SET PAPER=ANY_ISO", "@PJL SET IMAGESCALEMODE=PHOTO", "@PJL SET MARGINLEFT=0.500",
              "@PJL SET MARGINRIGHT=0.250", "@PJL SET MARGINTOP=1.000", "@PJL SET MARGINBOTTOM=-0.500"})},
      {"user form", 281, 0, 1, 4, settings::kDevmodeFields,
       PjlLines({"@PJL SET PAPER=ROLL_11", "@PJL SET IMAGESCALEMODE=PHOTO", "@PJL SET MARGINLEFT=0.500"})},
      {"unknown user form", 282, 0, 1, 4, settings::kDevmodeFields, PjlLines({"@PJL SET PAPER=ANY_ROLL"})},
      {"scale to a roll", 257, 2, 23, 4, settings::kDevmodeFields,
       PjlLines({"@PJL SET PAGESCALING=AUTO", "@PJL SET PAPER=ROLL_11"})},
      {"fixed scaling", 257, 1, 1, 4, settings::kDevmodeFields,
       PjlLines({"@PJL SET PAGESCALING=50", "@PJL SET PAPER=ANY_ROLL"})},
      {"no paper size field", 257, 0, 1, 4, settings::kDevmodeFields & ~DM_PAPERSIZE,
       PjlLines({"@PJL SET PAPER=ANY_ROLL"})},
  };
  dmx().dmxScalingFixed = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dm().dmPaperSize = static_cast<SHORT>(c.paper);
    dm().dmFields = c.fields;
    dmx().dmxScalingMode = c.scaling;
    dmx().dmxScalingSize = c.scalingSize;
    dmx().dmxMapOutput = c.mapOutput;
    std::string page = PageHeader();
    // PAGESCALING comes before PAPER and is sent only when scaling is on, so the comparison starts
    // at whichever comes first.
    size_t from = page.find(c.scaling != 0 ? "@PJL SET PAGESCALING" : "@PJL SET PAPER");
    // Compares only as many bytes as the case lists, so a case may stop after the lines it cares
    // about.
    EXPECT_STREAM_EQ(page.substr(from, c.lines.size()), c.lines);
  }
}

TEST_F(Ticket, MediaSources) {
  // Covers manual feed, both ends of the roll range, an unknown source, and a valid roll whose
  // field bit is cleared. The last two must give AUTO.
  struct Case {
    int source;
    DWORD fields;
    const char* keyword;
  } cases[] = {{4, settings::kDevmodeFields, "MANUAL_FD"},
               {257, settings::kDevmodeFields, "ROLL1"},
               {262, settings::kDevmodeFields, "ROLL6"},
               {7, settings::kDevmodeFields, "AUTO"},
               {260, settings::kDevmodeFields & ~DM_DEFAULTSOURCE, "AUTO"}};
  for (const auto& c : cases) {
    dm().dmDefaultSource = static_cast<SHORT>(c.source);
    dm().dmFields = c.fields;
    EXPECT_NE(PageHeader().find(std::string("@PJL SET MEDIASOURCE=") + c.keyword + "\r\n"), std::string::npos)
        << c.source;
  }
}

TEST_F(Ticket, AnyMediaListsEveryMediaSetButTheLast) {
  dmx().dmxMediaType = 3;
  std::string page = PageHeader();
  // The names come from the model's media list, hence "Bond" and not "BOND", while MEDIANAME still
  // takes ANY from the keyword table. No ink or gamma follows, because this is not the colour
  // model.
  EXPECT_EQ(page.substr(0, page.find("@PJL SET MEDIASOURCE")),
            PjlLines({"@PJL COMMENT ORVMEDIASET NAME=\"Bond\"", "@PJL COMMENT ORVMEDIASET NAME=\"Vellum\"",
                   "@PJL COMMENT ORVMEDIASET NAME=\"Film\"", "@PJL SET MEDIANAME=\"ANY\""}));
}

TEST_F(Ticket, AnyColourMediaSendsEachMediasOwnColourTables) {
  // Ink limit of cyan = the media code, so every line names its table.
  for (int code = 0; code < 20; ++code) dmx().dmxInkLimit[code][0] = static_cast<int16_t>(code);
  dmx().dmxMediaType = 3;
  const std::string page = PageHeader(settings::kModelColour);
  // The colour media and their codes; code 9 has no media of its own.
  const std::pair<const char*, int> media[] = {
      {"PRODUCTION_360", 4},   {"PRESENTATION_360", 5},      {"PRESENTATION_720", 6}, {"REINFORCED_PAPER_360", 7},
      {"WHITE_MATTE_FILM_360", 8}, {"POLY_CLOTH_360", 10},   {"POLY_CANVAS_360", 11}, {"PSV_360", 12},
      {"PHOTOGLOSSY_PAPER_360", 13}, {"90_GM_GA_PAPER_360", 14}, {"OUTDOOR_PAPER_360", 15},
      {"DISPLAY_PAPER_720", 16}, {"BACKLIT_FILM_360", 17},   {"BACKLIT_FILM_720", 18},  {"LINE_ART_360", 19}};
  for (const auto& [name, code] : media) {
    // The space after the code ends the number, so a longer number that starts with the same
    // digits cannot match.
    const std::string line = std::string("@PJL COMMENT ORVMEDIASET NAME=\"") + name + "\"  INKLIMITCYAN=" +
                             std::to_string(code) + " ";
    EXPECT_NE(page.find(line), std::string::npos) << name;
  }
}

TEST_F(Ticket, StampLabelMirrorAndRotation) {
  dmx().dmxRasterStamp = 2;
  // The text tries to close its quotes and add a COPIES line; the expected ID stops before the
  // double quote.
  SetText(dmx().dmxRasterStampName, u"APPROVED\"\r\n@PJL SET COPIES=99");
  // Code 5 makes X send the measure, 1250 as "1.250". Y has code 7 and sends TOP.
  dmx().dmxRelativeStampPlacementX = 5;
  dmx().dmxAbsoluteStampPlacementX = 1250;
  dmx().dmxRelativeStampPlacementY = 7;
  dmx().dmxRasterStampScalingPercentage = 80;
  dmx().dmxRasterStampScalingMode = 1;
  dmx().dmxRasterStampRotation = 3;
  dmx().dmxLabel = 2;
  // The accented letter must arrive as the single byte E9, and the line feed ends the label, so
  // the second line is dropped.
  SetText(dmx().dmxLabelText, u"Sheet \u00e9 1\nsecond line");
  SetText(dmx().dmxLabelFont, u"Stick");
  dmx().dmxRelativeLabelPlacementX = 4;
  // 99 is not a placement code and must fall back to CENTER.
  dmx().dmxRelativeLabelPlacementY = 99;
  dmx().dmxMirrorY = 1;
  dmx().dmxRotation = 2;
  std::string page = PageHeader();
  size_t from = page.find("@PJL SET RASTERSTAMPID");
  // Runs to the end of the header, so it also proves that ENTER LANGUAGE is the last line. Label
  // size, shading and rotation are the devmode's defaults, and rotation 90 is sent as stored,
  // while stamp rotation 3 becomes 270.
  EXPECT_STREAM_EQ(page.substr(from), PjlLines({
      "@PJL SET RASTERSTAMPID=\"APPROVED\"",
      "@PJL SET RASTERSTAMPLOCX=1.250",
      "@PJL SET RASTERSTAMPLOCY=TOP",
      "@PJL SET RASTERSTAMPSCALING=80",
      "@PJL SET RASTERSTAMPSCALEMODE=ABSOLUTE",
      "@PJL SET RASTERSTAMPROTATE=270",
      "@PJL SET LABELSTRING=\"Sheet \xe9 1\"",
      "@PJL SET LABELFONTOBJ=\"Stick\"",
      "@PJL SET LABELLOCX=TRAILING",
      "@PJL SET LABELLOCY=CENTER",
      "@PJL SET LABELSIZE=18",
      "@PJL SET LABELSHADING=100",
      "@PJL SET LABELROTATE=90",
      "@PJL SET MIRRORIMAGE=MIRROR_Y",
      "@PJL SET PAGEROTATE=180",
      "@PJL ENTER LANGUAGE = HPGL2",
  }));

  // With both set to 0 the empty ID and the empty label must follow each other directly, without
  // location or scaling lines. Mirror Y is still set from above, so adding X gives MIRROR_XY.
  dmx().dmxRasterStamp = 0;
  dmx().dmxLabel = 0;
  dmx().dmxMirrorX = 1;
  page = PageHeader();
  EXPECT_NE(page.find(PjlLines({"@PJL SET RASTERSTAMPID=\"\"", "@PJL SET LABELSTRING=\"\"",
                             "@PJL SET MIRRORIMAGE=MIRROR_XY"})),
            std::string::npos);
}

TEST_F(Ticket, LongTextsAreCutAtTheirBufferSize) {
  // 63 characters and the NUL fill the 64-character field exactly.
  std::u16string longName(63, u'n');
  SetText(dmx().dmxDocName, longName.c_str());
  std::u16string owner(64, u'o');  // fills the field with no NUL
  // 128 bytes are 64 characters, so the scan must stop at the field's size and not run on into the
  // next member.
  std::memcpy(dmx().dmxUserName, owner.data(), 128);
  // A different first letter shows that a long name is kept from its start.
  dmx().dmxDocName[0] = u'N';
  std::string job = JobHeader();
  EXPECT_NE(job.find("@PJL JOB NAME=\"N" + std::string(62, 'n') + "\"\r\n"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET OWNER=\"" + std::string(64, 'o') + "\"\r\n"), std::string::npos);
  // An empty document name leaves the job name line out.
  dmx().dmxDocName[0] = 0;
  EXPECT_EQ(JobHeader().find("JOB NAME"), std::string::npos);
}

// The printer obeys the universal exit (ESC %-12345X) anywhere in the data, so
// a document name carrying one would end PJL and let the rest of the name be
// read as commands; every control byte but tab ends the value.
TEST_F(Ticket, ControlBytesEndAQuotedValue) {
  // An exit sequence, a form feed and a DEL must each end the name after "Plan", while the tab
  // must pass through into the value.
  struct Case {
    const char16_t* name;
    const char* line;
  } cases[] = {
      {u"Plan\x1b%-12345X@PJL SET COPIES=99", "@PJL JOB NAME=\"Plan\"\r\n"},
      {u"Plan\fB", "@PJL JOB NAME=\"Plan\"\r\n"},
      {u"Plan\x7f", "@PJL JOB NAME=\"Plan\"\r\n"},
      {u"Plan\tB", "@PJL JOB NAME=\"Plan\tB\"\r\n"},
  };
  for (const Case& c : cases) {
    SetText(dmx().dmxDocName, c.name);
    std::string job = JobHeader();
    EXPECT_NE(job.find(c.line), std::string::npos) << job;
    // Checks the whole header, so the rest of the name may not turn up on another line either.
    EXPECT_EQ(job.find("COPIES=99"), std::string::npos);
  }
}

TEST_F(Ticket, JobOptionsFromTheDevmode) {
  // Each value differs from what the ticket sends by default, so a line that ignores its field
  // would fail.
  dm().dmCollate = 1;
  dm().dmCopies = 3;
  dmx().dmxBannerPage = 3;
  dmx().dmxNativeRes = 0;
  dmx().dmxJobPriority = 9;
  dmx().dmxDocumentType = 2;
  dmx().dmxVectorHalftone = 1;
  dmx().dmxFineLineRendering = 1;
  // A negative contrast must keep its sign in the output.
  dmx().dmxContrast = -5;
  dmx().dmxLightness = 12;
  std::string job = JobHeader();
  EXPECT_NE(job.find(PjlLines({"@PJL SET COLLATIONENABLE=ON", "@PJL SET COPIES=3"})), std::string::npos);
  EXPECT_NE(job.find(PjlLines({"@PJL SET PRIORITY=9", "@PJL SET BANNERPAGEENABLE=ON", "@PJL SET BANNERPAGEPOS=AFTER",
                            "@PJL SET HPRTLNATIVEMODE=OFF"})),
            std::string::npos);
  // These lines follow each other directly, so no render or quality line may appear for a model
  // without colour. The threshold of 7 is a devmode default.
  EXPECT_NE(job.find(PjlLines({"@PJL SET DOCUMENTTYPE=LINESANDTEXT", "@PJL SET VECTORHALFTONEOPT=LINE",
                            "@PJL SET FINELINEGRAYSCALERENDERING=BLACK", "@PJL SET FINELINEPIXELTHRESHOLD=7",
                            "@PJL SET CONTRASTADJ=-5", "@PJL SET LIGHTNESSADJ=12"})),
            std::string::npos);
  // dmCopies still holds 3, but without its field bit the header must ask for one copy.
  dm().dmFields &= ~DM_COPIES;
  dmx().dmxBannerPage = 0;
  job = JobHeader();
  EXPECT_NE(job.find("@PJL SET COPIES=1\r\n"), std::string::npos);
  EXPECT_EQ(job.find("BANNERPAGE"), std::string::npos);
}

}  // namespace
}  // namespace orv::plotkm
