// The boot executable's text as it is on disc, so that native code for it
// runs only while guest RAM still holds those bytes; and the host's pacing
// kept at the guest's video standard.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disc/iso_reader.h"
#include "host/frame_interpolation.h"
#include "host/frame_state.h"
#include "host/host_session.h"
#include "host/present_cadence.h"
#include "platform/regular_file.h"
#include "platform/shown_text.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_irq.h"

double g_guest_frame_period_ms = 1000.0 / 59.94;
double g_frame_period_ms = 1000.0 / 59.94;
// Set to the largest value, so that a generation counted up from a small number differs at the
// first sync and the standard is applied then.
uint32_t g_video_timing_generation_seen = 0xFFFFFFFFu;
int g_mod_native_vblank_rate = 0;

namespace {

constexpr size_t kHeader = 2048;

// The text is what follows the 2048-byte header, registered at its physical address: the mask
// takes 0x80010000 to 0x00010000. The caller must pass more than kHeader bytes, as the size is an
// unsigned difference and would wrap for less.
void register_text(uint32_t load_address, std::vector<uint8_t>& bytes) {
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, bytes.data() + kHeader, uint32_t(bytes.size() - kHeader));
}

std::string base_name(const std::string& p) {
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The boot file named after "cdrom:" in SYSTEM.CNF.
std::string boot_name_from_cnf(const std::string& cnf) {
    // The lower-case copy serves the search alone. It has the length of cnf, so the position found
    // in it is good for cnf too, from which the name is taken in its own case.
    std::string lower = cnf;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    at += 6;
    while (at < cnf.size() && (cnf[at] == '\\' || cnf[at] == '/')) ++at;
    std::string name;
    for (; at < cnf.size(); ++at) {
        const char c = cnf[at];
        // The version after the semicolon is not part of the name: "cdrom:\GAME.EXE;1" gives
        // GAME.EXE.
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        name.push_back(c);
        if (name.size() > 64) break;
    }
    return base_name(name);
}

}  // namespace

// The local file is tried first, then the disc image, and the first text registered ends the call.
// A local file that is missing, too large, no longer than its header or not fully read is no
// failure yet: the disc is tried next, and only when it gives nothing either is the last warning
// printed.
void arm_text_image_guard(const std::string& exe_path, uint32_t load_address, const std::string& disc_image) {
    // A PS-X EXE is its header and at most guest RAM's worth of text: a
    // larger size, read from a file or from the disc's directory, is refused
    // before anything is allocated for it.
    const uint64_t max_exe = kHeader + uint64_t(g_psx_ram_size);
    if (!exe_path.empty()) {
        uint64_t size = 0;
        const psx::FileHandle in = psx::open_regular_file(exe_path, nullptr, &size);
        if (in && size > max_exe) {
            std::printf("kestrune: WARNING: %s is %llu bytes, larger than a PS-X EXE can be (%llu); not used for the "
                        "text image guard\n",
                        exe_path.c_str(), static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(max_exe));
        } else if (in && size > kHeader) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            if (psx::read_at(in.get(), bytes.data(), size, 0) == int64_t(size)) {
                register_text(load_address, bytes);
                std::printf("kestrune: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                            load_address + uint32_t(size - kHeader));
                return;
            }
        }
    }
    if (!disc_image.empty()) {
        PS1::ISOReader iso;
        if (iso.Open(disc_image)) {
            std::string name = base_name(exe_path);
            PS1::ISOFileEntry entry;
            // An empty path has no name to look for; that case and a local name the disc does not
            // hold both go to the boot file in SYSTEM.CNF.
            if (name.empty() || !iso.FindFile(name, entry)) {
                std::vector<uint8_t> cnf(2047);
                const uint32_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), uint32_t(cnf.size()));
                const std::string boot = boot_name_from_cnf(std::string(reinterpret_cast<char*>(cnf.data()), n));
                // Cleared first, so that a boot file not found leaves the name empty, which both
                // size tests below take as nothing to read.
                name.clear();
                if (!boot.empty() && iso.FindFile(boot, entry)) name = boot;
            }
            // The name is the disc's own bytes: shown as printable text only.
            const std::string shown = psx::shown_bytes(name);
            if (!name.empty() && entry.size > max_exe) {
                std::printf("kestrune: WARNING: the disc's %s claims %u bytes, larger than a PS-X EXE can be (%llu); "
                            "not used for the text image guard\n",
                            shown.c_str(), entry.size, static_cast<unsigned long long>(max_exe));
            } else if (!name.empty() && entry.size > kHeader) {
                std::vector<uint8_t> bytes(entry.size);
                const uint32_t got = iso.ReadFile(name, bytes.data(), entry.size);
                // A read shorter than the directory's size is accepted here if it goes past the
                // header, and only the bytes read are registered; the local file must be read
                // whole.
                if (got > kHeader) {
                    bytes.resize(got);
                    register_text(load_address, bytes);
                    std::printf("kestrune: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                                load_address + uint32_t(got - kHeader), shown.c_str());
                    return;
                }
            }
        }
    }
    std::printf("kestrune: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
                "will be conservative\n");
}

void sync_guest_cadence_to_video_standard() {
    const uint32_t gen = psx_video_timing_generation();
    if (gen == g_video_timing_generation_seen) return;
    g_video_timing_generation_seen = gen;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    // In milliseconds: 20.0 is 50 Hz, the other 59.94 Hz.
    const double period = pal ? 20.0 : 16.683350016683352;
    // The first standard is said even when it is the one the pacing had.
    static bool said = false;
    if (period == g_guest_frame_period_ms && said) return;
    said = true;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    std::printf("kestrune: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
    // Both periods are stored by now, so the cadence and the interpolation set up from here on see
    // the new ones.
    if (sdl_window) {
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    host_apply_frame_interpolation();
}
