/* Calls the BIOS library through the A table the way a game does: formatted
 * output (text to the debug port, counts kept), string, block, number,
 * sorting, searching and random-number routines. Results go to RAM
 * 0x8000C000 on, one word each, in the order of the host test's table. */
#include <stdint.h>

int printf(const char* fmt, ...);
int lib_todigit(int c);
long lib_strtoul(const char* s, char** end, int base);
long lib_strtol(const char* s, char** end, int base);
int lib_abs(int v);
int lib_atoi(const char* s);
long lib_atol(const char* s);
char* lib_atob(const char* s, int* out);
char* lib_strcat(char* d, const char* s);
char* lib_strncat(char* d, const char* s, int n);
int lib_strcmp(const char* a, const char* b);
int lib_strncmp(const char* a, const char* b, int n);
char* lib_strcpy(char* d, const char* s);
char* lib_strncpy(char* d, const char* s, int n);
int lib_strlen(const char* s);
char* lib_strchr(const char* s, int c);
char* lib_strrchr(const char* s, int c);
char* lib_strpbrk(const char* s, const char* set);
int lib_strspn(const char* s, const char* set);
int lib_strcspn(const char* s, const char* set);
char* lib_strtok(char* s, const char* set);
char* lib_strstr(const char* s, const char* p);
int lib_toupper(int c);
int lib_tolower(int c);
void* lib_bcopy(const void* src, void* dst, int n);
void* lib_bzero(void* p, int n);
int lib_bcmp(const void* a, const void* b, int n);
void* lib_memcpy(void* d, const void* s, int n);
void* lib_memset(void* d, int c, int n);
void* lib_memmove(void* d, const void* s, int n);
int lib_memcmp(const void* a, const void* b, int n);
void* lib_memchr(const void* p, int c, int n);
int lib_rand(void);
void lib_srand(unsigned seed);
void lib_qsort(void* base, int n, int size, int (*cmp)(const void*, const void*));
int lib_call_until(int a, int b, int count, int unused, int (*fn)(int, int, int));
void* lib_bsearch(const void* key, const void* base, int n, int size, int (*cmp)(const void*, const void*));

typedef void (*dprint_fn)(const char* fmt, ...);
/* A fixed ROM address, like the other 0xBFC0xxxx entries called below, so each of these constants
   fits only a ROM with its routine at that place. */
#define DPRINT ((dprint_fn)0xBFC091ECu) /* the ROM's own debug-port print */

#define OUT ((volatile uint32_t*)0x8000C000u)
/* Index of the next free result word. It starts at zero and is never reset, so main can return it
   as the count of words written. */
static int o;
/* The index moves on with each call, so a put added, dropped or reordered shifts the results after
   it against the host's table. Negative ints are stored as two's complement: -1 becomes
   0xFFFFFFFF. */
static void put(uint32_t v) { OUT[o++] = v; }
/* A pointer result as an offset from base, 0xFFFFFFFF for none. */
static void put_ptr(const void* p, const void* base) {
    put(p ? (uint32_t)((const char*)p - (const char*)base) : 0xFFFFFFFFu);
}
/* Packs up to four bytes with the first one lowest, whatever the alignment of p. Bytes not asked
   for stay zero: 'v', 'b', 'l' with n = 3 give 0x006C6276. */
static void put_bytes(const void* p, int n) {
    const uint8_t* b = p;
    uint32_t w = 0;
    for (int i = 0; i < n && i < 4; ++i) w |= (uint32_t)b[i] << (8 * i);
    put(w);
}

/* The subtraction gives the right sign only while the difference fits an int, which holds for the
   small values sorted here. */
static int cmp_words(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
static int compares;
static int cmp_count(const void* a, const void* b) {
    ++compares;
    return *(const int*)a - *(const int*)b;
}
static int calls, answer_at;
/* Records the third argument of each call, then returns 0 on call number answer_at and 1 on the
   others. The caller must reset calls first, since the count runs on from one use to the next. */
static int until_fn(int a, int b, int left) {
    (void)a; (void)b;
    ++calls;
    put(left);
    return calls == answer_at ? 0 : 1;
}
/* The element comes first and the key second, and the result is key minus element: positive when
   the key lies further up the table. Key 7 against element 5 gives 2. */
static int bsearch_cmp(const void* elem, const void* key) { return *(const int*)key - *(const int*)elem; }

static char long_text[201];

static void formatted(void) {
    int n = 0;
    /* This line and the closing ">>" bracket the section's text on the console, while the returned
       counts go to the result words. */
    put(printf("<<\n"));
    put(printf("[%d|%i|%u|%x|%X|%o|%c|%s]\n", -42, 17, 0xFFFFFFFFu, 0xbeef, 0xbeef, 8, 'Z', "str"));
    put(printf("[%5d|%-5d|%05d|%+d|% d|%=7s|%#x|%#o|%#X|%#o]\n", 42, 42, -42, 5, 5, "ab", 255, 8, 255, 0));
    put(printf("[%.3d|%.0s|%.2s|%8.3s|%-8.3s|%.5C-|%.3c|%.0c]\n", 7, "abc", "abc", "abcdef", "abcdef", 'y', 'q'));
    put(printf("[%p|%p|%lx|%ld|%N|%N|%N|%N|%N]\n", 0x1234, 0x80010000u, 0xabc, -9, 1, 12, 23, 111, 102));
    /* In standard C a negative width taken from an argument means left-justify, and a negative
       precision counts as none given. The -6 and -3 record how this library treats both. */
    put(printf("[%*d|%*d|%.*s|%.*d|%200d|%.99d]\n", 6, 1, -6, 1, 2, "xyz", -3, 5, 3, 4));
    /* Standard C leaves a null pointer for %s undefined, so the text and count recorded here are
       the library's own behaviour. */
    put(printf("[%S|%s|%.3s|%b]\n", "a\x01\x1b\x7f", (char*)0, (char*)0, 10));
    /* %n stores through the pointer during the call, so n has to be recorded in a separate
       statement afterwards. */
    put(printf("abc%n|%5%|%-3%|\n", &n));
    put(n);
    put(printf("<%q>\n"));
    /* A double takes two argument words, so the number printed by the %d after it shows how far %f
       moved through the arguments. */
    put(printf("[%f|%d]\n", 1.5, 7));
    /* Fills 200 of the 201 bytes; the last stays zero from static storage and ends the string. */
    for (int i = 0; i < 200; ++i) long_text[i] = (char)('a' + i % 26);
    put(printf("[%s]\n", long_text));
    put(printf("[%90d]\n", -1));
    put(printf("[%=6d|%-=6d]\n", 12, 12));
    /* The format stops right after the percent sign, so what stands in the conversion letter's
       place is the terminator. */
    put(printf("end%"));
    put(printf(""));
    /* The debug print returns nothing, so these calls add no result word and show only in the
       text. */
    DPRINT("\n[%d|%i|%u|%x|%x|%p|%5s|%5s|%s|%c|%%|%3d|%q]\n", -5, (int)0x80000000, 42u, 0, 0x1F, 0x1F, "ab",
           (char*)0, "xyz", 'Q', 7);
    DPRINT("end%");
    DPRINT(">>\n");
}

static void strings(void) {
    static char buf[32];
    /* A writable array, because strtok puts a terminator over the separator it finds. */
    static char tok[] = "a,b";
    static const char hay[] = "abcbc";
    put(lib_toupper(0x61));
    put(lib_toupper(0x7B));
    /* 0x161 is 'a' with a bit set above the byte, which shows whether the argument is cut to eight
       bits. */
    put(lib_toupper(0x161));
    put(lib_tolower(0x5A));
    put(lib_tolower(0xC1));
    static const uint8_t bytes[] = {0x61, 0x62, 0xFF};
    put_ptr(lib_memchr(bytes, 0xFF, 3), bytes);
    /* As a byte, -1 equals the 0xFF at offset 2. The answer matches the line before only if the
       search compares bytes and not whole ints. */
    put_ptr(lib_memchr(bytes, -1, 3), bytes);
    put_ptr(lib_memchr(bytes, 0x61, 0), bytes);
    /* The 'z' filling makes each byte written by the copy visible, padding included. */
    lib_memset(buf, 'z', 8);
    put_ptr(lib_strncpy(buf, "ab", 5), buf);
    put_bytes(buf, 4);
    /* buf[4] is the last byte inside the count of 5 and buf[5] the first beyond it. Zero padding
       that stops at the count gives 0x7A00. */
    put(buf[4] | (buf[5] << 8));
    lib_memset(buf, 'z', 8);
    /* The count equals the length, so a standard strncpy adds no terminator and the word reads
       'a', 'b', 'z', 'z', or 0x7A7A6261. */
    lib_strncpy(buf, "ab", 2);
    put_bytes(buf, 4);
    /* With a base of 0 the raw address is recorded, so this word depends on where the literal is
       placed; only a null result gives 0xFFFFFFFF. */
    put_ptr(lib_strchr("abc", 0), 0);
    static const char abcabc[] = "abcabc";
    put_ptr(lib_strrchr(abcabc, 'c'), abcabc);
    put_ptr(lib_strchr(abcabc, 'b'), abcabc);
    put(lib_strlen(abcabc));
    put(lib_strlen(""));
    put(lib_strcmp("a", "ab"));
    /* The sign tells how bytes are compared: 0xE9 - 0x61 is 136 unsigned, but -120 if chars are
       signed. */
    put(lib_strcmp("\xe9", "a"));
    put(lib_strcmp("same", "same"));
    put(lib_strncmp("abc", "abd", 2));
    put(lib_strncmp("abc", "abd", 3));
    put(lib_strncmp("abc", "xyz", 0));
    put_ptr(lib_strstr("", ""), 0);
    put_ptr(lib_strstr(abcabc, ""), abcabc);
    put_ptr(lib_strstr(hay, "bc"), hay);
    put_ptr(lib_strstr(hay, "cx"), hay);
    put(lib_strspn("aab", "a"));
    put(lib_strspn("baab", "a"));
    put(lib_strspn("", "a"));
    put(lib_strcspn("a,bcd", ","));
    static const char pb[] = "hello, world";
    put_ptr(lib_strpbrk(pb, " ,"), pb);
    put_ptr(lib_strpbrk(pb, "xyz"), pb);
    put_ptr(lib_strtok(tok, ","), tok);
    /* Read between the two strtok calls, since the second one passes null and goes on from state
       kept by the library. Subtracting tok turns the word into an offset. */
    put(*(volatile uint32_t*)0x854C - (uint32_t)tok);
    put_ptr(lib_strtok(0, ","), tok);
    put(*(volatile uint32_t*)0x854C);
    lib_strcpy(buf, "ab");
    /* Two characters of "cde" make "abcd". buf[4] still held 'z' from the last fill, so a zero
       read there was written by this call. */
    lib_strncat(buf, "cde", 2);
    put_bytes(buf, 4);
    put(buf[4]);
    lib_strncat(buf, "xyz", 0);
    put(lib_strlen(buf));
    lib_strcpy(buf, "foo");
    put_ptr(lib_strcat(buf, "bar"), buf);
    put(lib_strcmp(buf, "foobar"));
}

static void blocks(void) {
    static uint8_t b[8];
    b[0] = 0x11; b[1] = 0x22; b[2] = 0x33; b[3] = 0x44;
    /* The ranges overlap with the destination higher. A bytewise copy going upwards reads what it
       has just written and leaves 0x11111111, while a true move, as asked of memmove next, gives
       0x33221111. */
    lib_memcpy(b + 1, b, 3);
    put_bytes(b, 4);
    b[0] = 0x11; b[1] = 0x22; b[2] = 0x33; b[3] = 0x44;
    put_ptr(lib_memmove(b + 1, b, 3), b);
    put_bytes(b, 4);
    b[0] = 0x11; b[1] = 0x22; b[2] = 0x33; b[3] = 0x44;
    lib_memmove(b, b + 1, 3);
    put_bytes(b, 4);
    put(lib_memcmp("ab", "ac", 2));
    /* Unsigned bytes give a positive answer here and signed ones a negative: 0x80 is 128 or -128
       against 127. */
    put(lib_memcmp("\x80", "\x7f", 1));
    put(lib_memcmp("abc", "abc", 3));
    put_ptr(lib_memset(b, 0x1234, 4), b);
    put_bytes(b, 4);
    b[0] = 0x11; b[1] = 0x22; b[2] = 0x33; b[3] = 0x44;
    /* The source is the first argument here and the destination the second, the reverse of memcpy
       and memmove. */
    put_ptr(lib_bcopy(b, b + 1, 3), b);
    put_bytes(b, 4);
    put(lib_bcopy(0, b, 3) == 0);
    put_ptr(lib_bcopy(b, b + 4, -1), b);
    put(lib_bzero(b, 0) == 0);
    /* Taken as unsigned, -4 would be a count of almost 4 GB, so the sign has to be tested before
       any byte is cleared. */
    put(lib_bzero(b, -4) == 0);
    put_ptr(lib_bzero(b, 4), b);
    put_bytes(b, 4);
    put(lib_bcmp(0, "x", 1));
    put(lib_bcmp("a", "b", 1));
}

static void numbers(void) {
    char* end = 0;
    static const char t123[] = "123";
    put(lib_strtol(t123, &end, 10));
    put_ptr(end, t123);
    put(lib_strtol(" \t-42", 0, 10));
    static const char ms[] = "- 5";
    /* A sign followed by a space has no digits. The end pointer recorded next shows whether the
       parse went back to the start, offset 0, or stopped after the sign. */
    put(lib_strtol(ms, &end, 10));
    put_ptr(end, ms);
    put(lib_strtol("+-5", 0, 10));
    /* Base 0 lets the prefix choose in standard C: "010" is octal 8, and "0x1k" is hexadecimal 1,
       ending at the k. */
    put(lib_strtol("010", 0, 0));
    put(lib_strtol("0x1k", 0, 0));
    put(lib_strtol("0x1", 0, 16));
    put(lib_strtol("12a", 0, 10));
    put(lib_strtol("ff", 0, 16));
    put(lib_strtol("Zz", 0, 36));
    static const char z[] = "12z";
    put(lib_strtol(z, &end, 10));
    put_ptr(end, z);
    *(volatile uint32_t*)0x4C74 = 0;
    put(lib_strtol("99999999999", 0, 10));
    /* The word was cleared just before the call, so a nonzero value here was stored since then. */
    put(*(volatile uint32_t*)0x4C74);
    /* These three values sit at and next to the limits of a 32-bit long, where an overflow test
       that is off by one would show. */
    put(lib_strtol("2147483646", 0, 10));
    put(lib_strtol("2147483647", 0, 10));
    put(lib_strtol("-2147483647", 0, 10));
    *(volatile uint32_t*)0x4C74 = 0;
    end = (char*)0x1234;
    /* Ten digits and 26 letters allow bases up to 36, so 37 is out of range. The end pointer was
       preset to 0x1234 to show whether the call writes it even then. */
    put(lib_strtoul("5", &end, 37));
    put(*(volatile uint32_t*)0x4C74);
    put((uint32_t)end);
    put(lib_atoi("-77x"));
    put(lib_atol("99"));
    int v = 0;
    put_ptr(lib_atob(t123, &v), t123);
    put(v);
    put(lib_todigit('7'));
    put(lib_todigit('b'));
    put(lib_todigit('F'));
    put(lib_todigit('g'));
    put(lib_todigit(0x141));
    put(lib_abs(-5));
    /* The lowest int has no positive counterpart in 32 bits; a plain negation wraps back to
       0x80000000. */
    put(lib_abs((int)0x80000000));
    put(lib_abs(0));
}

static void sort_search(void) {
    static int a[5] = {5, 4, 3, 2, 1};
    compares = 0;
    lib_qsort(a, 5, 4, cmp_count);
    for (int i = 0; i < 5; ++i) put(a[i]);
    /* The number of comparisons depends on the sorting steps taken, so this pins the algorithm as
       well as the order of its output. */
    put(compares);
    static int c[3] = {3, 1, 2};
    lib_qsort(c, 3, 4, cmp_words);
    for (int i = 0; i < 3; ++i) put(c[i]);
    static int d[20];
    /* 7 and 20 share no factor, so this gives each of 0 to 19 exactly once (0, 7, 14, 1, ...). The
       check can therefore ask for d[i] == i. */
    for (int i = 0; i < 20; ++i) d[i] = (i * 7) % 20;
    lib_qsort(d, 20, 4, cmp_words);
    int sorted = 1;
    for (int i = 0; i < 20; ++i) sorted &= d[i] == i;
    put(sorted);
    static const int keys[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    int key = 7;
    put_ptr(lib_bsearch(&key, keys, 8, 4, bsearch_cmp), keys);
    key = 4;
    put_ptr(lib_bsearch(&key, keys, 8, 4, bsearch_cmp), keys);
    put_ptr(lib_bsearch(&key, keys, 0, 4, bsearch_cmp), keys);
    calls = 0; answer_at = 99;
    /* until_fn writes its own words while the call runs, so they come before the return value. An
       answer_at of 99 is never reached with a count of 3. */
    put(lib_call_until(1, 0x55, 3, 0, until_fn));
    calls = 0; answer_at = 2;
    put(lib_call_until(1, 0x55, 3, 0, until_fn));
    /* calls is not reset here. If the function ran despite the count of 0, its extra word would
       shift the results that follow. */
    put(lib_call_until(1, 0x55, 0, 0, until_fn));
    lib_srand(0);
    put(lib_rand());
    put(lib_rand());
    put(lib_rand());
    put(*(volatile uint32_t*)0x8548);
    lib_srand(1);
    put(lib_rand());
}

typedef uint32_t (*hash_fn)(const void* words, const void* masks, int count);
typedef int (*recognise_fn)(void* run, int selector);
typedef int (*patch_fn)(void* run);
#define CODE_HASH ((hash_fn)0xBFC07DBCu)
#define RECOGNISE ((recognise_fn)0xBFC07E84u)

/* The runs of code the BIOS's own tables know (test entries). */
static uint32_t run_b[16], run_c[16], run_x[16];

static void recognition(void) {
    static const uint8_t keep[4] = {0, 0, 0, 0}, drop[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    /* Four mask bytes cover 16 words, two bits a word. 0x55 sets the lower bit of each pair and
       0xAA the upper, so the two tests below tell the halves of a word apart. */
    static const uint8_t halves[4] = {0x55, 0x55, 0x55, 0x55}, tops[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    static uint32_t zero[16], ones[16], lows[16], highs[16];
    for (int i = 0; i < 16; ++i) {
        ones[i] = 0x1234;
        lows[i] = 0xABCD0000u | (uint32_t)i;  /* differ only in bits 0-15 */
        highs[i] = 0xABCD0000u;
    }
    put(CODE_HASH(zero, keep, 0));
    put(CODE_HASH(ones, drop, 16) == CODE_HASH(zero, keep, 16));
    put(CODE_HASH(lows, halves, 16) == CODE_HASH(highs, halves, 16));
    put(CODE_HASH(lows, tops, 16) == CODE_HASH(highs, tops, 16));
    for (int i = 0; i < 16; ++i) {
        run_b[i] = 0x24080001u + (uint32_t)i;
        run_c[i] = 0x24090001u + (uint32_t)i;
        run_x[i] = 0x240A0001u + (uint32_t)i;
    }
    run_c[3] = 0x3C02800Du; run_c[4] = 0x2442D000u; /* lui v0,0x800D; addiu v0,v0,-0x3000 */
    /* The low half is sign-extended, so the upper half is one higher than the target's: 0x800D0000
       - 0x2FFC = 0x800CD004, the second word read back below. */
    run_c[6] = 0x3C03800Du; run_c[7] = 0x2463D004u;
    put(CODE_HASH(run_b, keep, 16));
    put(RECOGNISE(run_b, 0) != 2);  /* rewritten: A-function 0x44 answers */
    /* The OR is zero only if all three words are; run_b[2] is recorded on its own. */
    put(run_b[0] | run_b[1] | run_b[3]);
    put(run_b[2]);
    put(*(volatile uint32_t*)0x4C04);
    put(RECOGNISE(run_b, 0)); /* now blank: nothing to look at */
    *(volatile uint32_t*)0xAEF0 = 0;
    RECOGNISE(run_c, 1);
    put(*(volatile uint32_t*)0x800CD000u);
    put(*(volatile uint32_t*)0x800CD004u);
    put(run_c[2]);
    put(*(volatile uint32_t*)0xAEF0);
    put(RECOGNISE(run_x, 0) != 2);  /* unknown: reported, the program goes on */
    put(run_x[0]);
    /* Handlers on their own. */
    static uint32_t r[16];
    r[0] = 1;
    put(((patch_fn)0xBFC08078u)(r));
    put(r[2]); put(r[3]); put(r[5]); put(*(volatile uint32_t*)0x4BFC);
    /* lui at,0x800D and addiu at,at,-0x2FF0 form 0x800CD010, the address read after the handler.
       The same run goes through all three handlers, so their order matters. */
    r[7] = 0x3C01800Du; r[8] = 0x2421D010u;
    put(((patch_fn)0xBFC08288u)(r));
    put(*(volatile uint32_t*)0x800CD010u);
    put(r[2]);
    put(*(volatile uint32_t*)0xAEEC);
    put(((patch_fn)0xBFC080F4u)(r));
    ((void (*)(void))0xBFC07734u)();
    put(*(volatile uint32_t*)0xAEE8);
    ((void (*)(void))0xBFC07744u)();
    put(*(volatile uint32_t*)0xAEE8);
}

typedef uint32_t (*glyph_fn)(uint32_t code);
#define GLYPH_NUMBER ((glyph_fn)0xBFC03DE0u)
#define GLYPH_ADDRESS ((glyph_fn)0xBFC03E70u)

static void glyphs(void) {
    /* Mostly neighbouring pairs, such as 0x84BE and 0x84BF, so that a range limit between them
       shows. The first code has bit 16 set above a two-byte code. */
    static const uint32_t codes[] = {0x00018140u, 0x8141, 0x84BE, 0x84BF, 0x889E, 0x889F, 0x9872, 0x9873, 0x82A0};
    for (unsigned i = 0; i < sizeof codes / sizeof codes[0]; ++i) put(GLYPH_ADDRESS(codes[i]));
    put(GLYPH_NUMBER(0x813F));
    put(GLYPH_NUMBER(0x9873));
    put(GLYPH_NUMBER(0x8142) - GLYPH_NUMBER(0x8141));
}

void gpu_upload(int x, int y, int w, int h, const void* pixels);
unsigned gpu_status(void);
int gpu_wait(void);
int gpu_command(unsigned word);
void gpu_commands(const unsigned* words, int count);
void gpu_list(const void* list);

#define GPUREAD (*(volatile uint32_t*)0x1F801810u)

static void gpu(void) {
    static const uint16_t pixels[4] = {0x1234, 0x5678, 0x7FFF, 0x0421};
    put(gpu_wait());
    /* Comparing with the whole mask asks for both bits; a test for nonzero would pass with one. */
    put((gpu_status() & 0x14000000u) == 0x14000000u);  /* ready for commands and DMA */
    gpu_upload(16, 8, 2, 2, pixels);
    put(gpu_wait());
    /* Command, position and size, with y and height in the upper halves: the same 2 by 2 block at
       (16, 8) that was just uploaded. */
    static const unsigned copy[3] = {0xC0000000u, (8u << 16) | 16u, (2u << 16) | 2u};
    gpu_commands(copy, 3);
    /* Each read takes two 16-bit pixels, the first in the low half, so four pixels need exactly
       two reads: 0x56781234, then 0x04217FFF. */
    put(GPUREAD);
    put(GPUREAD);
    /* One list entry: the zero top byte says no command words follow, and the low 24 bits, all
       ones, end the chain. */
    static uint32_t list[2] = {0x00FFFFFFu, 0};
    gpu_list(list);
    put(gpu_command(0x00000000u));
}

typedef int (*dev_fn)(void* record, int a, int b);
#define W(a) (*(volatile uint32_t*)(a))

/* The serial console device's functions called as the kernel would. Reads
 * of the expansion port answer 0 here: nothing is ever received. */
static void serial(void) {
    static uint32_t rec[11];
    put(((uint32_t (*)(void))0xBFC07968u)());
    put(W(0xB050)); put(W(0xB04C)); put(W(0xAF44)); put(W(0xAF48));
    rec[1] = 2;                                   /* no such unit */
    put(((dev_fn)0xBFC079C8u)(rec, 0, 0));
    put(rec[6]); put(rec[0]);
    rec[1] = 0; rec[6] = 0;
    put(((dev_fn)0xBFC079C8u)(rec, 0, 0));
    put(rec[0]); put(W(0xAF44)); put(W(0xAF48));
    put(((dev_fn)0xBFC07CA4u)(rec, 0x7401, 5));
    put(W(0xAF40) & 1);
    put(((dev_fn)0xBFC07CA4u)(rec, 0x7401, 0));
    put(W(0xAF40) & 1);
    put(((dev_fn)0xBFC07CA4u)(rec, 0x6601, 0));
    put(rec[6]);
    put(((dev_fn)0xBFC07CA4u)(rec, 0x6602, 0));  /* nothing waiting */
    static char buf[4];
    rec[0] |= 4;                                  /* non-blocking */
    rec[2] = (uint32_t)buf; rec[3] = 3;
    put(((dev_fn)0xBFC07A74u)(rec, 1, 0));        /* the ring is empty */
    put(rec[3]);
    rec[3] = 0;
    put(((dev_fn)0xBFC07A74u)(rec, 1, 0));        /* nothing asked */
}

void tty_ring_put(uint32_t ring, int c);
int tty_ring_get(uint32_t ring);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, int (*fn)(void));
int EnableEvent(unsigned ev);
int CloseEvent(unsigned ev);
int StartRCnt(unsigned c);
void EnterCriticalSection(void);
void ExitCriticalSection(void);

#define RING 0xAF40u
/* Kept through the whole of serial_ring, so mode bits set in word 0 stay in force until they are
   cleared. */
static uint32_t tty_rec[11];
/* Sets the buffer and count afresh for each transfer. The device may change word 3, so callers
   read it afterwards. */
static int tty_transfer(int op, void* buf, int count) {
    tty_rec[2] = (uint32_t)buf;
    tty_rec[3] = (uint32_t)count;
    return ((dev_fn)0xBFC07A74u)(tty_rec, op, 0);
}
/* Records both ring pointers as offsets from the start of the buffer at 0xAF4C. Null pointers wrap
   round to 0xFFFF50B4. */
static void put_ring(void) {
    put(W(0xAF44) - 0xAF4C);
    put(W(0xAF48) - 0xAF4C);
}

/* Received characters that an interrupt handler puts into the ring, one a
 * VBlank, while a read waits for them. */
static volatile int vblank_fills;
/* Runs in the interrupt, giving one of 'v', 'b', 'l' at each of the first three VBlanks. It goes
   on counting after that but stores nothing more. */
static int fill_on_vblank(void) {
    if (vblank_fills < 3) tty_ring_put(RING, 0x100 | "vbl"[vblank_fills]);
    ++vblank_fills;
    return 0;
}

/* The console's input ring through the kernel's character functions, reads
 * that take the characters out, the kernel's report of a transfer the
 * device does not serve, a write to a port the program models in RAM (to see
 * the register accesses), and a write through the expansion port itself,
 * whose transmitter is always ready and whose bytes are console output. */
static void serial_ring(void) {
    static char buf[300];
    ((dev_fn)0xBFC079C8u)(tty_rec, 0, 0);          /* open: the ring empty */
    const char* text = "Hi!";
    for (const char* c = text; *c; ++c) tty_ring_put(RING, 0x100 | *c);
    put_ring();                                     /* three in */
    /* Asks for exactly what was stored. No handler fills the ring yet, so a longer blocking read
       would have nothing to end it. */
    put(tty_transfer(1, buf, 3));                   /* a blocking read takes them */
    put_bytes(buf, 4);
    put(tty_rec[3]);
    put_ring();
    put(tty_ring_get(RING));                        /* empty: -1, nothing moves */
    put_ring();

    /* 0xB04A is offset 254 of the 256-byte buffer. Three characters go to offsets 254, 255 and 0,
       which leaves the write pointer at 1. */
    W(0xAF44) = W(0xAF48) = 0xB04A;                 /* two bytes from the end */
    tty_ring_put(RING, 'w'); tty_ring_put(RING, 'r'); tty_ring_put(RING, -'p');
    put_ring();                                     /* the write pointer wrapped */
    put(tty_ring_get(RING)); put(tty_ring_get(RING)); put(tty_ring_get(RING));
    put_ring();

    W(0xAF44) = W(0xAF48) = 0xAF4C;
    /* Equal pointers mean empty, so one byte must stay free and the ring holds 255 of its 256. */
    for (int i = 0; i < 300; ++i) tty_ring_put(RING, i);
    put_ring();                                     /* 255 fit; the rest dropped */
    tty_rec[0] |= 4;                                /* non-blocking: what there is */
    put(tty_transfer(1, buf, 300));
    put(tty_rec[3]);
    /* buf[254] is the last character that fitted, 254 itself. The mask removes the sign extension
       a signed char would bring. */
    put(buf[0]); put(buf[254] & 0xFF);
    put_ring();
    /* Blocking mode has to be back before the read that waits for the VBlank characters, or it
       could return before they arrive. */
    tty_rec[0] &= ~4u;

    W(0xAF44) = W(0xAF48) = 0;                      /* no buffer: nothing stored */
    tty_ring_put(RING, 'x');
    put_ring();
    /* The handler's characters need a valid buffer again, or the waiting read would never get
       them. */
    W(0xAF44) = W(0xAF48) = 0xAF4C;

    vblank_fills = 0;                               /* a read that waits */
    unsigned ev = OpenEvent(0xF2000003u, 2, 0x1000, fill_on_vblank);
    EnableEvent(ev);
    StartRCnt(3);                                   /* the VBlank interrupt on */
    ExitCriticalSection();
    put(tty_transfer(1, buf, 3));
    /* Interrupts go off before the event is closed and the results are read, so the handler cannot
       run in between. */
    EnterCriticalSection();
    CloseEvent(ev);
    put_bytes(buf, 3);
    /* Further VBlanks may pass before interrupts are off, so the exact count depends on timing and
       only the minimum is recorded. */
    put(vblank_fills >= 3);

    put(tty_transfer(3, buf, 1));                   /* no such operation */
    put(tty_transfer(2, buf, 1));                   /* a write the mode does not allow */

    static uint8_t port[4], control[4];
    /* The real register addresses are saved before the device is pointed at RAM. Without putting
       them back, the last write would go to the arrays and not to the console. */
    const uint32_t status_at = W(0xB050), control_at = W(0xB04C);
    port[0] = 0x08;                                 /* the transmitter takes a byte */
    W(0xB050) = (uint32_t)port;
    W(0xB04C) = (uint32_t)control;
    /* Bit 1 of the mode word allows writing; the same operation was tried above without it. */
    tty_rec[0] |= 2;
    put(tty_transfer(2, "ok\n", 2));               /* a count of n sends n + 1 */
    /* Plain RAM keeps only the latest store, so this is the last byte sent, the newline. */
    put(port[2]);
    put(control[2]);
    put(tty_rec[3]);
    W(0xB050) = status_at;
    W(0xB04C) = control_at;
    put(tty_transfer(2, "port\n", 4));           /* the expansion port itself takes them */
    put(tty_rec[3]);
}

/* The card frame checksum routines on a frame whose every byte counts. */
typedef uint32_t (*frame_fn)(uint8_t* frame);
static void card_frames(void) {
    static uint8_t frame[128];
    /* The factor 37 is odd, so the 127 values all differ modulo 256: 11, 48, 85 and so on. Byte
       127 is left at zero for the first routine, and is recorded after it. */
    for (int i = 0; i < 127; ++i) frame[i] = (uint8_t)(i * 37 + 11);
    put(((frame_fn)0xBFC0039Cu)(frame));
    put(frame[127]);
    put(((frame_fn)0xBFC003C4u)(frame));
    /* Flips a single bit of the data and leaves byte 127 alone, so the second routine sees the
       same frame once intact and once damaged. */
    frame[126] ^= 0x40;
    put(((frame_fn)0xBFC003C4u)(frame));
}

/* A marker word after each section shows where the results went out of step if a section writes
   too many or too few. The returned count includes the markers and the final 0x600D. */
int main(void) {
    formatted();
    put(0xAAAA0001u);
    strings();
    put(0xAAAA0002u);
    blocks();
    put(0xAAAA0003u);
    numbers();
    put(0xAAAA0004u);
    sort_search();
    put(0xAAAA0005u);
    recognition();
    put(0xAAAA0006u);
    glyphs();
    put(0xAAAA0007u);
    gpu();
    put(0xAAAA0008u);
    serial();
    put(0xAAAA0009u);
    serial_ring();
    put(0xAAAA000Au);
    card_frames();
    put(0x600Du);
    return o;
}
