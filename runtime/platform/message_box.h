// Modal message boxes through the windowing library; a log line is the
// caller's job (headless runs never reach this).
#pragma once

#include <string>
#include <vector>

enum PsxMessageKind { PSX_MESSAGE_INFO, PSX_MESSAGE_WARNING, PSX_MESSAGE_ERROR };

// A box that no way could show on a display that is there (the windowing
// library's box failed each time it was tried): its words, for the window
// that opens next to tell the player.
struct PsxUnshownBox {
    std::string title, text;
};
// The boxes not shown since the last call, oldest first.
std::vector<PsxUnshownBox> psx_message_boxes_unshown();

// Shows the box and waits until the player closes it, or until the stop
// check set below answers non-zero: then the box is closed (its process and
// everything it started ended and reaped) and this returns. No box is shown
// without a display, nor while a test's dialog stub is selected
// (RECOMP_UI_PICKER_ANSWER or PSX_FILE_DIALOG_ANSWER set); that is logged.
extern "C" void psx_show_message_box(PsxMessageKind kind, const char* title, const char* message);

// The program's "a stop was asked for" test, polled while a box is open.
typedef int (*PsxMessageBoxStop)(void);
extern "C" void psx_message_box_set_stop_check(PsxMessageBoxStop stop_requested);

// The program's stop path (it ends the program as a stop signal does), taken
// when a box was closed by a stop signal while none of the program's windows
// is open: during its start, where nothing else would look at the stop
// before the next window or box. A display that goes away under a box is
// said (psx_display_loss_report) and left to the box's caller: the start
// ends at its next use of the display, or with its own status when the box
// was its refusal's last word.
typedef void (*PsxMessageBoxTakeStop)(void);
extern "C" void psx_message_box_set_stop_taker(PsxMessageBoxTakeStop take_stop);
