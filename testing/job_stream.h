// The job-stream bytes many tests expect: the universal exit, PJL lines, and
// the header PLOTKM writes for a default devmode. Written out from the PJL
// and HP-GL/2 rules, not taken from the writer.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orv::testing {

// The universal exit language command (UEL): ESC %-12345X.
inline const std::string kUel = "\x1b%-12345X";
// The UEL as the driver writes it, on a line of its own.
inline const std::string kUelLine = kUel + "\r\n";

// Each line with its CR LF, as PJL ends command lines.
std::string PjlLines(std::initializer_list<std::string_view> lines);

// The job header of a default T50 devmode at firmware level 10: the UEL,
// the driver comment, the job name, the owner line when owner is not empty
// and the job's SET lines.
std::string DefaultJobHeader(std::string_view jobName, std::string_view owner = {});
// The PJL page header of a default devmode: bond on automatic feed, Letter,
// no margins, up to ENTER LANGUAGE.
std::string DefaultPageHeader();
// The HP-GL/2 set-up of a default Letter page at 400 dpi, up to the pen
// at the origin.
std::string DefaultLetterSetUp();

}  // namespace orv::testing
