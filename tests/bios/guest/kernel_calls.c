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

#define OUT ((volatile uint32_t*)0x8000F000u) /* free RAM below the program */
enum {
    O_HEAP_P, O_HEAP_Q, O_HEAP_REUSE, O_HEAP_BIG, O_HEAP_RESIZED, O_HEAP_COPY, O_HEAP_ZERO, O_HEAP_FREEAGAIN,
    O_EV_HANDLE, O_EV_SEEN, O_EV_AGAIN, O_EV_CLOSED, O_EV_COUNT, O_EV_FULL, O_EV_CALLBACK, O_EV_DISABLED,
    O_TH_HANDLE, O_TH_RAN, O_TH_BACK, O_TH_COUNT, O_TH_FULL, O_HOOK_CALLS, O_HOOK_REMOVED, O_HOOK_AFTER,
    O_SYSCALL_EV, O_RCNT_BAD, O_DONE
};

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
/* Only its control block is looked at: switching threads is left to the
 * runtime's scheduler tests. */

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

int main(void) {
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
    OUT[O_HEAP_RESIZED] = q2 != 0 && q2 != q;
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
    puts("done\n");
    putchar('!');
    putchar('\n');
    OUT[O_DONE] = 0x600D;
    return 1;
}
