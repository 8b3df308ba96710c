// Text from outside the program (a file's line in a parse error, a package's
// name, a disc's label, a peer's message) reaches the terminal and the log
// only as text: a terminal takes control bytes in it as commands (an escape
// sequence recolours, moves the cursor, retitles the window or answers
// back), so none passes. Every line either stream carries goes through one
// place, the program's standard streams below.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace psx {

// The text as a terminal may be given it. Line feeds and tabs stay, and so
// does valid UTF-8; every other C0 control byte is shown in caret notation
// ("^[" for ESC, "^M" for a carriage return), DEL as "^?", and a C1 control
// (U+0080..U+009F) or a byte that is no part of valid UTF-8 as U+FFFD. No
// backslash is added, so JSON text stays JSON. With held given, an
// incomplete UTF-8 sequence at the end is not judged: it is returned there,
// for the piece that follows.
std::string terminal_text(std::string_view text, std::string* held = nullptr);

}  // namespace psx

// Makes the process's stdout and stderr line-buffered streams that write
// through psx::terminal_text to descriptors 1 and 2 (a write that fails goes
// on quietly, and is kept for psx_answer_end); with a copy set, every piece also goes there as the terminal
// gets it (the program's log). Called first in main; later calls keep the
// streams there are.
void psx_terminal_streams_start();
// The copy of what the streams write; null: none. What they wrote before a
// copy was first set (the start's first lines) goes to it first, so that
// the copy holds every line the terminal got.
void psx_terminal_streams_set_copy(void (*copy)(const char* data, size_t size));

// The end of an answer a program gives on its standard output and ends with
// (its help, a list, a verdict, a report; a game's running log is none):
// the output is flushed, and when any of it could not be written (a full
// disk, a pipe whose reader has left) that is said on the error stream
// ("<who>: the output could not be written (<why>)") and the answer is an
// error: 1 in place of code. Returns code otherwise.
int psx_answer_end(const char* who, int code);

// The descriptor the copy writes to (-1: none), for psx_terminal_say.
void psx_terminal_streams_set_copy_fd(int fd);
// A line of the program's own text said where no stream may be used (a
// signal handler, a thread inside a library's callback, a stop on its way
// out): written whole to descriptor 2 and to the copy's descriptor, with a
// write each, and nothing else (safe in a signal handler).
void psx_terminal_say(const char* line);
