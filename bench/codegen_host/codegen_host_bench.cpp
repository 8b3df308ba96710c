// How long the player's machine takes to translate a boot executable and
// compile it into a game module: the generator with the host's own options,
// then the module build with the system compiler (all cores), for the
// set-up tests' guest program, for a 1 MiB executable made here and for an
// executable with the layout of the game's PAL tables (its four units and
// tail, generated as the set-up wizard does), each compile's time and peak
// memory printed.
//
// codegen_host_bench [-O1|-O2|-O3]   (default -O2, the host's own default)
// BENCH_PER_UNIT=1 then compiles the game layout's units once more one at a
// time for each one's CPU time and the compiler's peak memory; BENCH_GAME_ONLY=1
// measures the game layout alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "codegen_host/codegen_host.h"
#include "codegen_host/game_module.h"
#include "layout_exe.h"
#include "platform/child_process.h"
#include "platform/usable_cores.h"
#include "table_check.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A PS-X EXE of `text_bytes` of code: a chain of small functions, each with
// a counted loop, a load and a store, forty ALU instructions and a call to the
// next.
std::vector<uint8_t> synthetic_exe(size_t text_bytes) {
    std::vector<uint32_t> code;
    const uint32_t base = 0x80010000u;
    const size_t fn_words = 54, count = text_bytes / (fn_words * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t next = base + uint32_t((i + 1) * fn_words * 4);
        code.push_back(0x27BDFFF0u);                            // addiu sp, sp, -16
        code.push_back(0xAFBF000Cu);                            // sw ra, 12(sp)
        code.push_back(0x24820000u | uint32_t(i & 0x7FFF));     // addiu v0, a0, i
        code.push_back(0x3C088002u);                            // lui t0, 0x8002
        code.push_back(0x8D090000u | uint32_t((i * 4) & 0xFFF)); // lw t1, off(t0)
        code.push_back(0x2442FFFFu);                            // 1: addiu v0, v0, -1
        code.push_back(0x1440FFFEu);                            // bne v0, zero, 1b
        code.push_back(0x01224821u);                            // addu t1, t1, v0
        code.push_back(0xAD090000u | uint32_t((i * 4) & 0xFFF)); // sw t1, off(t0)
        for (int k = 0; k < 20; ++k) {
            code.push_back(0x01295021u);                        // addu t2, t1, t1
            code.push_back(0x012A4826u ^ uint32_t(k & 1) << 1); // xor t1, t1, t2 / ...
        }
        if (i + 1 < count)
            code.push_back(0x0C000000u | ((next >> 2) & 0x03FFFFFFu));  // jal next
        else
            code.push_back(0x00000000u);
        code.push_back(0x00000000u);
        code.push_back(0x8FBF000Cu);  // lw ra, 12(sp)
        code.push_back(0x03E00008u);  // jr ra
        code.push_back(0x27BD0010u);  // addiu sp, sp, 16
    }
    std::vector<uint8_t> exe(0x800 + code.size() * 4, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, base);
    put32(exe, 0x18, base);
    put32(exe, 0x1C, uint32_t(code.size() * 4));
    put32(exe, 0x30, 0x801FFF00u);
    for (size_t i = 0; i < code.size(); ++i) put32(exe, 0x800 + i * 4, code[i]);
    return exe;
}

double cpu_seconds(const rusage& ru) {
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The game's layout, as the tests make it from the reference tables.
std::vector<uint8_t> layout_exe(const char* tables) {
    psx_codegen::TableReference ref;
    std::string err;
    std::vector<uint8_t> exe;
    if (!psx_codegen::read_table_reference(tables, ref, err) || !codegen_test::layout_exe_from_reference(ref, exe, err))
        std::fprintf(stderr, "layout executable: %s\n", err.c_str());
    return exe;
}

// Each generated unit compiled alone, one after another, as the module
// build compiles it: the compiler's CPU time and peak memory (from wait4,
// for that one child).
void per_unit(const fs::path& root) {
    std::vector<fs::path> units;
    for (const auto& e : fs::directory_iterator(root / "generated"))
        if (e.path().extension() == ".cpp") units.push_back(e.path());
    std::sort(units.begin(), units.end());
    std::string bin, cxx;
    if (!codegen_host::resolve_toolchain_bin(bin) || !codegen_host::toolchain_compiler(bin, cxx)) return;
    for (const fs::path& u : units) {
        std::vector<std::string> args =
            codegen_host::game_module_compile_args(root.string(), cxx, {}, u.string(), (root / "unit.o").string());
        std::vector<char*> av;
        for (std::string& a : args) av.push_back(a.data());
        av.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) return;
        int status = 0;
        rusage ru{};
        if (::wait4(pid, &status, 0, &ru) != pid) return;
        const double cpu = cpu_seconds(ru);
        std::printf("  %-24s %9ju bytes  cpu %7.2f s  peak rss %6ld MiB%s\n", u.filename().c_str(),
                    uintmax_t(fs::file_size(u)), cpu, ru.ru_maxrss / 1024, status ? "  FAILED" : "");
    }
}

bool measure(const char* label, const std::vector<uint8_t>& exe, const fs::path& root, const char* tables = nullptr) {
    fs::remove_all(root / "generated");
    fs::remove_all(root / "build");
    fs::create_directories(root / "generated");
    const fs::path exe_path = root / "boot.exe";
    std::ofstream(exe_path, std::ios::binary).write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
    std::vector<std::string> argv = {PSX_CODEGEN_PROGRAM, "--exe", exe_path.string(), "--out-dir",
                                     (root / "generated").string(), "--stem", codegen_host::game_module_stem(),
                                     "--namespace", "psx_game_module", "--no-install"};
    const size_t text = exe.size() - 0x800;
    if (tables) {
        // The set-up wizard's own request.
        argv.insert(argv.end(), {"--check-tables", tables, "--tail-units", codegen_host::kGameTailUnits, "--unit-files",
                                 codegen_host::kGameUnitFiles});
    } else if (text > 128 * 1024) {
        argv.push_back("--units");
        argv.push_back(std::to_string((text + 128 * 1024 - 1) / (128 * 1024)));
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::string out;
    if (psx::run_process(argv, &out) != 0) {
        std::fprintf(stderr, "%s: generator failed: %s\n", label, out.c_str());
        return false;
    }
    const double gen = seconds_since(t0);
    std::printf("%-28s text %8zu bytes  generate %7.2f s\n", label, text, gen);
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const auto t1 = std::chrono::steady_clock::now();
    std::string message;
    codegen_host::state().toolchain_bin.clear();
    std::string bin, cxx;
    if (!codegen_host::resolve_toolchain_bin(bin) || !codegen_host::toolchain_compiler(bin, cxx) ||
        !codegen_host::game_module_build(root.string(), (root / "build").string(), cxx, {}, message)) {
        std::fprintf(stderr, "%s: module build failed: %s\n", label, message.c_str());
        return false;
    }
    const double build = seconds_since(t1);
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    // The children's peak is the largest of any one compile so far.
    std::printf("%-28s text %8zu bytes  compile  %7.2f s  total %7.2f s  compile cpu %7.2f s  peak compile rss %ld MiB\n",
                label, text, build, gen + build, cpu_seconds(after) - cpu_seconds(before), after.ru_maxrss / 1024);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) ::setenv("PSX_GENERATED_OPT", argv[1], 1);
    codegen_host::state().cfg = &kCodegenConfig;
    const fs::path root = fs::temp_directory_path() / ("codegen_host_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::create_directory_symlink(fs::path(PSX_SOURCE_DIR) / "runtime", root / "runtime");
    const char* opt = std::getenv("PSX_GENERATED_OPT");
    std::printf("game module build at %s, %d cores\n", opt ? opt : "-O2", psx::usable_cores());
    const bool all = !std::getenv("BENCH_GAME_ONLY");
    bool ok = (!all || (measure("set-up test guest program", read_file(BENCH_GUEST_EXE), root) &&
                        measure("1 MiB synthetic executable", synthetic_exe(1024 * 1024), root))) &&
              measure("game layout (PAL tables)", layout_exe(BENCH_LAYOUT_TABLES), root, BENCH_LAYOUT_TABLES);
    if (ok && std::getenv("BENCH_PER_UNIT")) per_unit(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
