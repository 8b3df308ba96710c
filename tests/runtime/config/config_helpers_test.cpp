#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "config/config_helpers.h"
#include "config/config_values.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

TEST(ConfigHelpers, ParseHex) {
    EXPECT_EQ(KestruneV4::parse_hex("0x80010000", "entry"), 0x80010000u);
    EXPECT_EQ(KestruneV4::parse_hex("  1F800000zz", "x"), 0x1F800000u);
    EXPECT_EQ(KestruneV4::parse_hex("FFFFFFFF", "x"), 0xFFFFFFFFu);
    try {
        KestruneV4::parse_hex("zz", "load_address");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("config field 'load_address': expected hex string, got 'zz' (", 0), 0u);
    }
    EXPECT_THROW(KestruneV4::parse_hex("1ffffffff", "x"), std::runtime_error);
    EXPECT_THROW(KestruneV4::parse_hex("", "x"), std::runtime_error);
    EXPECT_EQ(KestruneV4::parse_hex("-1", "x"), 0xFFFFFFFFu);  // negated modulo 2^32
    EXPECT_EQ(KestruneV4::parse_hex(" -0x10", "x"), 0xFFFFFFF0u);
    EXPECT_THROW(KestruneV4::parse_hex("--1", "x"), std::runtime_error);
    EXPECT_THROW(KestruneV4::parse_hex("-100000000", "x"), std::runtime_error);
}

TEST(ConfigHelpers, DeriveOutStem) {
    EXPECT_EQ(KestruneV4::derive_out_stem(".exe"), "");
    EXPECT_EQ(KestruneV4::derive_out_stem("a.ExE"), "a");
    EXPECT_EQ(KestruneV4::derive_out_stem("SCES_123.45.BIN"), "SCES_123.45");
    EXPECT_EQ(KestruneV4::derive_out_stem("exe"), "exe");
    EXPECT_EQ(KestruneV4::derive_out_stem("game.iso"), "game.iso");
}

TEST(ConfigHelpers, FindProjectRoot) {
    const psx_test::TempDir temp("psx_root");
    const fs::path& base = temp.path;
    fs::create_directories(base / ".git");
    fs::path deep = base;
    for (int i = 0; i < 9; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    // Nine levels below the marker is past the eight folders searched.
    EXPECT_EQ(KestruneV4::find_project_root(deep / "bios.toml"), deep);
    const fs::path near = base / "d0" / "d1";
    EXPECT_EQ(KestruneV4::find_project_root(near / "bios.toml"), base);
    fs::create_directories(near / "licenses");
    std::ofstream(near / "licenses" / "kestrune-LICENSE") << "x";
    EXPECT_EQ(KestruneV4::find_project_root(near / "bios.toml"), near);
}

// Long lines: toml11 spent the line's length on every value, so a long
// one-line array took seconds (bench/config measures it). Such lines are
// read with each array element on a line of its own; the document is the
// same. What cannot be split that way is refused past kMaxTomlLine.
TEST(ConfigHelpers, LongLinesReadTheSameOrAreRefused) {
    using KestruneV4::cfg::parse_toml_text;
    std::string line = "[[list]]\nwords = [";
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        // Commas and brackets inside strings, nested arrays and inline
        // tables in between: none may move.
        words.push_back("w" + std::to_string(i) + (i % 7 == 0 ? ", [x] {y}" : ""));
        line += "\"" + words.back() + "\", ";
        if (i % 1000 == 0) line += "# a comment, [with] brackets\n";
    }
    line += "]\nmixed = [[1, 2], {a = [3, 4], b = 'x,y'}, 5]\n";
    const toml::value doc = parse_toml_text(line, "long.toml");
    const toml::value& first = doc.at("list").as_array().at(0);
    const auto& arr = first.at("words").as_array();
    ASSERT_EQ(arr.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(arr[i].as_string().str, words[i]);
    const auto& mixed = first.at("mixed").as_array();
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[1].at("a").as_array().at(1).as_integer(), 4);
    EXPECT_EQ(mixed[1].at("b").as_string().str, "x,y");

    // A long one-line array inside an inline table may not be split.
    std::string table = "t = {a = [";
    while (table.size() <= KestruneV4::cfg::kMaxTomlLine) table += "1, ";
    table += "]}\n";
    try {
        parse_toml_text(table, "long.toml");
        ADD_FAILURE() << "a line too long to split was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "TOML syntax error in long.toml: a line longer than 4096 characters");
    }
    // A line no longer than the limit is read as it stands.
    std::string string_line = "s = \"" + std::string(KestruneV4::cfg::kMaxTomlLine - 10, 'x') + "\"\n";
    EXPECT_EQ(parse_toml_text(string_line, "ok.toml").at("s").as_string().str.size(), KestruneV4::cfg::kMaxTomlLine - 10);
}
