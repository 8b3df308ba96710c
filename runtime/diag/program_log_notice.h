// The notice that tells the player why no log is kept (the program's log,
// psx_program_log.h), in the words the screen takes.
#pragma once
#include <optional>

#include "platform/notice_text.h"

namespace psx {

// "Messages appear on the terminal only: " and psx_program_log_problem's
// words ("no log could be made (Is a directory). File: ..."); none while a
// log is kept or none was started.
std::optional<NoticeText> program_log_notice();

}  // namespace psx
