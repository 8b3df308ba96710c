#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_lines.h"

TEST(TextLines, EachLineOnceWithoutItsLineFeed) {
    using Lines = std::vector<std::string>;
    const struct {
        std::string in;
        Lines out;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},                      // no line feed after the last line
        {"a\n", {"a"}},                    // no empty line after the last line feed
        {"a\nb", {"a", "b"}},
        {"\n\nc\n", {"", "", "c"}},        // empty lines stay
        {"a\r\nb\r\n", {"a\r", "b\r"}},    // a carriage return is the line's own
    };
    for (const auto& c : cases) EXPECT_EQ(psx::split_lines(c.in), c.out) << c.in;
}
