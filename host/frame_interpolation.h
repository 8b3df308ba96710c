// Hands the frame-interpolation settings to the OpenGL renderer: at window
// start-up and whenever the guest's video standard changes its frame rate.
#pragma once

void host_apply_frame_interpolation();
