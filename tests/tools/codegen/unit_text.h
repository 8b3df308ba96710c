// Reading generated units as text in the shape tests.
#ifndef PSX_CODEGEN_TEST_UNIT_TEXT_H
#define PSX_CODEGEN_TEST_UNIT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace codegen_test {

// How many times `what` stands in `s`.
size_t count(const std::string& s, const std::string& what);
// The body of the function whose definition begins with `signature`
// (empty when there is none).
std::string function_text(const std::string& unit, const std::string& signature);
// The host function `name`.
std::string named_function(const std::string& unit, const std::string& name);
// The game function func_<entry>.
std::string game_function(const std::string& unit, uint32_t entry);
// Every part is in `text`, each after the one before.
void expect_in_order(const std::string& text, std::initializer_list<std::string> parts);

}  // namespace codegen_test

#endif
