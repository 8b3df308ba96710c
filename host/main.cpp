#include <cstdio>

#include "psx_fatal.h"

int main(int, char**) {
#ifdef PSX_RELEASE_USA
    const char* title = "Marrowgate Recompiled (USA)";
#else
    const char* title = "Marrowgate Recompiled";
#endif
    std::printf("%s %s\n", title, psx_build_string());
    return 0;
}
