// The resource compiler: turns a preprocessed Windows resource script into a
// resource blob (resource_blob.h).
//
// Input is the output of the C preprocessor over the .rc (with RC_INVOKED
// defined); its line markers ("# 12 "file.rc"") give the file and line of
// every error. The subset understood:
//   STRINGTABLE; DIALOG and DIALOGEX with STYLE, EXSTYLE, CAPTION, FONT,
//   MENU, CLASS and the controls CONTROL, LTEXT, RTEXT, CTEXT, EDITTEXT,
//   COMBOBOX, LISTBOX, PUSHBUTTON, DEFPUSHBUTTON, CHECKBOX, AUTOCHECKBOX,
//   STATE3, AUTO3STATE, RADIOBUTTON, AUTORADIOBUTTON, PUSHBOX, GROUPBOX,
//   ICON, SCROLLBAR; MENU with POPUP and MENUITEM; ICON and BITMAP from
//   files; VERSIONINFO with its fixed part and any BLOCK/VALUE tree; RCDATA
//   blocks of numbers and strings; LANGUAGE. Texts are UTF-8 unless a
//   "#pragma code_page(1252)" says Windows-1252.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/windef.h"

namespace platform::modules::rc {

class CompileError : public std::runtime_error {
 public:
  CompileError(std::string file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message),
        file(std::move(file)),
        line(line) {}
  std::string file;
  int line;
};

struct Options {
  // The name errors carry before the first line marker.
  std::string inputName = "<input>";
  // Folders searched for ICON and BITMAP files after the folder of the
  // script that names them.
  std::vector<std::filesystem::path> includeDirs;
};

struct Output {
  std::vector<BYTE> blob;
  // Every file the resources came from: the scripts and headers named by
  // line markers, and the icon and bitmap files.
  std::vector<std::string> dependencies;
  std::vector<std::string> warnings;
};

// Throws CompileError for anything it does not understand.
Output Compile(std::string_view preprocessed, const Options& options);

}  // namespace platform::modules::rc
