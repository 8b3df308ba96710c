/* Loaded by name by the parent program: shows its arguments and stack. */
int printf(const char* fmt, ...);

int main(int a0, int a1) {
    unsigned sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    printf("child %d %d sp %08x\n", a0, a1, sp & 0xFFFFFF00u);
    return 0;
}
