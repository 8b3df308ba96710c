// A reference check of a built executable, as the translator does it with
// --check-tables: the tests run it without writing any units.
#pragma once
#include <string>
#include <vector>

#include "exe_image.h"
#include "game_layout.h"
#include "table_check.h"

namespace psx_codegen_test {

// The whole round for a PS-X EXE file: the first reference that matches the
// executable selects the settings; the executable is translated in memory
// and its tables checked. False with `err` when the file cannot be read or
// no reference matches; `release` names the matching reference.
inline bool check_executable_tables(const std::string& exe_path, const std::vector<std::string>& reference_paths,
                                    std::string& release, std::vector<std::string>& differences, std::string& err) {
    using namespace psx_codegen;
    GuestImage img;
    if (!load_exe_image(exe_path, img, err)) return false;
    std::string why_not;
    for (const std::string& p : reference_paths) {
        TableReference ref;
        if (!read_table_reference(p, ref, err)) return false;
        std::string why;
        if (!reference_matches(img, ref, why)) {
            why_not += "\n  " + p + ": " + why;
            continue;
        }
        DiscoverOptions dopt;
        EmitOptions eo;
        apply_reference(ref, img, dopt, eo);
        const Discovery d = discover_game_text(img, dopt);
        release = ref.release;
        differences = check_game_tables(lay_out_game(img, d, eo), ref);
        return true;
    }
    err = exe_path + ": no reference describes this executable" + why_not;
    return false;
}

}  // namespace psx_codegen_test
