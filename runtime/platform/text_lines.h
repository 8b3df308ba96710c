// A text file's lines, for the readers and writers that go through a file
// line by line.
#pragma once
#include <string>
#include <vector>

namespace psx {

// The text's lines without their line feeds (a carriage return stays); a
// text that ends in a line feed has no empty last line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace psx
