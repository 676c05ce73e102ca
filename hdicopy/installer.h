// HDICOPY: puts the CAD plot module into every CAD installation of plot
// interface level 7 or later, registers the printer models with the CAD
// host's plotter support and places the module's message DLL in the common
// Autodesk folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/include/winreg.h"

namespace orv::hdicopy {

// The CAD host's registry keys below HKEY_LOCAL_MACHINE: the list of its
// installations (value name: the installation's key below SOFTWARE; first
// data byte: its plot interface level) and its plotter support.
inline constexpr const char* kCadListKey = "SOFTWARE\\Autodesk\\Hardcopy";
inline constexpr const char* kPlotterSupportKey = "SOFTWARE\\Autodesk\\CSP";
inline constexpr BYTE kLowestLevel = 7;

inline constexpr const char* kPlugInFile = "cadplot7.hdi";
inline constexpr const char* kHelpFiles[] = {"Drv_ORVG.hlp", "Drv_ORVG.cnt"};
inline constexpr const char* kMessageDll = "CADMSG.dll";
inline constexpr const char* kSharedFolder = "\\Autodesk Shared\\";
// The longest destination path a copy is tried for.
inline constexpr size_t kMaxDestination = 600;

// The printer model names registered with the plotter support, in order;
// each is a model of the driver's model table.
inline constexpr const char* kModelNames[] = {
    "Tandrel T40", "Tandrel T50", "Tandrel T60", "Tandrel T70",
    "ORV Lumeno T40", "ORV Lumeno T50", "ORV Lumeno T60", "ORV Lumeno T70",
    "Lumeno T40", "Lumeno T50", "Lumeno T60", "Lumeno T70",
    "Lumeno Print System T40", "Lumeno Print System T50", "Lumeno Print System T60", "Lumeno Print System T70",
    "V9 Pro", "V9-PRO With Tandrel", "Lumeno Color Print System V9 Pro",
    "Lumeno Print System R10p", "Lumeno Print System R20p", "Lumeno Print System R30dp",
};

// A file version as VS_FIXEDFILEINFO holds it: dwFileVersionMS in the high
// half, so that comparing the numbers compares the versions, most
// significant part first.
using FileVersion = uint64_t;
std::optional<FileVersion> ReadFileVersion(const std::string& path);
// Whether a file of version `source` replaces one of version `destination`.
inline bool IsNewer(FileVersion source, FileVersion destination) { return source > destination; }

// The folders (each ending in a backslash) of the usable installations in
// the list key, in value order. A value that does not lead to a usable
// folder (level below 7, data longer than 4 bytes, a name too long, a
// missing installation key or folder value, an empty or relative folder) is
// skipped and the walk goes on.
std::vector<std::string> FindCadFolders(HKEY list);

enum class CopyResult { Copied, UpToDate, Failed };
// Copies folder `from` + name to `to` + subfolder + name unless the
// destination has a version at least as high. A failure is told on standard
// error.
CopyResult CopyIfNewer(const std::string& from, const char* name, const std::string& to, const char* subfolder);

// The whole program; its exit code: 0 when every copy and registration it
// tried succeeded, 1 otherwise.
int Run();

}  // namespace orv::hdicopy
