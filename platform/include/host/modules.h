// The stand-in layer's own calls beside libloaderapi: what the parts of the
// system around the suite (tools, tests, the other platform areas) need and
// Windows has no call for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/libloaderapi.h"

namespace platform::modules {

// Adds (or extends) a built-in system module such as SPOOLSS.DLL or
// SHFOLDER.DLL: LoadLibrary by that name, or by a path in the system
// directory, gives its handle, and GetProcAddress its functions.
void RegisterSystemModule(std::u16string name, std::vector<std::pair<std::string, void*>> exports);

// A module from LoadLibraryW or LoadLibraryExW, released with FreeLibrary.
using UniqueModule = platform::base::UniqueHandle<HMODULE, FreeLibrary>;

}  // namespace platform::modules
