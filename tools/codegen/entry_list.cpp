/*
 * Parses a text list of addresses into three vectors by kind, stopping at the first bad line.
 * Results are appended in file order with duplicates kept, so after a failure `out` still holds
 * the lines read before it.
 */
#include "entry_list.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace psx_codegen {

namespace {
constexpr uint64_t kMaxEntryListBytes = uint64_t(16) << 20;
}

bool read_entry_list(const std::string& path, unsigned kinds, EntryList& out, std::string& err) {
    // Through the door: a FIFO is never waited on, and a list larger than
    // any (one line per function of an image) is not read.
    std::string text, why;
    if (!psx::read_regular_file(path, text, kMaxEntryListBytes, &why)) {
        err = "cannot read the entry list " + path + " (" + why + ")";
        return false;
    }
    int n = 0;
    for (const std::string& line : psx::split_lines(text)) {
        ++n;
        const std::string where = path + ":" + std::to_string(n) + ": ";
        std::istringstream ls(line.substr(0, line.find('#')));
        std::string tok, kind, extra;
        if (!(ls >> tok)) continue;
        ls >> kind >> extra;
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(tok.c_str(), &end, 16);
        // strtoull would accept a sign and wrap a negative, so both signs are refused. `*end`
        // catches trailing characters, errno a value beyond 64 bits, and v & 3 an unaligned
        // address such as 80010002.
        if (tok[0] == '-' || tok[0] == '+' || *end || errno || v > 0xFFFFFFFFull || (v & 3)) {
            err = where + "not a word address: " + line;
            return false;
        }
        // A third word is an error, and a kind passes only when its bit is set in `kinds`.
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
