/* The boot executable of the set-up tests' disc: a few functions that
 * fill and sort a table, hash it, and call through a function table, with
 * the results left in RAM at 0x80020000. Then it spins. */
typedef unsigned int u32;

#define OUT ((volatile u32*)0x80020000)

static u32 seed = 12345;
static u32 next(void) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

static void fill(u32* t, int n) {
    for (int i = 0; i < n; ++i) t[i] = next() & 0xFFFF;
}

static void sort(u32* t, int n) {
    for (int i = 1; i < n; ++i) {
        u32 v = t[i];
        int j = i - 1;
        while (j >= 0 && t[j] > v) {
            t[j + 1] = t[j];
            --j;
        }
        t[j + 1] = v;
    }
}

static u32 hash(const u32* t, int n) {
    u32 h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ t[i]) * 16777619u;
    return h;
}

static u32 add(u32 a, u32 b) { return a + b; }
static u32 mul(u32 a, u32 b) { return a * b; }
static u32 sub(u32 a, u32 b) { return a - b; }
static u32 (*const ops[3])(u32, u32) = {add, mul, sub};

static u32 table[96];

int main(void) {
    u32 acc = 7;
    for (int round = 0; round < 20; ++round) {
        fill(table, 96);
        sort(table, 96);
        acc = ops[round % 3](acc, hash(table, 96));
        OUT[round] = acc;
    }
    OUT[31] = 0x600DF00D;
    return 1;
}
