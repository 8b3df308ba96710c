// The loaded modules, noted once at start-up, and the report's walk of the
// native stack for return addresses into the program's own code. Both are
// read from signal handlers: nothing here allocates or takes a lock after
// native_modules_note().
#pragma once
#include <cstddef>
#include <cstdint>

struct NativeModule {
    uintptr_t base;            // load address of the module's image
    uintptr_t text_lo, text_hi;  // its executable segment
    char path[256];
};

// Notes the program and the shared objects loaded so far (start-up).
void native_modules_note();
// The program's own image; null before native_modules_note().
const NativeModule* native_program_module();
// The noted module whose executable segment holds addr; null if none.
const NativeModule* native_module_of(uintptr_t addr);

struct NativeStackWalk {
    static constexpr int kMaxRuns = 256, kMaxHist = 24;
    struct Entry {
        uint32_t rva;
        uint32_t n;
    };
    Entry runs[kMaxRuns];
    Entry hist[kMaxHist];
    int run_count = 0, hist_count = 0, total = 0;
};

// Reads 8-byte slots upward from start (rounded down to 8) while the memory
// is readable, up to limit bytes, and keeps the slots that point just after
// a call instruction inside the program's executable segment, as offsets
// from its base: runs of equal offsets and a histogram of the first 24.
void native_stack_walk(uintptr_t start, size_t limit, NativeStackWalk* out);
