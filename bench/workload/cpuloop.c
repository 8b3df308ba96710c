/* CPU-bound workload of the benchmarks and of the code generator's
   differential tests: integer work of the kind game code does (a bytecode
   interpreter behind a switch, calls through a table of function pointers,
   multiply and divide, byte, halfword, word and unaligned word accesses,
   sorting, small matrix products). run(rounds) returns a checksum that
   depends on every step.

   One source, four builds: native on the host, a static mipsel Linux program
   for qemu-mipsel, and a guest program run by the interpreter and by
   generated code (define BARE and call run() from the guest start-up code).
   All four must print the same value; run(1) is 0x79bf3349.

   No C library: the loops avoid the shapes a compiler turns into memset or
   memcpy calls, and no 64-bit division is used. */
#include <stdint.h>

#define NBYTES 65536u
#define NWORDS 1024u

static uint8_t bytes[NBYTES];
static int16_t halves[NBYTES / 2];
static uint32_t words[NWORDS];
static int32_t mat_a[12][12], mat_b[12][12];

struct __attribute__((packed)) Unaligned {
    uint8_t tag;
    uint32_t value;
};
static struct Unaligned records[256];

static uint32_t seed;

static uint32_t next(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

/* Operations called through a table, as a game's object handlers are. */
typedef uint32_t (*op_fn)(uint32_t, uint32_t);
static uint32_t op_add(uint32_t a, uint32_t b) { return a + b + 0x9E37u; }
static uint32_t op_rot(uint32_t a, uint32_t b) {
    const uint32_t s = b & 31u;
    return s ? (a << s) | (a >> (32u - s)) : a ^ b;
}
static uint32_t op_mulhi(uint32_t a, uint32_t b) {
    const uint64_t p = (uint64_t)a * b;
    return (uint32_t)(p >> 32) ^ (uint32_t)p;
}
static uint32_t op_smul(uint32_t a, uint32_t b) {
    const int64_t p = (int64_t)(int32_t)a * (int32_t)(b | 1u);
    return (uint32_t)(p >> 20);
}
static uint32_t op_udiv(uint32_t a, uint32_t b) { return a / ((b & 0xFFFFu) | 1u) + a % ((b >> 24) + 3u); }
static uint32_t op_sdiv(uint32_t a, uint32_t b) {
    const int32_t x = (int32_t)(a & 0x7FFFFFFFu) - 0x40000000;
    int32_t y = (int32_t)(b % 2001u) - 1000;
    if (y == 0) y = 7;
    return (uint32_t)(x / y) ^ ((uint32_t)(x % y) << 16);
}
static op_fn const ops[6] = {op_add, op_rot, op_mulhi, op_smul, op_udiv, op_sdiv};

/* A small register machine over the byte buffer: one switch per byte. */
__attribute__((noinline)) static uint32_t machine(const uint8_t* code, uint32_t n, uint32_t x) {
    uint32_t r[4] = {x, 1u, 2u, 3u};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = code[i], d = c >> 6, s = (c >> 3) & 3u;
        switch (c & 7u) {
            case 0: r[d] += c; break;
            case 1: r[d] ^= r[s] << 3; break;
            case 2: r[d] -= r[s] >> 2; break;
            case 3: r[d] = r[d] * 33u + c; break;
            case 4: r[d] |= (uint32_t)(int32_t)(int8_t)code[(i + 7u) % n]; break;
            case 5: r[d] &= ~(r[s] >> 5); break;
            case 6: r[d] = (r[d] >> 1) | (r[s] << 31); break;
            default: r[d] += r[s] < r[d] ? 1u : 0x101u; break;
        }
    }
    return r[0] ^ r[1] ^ r[2] ^ r[3];
}

__attribute__((noinline)) static void shell_sort(uint32_t* a, uint32_t n) {
    static const uint32_t gaps[] = {301u, 132u, 57u, 23u, 10u, 4u, 1u};
    for (uint32_t g = 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
        const uint32_t gap = gaps[g];
        for (uint32_t i = gap; i < n; ++i) {
            const uint32_t v = a[i];
            uint32_t j = i;
            while (j >= gap && a[j - gap] > v) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = v;
        }
    }
}

uint32_t run(uint32_t rounds) {
    seed = 12345u;
    uint32_t acc = 0;
    for (uint32_t round = 0; round < rounds; ++round) {
        /* Bytes from the generator, halfwords built from byte pairs. */
        for (uint32_t i = 0; i < NBYTES; ++i) bytes[i] = (uint8_t)next();
        for (uint32_t i = 0; i < NBYTES / 2; ++i)
            halves[i] = (int16_t)(bytes[2 * i] | (uint32_t)bytes[2 * i + 1] << 8);

        /* Signed and unsigned loads of both narrow widths. */
        int32_t ssum = 0;
        uint32_t usum = 0;
        for (uint32_t i = 0; i < NBYTES / 2; ++i) {
            ssum += halves[i] + (int8_t)bytes[i];
            usum += ((const uint16_t*)halves)[NBYTES / 2 - 1u - i] ^ bytes[NBYTES - 1u - i];
        }
        acc += (uint32_t)ssum * 3u + usum;

        /* The byte machine. */
        acc ^= machine(bytes, NBYTES, acc);

        /* Calls through pointers over words; then the words sorted. */
        for (uint32_t i = 0; i < NWORDS; ++i) {
            words[i] = next() ^ acc;
            acc = ops[bytes[i] % 6u](acc, words[i]);
        }
        shell_sort(words, NWORDS);
        for (uint32_t i = 1; i < NWORDS; i += 97u) acc += words[i] - words[i - 1];

        /* Unaligned words: written and read back through packed records. */
        for (uint32_t i = 0; i < 256u; ++i) {
            records[i].tag = (uint8_t)i;
            records[i].value = words[i * 4u] + i;
        }
        for (uint32_t i = 0; i < 256u; ++i) acc = acc * 31u + records[(i * 7u) & 255u].value + records[i].tag;

        /* A 12x12 product of signed matrices. */
        for (uint32_t i = 0; i < 12u; ++i)
            for (uint32_t j = 0; j < 12u; ++j) {
                mat_a[i][j] = (int32_t)halves[i * 12u + j] >> 4;
                mat_b[i][j] = (int32_t)(int8_t)bytes[i * 12u + j + 500u];
            }
        for (uint32_t i = 0; i < 12u; ++i)
            for (uint32_t j = 0; j < 12u; ++j) {
                int32_t s = 0;
                for (uint32_t k = 0; k < 12u; ++k) s += mat_a[i][k] * mat_b[k][j];
                acc += (uint32_t)s ^ (i << j);
            }
    }
    return acc;
}

#ifndef BARE
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    const uint32_t n = argc > 1 ? (uint32_t)atoi(argv[1]) : 200u;
    printf("%08x\n", run(n));
    return 0;
}
#endif
