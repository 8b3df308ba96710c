/* Sums the squares of 0 to 15 through a table: 1240. */
static unsigned table[16];

int main(void) {
    unsigned s = 0;
    for (unsigned i = 0; i < 16; ++i) table[i] = i * i;
    for (unsigned i = 0; i < 16; ++i) s += table[i];
    return (int)s;
}
