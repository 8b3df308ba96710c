// The state of the layer of a build without an OpenXR runtime: its status
// record and the frame sink. While a sink is set the status reports the
// layer compiled, begin and quad succeed and end hands its metadata flag and
// callback to the sink; nothing in the program sets one (the renderer's
// tests do, to see what it hands the layer).
#pragma once
#include "psx_openxr.h"

typedef int (*OpenXrFrameSink)(int metadata, OpenXrCopyFn copy);

extern OpenXrStatus openxr_layer_status;
extern OpenXrFrameSink openxr_frame_sink;
