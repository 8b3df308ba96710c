/*
 * Turns a guest executable into a loaded host library and calls its functions for the tests. The
 * constructor writes the program's code as a capture file, has the overlay toolchain compile it in
 * a temporary directory, loads the result and hands it the loader's callbacks. A failed step
 * leaves lib_ null and the reason in error_. run_in_shard prepares the guest state first, then
 * looks the entry up by name and calls it.
 */
#include "overlay_shard.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "codegen_host/overlay_compile.h"
#include "platform/atomic_file.h"
#include "psx_overlay.h"
#include "tests/support/temp_dir.h"

namespace codegen_test {

namespace {

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

OverlayShard::OverlayShard(const std::string& exe_path, const std::vector<uint32_t>& entries,
                           const std::string& game_toml) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("codegen_shard");
    const fs::path& dir = temp.path;
    std::string exe;
    // The size check covers both header reads below and keeps substr(0x800) in range, since a
    // start past the end throws.
    if (!psx::read_file(exe_path, exe) || exe.size() < 0x800) {
        error_ = "cannot read the guest " + exe_path;
        return;
    }
    const uint32_t base = le32(exe, 0x18), size = le32(exe, 0x1C);
    // Capture layout: the tag, then base, size and entry count as little-endian words, the
    // entries, and the code. With two entries the code starts at byte 4 + 12 + 8 = 24.
    std::string cap = "KOC1";
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) cap += char(v >> (8 * i));
    };
    put(base);
    put(size);
    put(uint32_t(entries.size()));
    for (uint32_t e : entries) put(e);
    cap += exe.substr(0x800, size);
    const std::string capture = (dir / "80010000_00000001.cap").string();
    if (!psx::atomic_write_file(capture, cap, &error_)) return;
    // The toolchain beside the programs, as the overlay autocompile runs it.
    codegen_host::OverlayCompileTools t;
    t.generator = OVERLAY_TOOLCHAIN "/psx_codegen";
    t.compiler = CXX_COMPILER;
    t.include_dirs = {OVERLAY_TOOLCHAIN "/include"};
    t.opt = "-O1";
    t.game_toml = game_toml;
    std::string so;
    if (!codegen_host::overlay_compile_capture(t, capture, (dir / "tag").string(), &so, &error_)) return;
    lib_ = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loaded library stays mapped after its file is unlinked.
    fs::remove_all(dir);
    if (!lib_) {
        error_ = ::dlerror();
        return;
    }
    reinterpret_cast<void (*)(const OverlayCallbacks*)>(::dlsym(lib_, "overlay_init"))(overlay_loader_callbacks());
}

void (*OverlayShard::function(uint32_t entry) const)(CPUState*) {
    if (!lib_) return nullptr;
    char name[32];
    // Eight upper-case digits: entry 0x8001ABCD is looked up as func_8001ABCD.
    std::snprintf(name, sizeof name, "func_%08X", entry);
    return reinterpret_cast<void (*)(CPUState*)>(::dlsym(lib_, name));
}

RunOutcome run_in_shard(const OverlayShard& shard, const std::string& exe, const GuestCall& call, bool finish) {
    RunOutcome o;
    EXPECT_TRUE(shard.loaded()) << shard.error();
    // EXPECT_TRUE only records the failure; this return keeps the call from going on without a
    // library.
    if (!shard.loaded()) return o;
    prepare_call(o, exe, nullptr, call);
    const auto fn = shard.function(call.entry);
    EXPECT_NE(fn, nullptr) << std::hex << "no shard function for 0x" << call.entry;
    if (!fn) return o;
    o.cpu.pc = call.entry;  // as the loader calls it: a resume switch starts at the entry
    fn(&o.cpu);
    if (!finish) return o;
    // A zero pc means the guest call has already returned, so nothing is left to dispatch.
    if (o.cpu.pc)
        run_and_collect(o, RunSetup{});
    else
        collect(o);
    return o;
}

}  // namespace codegen_test
