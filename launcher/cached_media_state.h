// The folder the remembered media paths are kept in, when it is not the
// program's own (a run whose path files belong somewhere else).
#pragma once
#include <string>

namespace lm_media {

extern std::string g_program_folder_override;
extern bool g_program_folder_overridden;

}  // namespace lm_media
