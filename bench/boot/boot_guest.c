/* The boot executable of the benchmark disc: its first instruction is where
 * the measurement stops. */
int main(void) { return 1; }
