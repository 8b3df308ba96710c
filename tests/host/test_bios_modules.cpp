// The BIOS module builder of the start-up tests' programs, present only when
// HOST_TEST_BIOS_MODULES is set: it knows every 512 KiB image as
// "SCPH-MODULE", builds none, and says on stderr when it is asked to.
#include <cstdio>
#include <cstdlib>

#include "psx_bios_module.h"

int psx_bios_module_supported(const char*) { return std::getenv("HOST_TEST_BIOS_MODULES") != nullptr; }

const char* psx_bios_module_known_id(uint32_t, uint64_t size) { return size == 524288 ? "SCPH-MODULE" : nullptr; }

int psx_bios_module_is_cached(const char*, const char*) { return 0; }

const PsxBiosBackend* psx_bios_module_acquire(const char* path, const char*, int build, char* error,
                                             size_t error_size) {
    std::fprintf(stderr, "test-modules: acquire %s build=%d\n", path, build);
    if (error && error_size) std::snprintf(error, error_size, "the test builds no modules");
    return nullptr;
}

// No build runs, so no progress is reported.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn, void*) {}
