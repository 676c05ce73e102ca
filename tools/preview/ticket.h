// Reading the PJL lines of a job into its JobTicket.
#pragma once

#include <string_view>

#include "tools/preview/preview.h"

namespace orv::preview {

enum class PjlLine { NotPjl, Known, Unknown, EnterLanguage };

// Reads one line (without its CR LF) into the ticket.
PjlLine ReadPjlLine(std::string_view line, JobTicket& ticket);

}  // namespace orv::preview
