/*
 * Pulls the bytes of one named section out of an ELF file on disk. ReadElfSection checks the
 * identification bytes, picks the 32- or 64-bit structures and hands over to ReadSection, which
 * goes from file header to section table to name table to the section itself. Each read goes
 * through ReadAt, which tests the range against the file size measured at the start.
 */
#include "platform/modules/elf_section.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace platform::modules {
namespace {

// Subtracting after the first test avoids a sum that could wrap: with fileSize 100 and offset 90,
// a size of 20 fails because 10 bytes remain.
bool ReadAt(std::ifstream& in, uint64_t offset, uint64_t fileSize, void* out, uint64_t size) {
  if (offset > fileSize || fileSize - offset < size) return false;
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return in.good();
}

template <class Ehdr, class Shdr>
ElfReadStatus ReadSection(std::ifstream& in, uint64_t fileSize, std::string_view name,
                          std::vector<BYTE>& contents) {
  Ehdr header;
  if (!ReadAt(in, 0, fileSize, &header, sizeof header)) return ElfReadStatus::NotElf;
  if (header.e_shoff == 0 || header.e_shnum == 0) return ElfReadStatus::NoSection;
  if (header.e_shentsize != sizeof(Shdr) || header.e_shstrndx >= header.e_shnum) {
    return ElfReadStatus::NotElf;
  }
  std::vector<Shdr> sections(header.e_shnum);
  if (!ReadAt(in, header.e_shoff, fileSize, sections.data(), sizeof(Shdr) * sections.size())) {
    return ElfReadStatus::NotElf;
  }
  const Shdr& strtab = sections[header.e_shstrndx];
  // The 16 MiB cap keeps a bogus size field from driving a huge allocation before ReadAt can
  // reject it.
  if (strtab.sh_type == SHT_NOBITS || strtab.sh_size > (1u << 24)) return ElfReadStatus::NotElf;
  // The extra zero byte ends the last name even if the table lacks a terminator, so the
  // string_view built below stops inside the buffer.
  std::vector<char> names(strtab.sh_size + 1, '\0');
  if (!ReadAt(in, strtab.sh_offset, fileSize, names.data(), strtab.sh_size)) return ElfReadStatus::NotElf;
  for (const Shdr& section : sections) {
    if (section.sh_name >= strtab.sh_size) continue;
    if (std::string_view(names.data() + section.sh_name) != name) continue;
    if (section.sh_type == SHT_NOBITS) return ElfReadStatus::NoSection;
    if (section.sh_size > (1u << 30)) return ElfReadStatus::NotElf;
    contents.resize(section.sh_size);
    if (!ReadAt(in, section.sh_offset, fileSize, contents.data(), section.sh_size)) {
      contents.clear();
      return ElfReadStatus::NotElf;
    }
    return ElfReadStatus::Ok;
  }
  return ElfReadStatus::NoSection;
}

}  // namespace

ElfReadStatus ReadElfSection(const std::filesystem::path& file, std::string_view sectionName,
                             std::vector<BYTE>& contents) {
  contents.clear();
  std::error_code ec;
  uint64_t fileSize = std::filesystem::file_size(file, ec);
  if (ec) return ElfReadStatus::Unreadable;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ElfReadStatus::Unreadable;
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(in, 0, fileSize, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB) {
    return ElfReadStatus::NotElf;
  }
  if (ident[EI_CLASS] == ELFCLASS64) {
    return ReadSection<Elf64_Ehdr, Elf64_Shdr>(in, fileSize, sectionName, contents);
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    return ReadSection<Elf32_Ehdr, Elf32_Shdr>(in, fileSize, sectionName, contents);
  }
  return ElfReadStatus::NotElf;
}

}  // namespace platform::modules
