// Reads one section of an ELF file from disk without loading it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/include/windef.h"

namespace platform::modules {

enum class ElfReadStatus { Ok, NoSection, NotElf, Unreadable };

// The bytes of the named section of a 32- or 64-bit little-endian ELF file.
// Every header and range is checked against the file's size.
ElfReadStatus ReadElfSection(const std::filesystem::path& file, std::string_view sectionName,
                             std::vector<BYTE>& contents);

}  // namespace platform::modules
