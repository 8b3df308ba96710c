// make_layout_exe REFERENCE OUT.exe: writes the synthetic executable with
// the layout of a reference tables file (see layout_exe.h).
#include <cstdio>
#include <string>
#include <vector>

#include "layout_exe.h"
#include "platform/atomic_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_layout_exe REFERENCE OUT.exe\n");
        return 2;
    }
    psx_codegen::TableReference ref;
    std::string err;
    std::vector<uint8_t> exe;
    if (!psx_codegen::read_table_reference(argv[1], ref, err) || !codegen_test::layout_exe_from_reference(ref, exe, err) ||
        !psx::atomic_write_file(argv[2], std::string(exe.begin(), exe.end()), &err)) {
        std::fprintf(stderr, "make_layout_exe: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
