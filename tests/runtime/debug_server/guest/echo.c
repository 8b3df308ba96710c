/* Keeps answering what it reads: the word after 0x80100000 is always the
 * word there plus one, so a test sees a host write through the guest. */
int main(void) {
    volatile unsigned* const in = (volatile unsigned*)0x80100000u;
    volatile unsigned* const out = (volatile unsigned*)0x80100004u;
    for (;;) *out = *in + 1u;
    return 0;
}
