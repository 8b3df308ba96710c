// The command families, in lookup order. A family is one file defining a
// null-terminated DebugCommand array; adding one is a declaration and a row
// here.
#include "debug_server/server_state.h"

// Collects the command arrays defined by the family files and hands them to the debug server at
// startup. The declarations carry no size, so the null row at the end of an array is the only sign
// of where it stops. debug_server_add_builtin_commands walks kFamilies from top to bottom and
// passes each array on, so the order of the rows is the order of registration.
extern const DebugCommand kDebugCommandsCore[];
extern const DebugCommand kDebugCommandsProfiling[];
extern const DebugCommand kDebugCommandsMemory[];
extern const DebugCommand kDebugCommandsGpuGeometry[];
extern const DebugCommand kDebugCommandsHostProfile[];
extern const DebugCommand kDebugCommandsWidescreen[];
extern const DebugCommand kDebugCommandsMods[];
extern const DebugCommand kDebugCommandsPresentation[];
extern const DebugCommand kDebugCommandsGlRings[];
extern const DebugCommand kDebugCommandsRenderSettings[];
extern const DebugCommand kDebugCommandsRenderPasses[];
extern const DebugCommand kDebugCommandsIrqDma[];
extern const DebugCommand kDebugCommandsCdrom[];
extern const DebugCommand kDebugCommandsSpu[];
extern const DebugCommand kDebugCommandsSio[];
extern const DebugCommand kDebugCommandsGuestTraces[];
extern const DebugCommand kDebugCommandsDirtyRam[];
extern const DebugCommand kDebugCommandsFnTrace[];
extern const DebugCommand kDebugCommandsCard[];
extern const DebugCommand kDebugCommandsWatch[];
extern const DebugCommand kDebugCommandsProbe[];
extern const DebugCommand kDebugCommandsInput[];
extern const DebugCommand kDebugCommandsSavestate[];
extern const DebugCommand kDebugCommandsHistory[];
extern const DebugCommand kDebugCommandsDispatch[];
extern const DebugCommand kDebugCommandsInsn[];
extern const DebugCommand kDebugCommandsMdec[];
extern const DebugCommand kDebugCommandsGpuCapture[];
extern const DebugCommand kDebugCommandsScreenshot[];
extern const DebugCommand kDebugCommandsOverlay[];
extern const DebugCommand kDebugCommandsCd[];
extern const DebugCommand kDebugCommandsFreezeRings[];

namespace {

// Holds pointers, not copies; the arrays have static storage, so the pointers stay valid for the
// whole run. A family that is declared above but has no row here links without complaint, yet its
// commands are not registered, while a row whose array is defined nowhere fails at link time.
const DebugCommand* const kFamilies[] = {
    kDebugCommandsCore,
    kDebugCommandsProfiling,
    kDebugCommandsMemory,
    kDebugCommandsGpuGeometry,
    kDebugCommandsHostProfile,
    kDebugCommandsWidescreen,
    kDebugCommandsMods,
    kDebugCommandsPresentation,
    kDebugCommandsGlRings,
    kDebugCommandsRenderSettings,
    kDebugCommandsRenderPasses,
    kDebugCommandsIrqDma,
    kDebugCommandsCdrom,
    kDebugCommandsSpu,
    kDebugCommandsSio,
    kDebugCommandsGuestTraces,
    kDebugCommandsDirtyRam,
    kDebugCommandsFnTrace,
    kDebugCommandsCard,
    kDebugCommandsWatch,
    kDebugCommandsProbe,
    kDebugCommandsInput,
    kDebugCommandsSavestate,
    kDebugCommandsHistory,
    kDebugCommandsDispatch,
    kDebugCommandsInsn,
    kDebugCommandsMdec,
    kDebugCommandsGpuCapture,
    kDebugCommandsScreenshot,
    kDebugCommandsOverlay,
    kDebugCommandsCd,
    kDebugCommandsFreezeRings,
};

}  // namespace

void debug_server_add_builtin_commands() {
    // Remembers across calls that the families were handed over, so a repeated call does not
    // register them a second time.
    static bool added = false;
    if (added) return;
    // Set before the loop, so a call made again from within the registration would return at once.
    added = true;
    for (const DebugCommand* family : kFamilies) debug_server_add_commands(family);
}
