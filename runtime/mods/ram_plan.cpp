// The plan's guarded writes into the boot executable in RAM. They wait for
// the first dispatch of the trigger function (the game's code is not in RAM
// before), apply all or nothing, and are checked and applied again after a
// save-state load, whose RAM may predate them.
#include <cstdio>
#include <map>
#include <string>

#include "exec/fntrace.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "platform/notice_text.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"

namespace KestruneV4 {
namespace {

// A package that could not be applied, by package and feature name, with why.
const psx::Notice kModNotApplied("mod_not_applied", {});

bool is_main_write(const ModResolution::Write& w) { return w.target == ModPatchTarget::main_exe; }

uint32_t guest_address(const ModResolution::Write& w) { return uint32_t(w.address); }

uint8_t guest_byte(uint32_t address) { return uint8_t(psx_read_byte(address)); }

// The plan waits for the game's entry: the boot executable's as the BIOS
// entered it once that is known, else the one the host gave.
uint32_t trigger(const RuntimeMods& r) {
    const PsxBootExe* exe = fntrace_boot_exe();
    return exe ? exe->entry & 0x1FFFFFFFu : r.trigger_pc;
}

// Why the byte at address is not the expected one: the executable the BIOS
// loaded does not reach it (its span is named, so the modder sees where the
// patch may go), or the game there differs from the package's.
std::string rejection_reason(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    const PsxBootExe* exe = fntrace_boot_exe();
    const bool outside = exe ? phys - (exe->text_address & 0x1FFFFFFFu) >= exe->text_size : phys >= g_psx_ram_size;
    if (!outside) return "expected bytes differ";
    if (!exe) return "address outside guest RAM";
    char text[96];
    std::snprintf(text, sizeof text, "address outside the game's executable (0x%08X-0x%08X)", exe->text_address,
                  exe->text_address + exe->text_size - 1);
    return text;
}

std::string hex_address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

// The package and feature that own a write, by the names a player sees.
std::string owner_names(const RuntimeMods& r, const ModResolution::Write& w) {
    const ModPackage* p = r.manager.selected_package(w.package_id);
    std::string package = p && !p->name.empty() ? p->name : w.package_id, feature = w.feature_id;
    if (p)
        for (const ModFeature& f : p->features)
            if (f.id == w.feature_id && !f.name.empty()) feature = f.name;
    return "\"" + package + "\" (" + feature + ")";
}

void write_bytes(uint32_t address, const ModBytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(address + uint32_t(i), bytes[i]);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, uint32_t(bytes.size()));
}

}  // namespace

void say_not_applied(const RuntimeMods& r, const ModResolution::Write& w, const char* reason, const std::string& where) {
    const psx::NoticeText text = psx::notice_text(kModNotApplied, "Mod " + owner_names(r, w) + " not applied: " + reason, {});
    std::fprintf(stderr, "kestrune: %s at %s\n", text.c_str(), where.c_str());
    if (g_notice_hook) g_notice_hook(text);
}

void apply_main_write(const ModResolution::Write& write) {
    const uint32_t address = guest_address(write);
    if (write.fields.empty()) {
        write_bytes(address, write.replace);
        return;
    }
    for (const ModResolution::Write::Field& f : write.fields) write_bytes(address + uint32_t(f.offset), f.bytes);
}

void mod_runtime_arm_trigger() {
    const RuntimeMods& r = state();
    g_psx_mod_on_dispatch = r.initialized && !r.main_plan_done ? mod_runtime_on_dispatch : nullptr;
}

}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" void mod_runtime_on_dispatch(uint32_t pc) {
    RuntimeMods& r = state();
    if (!r.initialized || r.main_plan_done || (pc & 0x1FFFFFFFu) != trigger(r)) return;
    const ModResolution& plan = r.committed;
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_main_write(w) || w.expected.empty()) continue;
        const uint32_t address = guest_address(w);
        for (size_t i = 0; i < w.expected.size(); ++i) {
            if (guest_byte(address + uint32_t(i)) == w.expected[i]) continue;
            std::fprintf(stderr,
                         "kestrune: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                         plan.fingerprint.c_str(), address + uint32_t(i));
            say_not_applied(r, w, rejection_reason(address + uint32_t(i)).c_str(), hex_address(address + uint32_t(i)));
            r.main_plan_done = true;
            mod_runtime_arm_trigger();
            return;
        }
    }
    for (const ModResolution::Write& w : plan.writes)
        if (is_main_write(w)) apply_main_write(w);
    r.main_plan_done = true;
    mod_runtime_arm_trigger();
    if (!plan.writes.empty()) std::printf("kestrune: applied mod plan %s\n", plan.fingerprint.c_str());
}

extern "C" void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& r = state();
    if (!r.initialized || !r.committed.ok || r.own_view_plan) return;
    const ModResolution& plan = r.committed;
    if (!r.main_plan_done) {
        // A byte passes when it is the expected one or already the plan's.
        std::map<uint32_t, uint8_t> planned;
        for (const ModResolution::Write& w : plan.writes) {
            if (!is_main_write(w)) continue;
            const uint32_t address = guest_address(w);
            if (w.fields.empty()) {
                for (size_t i = 0; i < w.replace.size(); ++i) planned[address + uint32_t(i)] = w.replace[i];
            } else {
                for (const ModResolution::Write::Field& f : w.fields)
                    for (size_t i = 0; i < f.bytes.size(); ++i)
                        planned[address + uint32_t(f.offset) + uint32_t(i)] = f.bytes[i];
            }
        }
        for (const ModResolution::Write& w : plan.writes) {
            if (!is_main_write(w)) continue;
            const uint32_t address = guest_address(w);
            for (size_t i = 0; i < w.expected.size(); ++i) {
                const uint32_t at = address + uint32_t(i);
                const uint8_t now = guest_byte(at);
                if (now == w.expected[i]) continue;
                const auto p = planned.find(at);
                if (p != planned.end() && p->second == now) continue;
                std::fprintf(stderr,
                             "kestrune: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard "
                             "failed)\n",
                             plan.fingerprint.c_str(), at);
                say_not_applied(r, w, rejection_reason(at).c_str(), hex_address(at));
                return;
            }
        }
    }
    bool applied = false;
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_main_write(w)) continue;
        apply_main_write(w);
        applied = true;
    }
    r.main_plan_done = true;
    mod_runtime_arm_trigger();
    for (const ModResolution::Plugin& p : plan.plugins) {
        r.current_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        r.current_plugin = nullptr;
    }
    if (applied) std::printf("kestrune: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}
