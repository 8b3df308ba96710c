/*
 * Checks UTF-8 to UTF-16 conversion, for single strings and for NUL-separated lists ending in an
 * empty entry.
 */
#include <gtest/gtest.h>

#include "platform/utf8.h"

TEST(Utf8, Conversions) {
    EXPECT_EQ(psx_win_utf8::from_utf8(nullptr), u"");
    EXPECT_EQ(psx_win_utf8::from_utf8(""), u"");
    EXPECT_EQ(psx_win_utf8::from_utf8("Caf\xC3\xA9"), u"Caf\u00e9");
    EXPECT_EQ(psx_win_utf8::from_utf8("\xF0\x9F\x8E\xAE"), u"\U0001F3AE");
    // One malformed sequence empties the whole result, valid prefix included.
    EXPECT_EQ(psx_win_utf8::from_utf8("bad \xC3"), u"");
    EXPECT_EQ(psx_win_utf8::from_utf8("\xC0\xAF"), u"");  // overlong
    EXPECT_EQ(psx_win_utf8::from_utf8("\xED\xA0\x80"), u"");  // surrogate
}

TEST(Utf8, MultiSz) {
    const char list[] = "Disc images\0*.cue;*.bin\0";
    const std::u16string out = psx_win_utf8::multi_sz_from_utf8(list);
    // 11 characters and a NUL, twice, then the closing NUL: 25 units.
    EXPECT_EQ(out, std::u16string(u"Disc images\0*.cue;*.bin\0\0", 25));
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(nullptr), std::u16string(2, u'\0'));
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(""), std::u16string(2, u'\0'));
}
