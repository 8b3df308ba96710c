/*
 * Parses an executable and copies its code into 32-bit words, accepting only word-aligned load
 * addresses from 0x80000000 up to 0x9FFFFFFC.
 */
#include "exe_image.h"

#include <cstring>

#include "config/ps1_exe.h"

namespace psx_codegen {

bool load_exe_image(const std::string& path, GuestImage& img, std::string& err) {
    auto exe = Kestrune::PS1ExeParser::parse_file(path, err);
    if (!exe) {
        err = path + ": " + err;
        return false;
    }
    img = GuestImage{};
    img.base = exe->header.load_address();
    img.entry = exe->header.entry_pc();
    if ((img.base & 3) || (img.base & 0xE0000000u) != 0x80000000u) {
        err = path + ": load address is not a KSEG0 word";
        return false;
    }
    // The division drops a trailing partial word: 10 bytes give 2 words, and the copy below takes
    // just 8 bytes.
    img.words.resize(exe->code.size() / 4);
    std::memcpy(img.words.data(), exe->code.data(), img.words.size() * 4);
    img.text_end = img.base + uint32_t(img.words.size() * 4);
    return true;
}

}  // namespace psx_codegen
