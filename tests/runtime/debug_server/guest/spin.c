/* Runs forever without touching anything: a session that only the host
 * stops. */
int main(void) {
    for (;;) __asm__ volatile("" ::: "memory");
    return 0;
}
