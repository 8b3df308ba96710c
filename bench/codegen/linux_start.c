/* Start-up for the workload as a static mipsel Linux program without a C
   library: reads the round count from argv[1], prints run()'s result in
   hexadecimal and exits through Linux system calls (o32 numbers). */
#include <stdint.h>

uint32_t run(uint32_t rounds);

static long sys3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2) : "memory", "$1", "$3", "$8", "$9",
                     "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo");
    return v0;
}

void start_c(long* sp) {
    const long argc = sp[0];
    const char* arg = argc > 1 ? (const char*)sp[2] : "200";
    uint32_t n = 0;
    while (*arg >= '0' && *arg <= '9') n = n * 10 + (uint32_t)(*arg++ - '0');
    const uint32_t v = run(n);
    char out[9];
    for (int i = 0; i < 8; ++i) out[i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 15];
    out[8] = '\n';
    sys3(4004, 1, (long)out, 9);
    sys3(4001, 0, 0, 0);
}

__asm__(".globl __start\n__start:\n move $a0, $sp\n addiu $sp, $sp, -32\n jal start_c\n nop\n");
