// Modal message boxes through the windowing library; a log line is the
// caller's job (headless runs never reach this).
#pragma once

enum PsxMessageKind { PSX_MESSAGE_INFO, PSX_MESSAGE_WARNING, PSX_MESSAGE_ERROR };

extern "C" void psx_show_message_box(PsxMessageKind kind, const char* title, const char* message);
