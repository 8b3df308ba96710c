#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "config/config_helpers.h"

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
    const fs::path base = fs::temp_directory_path() / ("psx_root_" + std::to_string(getpid()));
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
    fs::remove_all(base);
}
