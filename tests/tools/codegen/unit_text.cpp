/*
 * Cuts functions out of generated source by plain text search and checks the order of their parts;
 * the lookups by name and by entry both end in function_text.
 */
#include "unit_text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace codegen_test {

// The search resumes one character on, so overlapping matches count: "aa" stands twice in "aaa".
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

std::string function_text(const std::string& unit, const std::string& signature) {
    const size_t b = unit.find(signature);
    if (b == std::string::npos) return {};
    // The first closing brace in column 0 ends the function and is left out; nested braces are
    // indented.
    return unit.substr(b, unit.find("\n}\n", b) - b);
}

std::string named_function(const std::string& unit, const std::string& name) {
    return function_text(unit, "void " + name + "(CPUState* ctx) {");
}

std::string game_function(const std::string& unit, uint32_t entry) {
    char name[24];
    std::snprintf(name, sizeof name, "func_%08X", entry);
    return named_function(unit, name);
}

void expect_in_order(const std::string& text, std::initializer_list<std::string> parts) {
    size_t prev = 0;
    const std::string* prev_part = nullptr;
    for (const std::string& p : parts) {
        // Searched from the start of the text, so a part's first occurrence is the one compared.
        const size_t at = text.find(p);
        ASSERT_NE(at, std::string::npos) << "missing: " << p;
        if (prev_part) {
            EXPECT_LT(prev, at) << *prev_part << " should come before " << p;
        }
        prev = at;
        prev_part = &p;
    }
}

}  // namespace codegen_test
