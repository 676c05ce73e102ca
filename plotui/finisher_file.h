// Finisher description files (.FIN): a profile (INI) file that describes a
// finisher's model, its fold, punch and tab styles and its finishing
// programs. The Device Options page adds one to the printer's finisher list.
//
//   [Finisher]
//   Model=...            required, up to 63 characters
//   Version=...          required, up to 15 characters
//   Programs=N           required, 1 to 32 (the programs the record holds)
//   Margin= Bin= Titleblock=
//   Accordion=N  Accordion1=STYLE ...   (likewise Cross, Punch, Tab)
//   Program1=NAME ...    the name of each program's own section
//   [NAME]
//   Width= Length= Margin= TitleBlock= Accordion= Cross= Punch= Tab=
//
// The file is outside input: every number is checked against the 16-bit
// field it goes into, and a file that is refused says which line and why.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/include/windef.h"
#include "settings/finisher.h"
#include "settings/model_info.h"

namespace orv::plotui {

// Texts of PLOTRES.
inline constexpr UINT kTextAddFinishingError = 6154;
inline constexpr UINT kTextTooManyFinishers = 6155;

// The most programs one description holds: the block the language monitor's
// reported finisher is read into has room for this many.
inline constexpr int kMaxFinisherPrograms = 32;
// Larger files are no finisher descriptions.
inline constexpr size_t kMaxFinisherFileBytes = 256 * 1024;

struct FinisherFileResult {
  std::optional<settings::Finisher> finisher;
  // Why the file was refused: "line 4: ..." or what is missing.
  std::u16string error;
};

// The description in a file's bytes: UTF-16 (either byte order) or UTF-8
// with their byte order marks, else the ANSI code page.
FinisherFileResult ParseFinisherDescription(std::span<const BYTE> bytes);
// The description in a file of the virtual root (a Windows path).
FinisherFileResult ReadFinisherDescriptionFile(std::u16string_view path);

// Reads the file and puts its finisher into the model's list (an entry with
// the same model name is replaced in place), then writes the list to the
// printer data. Returns the finisher-type value (list index + 5), or 0 when
// nothing was added: a refused file or a full list, each told in a message
// box owned by `owner` (the desktop for the full list).
int AddFinisherFromFile(settings::ModelInfo& model, HANDLE printer, std::u16string_view path, HWND owner);

}  // namespace orv::plotui
