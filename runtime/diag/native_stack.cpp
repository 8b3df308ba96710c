#include "diag/native_stack.h"

#include <cstring>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kMaxModules = 64;
NativeModule s_modules[kMaxModules];
int s_module_count = 0;

int note_one(dl_phdr_info* info, size_t, void*) {
    if (s_module_count >= kMaxModules) return 1;
    NativeModule m{};
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        if (lo < lowest) lowest = lo;
        if ((ph.p_flags & PF_X) && !m.text_hi) {
            m.text_lo = lo;
            m.text_hi = lo + ph.p_memsz;
        }
    }
    if (!m.text_hi) return 0;
    m.base = lowest & ~uintptr_t(0xFFF);
    const char* name = info->dlpi_name;
    if (s_module_count == 0 || !name || !*name) {
        // The program itself comes first, without a name.
        const ssize_t n = ::readlink("/proc/self/exe", m.path, sizeof m.path - 1);
        m.path[n > 0 ? n : 0] = 0;
    } else {
        std::strncpy(m.path, name, sizeof m.path - 1);
    }
    s_modules[s_module_count++] = m;
    return 0;
}

// Whether the bytes before a return address end in a call instruction.
bool after_call(uintptr_t v) {
#if defined(__x86_64__)
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
    if (p[-5] == 0xE8) return true;                                              // call rel32
    if (p[-2] == 0xFF && ((p[-1] >= 0xD0 && p[-1] <= 0xD7) || (p[-1] >= 0x10 && p[-1] <= 0x17)))
        return true;                                                             // call *reg, *(reg)
    if (p[-6] == 0xFF && (p[-5] == 0x15 || (p[-5] >= 0x90 && p[-5] <= 0x97))) return true;  // rip/reg + disp32
    if (p[-3] == 0xFF && p[-2] >= 0x50 && p[-2] <= 0x57) return true;            // reg + disp8
    if (p[-3] == 0xFF && p[-2] == 0x14) return true;                             // *(sib)
    if (p[-4] == 0xFF && p[-3] == 0x54) return true;                             // sib + disp8
    return false;
#else
    (void)v;
    return true;
#endif
}

}  // namespace

void native_modules_note() {
    s_module_count = 0;
    dl_iterate_phdr(note_one, nullptr);
}

const NativeModule* native_program_module() { return s_module_count ? &s_modules[0] : nullptr; }

const NativeModule* native_module_of(uintptr_t addr) {
    for (int i = 0; i < s_module_count; ++i)
        if (addr >= s_modules[i].text_lo && addr < s_modules[i].text_hi) return &s_modules[i];
    return nullptr;
}

void native_stack_walk(uintptr_t start, size_t limit, NativeStackWalk* out) {
    out->run_count = out->hist_count = out->total = 0;
    const NativeModule* prog = native_program_module();
    if (!prog || !start) return;
    const uintptr_t lo = prog->text_lo + 7, hi = prog->text_hi;
    uintptr_t at = start & ~uintptr_t(7);
    const uintptr_t end = at + limit < at ? UINTPTR_MAX : at + limit;
    uint32_t open_rva = 0, open_n = 0;
    auto close_run = [&] {
        if (open_n && out->run_count < NativeStackWalk::kMaxRuns) out->runs[out->run_count++] = {open_rva, open_n};
        open_n = 0;
    };
    uint64_t chunk[512];
    const pid_t self = ::getpid();
    while (at < end && out->total < 300000) {
        // Up to the end of this page, read through the kernel: an unmapped or
        // unreadable page ends the walk instead of faulting.
        const uintptr_t page_end = (at | 0xFFF) + 1;
        size_t want = page_end - at;
        if (want > sizeof chunk) want = sizeof chunk;
        iovec local{chunk, want}, remote{reinterpret_cast<void*>(at), want};
        if (::process_vm_readv(self, &local, 1, &remote, 1, 0) != ssize_t(want)) break;
        for (size_t i = 0; i < want / 8 && out->total < 300000; ++i) {
            const uintptr_t v = uintptr_t(chunk[i]);
            if (v < lo || v >= hi || !after_call(v)) continue;
            ++out->total;
            const uint32_t rva = uint32_t(v - prog->base);
            if (open_n && rva == open_rva) {
                ++open_n;
            } else {
                close_run();
                open_rva = rva;
                open_n = 1;
            }
            int h = 0;
            while (h < out->hist_count && out->hist[h].rva != rva) ++h;
            if (h < out->hist_count) ++out->hist[h].n;
            else if (out->hist_count < NativeStackWalk::kMaxHist) out->hist[out->hist_count++] = {rva, 1};
        }
        at += want;
    }
    close_run();
}
