// Linked into the window and OpenGL test programs of sanitizer builds only.
//
// Mesa unloads its DRI driver when the display closes, before LeakSanitizer
// reports at exit, so the driver's own leaks arrive with no module name and
// cannot be told from ours. Keeping every module loaded lets the report name
// the library, and the suppressions below drop the known library leaks; a
// leak in our code still fails the test.
#include <cstddef>

extern "C" int dlclose(void*) { return 0; }

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"  // SDL's session-bus connection, never shut down
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libLLVM\n";
}
