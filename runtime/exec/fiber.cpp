// Cooperative fibers on ucontext, each with an mmap'd stack below a guard page.
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "exec/scheduler.h"

// Gives each fiber its own mapped stack and moves between fibers with swapcontext. A thread has to
// be converted first: that makes the stackless fiber its own context is saved into when it
// switches away, and until then a switch does nothing. The current fiber is kept per host thread
// and is changed just before the swap, so the code resumed there already sees itself as current.
struct PsxFiber {
    ucontext_t uc;
    void* stack_base = nullptr;  // mapping start (guard page included)
    size_t stack_total = 0;
    void (*start)(void*) = nullptr;
    void* parameter = nullptr;
    bool is_thread = false;  // the converted thread: owns no stack
};

namespace {
thread_local PsxFiber* t_current = nullptr;
thread_local PsxFiber* t_thread_fiber = nullptr;

void trampoline(unsigned hi, unsigned lo) {
    // makecontext hands over int-sized arguments, so the pointer travels as two 32-bit halves and
    // is joined again here.
    PsxFiber* f = reinterpret_cast<PsxFiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
    f->start(f->parameter);
    // A fiber's start routine never returns here in this program; if it does,
    // there is nowhere sensible to go.
    std::abort();
}
}  // namespace

extern "C" {

PsxFiber* psx_fiber_convert_thread(void) {
    // A repeated call answers the fiber running now, which need not be the thread's own.
    if (t_thread_fiber) return t_current;
    PsxFiber* f = new (std::nothrow) PsxFiber();
    if (!f) return nullptr;
    f->is_thread = true;
    t_thread_fiber = f;
    t_current = f;
    return f;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

PsxFiber* psx_fiber_create(size_t stack_bytes, void (*start)(void*), void* parameter) {
    if (!start) return nullptr;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages give 8192, and the mapping takes
    // 12288 with the guard page.
    const size_t stack = (stack_bytes + page - 1) / page * page;
    PsxFiber* f = new (std::nothrow) PsxFiber();
    if (!f) return nullptr;
    void* mem = mmap(nullptr, stack + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) {
        delete f;
        return nullptr;
    }
    mprotect(mem, page, PROT_NONE);  // guard page below the stack
    f->stack_base = mem;
    f->stack_total = stack + page;
    f->start = start;
    f->parameter = parameter;
    if (getcontext(&f->uc) != 0) {
        munmap(mem, f->stack_total);
        delete f;
        return nullptr;
    }
    // The usable stack starts one page up, so growing down past its end hits the guard page.
    f->uc.uc_stack.ss_sp = static_cast<char*>(mem) + page;
    f->uc.uc_stack.ss_size = stack;
    f->uc.uc_link = nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->uc, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(p >> 32), unsigned(p & 0xFFFFFFFFu));
    return f;
}

void psx_fiber_switch(PsxFiber* to) {
    PsxFiber* from = t_current;
    if (!to || to == from || !from) return;
    t_current = to;
    swapcontext(&from->uc, &to->uc);
}

int psx_fiber_stack_bounds(uintptr_t* lo, uintptr_t* hi) {
    const PsxFiber* f = t_current;
    if (!f || f->is_thread || !f->stack_base) return 0;
    *lo = reinterpret_cast<uintptr_t>(f->stack_base);
    *hi = *lo + f->stack_total;
    return 1;
}

void psx_fiber_destroy(PsxFiber* f) {
    // The running fiber is refused, since its stack is the one this call would unmap.
    if (!f || f == t_current) return;
    if (f->is_thread) {
        if (t_thread_fiber == f) t_thread_fiber = nullptr;
    } else if (f->stack_base) {
        munmap(f->stack_base, f->stack_total);
    }
    delete f;
}

}  // extern "C"
