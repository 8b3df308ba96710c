// Bounds of the .text section of a little-endian ELF32 guest program.
#ifndef PSX_CODEGEN_ELF_TEXT_H
#define PSX_CODEGEN_ELF_TEXT_H

#include <cstdint>
#include <string>

namespace psx_codegen {
bool elf_text_bounds(const std::string& path, uint32_t& lo, uint32_t& hi, std::string& error);
}

#endif
