// Native file and folder dialogs (zenity or kdialog, started with an
// argument vector), with the caller's file-type filter enforced on the
// chosen file. -1 asks the caller for its built-in browser.
#pragma once

// An open-file dialog, opened at a start file or folder (null or empty: the
// dialog's choice).
int launcher_try_pick_file_in(const char* title, const char* const* patterns, int pattern_count,
                              const char* description, const char* start_path, char* out, int out_size);
// A save dialog, opened in a start folder (or at a start file).
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, const char* start_path, char* out, int out_size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, int out_size);
int launcher_file_picker_selftest();
// Whether the file's extension matches one of the patterns ("*", "*.*" or
// "*.ext", case-insensitive on the last extension).
bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int pattern_count);
