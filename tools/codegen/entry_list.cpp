#include "entry_list.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace psx_codegen {

bool read_entry_list(const std::string& path, unsigned kinds, EntryList& out, std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read the entry list " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = path + ":" + std::to_string(n) + ": ";
        std::istringstream ls(line.substr(0, line.find('#')));
        std::string tok, kind, extra;
        if (!(ls >> tok)) continue;
        ls >> kind >> extra;
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(tok.c_str(), &end, 16);
        if (tok[0] == '-' || tok[0] == '+' || *end || errno || v > 0xFFFFFFFFull || (v & 3)) {
            err = where + "not a word address: " + line;
            return false;
        }
        if (!extra.empty() || (!kind.empty() && !(kind == "label" && (kinds & kEntryLabels)) &&
                               !(kind == "alias" && (kinds & kEntryAliases)))) {
            err = where + "unknown entry kind: " + line;
            return false;
        }
        (kind.empty() ? out.entries : kind == "label" ? out.labels : out.aliases).push_back(uint32_t(v));
    }
    return true;
}

}  // namespace psx_codegen
