/* Started from a test disc: hands the machine to CHILD.EXE by name through
 * the load-and-run call, which never comes back. */
int printf(const char* fmt, ...);
void ExitCriticalSection(void);
void LoadExec(const char* name, unsigned stack, unsigned size);

int main(void) {
    ExitCriticalSection();
    printf("parent\n");
    LoadExec("cdrom:\\child.exe", 0x801FFE00u, 0x100u);
    printf("back in the parent\n");
    return 0;
}
