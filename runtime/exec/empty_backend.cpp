// The backend the program links until the generated BIOS exists: no rows, so
// every pc goes to dirty-RAM execution and the interpreter.
#include "psx_dispatch.h"

namespace {
const PsxBiosDispatchTable kEmptyTable = {nullptr, 0, 0, 0, 0, 0, 0, 0};
}

extern "C" {

PSX_DEFINE_BIOS_DISPATCH(Empty, kEmptyTable)

static const PsxBiosImage kEmptyImage = {
    0, 0, 0, 0, 0, 0x80000, 0, 0,
    "", "INTERPRETER", 1, 0,
};

const PsxBiosBackend Empty_psx_bios_backend = {
    &kEmptyImage, Empty_psx_dispatch, Empty_psx_dispatch_call, nullptr, 0, 0, nullptr, 0, 0,
};

const PsxBiosBackend* const psx_bios_builtin_registry[] = {&Empty_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;

}  // extern "C"
