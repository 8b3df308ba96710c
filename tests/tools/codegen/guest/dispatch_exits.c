/* A dispatch loop (one switch over a byte each turn, compiled to a jump
   table) whose turns leave its fast copy in every way a turn can: a load
   and a store through a pointer that alternates between RAM and the
   scratchpad, a store into a page that holds code, a multiply and a divide
   read right after, byte loads, and VBlank interrupts arriving mid-loop
   (the loop runs long enough for several). A second loop calls a function
   in one of its cases, which no copy of a turn can hold. Built with BOUNDED,
   the multiply and the divide give way to shifts. */
#include <stdint.h>

void vblank_on(void);
void vblank_off(void);
extern uint32_t codeword[];

static uint8_t prog[512];
static uint32_t ram_words[16] __attribute__((aligned(64)));

__attribute__((noinline)) static uint32_t machine(const uint8_t* code, uint32_t n, uint32_t x, uint32_t toggle,
                                                  uint32_t* codew) {
    uint32_t r[4] = {x, 1u, 2u, 3u};
    uint32_t* p = ram_words;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = code[i & 511u], d = c >> 6, s = (c >> 3) & 3u;
        switch (c & 7u) {
            case 0: r[d] += c; break;
            case 1:
                r[d] ^= p[s];
                p = (uint32_t*)((uintptr_t)p ^ toggle);
                break;
            case 2:
                p[s] = r[d];
                p = (uint32_t*)((uintptr_t)p ^ toggle);
                break;
#ifdef BOUNDED
            /* No multiply unit to wait for: every turn charges a count of
               cycles bounded in advance. */
            case 3: r[d] = (r[d] << 5) + r[d] + c; break;
            case 4: codew[0] = r[d] + i; break;
            case 5: r[d] = r[s] - (r[d] >> 4) + c; break;
#else
            case 3: r[d] = r[d] * 0x9E3779B1u + c; break;
            case 4: codew[0] = r[d] + i; break;
            case 5: r[d] = r[s] / ((r[d] & 0xFFu) | 1u) + c; break;
#endif
            case 6: r[d] |= (uint32_t)(int32_t)(int8_t)code[(i + 7u) & 511u]; break;
            default: r[d] += r[s] < r[d] ? 1u : 0x101u; break;
        }
    }
    return r[0] ^ r[1] ^ r[2] ^ r[3];
}

__attribute__((noinline)) static uint32_t mix(uint32_t a, uint32_t b) { return (a << 7) ^ (a >> 3) ^ b; }

__attribute__((noinline)) static uint32_t caller(const uint8_t* code, uint32_t n, uint32_t x) {
    uint32_t r[4] = {x, 5u, 6u, 7u};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = code[i & 511u], d = c >> 6, s = (c >> 3) & 3u;
        switch (c & 7u) {
            case 0: r[d] += c; break;
            case 1: r[d] ^= r[s] << 3; break;
            case 2: r[d] -= r[s] >> 2; break;
            case 3: r[d] = mix(r[d], c); break;
            case 4: r[d] |= c << 9; break;
            case 5: r[d] &= ~(r[s] >> 5); break;
            case 6: r[d] = (r[d] >> 1) | (r[s] << 31); break;
            default: r[d] += r[s] < r[d] ? 1u : 0x101u; break;
        }
    }
    return r[0] ^ r[1] ^ r[2] ^ r[3];
}

uint32_t run(uint32_t n) {
    uint32_t seed = 12345u + n;
    for (uint32_t i = 0; i < 512u; ++i) {
        seed = seed * 1103515245u + 12345u;
        prog[i] = (uint8_t)(seed >> 16);
    }
    vblank_on();
    /* The pointer moves between ram_words and the same offset in the
       scratchpad. */
    const uint32_t toggle = ((uint32_t)(uintptr_t)ram_words & 0xFFFFFC00u) ^ 0x1F800000u;
    const uint32_t v = machine(prog, 60000u, seed, toggle, codeword);
    vblank_off();
    return v ^ codeword[0] ^ caller(prog, 2000u, v);
}
