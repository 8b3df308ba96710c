// Reads a PS-X EXE into the image the generator translates.
#ifndef PSX_CODEGEN_EXE_IMAGE_H
#define PSX_CODEGEN_EXE_IMAGE_H

#include <string>

#include "discover.h"

namespace psx_codegen {

// The code at its load address, the program's start address and the text
// running to the end of the code. False with a message on a file that is
// no PS-X EXE or loads outside KSEG0.
bool load_exe_image(const std::string& path, GuestImage& img, std::string& err);

}  // namespace psx_codegen

#endif
