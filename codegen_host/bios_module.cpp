// BIOS modules: a known retail BIOS image translated and compiled on the
// player's machine, once, into a shared object in a private cache beside the
// program; loaded after its digest sidecar, exports and tags check out, and
// registered as a BIOS backend.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

#include "codegen_host/bios_identity.h"
#include "codegen_host/bios_module.h"
#include "codegen_host/codegen_host.h"
#include "codegen_host/module_file.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_removal.h"
#include "platform/private_dir.h"
#include "psx_code_integrity.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_game_dispatch.h"
#include "psx_debug_hooks.h"
#include "psx_overlay.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "psx_mod_hooks.h"

using namespace codegen_host;

namespace {

PsxBiosModuleProgressFn s_progress_fn = nullptr;
void* s_progress_ctx = nullptr;
// Shared by every call of note(), which overwrites it; text beyond 511 characters is cut, in the
// log line too, since that is printed from this buffer.
char s_last_msg[512];

const char kArch[] = "linux-x64";

// Formats once into the shared buffer, then prints that. The flush puts the line out at once,
// ahead of a build step that can run for a long time.
void note(const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, f, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_msg);
    std::fflush(stdout);
}

void report(float f, const char* text) {
    if (s_progress_fn) s_progress_fn(s_progress_ctx, f, text);
}

// Size is tested before the CRC because all four rows are 524288 bytes: a 1 MiB file is turned
// away without looking at the table. The returned row lives in the static table, so callers may
// keep the pointer.
const PsxKnownBiosImage* known_row(uint32_t crc, uint64_t size) {
    if (size != 524288) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) return &k;
    return nullptr;
}

void fail(char* msg, size_t cap, const std::string& text) { put_text(msg, cap, text); }

// A printf template filled in build_module with five arguments in this order: stem, ABI number,
// codegen hash, byte size of the runtime table, stem again. The extern declarations ahead of the
// two tags matter, as a const at namespace scope would otherwise have internal linkage and not be
// exported. The generated init compares the first 64-bit word of the table it is given with the
// size written in at build time.
const char kExports[] =
    "// Written by the code generation host: a BIOS module's exports.\n"
    "#include \"psx_dispatch.h\"\n"
    "extern \"C\" {\n"
    "extern const PsxBiosBackend %s_psx_bios_backend;\n"
    "__attribute__((visibility(\"default\"))) extern const uint32_t psx_bios_module_abi_tag;\n"
    "__attribute__((visibility(\"default\"))) extern const uint32_t psx_bios_module_codegen_hash_tag;\n"
    "const uint32_t psx_bios_module_abi_tag = %uu;\n"
    "const uint32_t psx_bios_module_codegen_hash_tag = 0x%08Xu;\n"
    "__attribute__((visibility(\"default\"))) uint32_t psx_bios_module_abi(void) { return psx_bios_module_abi_tag; }\n"
    "__attribute__((visibility(\"default\"))) uint32_t psx_bios_module_codegen_hash(void) {\n"
    "    return psx_bios_module_codegen_hash_tag;\n"
    "}\n"
    "__attribute__((visibility(\"default\"))) int psx_bios_module_init(const void*, const void* table) {\n"
    "    return table && *(const uint64_t*)table == %zuu;\n"
    "}\n"
    "__attribute__((visibility(\"default\"))) const PsxBiosBackend* psx_bios_module_backend(void) {\n"
    "    return &%s_psx_bios_backend;\n"
    "}\n"
    "}\n";

}  // namespace

// Passing a null fn switches reporting off and drops ctx as well, so no pointer to a finished
// caller's data is kept.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx) {
    s_progress_fn = fn;
    s_progress_ctx = fn ? ctx : nullptr;
}

const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size) {
    const PsxKnownBiosImage* k = known_row(crc32, size);
    return k ? k->display_name : nullptr;
}

// Builds the path from everything that decides whether a module fits: architecture, ABI, codegen
// hash, stem and image CRC. For base "/g" and SCPH1001 the file name is SCPH1001_37157331.so under
// /g/cache/bios/linux-x64/. A changed ABI or hash gives another folder, so modules built for the
// former values are not found rather than loaded.
int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc, char* out, size_t cap) {
    if (!base || !*base || !stem || !out) return 0;
    const int n = std::snprintf(out, cap, "%s/cache/bios/%s/bm%u_%08x_f%d/%s_%08X.so", base, kArch, PSX_BIOS_MODULE_ABI,
                                PSX_BIOS_MODULE_CODEGEN_HASH, 0, stem, crc);
    // snprintf returns the length it wanted to write, so n >= cap means the path was cut and must
    // not be used. The 1400 limit matches the buffers the callers here pass.
    return n > 0 && size_t(n) < cap && n < 1400;
}

// The slot numbers are a contract with the compiled modules: moving an entry changes what a module
// calls or reads through it, so the order may change only together with the translator and the ABI
// number.
void psx_bios_module_fill_callbacks(BiosModuleRuntimeTable* t) {
    std::memset(t, 0, sizeof *t);
    // The table's own size comes first because the module's init compares it with the size it was
    // built for; a table that has grown or shrunk since is refused.
    t->slot[0] = sizeof *t;
    t->slot[1] = reinterpret_cast<uint64_t>(&psx_arith_overflow);
    t->slot[2] = reinterpret_cast<uint64_t>(&psx_break);
    t->slot[3] = reinterpret_cast<uint64_t>(&psx_unaligned_access);
    t->slot[4] = reinterpret_cast<uint64_t>(&psx_rfe_escape_check);
    t->slot[5] = reinterpret_cast<uint64_t>(&dirty_ram_dispatch);
    t->slot[6] = reinterpret_cast<uint64_t>(&dirty_ram_is_dirty);
    t->slot[7] = reinterpret_cast<uint64_t>(&dirty_ram_text_native_ok);
    t->slot[8] = reinterpret_cast<uint64_t>(&psx_kernel_bless_dispatchable);
    t->slot[9] = reinterpret_cast<uint64_t>(&psx_game_address_in_text);
    t->slot[10] = reinterpret_cast<uint64_t>(&fntrace_is_game_started);
    t->slot[11] = reinterpret_cast<uint64_t>(&fntrace_record);
    t->slot[12] = reinterpret_cast<uint64_t>(&debug_server_trace_dispatch);
    t->slot[13] = reinterpret_cast<uint64_t>(&debug_server_log_probe);
    t->slot[14] = reinterpret_cast<uint64_t>(&psx_segment_miss_record_kind);
    t->slot[15] = reinterpret_cast<uint64_t>(&g_psx_bios_hle_hook);
    // Slots such as this one carry the address of a host object, not a copy of its value, so a
    // module that goes through the slot sees later changes.
    t->slot[16] = reinterpret_cast<uint64_t>(&g_psx_dispatch_depth);
    t->slot[17] = reinterpret_cast<uint64_t>(&g_dispatch_static_hits);
    t->slot[18] = reinterpret_cast<uint64_t>(&g_debug_current_func_addr);
    t->slot[19] = reinterpret_cast<uint64_t>(&g_psx_bail_flattened);
    t->slot[20] = reinterpret_cast<uint64_t>(&g_psx_ram_mask);
    t->slot[21] = reinterpret_cast<uint64_t>(&s_frame_count);
    t->slot[22] = reinterpret_cast<uint64_t>(&g_psx_mod_guest_functions);
    t->slot[23] = reinterpret_cast<uint64_t>(&psx_mod_dispatch_guest_function);
}

// Fills the probe step by step and returns 1 only when recompiler, runtime headers, an entry list
// and a compiler are all found. After a 0 some fields may already be set, so the probe is usable
// only on success.
int probe_toolchain(const char* base, BiosToolchainProbe* p) {
    *p = BiosToolchainProbe();
    if (!base || !*base) return 0;
    p->folder = std::string(base) + "/overlay_toolchain";
    p->recompiler = p->folder + "/psx_codegen";
    if (!tool_path_trusted(p->recompiler)) return 0;
    // A module is translated with the image's entry list and compiled
    // against the runtime headers: a folder without them (the overlay
    // toolchain alone) builds none.
    if (!is_dir(p->folder + "/runtime/include")) return 0;
    // One entry list of the four is enough here. Whether the list for the wanted image exists is
    // checked by build_module, so a probe can succeed and the build of a particular stem still be
    // refused.
    bool entries = false;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        entries = entries || is_file(p->folder + "/bios/" + k.token + ".entries");
    if (!entries) return 0;
    // The compiler named in compiler.txt wins, but a missing, empty or untrusted entry is no
    // error: the search goes on with the system toolchain.
    const std::string named = first_line_of(p->folder + "/compiler.txt", 1099);
    if (!named.empty() && tool_path_trusted(named)) {
        p->compiler = named;
        return 1;
    }
    std::string bin;
    return resolve_toolchain_bin(bin) && toolchain_compiler(bin, p->compiler);
}

int psx_bios_module_supported(const char* program_folder) {
    BiosToolchainProbe p;
    return psx_bios_bundled() && probe_toolchain(program_folder, &p);
}

// Tells only that a file lies at the expected path. Nothing is verified, so psx_bios_module_load
// may still reject the module.
int psx_bios_module_is_cached(const char* image, const char* base) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (!psx_bios_file_identity(image, &crc, &size)) return 0;
    const PsxKnownBiosImage* k = known_row(crc, size);
    char path[1400];
    return k && psx_bios_module_cache_path(base, k->token, crc, path, sizeof path) && is_file(path);
}

const PsxBiosBackend* psx_bios_module_load(const char* path, char* reason, size_t cap) {
    if (!path || !is_file(path)) {
        fail(reason, cap, "module file missing");
        return nullptr;
    }
    // Every folder from <base>/cache down to the module must be private.
    const std::string base = parent_of(path);
    // "/cache" is six characters, so at + 6 keeps the path up to and including it:
    // "/g/cache/bios/linux-x64/x" has at = 2 and gives "/g/cache". A module outside that layout
    // uses its own folder as the root.
    const size_t at = base.find("/cache/bios/");
    const std::string cache_root = at == std::string::npos ? base : base.substr(0, at + 6);
    const ModuleExports want = {"BIOS",
                                "psx_bios_module_abi_tag",
                                PSX_BIOS_MODULE_ABI,
                                "psx_bios_module_codegen_hash_tag",
                                PSX_BIOS_MODULE_CODEGEN_HASH,
                                {"psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
                                 "psx_bios_module_backend"}};
    std::string why;
    void* h = load_verified_module(path, cache_root, want, &why);
    if (!h) {
        fail(reason, cap, why);
        return nullptr;
    }
    // The exports are plain C symbols, so dlsym checks no types; these signatures must agree with
    // the ones written out in kExports.
    auto abi = reinterpret_cast<uint32_t (*)()>(::dlsym(h, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<uint32_t (*)()>(::dlsym(h, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<int (*)(const OverlayCallbacks*, const BiosModuleRuntimeTable*)>(
        ::dlsym(h, "psx_bios_module_init"));
    auto backend = reinterpret_cast<const PsxBiosBackend* (*)()>(::dlsym(h, "psx_bios_module_backend"));
    char b[128];
    // d doubles as the success flag: it stays null, or is set back to null, on each failing
    // branch, and b then holds the reason. A new check added to this chain has to keep both.
    const PsxBiosBackend* d = nullptr;
    // The order counts: the pointers are tested before being called, and both tags are compared
    // before init and backend run, so a module with another ABI is never handed the table.
    if (!abi || !hash || !init || !backend) {
        std::snprintf(b, sizeof b, "not a BIOS module (exports missing)");
    } else if (abi() != PSX_BIOS_MODULE_ABI) {
        std::snprintf(b, sizeof b, "ABI tag %08x != host %08x", abi(), PSX_BIOS_MODULE_ABI);
    } else if (hash() != PSX_BIOS_MODULE_CODEGEN_HASH) {
        std::snprintf(b, sizeof b, "codegen hash %08x != host %08x", hash(), PSX_BIOS_MODULE_CODEGEN_HASH);
    } else {
        BiosModuleRuntimeTable t;
        psx_bios_module_fill_callbacks(&t);
        if (!init(overlay_loader_callbacks(), &t)) {
            std::snprintf(b, sizeof b, "module init refused the callback tables");
        } else if (!(d = backend()) || !d->image || !d->dispatch || !d->dispatch_call) {
            // backend() may have returned a descriptor that lacks a member; without this reset the
            // code below would take it for a success.
            d = nullptr;
            std::snprintf(b, sizeof b, "module descriptor incomplete");
        } else if (!psx_bios_register(d)) {
            d = nullptr;
            std::snprintf(b, sizeof b, "backend registry full");
        }
    }
    // A rejected module is unloaded here. On success the handle is deliberately left open, because
    // the registered descriptor and its functions lie inside the shared object and would vanish
    // with dlclose.
    if (!d) {
        fail(reason, cap, b);
        ::dlclose(h);
        return nullptr;
    }
    note("loaded %s (%s, CRC %08X)", path, d->image->image_id ? d->image->image_id : "?", d->image->crc32);
    return d;
}

// Translates, compiles and links in a temporary work folder, and moves the result to dll only once
// it is complete. Returns 1 on success, or 0 with the reason in msg. The folder of dll must exist
// already; psx_bios_module_acquire creates it before calling.
int build_module(const BiosToolchainProbe& p, const char* image, const char* stem, const char* model_id, const char* dll,
                 char* msg, size_t cap) {
    const std::string entries = p.folder + "/bios/" + stem + ".entries";
    if (!is_file(entries)) {
        fail(msg, cap, std::string("no entry list for ") + stem + " in " + p.folder + "/bios");
        return 0;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", stem, image, p.compiler.c_str());
    report(0.02f, "Starting the BIOS build…");
    // The work folder sits beside the final module so that the later rename stays within one file
    // system. mkdtemp replaces the six X characters in the string itself, after which work holds
    // the real name.
    std::string work = parent_of(dll) + "/.build-XXXXXX";
    if (!::mkdtemp(work.data())) {
        fail(msg, cap, "cannot create a work folder");
        return 0;
    }
    // Runs one tool to its end and returns its exit code, -1 when it could not be started, or 1
    // when waiting for it failed. Zero is the only value the steps below accept.
    auto run = [&](const std::vector<std::string>& argv, float f, const char* text) {
        report(f, text);
        std::string out;
        psx::SpawnOptions o;
        o.capture_stdout = true;
        o.merge_stderr = true;
        o.extra_env = host_child_env();
        psx::ChildProcess c;
        std::string err;
        if (!psx::spawn_process(argv, o, c, &err)) return -1;
        // Output is read to the end before waiting: a child that filled the pipe with nobody
        // reading would block, and the wait would not return. As a result the tool's log appears
        // in one piece after it has closed its output.
        out = psx::read_all_and_close(c.stdout_fd);
        std::fputs(out.c_str(), stdout);
        int code = 1;
        if (!psx::wait_process(c, -1, &code)) code = 1;
        return code;
    };
    const std::string exports = work + "/exports.cpp";
    char src[2048];
    std::snprintf(src, sizeof src, kExports, stem, PSX_BIOS_MODULE_ABI, PSX_BIOS_MODULE_CODEGEN_HASH,
                  sizeof(BiosModuleRuntimeTable), stem);
    std::string err;
    int code = psx::atomic_write_file(exports, src, &err) ? 0 : -1;
    // The stem serves as both file stem and symbol prefix, because the compile step expects names
    // such as SCPH1001_functions.cpp and exports.cpp refers to SCPH1001_psx_bios_backend. The
    // model id becomes the image id by which psx_bios_find later looks the backend up.
    if (code == 0)
        code = run({p.recompiler, "--rom", image, "--entries", entries, "--out-dir", work, "--stem", stem, "--bios-prefix",
                    stem, "--image-id", model_id},
                   0.15f, "Recompiling your BIOS image…");
    const std::string tmp = work + "/module.so";
    // -Bsymbolic binds the module's references to its own definitions, so equally named symbols in
    // the host do not replace them. -ffp-contract=off keeps the compiler from fusing a multiply
    // and an add, which would round differently.
    if (code == 0)
        code = run({p.compiler, "-std=c++20", "-O2", "-shared", "-fPIC", "-Wl,-Bsymbolic", "-ffp-contract=off", "-w", "-DPSX_CODEGEN_DEFAULT_VISIBILITY",
                    "-I", p.folder + "/runtime/include", "-I", p.folder + "/runtime", work + "/" + stem + "_functions.cpp",
                    work + "/" + stem + "_dispatch.cpp", exports, "-o", tmp},
                   0.30f, "Compiling the BIOS backend (this is the long step)…");
    // An exit code of zero is not taken as proof; the output file must exist too.
    bool ok = code == 0 && is_file(tmp);
    if (ok) {
        report(0.90f, "Checking the built backend…");
        // The sidecar is written for the file at its final path, and only if the rename worked.
        ok = psx::rename_file(tmp, dll, psx::RenameMode::Replace, &err) && write_digest_sidecar(dll, &err);
    }
    std::error_code ec;
    // Runs before the result is examined, so the work folder is removed after failed builds as
    // well. An error in the removal is ignored and does not fail the build.
    psx::remove_tree(work, psx::RemovedTree::BiosModuleWork, ec);
    if (!ok) {
        char b[96];
        std::snprintf(b, sizeof b, code != 0 ? "BIOS module build exited %d (see log above)"
                                             : "builder reported success but wrote no module",
                      code);
        fail(msg, cap, b);
        return 0;
    }
    report(1.0f, "BIOS backend ready.");
    return 1;
}

// Tries the cheapest source first: a backend already registered, then a cached module, then a
// build if allow_build permits one. Each null return made here leaves its reason in msg.
const PsxBiosBackend* psx_bios_module_acquire(const char* image, const char* base, int allow_build, char* msg,
                                              size_t cap) {
    if (!psx_bios_bundled()) {
        fail(msg, cap, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    if (!image || !psx_bios_file_identity(image, &crc, &size)) {
        fail(msg, cap, "cannot read the BIOS file");
        return nullptr;
    }
    const PsxKnownBiosImage* k = known_row(crc, size);
    if (!k) {
        fail(msg, cap, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // The CRC is compared as well as the name, since a backend registered under the same model id
    // could stem from another image. Returning it here also avoids loading and registering the
    // same module twice.
    if (const PsxBiosBackend* b = psx_bios_find(k->display_name); b && b->image && b->image->crc32 == crc) return b;
    char dll[1400];
    if (!psx_bios_module_cache_path(base, k->token, crc, dll, sizeof dll)) {
        fail(msg, cap, "cache path too long");
        return nullptr;
    }
    if (is_file(dll)) {
        char why[256];
        if (const PsxBiosBackend* b = psx_bios_module_load(dll, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", dll, why);
        // Module and sidecar go together, so a stale digest cannot be paired with the next build.
        // This happens before allow_build is looked at: without permission to build, the caller
        // gets "not built yet" and the next call finds no file.
        psx::remove_file(dll);
        psx::remove_file(std::string(dll) + ".sha256");
    }
    if (!allow_build) {
        fail(msg, cap, "not built yet");
        return nullptr;
    }
    BiosToolchainProbe p;
    if (!probe_toolchain(base, &p)) {
        fail(msg, cap, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    std::string err;
    // Must precede build_module, whose work folder and finished module both go into the folder
    // created here.
    if (!psx::make_private_folders(std::string(base) + "/cache", parent_of(dll), &err)) {
        fail(msg, cap, err);
        return nullptr;
    }
    if (!build_module(p, image, k->token, k->display_name, dll, msg, cap)) return nullptr;
    char why[256];
    // A fresh module passes through the same checks as a cached one, and this call is also what
    // registers it. A rejection is reported and not retried, so a build that keeps failing its
    // checks cannot loop.
    if (const PsxBiosBackend* b = psx_bios_module_load(dll, why, sizeof why)) return b;
    fail(msg, cap, std::string("freshly built module rejected: ") + why);
    return nullptr;
}
