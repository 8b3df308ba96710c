// The game module: the generated units of the player's boot executable
// compiled with the system toolchain into a shared object in the build
// folder's private cache, and loaded at the next start.
#include "codegen_host/game_module.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "codegen_host/module_file.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/available_memory.h"
#include "platform/file_removal.h"
#include "platform/private_dir.h"
#include "platform/usable_cores.h"
#include "psx_checksum.h"
#include "psx_game_module.h"
#include "platform/regular_file.h"

namespace codegen_host {

namespace {

// Turns the generated units into a shared object and later loads it. game_module_build collects
// the sources by stem, compiles each in a child process, links the objects in a work folder and
// moves the result to the path that game_module_paths names. game_module_load has that file
// verified before it asks the module for its tables. Build and load meet through the path, the
// digest sidecar and the exported symbols; the text below is compiled as one more source and
// supplies exports.
const char kExportsSource[] =
    "// Written by the code generation host: the module's exports.\n"
    "#include \"psx_game_module.h\"\n"
    "namespace psx_game_module {\n"
    "const PsxGameTables* psx_generated_game_tables(void);\n"
    "const PsxGameModuleLayout* psx_generated_game_tables_layout(void);\n"
    "}\n"
    "extern \"C\" {\n"
    "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_abi_tag;\n"
    "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_codegen_hash;\n"
    "const uint32_t psx_game_module_abi_tag = PSX_GAME_MODULE_ABI;\n"
    "const uint32_t psx_game_module_codegen_hash = PSX_CODEGEN_INTERFACE_HASH;\n"
    "__attribute__((visibility(\"default\"))) const PsxGameTables* psx_game_module_tables(void) {\n"
    "    return psx_game_module::psx_generated_game_tables();\n"
    "}\n"
    "__attribute__((visibility(\"default\"))) const PsxGameModuleLayout* psx_game_module_layout(void) {\n"
    "    return psx_game_module::psx_generated_game_tables_layout();\n"
    "}\n"
    "}\n";

// A compile of the largest unit at -O2 stays below this; more compiles at
// once than the available memory holds would have the machine swap.
constexpr uint64_t kCompileMemory = 1ull << 30;

struct Compile {
    psx::ChildProcess child;
    std::string source, output;
};

uint64_t file_bytes(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Reads every running compile's output (a full pipe would stop it) until
// one of them ends it; that one, taken out of `running`.
Compile take_ended(std::vector<Compile>& running) {
    // The list must not be empty: with no descriptors to watch, poll would wait without end. Both
    // places that call reap_one hold to this.
    size_t done = 0;
    for (bool ended = false; !ended;) {
        std::vector<pollfd> fds;
        for (const Compile& c : running) fds.push_back({c.child.stdout_fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            // When poll itself fails, the first compile is read to its end instead, which blocks
            // but still finishes one; done is still 0 and so names it.
            running.front().output += psx::read_all_and_close(running.front().child.stdout_fd);
            break;
        }
        for (size_t k = 0; k < fds.size() && !ended; ++k) {
            // A closed pipe is reported through revents (POLLHUP) although only POLLIN was asked
            // for; the read then returns 0 and marks the end.
            if (!fds[k].revents) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                // Only the keeping is limited, not the reading: text is added while fewer than
                // 4096 bytes are held, so at most 4095 + 4096 = 8191 remain. The rest is read and
                // dropped, so the compiler does not block on a full pipe.
                if (running[k].output.size() < 4096) running[k].output.append(buf, size_t(n));
                continue;
            }
            ::close(running[k].child.stdout_fd);
            running[k].child.stdout_fd = -1;
            done = k;
            ended = true;
        }
    }
    Compile c = running[done];
    running.erase(running.begin() + long(done));
    return c;
}

// One compile per core this process may use, as many as the memory holds.
long compile_jobs() {
    long jobs = psx::usable_cores();
    // A result of 0 leaves the core count as it is. With 8 cores and 6 GiB available the quotient
    // is 6, so 6 jobs; with 700 MiB it is 0 and is raised to 1, since at least one compile has to
    // run.
    if (const uint64_t avail = psx::available_memory_bytes())
        jobs = std::min<long>(jobs, long(std::max<uint64_t>(avail / kCompileMemory, 1)));
    return jobs;
}

// Accepts the variable only when it equals one of five spellings, so no other text from it reaches
// the compiler's command line; unset or refused, it gives -O2.
std::string opt_flag() {
    const char* v = std::getenv("PSX_GENERATED_OPT");
    if (v)
        for (const char* ok : {"-O0", "-O1", "-O2", "-O3", "-Os"})
            if (std::strcmp(v, ok) == 0) return v;
    // Said once: every unit's compile asks.
    static std::atomic<bool> s_said{false};
    if (v && !s_said.exchange(true))
        std::fprintf(stderr, "kestrune: PSX_GENERATED_OPT=%s ignored (expected -O0, -O1, -O2, -O3 or -Os); compiling "
                             "with -O2\n", v);
    return "-O2";
}

}  // namespace

std::string game_module_stem() {
    std::string name = last_name(cfg_field(state().cfg, kCfgGameDispatch));
    const std::string tail = "_dispatch.cpp";
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        name.resize(name.size() - tail.size());
    return name;
}

// The ABI number and the interface hash are part of the folder name, so a program with another
// value of either looks in another folder and does not meet this module. False means that one of
// the paths does not fit its limit of 1400.
bool game_module_paths(const std::string& build_dir, std::string& cache_root, std::string& module_path) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "linux-x64/gm%u_%08x", PSX_GAME_MODULE_ABI, PSX_CODEGEN_INTERFACE_HASH);
    return join_path(cache_root, 1400, build_dir, "cache") &&
           join_path(module_path, 1400, cache_root, "game/" + std::string(leaf) + "/" + game_module_stem() + ".so");
}

std::vector<std::string> game_module_compile_args(const std::string& project_root, const std::string& compiler,
                                                  const std::vector<std::string>& extra_flags, const std::string& source,
                                                  const std::string& object) {
    std::string inc, inc2;
    join_path(inc, 1200, project_root, "runtime/include");
    join_path(inc2, 1200, project_root, "runtime");
    // -fPIC is needed for code that goes into a shared object, and -ffp-contract=off keeps the
    // compiler from fusing a multiplication and an addition into one operation that rounds once
    // instead of twice.
    std::vector<std::string> argv = {compiler, "-std=c++20", opt_flag(), "-fPIC", "-ffp-contract=off", "-w",
                                     "-DPSX_CODEGEN_DEFAULT_VISIBILITY", "-I", inc, "-I", inc2};
    // Placed after the fixed options, so an optimisation level among them overrides the one from
    // opt_flag.
    argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
    argv.insert(argv.end(), {"-c", source, "-o", object});
    return argv;
}

bool game_module_build(const std::string& project_root, const std::string& build_dir, const std::string& compiler,
                       const std::vector<std::string>& extra_flags, std::string& message) {
    std::string cache_root, module;
    if (!game_module_paths(build_dir, cache_root, module)) {
        message = "Module path too long.";
        return false;
    }
    if (!mkdir_p(build_dir) || !psx::make_private_folders(cache_root, parent_of(module), &message)) return false;
    const std::string stem = game_module_stem();
    std::string gen, inc;
    if (!join_path(gen, 1100, project_root, "generated") || !join_path(inc, 1200, project_root, "runtime/include")) {
        message = "Project path too long.";
        return false;
    }
    std::vector<std::string> sources;
    if (DIR* d = ::opendir(gen.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // Takes names that start with the stem and an underscore and end in .cpp: for
            // SLES_099.17, the file SLES_099.17_dispatch.cpp counts and SLES_099.170_a.cpp does
            // not.
            if (n.rfind(stem + "_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".cpp") == 0)
                sources.push_back(gen + "/" + n);
        }
        ::closedir(d);
    }
    if (sources.empty()) {
        message = "No generated units for " + stem + " in " + gen + ".";
        return false;
    }
    if (!is_file(inc + "/psx_codegen_inline.h")) {
        message = "The runtime headers are missing: " + inc;
        return false;
    }
    // Objects and the new module are made in a private work folder beside
    // the final file and moved into place only once they are complete.
    std::string work = parent_of(module) + "/.build-XXXXXX";
    if (!::mkdtemp(work.data())) {
        message = "Cannot create a work folder in " + parent_of(module);
        return false;
    }
    const std::string exports = work + "/module_exports.cpp";
    if (!psx::atomic_write_file(exports, kExportsSource, &message)) return false;
    sources.push_back(exports);
    std::vector<std::string> objects;
    // The largest units first, so that the longest compiles do not start
    // last while the other cores idle.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const std::string& a, const std::string& b) { return file_bytes(a) > file_bytes(b); });
    const long jobs = compile_jobs();
    std::vector<Compile> running;
    bool ok = true;
    std::string log;
    // Waits for one compile to end and collects its exit status. Only the first failure is quoted,
    // up to 400 bytes of it, since log is no longer empty afterwards; a failed unit does not stop
    // the remaining ones, it only prevents the link.
    auto reap_one = [&] {
        Compile c = take_ended(running);
        int code = 1;
        if (!psx::wait_process(c.child, -1, &code) || code != 0) {
            ok = false;
            if (log.empty()) log = last_name(c.source) + ": " + c.output.substr(0, 400);
        }
    };
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string obj = work + "/u" + std::to_string(i) + ".o";
        objects.push_back(obj);
        const std::vector<std::string> argv = game_module_compile_args(project_root, compiler, extra_flags, sources[i], obj);
        psx::SpawnOptions o;
        o.capture_stdout = true;
        o.merge_stderr = true;
        o.extra_env = host_child_env();
        Compile c;
        c.source = sources[i];
        // A spawn that fails ends the starting of units, but those already running are still
        // reaped below, before the work folder is removed.
        if (!psx::spawn_process(argv, o, c.child, &message)) {
            ok = false;
            break;
        }
        running.push_back(c);
        if (long(running.size()) >= jobs) reap_one();
    }
    while (!running.empty()) reap_one();
    std::string tmp_so = work + "/module.so";
    if (ok) {
        // The module's own functions bind to themselves; what it does not define
        // comes from the program that loads it.
        std::vector<std::string> argv = {compiler, "-shared", "-Wl,-Bsymbolic", "-o", tmp_so};
        argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
        argv.insert(argv.end(), objects.begin(), objects.end());
        std::string out;
        int code = 1;
        psx::SpawnOptions o;
        o.capture_stdout = true;
        o.merge_stderr = true;
        o.extra_env = host_child_env();
        psx::ChildProcess c;
        if (psx::spawn_process(argv, o, c, &message)) {
            // The output is read to its end before the wait; a linker with more to print than the
            // pipe holds would otherwise block while this side waits for its exit.
            out = psx::read_all_and_close(c.stdout_fd);
            if (!psx::wait_process(c, -1, &code)) code = 1;
        }
        if (code != 0) {
            ok = false;
            log = "link: " + out.substr(0, 400);
        }
    }
    if (ok) {
        ::chmod(tmp_so.c_str(), 0700);
        std::string why;
        const bool moved = psx::rename_file(tmp_so, module, psx::RenameMode::Replace, &why);
        if (!moved) message = "Cannot move the module into " + module + " (" + why + ")";
        // The sidecar follows the move, so it is written for the module at its final path, and the
        // build counts as done only when both succeed.
        ok = moved && write_digest_sidecar(module, &message);
        if (!ok && message.empty()) message = "Cannot move the module into " + module;
    } else if (message.empty()) {
        message = "Compiling the game module failed: " + log;
    }
    std::error_code ec;
    psx::remove_tree(work, psx::RemovedTree::GameModuleWork, ec);
    return ok;
}

GameModuleInputs game_module_inputs() {
    GameModuleInputs in;
    const HostState& s = state();
    in.config_hash = s.config_hash;
    std::string tables;
    const std::string path = reference_tables_path();
    // Reference tables are some tens of KiB.
    if (!path.empty()) psx::read_regular_file(path, tables, uint64_t(16) << 20);
    // Without a path the text stays empty and this is the checksum of zero bytes. The same file
    // goes to the generator as --check-tables.
    in.entries_tag = crc32_compute(tables.data(), tables.size());
    return in;
}

const PsxGameTables* game_module_load(const std::string& path, const std::string& cache_root,
                                     const GameModuleInputs& inputs, std::string& reason,
                                     const PsxGameModuleLayout** layout, const char** stale_input) {
    const ModuleExports want = {"game",
                                PSX_GAME_MODULE_ABI_SYMBOL,
                                PSX_GAME_MODULE_ABI,
                                PSX_GAME_MODULE_HASH_SYMBOL,
                                PSX_CODEGEN_INTERFACE_HASH,
                                {PSX_GAME_MODULE_TABLES_SYMBOL},
                                {{PSX_GAME_MODULE_CONFIG_SYMBOL, inputs.config_hash, "game configuration"},
                                 {PSX_GAME_MODULE_ENTRIES_SYMBOL, inputs.entries_tag, "entry list"}}};
    const ModuleInputTag* stale = nullptr;
    void* h = load_verified_module(path, cache_root, want, &reason, &stale);
    // The name points to a string literal from the list above, so the caller may keep it after
    // want is gone.
    if (stale_input) *stale_input = stale ? stale->what : nullptr;
    if (!h) return nullptr;
    auto fn = reinterpret_cast<PsxGameModuleTablesFn>(::dlsym(h, PSX_GAME_MODULE_TABLES_SYMBOL));
    const PsxGameTables* t = fn ? fn() : nullptr;
    // An empty table or a missing index or range list is refused here, so a caller that gets a
    // pointer need not test these members again.
    if (!t || !t->rows || t->row_count == 0 || !t->index || !t->ranges) {
        // Its code has run (constructors); it stays mapped but is never used.
        reason = "module tables incomplete";
        return nullptr;
    }
    // A module without the layout symbol still loads; the caller then gets a null layout.
    if (layout) {
        auto lf = reinterpret_cast<PsxGameModuleLayoutFn>(::dlsym(h, PSX_GAME_MODULE_LAYOUT_SYMBOL));
        *layout = lf ? lf() : nullptr;
    }
    return t;
}

}  // namespace codegen_host
