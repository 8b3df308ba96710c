// What the launcher window tells the player in its game panel, whole and in
// the warning colour, for as long as it is open: a file the launcher (or the
// program around it) cannot keep a choice in, a choice it could not record.
// Each is a listed notice (platform/notice_text.h), said on the terminal and
// in the log as it is told.
#pragma once
#include <string>
#include <vector>

#include "platform/notice_text.h"

// Adds a notice for the window that is open or opens next.
void launcher_notice_tell(const psx::NoticeText& text);
// The notices told, oldest first.
const std::vector<std::string>& launcher_notices();
// The window closed: its notices go with it.
void launcher_notices_clear();

// A file of the launcher's that cannot keep what it should: the cause (what
// is lost, and why) and the file.
void launcher_notice_file(const std::string& cause, const std::string& path);
// A file written when the launcher closes (what: "The launcher window's
// size") that cannot be written now: told, with the file, before the player
// chooses anything. A program folder that takes no file at all is told once,
// by the folder's own notice. True when the file cannot be written.
bool launcher_notice_if_unwritable(const std::string& what, const std::string& path);
