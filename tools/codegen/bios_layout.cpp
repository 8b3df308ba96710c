/*
 * Turns a BIOS ROM image into the regions the generator translates, each with its words, address
 * range, entries and options. A maker clears the region it is given, copies the words out of the
 * ROM and checks the text end, and only then sorts the listed addresses, because the sorting asks
 * the image which of them are code. The ROM region runs in place, while the kernel and the shell
 * share one helper for code that runs from a RAM copy. A maker resets the options too, so settings
 * from apply_region_option last only when applied after it.
 */
#include "bios_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "emit_words.h"

namespace psx_codegen {

bool apply_region_option(const std::string& name, const std::string& v, RegionOptions& o, std::string& err) {
    if (name == "jr-target" && (v == "before" || v == "after")) {
        o.jr_target_before_slot = v == "before";
    } else if (name == "syscall-arg" && (v == "code" || v == "zero" || v == "r2")) {
        o.syscall_arg = v == "code" ? 0 : v == "zero" ? 1 : 2;
    } else if (name == "load-delay" && (v == "immediate" || v == "delayed" || v == "slot-write-wins")) {
        // Both flags are set for each value, so a later setting wholly replaces an earlier one:
        // slot-write-wins is delayed loading plus its own rule, and immediate clears both.
        o.delayed_loads = v != "immediate";
        o.slot_write_wins = v == "slot-write-wins";
    } else if (name == "rfe" && (v == "keep" || v == "clear")) {
        o.rfe_clears_old = v == "clear";
    } else {
        err = "bad --" + name + " " + v;
        return false;
    }
    return true;
}

namespace {

// The region's words, copied out of the ROM.
bool copy_words(const std::vector<uint8_t>& rom, uint32_t off, uint32_t size, GuestImage& img, std::string& err) {
    // The sum is taken in 64 bits: offset 0xFFFFFFFC with size 8 would wrap to 4 in 32 bits and
    // pass.
    if ((off & 3) || (size & 3) || uint64_t(off) + size > rom.size()) {
        err = "region at ROM offset " + hex(off) + " (" + hex(size) + " bytes) lies outside the image";
        return false;
    }
    img.words.resize(size / 4);
    std::memcpy(img.words.data(), rom.data() + off, size);
    return true;
}

// Needs the base and text end of out.img to be set already. An address that is not a multiple of 4
// fails in_text as well, so it too ends up as a key without a body.
void split(const BiosRegion& r, uint32_t run, BiosRegion& out, uint32_t key) {
    if (out.img.in_text(run))
        out.entries.push_back(run);
    else
        out.bodyless.push_back(key);
    (void)r;
}

}  // namespace

bool make_rom_region(const std::vector<uint8_t>& rom, uint32_t text_end, const EntryList& list, BiosRegion& out,
                     std::string& err) {
    out = BiosRegion{};
    out.kind = BiosRegionKind::Rom;
    out.img.base = 0xBFC00000u;
    if (!copy_words(rom, 0, uint32_t(rom.size()), out.img, err)) return false;
    // ROM code ends where the ROM's data begins (0xBFC095F8 in the ZazeRAZI image).
    const uint32_t end = text_end ? (text_end & 0x1FFFFFFFu) | 0xA0000000u
                                  : std::min<uint32_t>(out.img.base + uint32_t(rom.size()), 0xBFC095F8u);
    // The end is exclusive, so it may equal the end of the image. A text_end given as 0x1FC095F8
    // has by now become 0xBFC095F8, the same form as img.base.
    if (end < out.img.base || end > out.img.base + rom.size()) {
        err = "ROM text end " + hex(text_end) + " outside the image";
        return false;
    }
    out.img.text_end = end;
    // The physical address is the key, and its KSEG1 form is where the code runs. With the default
    // end, 0x1FC0A500 runs at 0xBFC0A500, past 0xBFC095F8, and so goes to bodyless as 0x1FC0A500.
    for (uint32_t e : list.entries) split(out, (e & 0x1FFFFFFFu) | 0xA0000000u, out, e & 0x1FFFFFFFu);
    for (uint32_t l : list.labels) out.extra_labels.insert((l & 0x1FFFFFFFu) | 0xA0000000u);
    out.restore_escape = {0xBFC066ECu};
    out.range_options = {{0xBFC04080u, 0xBFC088F0u, "jr-target", "after"}};
    out.opt.jr_target_before_slot = true;
    out.opt.syscall_arg = 2;
    return true;
}

namespace {

// A region the ROM start-up copies to RAM: its words, window and text end.
// `placed` is the region's own rule on where its copy may run.
bool start_copied_region(const std::vector<uint8_t>& rom, BiosRegionKind kind, const char* name, uint32_t ram_base,
                         uint32_t rom_offset, uint32_t size, uint32_t text_end, bool placed, BiosRegion& out,
                         std::string& err) {
    out = BiosRegion{};
    out.kind = kind;
    out.img.base = ram_base;
    out.rom_offset = rom_offset;
    out.window = size;
    if (!copy_words(rom, rom_offset, size, out.img, err)) return false;
    // A text end equal to the end of the copy is allowed. One equal to ram_base leaves no code,
    // and then no entry gets a body.
    if (!placed || text_end < ram_base || text_end > ram_base + size || (text_end & 3)) {
        err = std::string(name) + " text end " + hex(text_end) + " outside its copy in RAM";
        return false;
    }
    out.img.text_end = text_end;
    return true;
}

}  // namespace

bool make_kernel_region(const std::vector<uint8_t>& rom, const KernelLayout& k, const EntryList& list,
                        BiosRegion& out, std::string& err) {
    // The copy must end within the first 64 KB; the defaults give 0x500 + 0x46A0 = 0x4BA0.
    if (!start_copied_region(rom, BiosRegionKind::Kernel, "kernel", k.ram_base, k.rom_offset, k.size, k.text_end,
                             k.ram_base + k.size <= 0x10000u, out, err))
        return false;
    for (uint32_t e : list.entries) {
        // The kernel's run form is the physical address, so run address and key are one number:
        // 0x80000600 becomes 0x600 for both.
        const uint32_t p = e & 0x1FFFFFFFu;
        if (p >= 0x1FC00000u)
            out.bodyless.push_back(p);  // a ROM key among the kernel's
        else
            split(out, p, out, p);
    }
    for (uint32_t l : list.labels) out.extra_labels.insert(l & 0x1FFFFFFFu);
    for (const PatchRange& p : k.patch_ranges) {
        // The bound is the whole copy, not the text end, so a range may reach past the translated
        // code.
        if (p.lo >= p.hi || (p.lo & 3) || (p.hi & 3) || p.lo < k.ram_base || p.hi > k.ram_base + k.size) {
            err = "patch range " + hex(p.lo) + "-" + hex(p.hi) + " outside the kernel";
            return false;
        }
    }
    out.patch_ranges = k.patch_ranges;
    out.restore_escape = {0x296Cu};
    out.opt.jr_target_before_slot = true;
    out.opt.syscall_arg = 2;
    out.opt.delayed_loads = true;
    out.opt.slot_write_wins = true;
    out.opt.rfe_clears_old = true;
    return true;
}

bool make_shell_region(const std::vector<uint8_t>& rom, const ShellLayout& s, const EntryList& list, BiosRegion& out,
                       std::string& err) {
    // run() below puts RAM addresses in KSEG0, so a base in another segment would never match
    // them.
    if (!start_copied_region(rom, BiosRegionKind::Shell, "shell", s.ram_base, s.rom_offset, s.size, s.text_end,
                             (s.ram_base & 0xE0000000u) == 0x80000000u, out, err))
        return false;
    const uint32_t rom_lo = 0x1FC00000u + s.rom_offset;
    // With the defaults, 0xBFC0A510 is physical 0x1FC0A510, 0x10 past rom_lo, and gives
    // 0x80030010. The RAM address 0x00030010 gives the same.
    auto run = [&](uint32_t a) {
        const uint32_t p = a & 0x1FFFFFFFu;
        return p >= rom_lo && p < rom_lo + s.size ? s.ram_base + (p - rom_lo) : p | 0x80000000u;
    };
    for (uint32_t e : list.entries) split(out, run(e), out, out.key(run(e)));
    for (uint32_t l : list.labels) out.extra_labels.insert(run(l));
    out.opt.jr_target_before_slot = true;
    out.opt.syscall_arg = 2;
    return true;
}

}  // namespace psx_codegen
