/* Uses the kernel's A/B/C services the way a game does and records what
 * each returned at RAM 0x8000F000 on; the text it prints goes to the debug port. */
#include <stdint.h>

void* malloc(unsigned n);
void free(void* p);
void* calloc(unsigned n, unsigned size);
void* realloc(void* p, unsigned n);
void InitHeap(void* start, unsigned size);
int printf(const char* fmt, ...);
int DeliverEvent(unsigned cls, unsigned spec);
int UnDeliverEvent(unsigned cls, unsigned spec);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int CloseEvent(unsigned ev);
int TestEvent(unsigned ev);
int EnableEvent(unsigned ev);
int DisableEvent(unsigned ev);
unsigned OpenThread(void (*pc)(void), unsigned sp, unsigned gp);
int CloseThread(unsigned t);
int ChangeThread(unsigned t);
int SetRCnt(unsigned c, unsigned target, unsigned mode);
int GetRCnt(unsigned c);
int StartRCnt(unsigned c);
int StopRCnt(unsigned c);
int ResetRCnt(unsigned c);
int SysEnqIntRP(int prio, void* rec);
void* SysDeqIntRP(int prio, void* rec);
void puts(const char* s);
void putchar(int c);
void EnterCriticalSection(void);
void ExitCriticalSection(void);
void SystemCall(int code);
void FlushCache(void);
void SetConf(unsigned events, unsigned threads, unsigned stack);
void GetConf(unsigned* events, unsigned* threads, unsigned* stack);
int SetMemSize(int megabytes);
unsigned GetSystemInfo(int index);
int ChangeClearRCnt(int counter, int flag);
unsigned SetIrqAutoAck(int line, int flag);
void stop_here(void);

#define OUT ((volatile uint32_t*)0x8000F000u) /* free RAM below the program */
enum {
    O_HEAP_P, O_HEAP_Q, O_HEAP_REUSE, O_HEAP_BIG, O_HEAP_RESIZED, O_HEAP_COPY, O_HEAP_ZERO, O_HEAP_FREEAGAIN,
    O_EV_HANDLE, O_EV_SEEN, O_EV_AGAIN, O_EV_CLOSED, O_EV_COUNT, O_EV_FULL, O_EV_CALLBACK, O_EV_DISABLED,
    O_TH_HANDLE, O_TH_RAN, O_TH_BACK, O_TH_COUNT, O_TH_FULL, O_HOOK_CALLS, O_HOOK_REMOVED, O_HOOK_AFTER,
    O_SYSCALL_EV, O_RCNT_BAD, O_DONE, O_SW_HANDLE, O_SW_FIRST, O_SW_SECOND, O_SW_CLOSED,
    O_FLUSH_RAM, O_RS_GROW, O_RS_SAME, O_RS_SHRINK, O_RS_AFTER, O_RS_SHRINK8, O_RS_MOVED, O_RS_COPY, O_RS_FULL,
    O_MODE, O_MODE_END = O_MODE + 8, O_TARGETS = O_MODE_END, O_GET_WIDE, O_SET_WIDE, O_SET_WIDE_TARGET,
    O_START3, O_START0, O_IRQ_EVENT, O_DISPATCH_RET, O_DISPATCH_N, O_DISPATCH_ORDER,
    O_DISPATCH_STAT = O_DISPATCH_ORDER + 3, O_INFO_DATE, O_INFO_TEXT, O_INFO_RAM,
    O_MAIN_RESULT, /* 0x8000F100: where the start-up code stores main's result */
    O_INFO_15, O_INFO_NEG,
    O_MEM4_REG, O_MEM4_WORD, O_MEM4_KB, O_MEM3_REG, O_MEM3_WORD, O_MEM2_REG, O_CONF_E, O_CONF_T, O_CONF_S,
    O_CALLOC_BIG, O_ACK_RET, O_CLEAR_OLD, O_UNDELIVER_MARKED, O_UNDELIVER_CALLBACK,
    O_FILL_RET, O_FILL_WORD, O_FILL_KEPT, O_FILL_BYTES,
    O_FILL_CASE, O_FILL_CASE_END = O_FILL_CASE + 3 * 5, O_FILL_WIDE = O_FILL_CASE_END
};
_Static_assert(O_MAIN_RESULT == (0x8000F100u - 0x8000F000u) / 4, "no result shares main's result word");
#define I_STAT (*(volatile uint32_t*)0xBF801070u)
#define I_MASK (*(volatile uint32_t*)0xBF801074u)
#define MEM_SIZE_REG (*(volatile uint32_t*)0xBF801060u)
#define RAM_MB (*(volatile uint32_t*)0x80000060u)
#define COUNTER(n, reg) (*(volatile uint16_t*)(0xBF801100u + 16u * (n) + (reg)))

static uint8_t heap[4096] __attribute__((aligned(8)));
static volatile int callback_runs;
static volatile int thread_runs;
static volatile int hook_calls;
static uint32_t thread_stack[256];
static unsigned main_thread = 0xFF000000u;

static void on_event(void) { ++callback_runs; }

static void thread_body(void) {
    for (;;) {
        ++thread_runs;
        ChangeThread(main_thread);
    }
}

/* A handler record: link, action, check. Priority 0 comes before the root
 * counters, whose handler ends the exception for a VBlank. */
static int hook_check(void) {
    ++hook_calls;
    return 0;
}
static uint32_t hook_record[3] = {0, 0, (uint32_t)hook_check};

static void wait_vblanks(int n) {
    unsigned ev = OpenEvent(0xF2000003u, 2, 0x2000, 0);
    EnableEvent(ev);
    for (int seen = 0; seen < n;)
        if (TestEvent(ev)) ++seen;
    CloseEvent(ev);
}

static uint8_t small_heap[256] __attribute__((aligned(8)));
static uint32_t low_ram[1024];

/* Resize in place: growth into the free block behind, the same size, a
 * shrink that frees the tail, and a move only where nothing follows. */
static void heap_resize(void) {
    InitHeap(small_heap, sizeof small_heap);  /* one free block of 248 */
    uint8_t* a = malloc(100);                 /* 112 of it, 136 behind */
    for (int i = 0; i < 100; ++i) a[i] = (uint8_t)i;
    OUT[O_RS_GROW] = realloc(a, 200) == a;    /* needs 216: a copy would not fit */
    OUT[O_RS_SAME] = realloc(a, 205) == a && ((uint32_t*)a)[-1] == 216;
    OUT[O_RS_SHRINK] = realloc(a, 20) == a && ((uint32_t*)a)[-1] == 32;
    OUT[O_RS_AFTER] = malloc(190) == a + 32;  /* the freed tail and the rest, one block */

    InitHeap(small_heap, sizeof small_heap);
    uint8_t* c = malloc(24);                  /* a block of 32 */
    uint8_t* d = malloc(24);
    for (int i = 0; i < 24; ++i) c[i] = (uint8_t)(0xA0 + i);
    /* 24 needed: the 8 bytes left over become a free block of their own */
    OUT[O_RS_SHRINK8] = realloc(c, 16) == c && ((uint32_t*)c)[-1] == 24 && ((uint32_t*)(c + 16))[1] == 8;
    uint8_t* e = realloc(c, 100);             /* only 8 bytes free behind: it moves */
    OUT[O_RS_MOVED] = e != 0 && e != c && e > d;
    int same = e != 0;
    for (int i = 0; e && i < 16; ++i) same &= e[i] == (uint8_t)(0xA0 + i);
    OUT[O_RS_COPY] = same;
    OUT[O_RS_FULL] = realloc(e, 1000) == 0 && e[0] == 0xA0;

    /* An array the heap cannot hold: no block, and nothing cleared (a fill
     * of the null block would wipe the kernel's vectors and tables). */
    const uint32_t vector = *(volatile uint32_t*)0x800000A0u, entry = *(volatile uint32_t*)0x80000200u;
    OUT[O_CALLOC_BIG] = calloc(1000, 1000) == 0 && *(volatile uint32_t*)0x800000A0u == vector &&
                        *(volatile uint32_t*)0x80000200u == entry;
}

/* Longer runs of the kernel's memory fill into a preset area: per case
 * whether it answered the start, where it wrote (first changed byte, and
 * one past the last, above) and whether all of it holds the byte. */
/* Called at its address (a call through a pointer parameter that holds the
 * address would let the compiler drop everything after it). */
#define KERNEL_FILL ((void* (*)(void*, int, unsigned))0x540u)
static uint8_t fill_area[0x240] __attribute__((aligned(4)));
static void fill_runs(void) {
    static const struct {
        unsigned offset, value, count;
    } runs[5] = {
        {2, 0x1234, 0x106}, /* two head bytes, a block, four tail bytes */
        {5, 0x77, 0},       /* nothing */
        {0, 0xA7, 0x1FF},   /* a block and 255 tail bytes */
        {1, 0x5A, 0x120},   /* three head bytes, a block, 29 tail bytes */
        {3, 0xC3, 40},      /* one head byte, 39 tail bytes */
    };
    volatile uint8_t* const area = fill_area;
    for (int c = 0; c < 5; ++c) {
        for (unsigned i = 0; i < sizeof fill_area; ++i) area[i] = 0xEE;
        uint8_t* const at = fill_area + runs[c].offset;
        OUT[O_FILL_CASE + 3 * c] = KERNEL_FILL(at, (int)runs[c].value, runs[c].count) == (void*)at;
        unsigned first = sizeof fill_area, end = 0;
        for (unsigned i = 0; i < sizeof fill_area; ++i)
            if (area[i] != 0xEE) {
                if (first > i) first = i;
                end = i + 1;
            }
        int same = 1;
        for (unsigned i = first; i < end; ++i) same &= area[i] == (uint8_t)runs[c].value;
        OUT[O_FILL_CASE + 3 * c + 1] = end ? first | end << 16 : 0xFFFFFFFFu;
        OUT[O_FILL_CASE + 3 * c + 2] = same;
        /* The wide value's head, the block's first and last words, the tail, past it. */
        static const unsigned words[5] = {0, 1, 0x40, 0x41, 0x42};
        if (c == 0)
            for (int w = 0; w < 5; ++w) OUT[O_FILL_WIDE + w] = ((volatile uint32_t*)fill_area)[words[w]];
    }
}

/* Root counters: the mode each flag combination gives, the target, and
 * the counter number as each service takes it. */
static void counters(void) {
    static const unsigned flags[8] = {0, 0x10, 0x01, 0x1000, 0x11, 0x1010, 0x1001, 0x1011};
    int targets = 1;
    for (int i = 0; i < 8; ++i) {
        SetRCnt(1, 0x1230 + i, flags[i]);
        OUT[O_MODE + i] = COUNTER(1, 4) & 0x3FF;
        targets &= COUNTER(1, 8) == 0x1230 + i;
    }
    SetRCnt(1, 0xFFFF, 0);
    OUT[O_TARGETS] = targets;
    OUT[O_GET_WIDE] = (uint32_t)GetRCnt(0x10000);  /* all 32 bits: no counter */
    OUT[O_SET_WIDE] = (uint32_t)SetRCnt(0x10000, 0x55, 0);  /* the low 16: counter 0 */
    OUT[O_SET_WIDE_TARGET] = COUNTER(0, 8);
    SetRCnt(0, 0xFFFF, 0);
    OUT[O_START3] = (uint32_t)StartRCnt(3);  /* the vertical blank's bit, answer 0 */
    OUT[O_START0] = (uint32_t)StartRCnt(0);
    StopRCnt(0);
}

static volatile uint32_t delivered[8];
static volatile int ndelivered;
static void on_line(unsigned cls) {
    if (ndelivered < 8) delivered[ndelivered++] = cls;
}

/* Hardware lines as events: a vertical blank reaches a program's event once
 * the counter code leaves the line to the interrupt-to-event dispatcher;
 * called on its own, the dispatcher delivers in its order, only lines both
 * enabled and pending, and acknowledges only lines whose flag is set. */
static void line_events(void) {
    OUT[O_CLEAR_OLD] = (uint32_t)ChangeClearRCnt(3, 0);
    OUT[O_ACK_RET] = SetIrqAutoAck(0, 1);
    unsigned ev = OpenEvent(0xF0000001u, 0x1000, 0x2000, 0);
    EnableEvent(ev);
    int tries = 0;
    while (!TestEvent(ev) && tries < 10000000) ++tries;
    OUT[O_IRQ_EVENT] = tries < 10000000;
    CloseEvent(ev);
    SetIrqAutoAck(0, 0);
    ChangeClearRCnt(3, 1);

    EnterCriticalSection();
    const uint32_t mask = I_MASK;
    unsigned evs[3];
    const unsigned classes[3] = {0xF0000001u, 0xF0000005u, 0xF0000006u};
    for (int i = 0; i < 3; ++i) {
        evs[i] = OpenEvent(classes[i], 0x1000, 0x1000, (void (*)(void))on_line);
        EnableEvent(evs[i]);
    }
    I_STAT = ~0x71u;
    for (int n = 0; n < 3; ++n) {  /* one interrupt each, at the target */
        COUNTER(n, 8) = 4;
        COUNTER(n, 4) = 0x18;
    }
    for (int tries = 0; (I_STAT & 0x71u) != 0x71u && tries < 10000000; ++tries) {
    }
    I_MASK = 0x51;  /* vertical blank, counters 0 and 2; counter 1 pending but masked */
    SetIrqAutoAck(4, 1);
    OUT[O_DISPATCH_RET] = (uint32_t)((int (*)(void))0x16E4)();
    OUT[O_DISPATCH_STAT] = I_STAT & 0x71u;
    OUT[O_DISPATCH_N] = (uint32_t)ndelivered;
    for (int i = 0; i < 3; ++i) OUT[O_DISPATCH_ORDER + i] = delivered[i];
    SetIrqAutoAck(4, 0);
    for (int n = 0; n < 3; ++n) SetRCnt(n, 0xFFFF, 0);
    I_STAT = ~0x71u;
    I_MASK = mask;
    for (int i = 0; i < 3; ++i) CloseEvent(evs[i]);
    ExitCriticalSection();
}

/* The system values, the RAM size service and the boot configuration words. */
static void system_values(void) {
    OUT[O_INFO_DATE] = GetSystemInfo(0);
    const char* text = (const char*)GetSystemInfo(1);
    const char* want = "ZazeRAZI 1.0";
    int same = 1;
    for (int i = 0; same && want[i]; ++i) same = text[i] == want[i];
    OUT[O_INFO_TEXT] = same;
    OUT[O_INFO_RAM] = GetSystemInfo(5);
    OUT[O_INFO_15] = GetSystemInfo(15);
    OUT[O_INFO_NEG] = GetSystemInfo(-1);
    const uint32_t reg = MEM_SIZE_REG;
    SetMemSize(4);
    OUT[O_MEM4_REG] = MEM_SIZE_REG;
    OUT[O_MEM4_WORD] = RAM_MB;
    OUT[O_MEM4_KB] = GetSystemInfo(5);
    SetMemSize(3);
    OUT[O_MEM3_REG] = MEM_SIZE_REG;
    OUT[O_MEM3_WORD] = RAM_MB;
    SetMemSize(2);
    OUT[O_MEM2_REG] = MEM_SIZE_REG;
    MEM_SIZE_REG = reg;

    unsigned e, t, st;
    GetConf(&e, &t, &st);
    SetConf(e + 1, t + 2, st - 16);
    unsigned e2, t2, st2;
    GetConf(&e2, &t2, &st2);
    OUT[O_CONF_E] = e2 - e;
    OUT[O_CONF_T] = t2 - t;
    OUT[O_CONF_S] = st - st2;
    SetConf(e, t, st);
}

int main(void) {
    /* The instruction cache flush: the tags go, RAM stays. */
    stop_here();
    for (int i = 0; i < 1024; ++i) low_ram[i] = ((volatile uint32_t*)0x80000000u)[i];
    FlushCache();
    stop_here();
    int kept = 1;
    for (int i = 0; i < 1024; ++i) kept &= low_ram[i] == ((volatile uint32_t*)0x80000000u)[i];
    OUT[O_FLUSH_RAM] = kept;

    ExitCriticalSection();
    printf("kernel calls: %s %d %x %08X %c%%\n", "start", -12, 0xbeef, 0x1234, 'Z');

    /* Heap: best fit, reuse of a freed block, exhaustion, resize, zeroed arrays. */
    InitHeap(heap, sizeof heap);
    uint8_t* p = malloc(100);
    uint8_t* q = malloc(200);
    OUT[O_HEAP_P] = (uint32_t)(p - heap);
    OUT[O_HEAP_Q] = (uint32_t)(q - heap);
    free(p);
    OUT[O_HEAP_REUSE] = malloc(60) == p;
    OUT[O_HEAP_BIG] = (uint32_t)malloc(8192);
    for (int i = 0; i < 200; ++i) q[i] = (uint8_t)i;
    uint8_t* q2 = realloc(q, 1000);
    OUT[O_HEAP_RESIZED] = q2 == q;  /* the free block behind it was taken */
    int same = 1;
    for (int i = 0; i < 200; ++i) same &= q2[i] == (uint8_t)i;
    OUT[O_HEAP_COPY] = same;
    uint32_t* z = calloc(16, 4);
    int zero = z != 0;
    for (int i = 0; z && i < 16; ++i) zero &= z[i] == 0;
    OUT[O_HEAP_ZERO] = zero;
    free(q2);
    free(z);
    OUT[O_HEAP_FREEAGAIN] = malloc(1000) == q2;
    printf("heap: %d %d\n", (int)OUT[O_HEAP_REUSE], (int)OUT[O_HEAP_COPY]);
    heap_resize();
    counters();
    line_events();
    system_values();

    /* Events: a VBlank through the root-counter interrupt, test, close. */
    unsigned ev = OpenEvent(0xF2000003u, 2, 0x2000, 0);
    OUT[O_EV_HANDLE] = ev;
    EnableEvent(ev);
    StartRCnt(0xF2000003u);
    int tries = 0;
    while (!TestEvent(ev) && tries < 10000000) ++tries;
    OUT[O_EV_SEEN] = tries < 10000000;
    OUT[O_EV_AGAIN] = TestEvent(ev);
    CloseEvent(ev);
    wait_vblanks(1);
    OUT[O_EV_CLOSED] = TestEvent(ev);
    /* The table holds 16 records: the 17th open fails. */
    unsigned handles[20];
    int opened = 0;
    while (opened < 20) {
        unsigned h = OpenEvent(0xF0000099u, 1, 0x2000, 0);
        if (h == 0xFFFFFFFFu) break;
        handles[opened++] = h;
    }
    OUT[O_EV_COUNT] = opened;
    OUT[O_EV_FULL] = opened < 20;
    for (int i = 0; i < opened; ++i) CloseEvent(handles[i]);
    /* A callback record runs its function on delivery; a disabled one does not. */
    unsigned cb = OpenEvent(0xF0000099u, 4, 0x1000, on_event);
    EnableEvent(cb);
    DeliverEvent(0xF0000099u, 4);
    DeliverEvent(0xF0000099u, 5);
    OUT[O_EV_CALLBACK] = callback_runs;
    DisableEvent(cb);
    DeliverEvent(0xF0000099u, 4);
    OUT[O_EV_DISABLED] = callback_runs;
    CloseEvent(cb);
    /* Delivered records back to waiting: only those delivery marks. */
    unsigned marked = OpenEvent(0xF0000099u, 6, 0x2000, 0);
    unsigned called = OpenEvent(0xF0000099u, 6, 0x1000, 0);
    EnableEvent(marked);
    EnableEvent(called);
    DeliverEvent(0xF0000099u, 6);
    volatile uint32_t* first = (volatile uint32_t*)(0x80000000u | *(volatile uint32_t*)0x80000120u);
    volatile uint32_t* called_rec = first + 7 * (called & 0xFFFF);
    called_rec[1] = 0x4000; /* as if delivered */
    UnDeliverEvent(0xF0000099u, 6);
    OUT[O_UNDELIVER_MARKED] = first[7 * (marked & 0xFFFF) + 1];
    OUT[O_UNDELIVER_CALLBACK] = called_rec[1];
    CloseEvent(marked);
    CloseEvent(called);
    printf("events: %d %d\n", (int)OUT[O_EV_COUNT], callback_runs);

    /* Threads: open and close; four control blocks, block 0 is this one. */
    unsigned t = OpenThread(thread_body, (uint32_t)&thread_stack[252], 0);
    OUT[O_TH_HANDLE] = t;
    OUT[O_TH_RAN] = *(volatile uint32_t*)(0x80000000u | (*(volatile uint32_t*)0x80000110u + 192 + 0x88)) ==
                    (uint32_t)thread_body;
    OUT[O_TH_BACK] = CloseThread(t);
    unsigned th[4];
    int n = 0;
    while (n < 4 && (th[n] = OpenThread(thread_body, (uint32_t)&thread_stack[252], 0)) != 0xFFFFFFFFu) ++n;
    OUT[O_TH_COUNT] = n;
    OUT[O_TH_FULL] = n < 4;
    for (int i = 0; i < n; ++i) CloseThread(th[i]);
    printf("threads: %d %d\n", (int)OUT[O_TH_RAN], n);

    /* Threads: open one, change to it, it changes back; again; close it. */
    unsigned gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    unsigned sw = OpenThread(thread_body, (uint32_t)&thread_stack[252], gp);
    OUT[O_SW_HANDLE] = sw;
    ChangeThread(sw);
    OUT[O_SW_FIRST] = thread_runs;
    ChangeThread(sw);
    OUT[O_SW_SECOND] = thread_runs;
    OUT[O_SW_CLOSED] = CloseThread(sw);
    printf("switched: %d %d\n", (int)OUT[O_SW_FIRST], (int)OUT[O_SW_SECOND]);

    /* An exception hook: called for each interrupt while it is listed. */
    SysEnqIntRP(0, hook_record);
    wait_vblanks(3);
    OUT[O_HOOK_CALLS] = hook_calls;
    OUT[O_HOOK_REMOVED] = SysDeqIntRP(0, hook_record) == (void*)hook_record;
    int before = hook_calls;
    wait_vblanks(2);
    OUT[O_HOOK_AFTER] = hook_calls - before;

    /* A system call above 3 raises its event and comes back. */
    unsigned sev = OpenEvent(0xF0000010u, 0x4000, 0x2000, 0);
    EnableEvent(sev);
    SystemCall(7);
    OUT[O_SYSCALL_EV] = TestEvent(sev);
    CloseEvent(sev);
    OUT[O_RCNT_BAD] = ResetRCnt(0xF2000003u);

    /* The kernel's memory fill: the byte in all four lanes of an aligned
     * run, byte by byte elsewhere; the result is the start. */
    static uint32_t fill[5] = {0, 0, 0, 0, 0x12345678u};
    OUT[O_FILL_RET] = KERNEL_FILL(fill, 0xA5, 16) == (void*)fill;
    OUT[O_FILL_WORD] = fill[3];
    OUT[O_FILL_KEPT] = fill[4];
    KERNEL_FILL((uint8_t*)fill + 1, 0x3C, 2);
    OUT[O_FILL_BYTES] = fill[0];
    fill_runs();
    puts("done\n");
    putchar('!');
    putchar('\n');
    OUT[O_DONE] = 0x600D;
    return 1;
}
