#include "platform/notice_text.h"

namespace psx {

std::string cause_then_path(const std::string& cause, const char* label, const std::string& path) {
    return cause + ". " + label + ": " + path;
}

}  // namespace psx
