// Small text helpers shared by the binding stores' readers and writers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace launcher_text {

std::string trim(const std::string& s);
std::string lower(std::string s);
// The largest binding file the launcher reads (the game's own bound for its
// input mapping); a larger one is none of the program's.
inline constexpr uint64_t kMaxBindingBytes = uint64_t(1) << 20;
// Whole lines of a text file, each without its line break, however long (as
// the game reads its binding files: a long comment read in pieces would make
// its tail look like a binding), through the one way in for files read at
// start; false when nothing usable stands there (nothing is said: the
// loaders say it).
bool read_lines(const char* path, std::vector<std::string>& lines);
// Replaces the file with text, atomically; false when it cannot be written.
bool publish(const char* path, const std::string& text);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace launcher_text
