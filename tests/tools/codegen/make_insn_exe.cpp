// make_insn_exe OUT.exe OUT_ENTRIES.txt: writes the program of the
// instruction cases (see insn_cases.h) and the list of its functions.
#include <cstdio>
#include <string>

#include "insn_cases.h"
#include "platform/atomic_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_insn_exe OUT.exe OUT_ENTRIES.txt\n");
        return 2;
    }
    const codegen_test::InsnProgram& p = codegen_test::insn_program();
    const std::vector<uint8_t> exe = codegen_test::insn_exe(p);
    std::string err;
    if (!psx::atomic_write_file(argv[1], std::string(exe.begin(), exe.end()), &err) ||
        !psx::atomic_write_file(argv[2], codegen_test::insn_entries(p), &err)) {
        std::fprintf(stderr, "make_insn_exe: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
