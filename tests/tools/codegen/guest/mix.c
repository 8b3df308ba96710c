/* Control flow the generator must get right: calls through function
   pointers, a switch compiled to a jump table, recursion, loops, multiply
   and divide, halfword and byte accesses, unaligned word copies. */
#include <stdint.h>

typedef uint32_t (*op_fn)(uint32_t, uint32_t);

static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
static uint32_t op_div(uint32_t a, uint32_t b) { return b ? a / b : a; }
/* The casts ask for a signed remainder where op_div divides unsigned: 0xFFFFFFF9 (-7) by 5 gives
   -2, or 0xFFFFFFFE. */
static uint32_t op_mod(uint32_t a, uint32_t b) { return b ? (uint32_t)((int32_t)a % (int32_t)b) : a; }
static op_fn const ops[4] = {op_add, op_mul, op_div, op_mod};

static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static uint32_t classify(uint32_t v) {
    /* The remainder is 0 to 8, and 8 takes the default. For v = 10 it is 1, giving 10 ^ 0x5A5A =
       0x5A50. */
    switch (v % 9) {
        case 0: return v * 3;
        case 1: return v ^ 0x5A5A;
        case 2: return v >> 3;
        case 3: return v + 77;
        case 4: return ~v;
        case 5: return v << 5;
        case 6: return v - 1000;
        case 7: return v | 0x80000000u;
        default: return v & 0xFFFF;
    }
}

static int16_t halves[64];
static uint8_t bytes[257];
static uint32_t words[32];

/* Packing makes an element 5 bytes long with value at offset 1, so successive values start at 1,
   6, 11 and 16 and cover all four word alignments. */
struct __attribute__((packed)) Unaligned {
    uint8_t pad;
    uint32_t value;
};
static struct Unaligned packed[8];

uint32_t run(uint32_t n) {
    uint32_t acc = 1;
    /* The narrowing yields both signs: i = 0 stores -30000, i = 25 stores 925, and i = 63 wraps
       from 47931 to -17605. */
    for (uint32_t i = 0; i < 64; ++i) halves[i] = (int16_t)(i * 1237 - 30000);
    for (uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = (uint8_t)(i * 7 + n);
    for (uint32_t i = 0; i < 200 + n; ++i) {
        acc = ops[i & 3](acc, i + 3) + classify(acc + i);
        acc += (uint32_t)halves[i & 63] + bytes[(i * 13) % sizeof bytes];
        words[i & 31] ^= acc;
        packed[i & 7].value += acc;
    }
    acc += fib(12 + (n & 3));
    /* The signed 64-bit product needs both result halves, which are then folded into acc. */
    int64_t sp = (int64_t)(int32_t)acc * -977;
    acc ^= (uint32_t)(sp >> 32) ^ (uint32_t)sp;
    /* The divisor i + 1 is never zero. */
    for (uint32_t i = 0; i < 32; ++i) acc += words[i] % (i + 1);
    for (uint32_t i = 0; i < 8; ++i) acc += packed[i].value;
    return acc;
}
