// psx_run: runs a guest program headless on the whole machine and shows what
// it did (see --help). Exit status: 0 when a requested stop was reached or
// the guest returned, 2 when only the cycle limit stopped it, 1 on bad input
// or when the guest ended in a fatal halt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_fatal.h"
#include "psx_gpu.h"
#include "psx_guest_tty.h"
#include "runner.h"
#include "tests/support/core_tty.h"
#include "tests/support/gpu_dump.h"

namespace {

const char kHelp[] =
    "usage: psx_run [PROGRAM.EXE] [options]\n"
    "Runs a PS-X EXE (or a ROM image from its reset vector) headless on the whole machine:\n"
    "GPU with the software renderer, DMA, MDEC, root counters, interrupts, pad 1, SPU, CD-ROM.\n"
    "\n"
    "What to run:\n"
    "  PROGRAM.EXE          a PS-X EXE, placed in RAM and started at its entry\n"
    "  --rom FILE           a 512 KiB ROM image mapped at 0x1FC00000; without a PROGRAM.EXE\n"
    "                       the machine boots from the reset vector (0xBFC00000)\n"
    "  --disc IMAGE         a disc image (.cue, .bin, .iso, .img, .chd) in the CD-ROM drive\n"
    "\n"
    "When to stop (the first one reached; 60 VBlanks when none is given):\n"
    "  --vblanks N          after N VBlanks\n"
    "  --frames N           the same as --vblanks N\n"
    "  --until-pc ADDR      when execution reaches ADDR\n"
    "  --max-cycles N       after N guest cycles (exit status 2)\n"
    "\n"
    "What to write afterwards:\n"
    "  --display-png FILE   the displayed picture as the GPU reads it out (15- or 24-bit)\n"
    "  --vram-png FILE      all of VRAM, 1024x512\n"
    "  --tty FILE           what the guest printed on the debug port or the console\n"
    "  --ram-dump FILE      the 2 MiB of main RAM\n"
    "  --regs-dump FILE     the CPU registers and the cycle count, one per line\n"
    "  --help               this text\n"
    "\n"
    "Numbers may be decimal or 0x-prefixed hexadecimal. A line \"stopped: ...\" (reason, pc,\n"
    "guest cycles, VBlanks) ends every run; a fatal halt prints its message and exits with 1.\n";

// Returns the exit status for bad input, so that main can return the call itself.
int usage(const char* problem) {
    std::fprintf(stderr, "psx_run: %s\n\n%s", problem, kHelp);
    return 1;
}

// Base 0 lets strtoull pick the radix: 0x10 is 16, and a bare leading zero means octal, so 010 is
// 8. Empty text fails end != s, and 12x fails *end == 0. The minus sign needs its own test because
// strtoull accepts -1 and wraps it to the largest value.
bool number(const char* s, uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(s, &end, 0);
    return end && end != s && *end == 0 && s[0] != '-';
}

// The paths of the files to write; an empty one means the file was not asked for.
struct Outputs {
    std::string ram_dump, regs_dump, display_png, vram_png, tty;
};

// These stand outside main because on_exit, which takes no arguments, needs them when the process
// ends inside the run.
CPUState s_cpu;
Outputs s_out;
// Open from just before the run until write_outputs closes it; null when no --tty was given.
std::FILE* s_tty = nullptr;

// Flushed at each newline, so finished lines can be read in the file while the guest is still
// running.
void tty_to_file(uint8_t byte, void* file) {
    std::fputc(byte, static_cast<std::FILE*>(file));
    if (byte == '\n') std::fflush(static_cast<std::FILE*>(file));
}

// Everything asked for is written, after a normal stop and after a fatal
// halt alike; false when a file could not be written.
bool write_outputs() {
    // A failure is noted and the remaining files are still tried, so one bad path does not cost
    // the other dumps.
    bool ok = true;
    std::string err;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", what.c_str());
        ok = false;
    };
    if (s_tty) {
        // The sink is removed before the close, so that no later guest byte goes to a closed file.
        psx_guest_tty_set_sink(nullptr, nullptr);
        // Buffered bytes may reach the disk only here, so a full disk can first show in the result
        // of fclose.
        if (std::fclose(s_tty) != 0) fail("cannot write " + s_out.tty);
        s_tty = nullptr;
    }
    if (!s_out.display_png.empty() && !gpu_dump_display_png(s_out.display_png.c_str()))
        fail("cannot write the displayed picture to " + s_out.display_png + " (is the display set up?)");
    if (!s_out.vram_png.empty() && !gpu_dump_vram_png(s_out.vram_png.c_str())) fail("cannot write " + s_out.vram_png);
    if (!s_out.ram_dump.empty() && !psx_runner::write_ram_dump(s_out.ram_dump, err)) fail(err);
    if (!s_out.regs_dump.empty() && !psx_runner::write_register_dump(s_cpu, s_out.regs_dump, err)) fail(err);
    return ok;
}

// A fatal halt ends the process from inside the run: the summary and the
// files still go out, and the exit status stays non-zero.
void on_exit() {
    // After a normal stop main has already printed the summary and written the files, and no fatal
    // reason is set.
    if (!g_psx_fatal_reason) return;
    // progress() reports the last pc the run loop reached for this reason, because s_cpu.pc is not
    // up to date inside the run.
    const psx_runner::Result r = psx_runner::progress(s_cpu, psx_runner::StopReason::FatalHalt);
    std::printf("%s: %s\n", psx_runner::format_summary(r).c_str(), g_psx_fatal_reason);
    // Flushed first, so the summary comes before any error lines that write_outputs sends to
    // stderr.
    std::fflush(stdout);
    write_outputs();
}

}  // namespace

int main(int argc, char** argv) {
    std::string exe, rom_path, disc;
    psx_runner::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // The limit is checked before the caller narrows the value: --vblanks 0x100000000 is
        // refused, where the cast to 32 bits would make it 0, which means no limit. The index
        // moves only when a value follows, so an option at the end of the line is reported as
        // lacking one.
        auto count = [&](uint64_t limit, uint64_t& v) { return has_value && number(argv[++i], v) && v <= limit; };
        // An empty value is refused because an empty path stands for "not given" everywhere below.
        auto text = [&](std::string& v) {
            if (!has_value) return false;
            v = argv[++i];
            return !v.empty();
        };
        uint64_t v = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--vblanks" || a == "--frames") {
            if (!count(0xFFFFFFFFu, v)) return usage((a + " needs a count").c_str());
            o.vblanks = uint32_t(v);
        } else if (a == "--until-pc") {
            if (!count(0xFFFFFFFFu, v)) return usage("--until-pc needs an address");
            o.stop_pc = uint32_t(v);
        } else if (a == "--max-cycles") {
            if (!count(~0ull, v)) return usage("--max-cycles needs a count");
            o.max_cycles = v;
        } else if (a == "--rom") {
            if (!text(rom_path)) return usage("--rom needs a file");
        } else if (a == "--disc") {
            if (!text(disc)) return usage("--disc needs an image");
        } else if (a == "--ram-dump") {
            if (!text(s_out.ram_dump)) return usage("--ram-dump needs a file");
        } else if (a == "--regs-dump") {
            if (!text(s_out.regs_dump)) return usage("--regs-dump needs a file");
        } else if (a == "--display-png") {
            if (!text(s_out.display_png)) return usage("--display-png needs a file");
        } else if (a == "--vram-png") {
            if (!text(s_out.vram_png)) return usage("--vram-png needs a file");
        } else if (a == "--tty") {
            if (!text(s_out.tty)) return usage("--tty needs a file");
        } else if (a.rfind("-", 0) == 0) {
            // This test comes after all the known options, so whatever still starts with a dash is
            // a mistake and not a program name.
            return usage(("unknown option " + a).c_str());
        } else if (!exe.empty()) {
            return usage("only one program can run");
        } else {
            exe = a;
        }
    }
    // Both may be given: the ROM is then mapped and the program is started in its place.
    if (exe.empty() && rom_path.empty()) return usage("name a PS-X EXE or a ROM image (--rom)");
    // Zero means "no limit" in each field, so --vblanks 0 on its own also ends up with the default
    // of 60.
    if (!o.vblanks && !o.stop_pc && !o.max_cycles) o.vblanks = 60;

    std::string err;
    std::vector<uint8_t> rom;
    // Both input files are read before the machine is started, so a bad path or size is reported
    // without booting.
    if (!rom_path.empty() && !psx_runner::read_rom(rom_path, rom, err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    psx_runner::LoadedExe program;
    if (!exe.empty() && !psx_runner::read_exe(exe, program, err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    // Must come before place_exe: boot sets up memory and the CPU state, and would undo the
    // registers the program starts with. A null ROM makes it use a blank image.
    if (!psx_runner::boot(s_cpu, rom_path.empty() ? nullptr : &rom, disc, &err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    if (!exe.empty()) psx_runner::place_exe(s_cpu, program);
    if (!s_out.tty.empty()) {
        s_tty = std::fopen(s_out.tty.c_str(), "wb");
        if (!s_tty) {
            std::fprintf(stderr, "kestrune: ERROR: cannot create %s\n", s_out.tty.c_str());
            return 1;
        }
        // Installed after boot, which resets the guest's terminal, and before the run, so that the
        // guest's first byte is caught.
        psx_guest_tty_set_sink(tty_to_file, s_tty);
    }
    // Registered before the run, since a fatal halt exits from inside it and never comes back to
    // the lines below.
    std::atexit(on_exit);

    const psx_runner::Result r = psx_runner::run(s_cpu, o);
    std::printf("%s\n", psx_runner::format_summary(r).c_str());
    std::fflush(stdout);
    // A file that could not be written gives 1 even when the cycle limit, which would give 2,
    // stopped the run.
    if (!write_outputs()) return 1;
    return r.reason == psx_runner::StopReason::Cycles ? 2 : 0;
}
