// A scratch folder per test with small helpers to write fixture files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        // dir_ is copied from temp_, so temp_ is created first and stays owned here until TearDown
        // drops it.
        temp_ = std::make_unique<psx_test::TempDir>("psx_config");
        dir_ = temp_->path;
    }
    void TearDown() override { temp_.reset(); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto p = dir_ / name;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream dies at the semicolon, which flushes and closes the file before the
        // caller loads it; binary mode keeps newlines and NUL bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string read(const std::filesystem::path& p) {
        std::string s;
        psx::read_file(p, s);
        return s;
    }
    // Replaces every "{P}" by the text of path.
    static std::string with_path(std::string text, const std::filesystem::path& path) {
        // Text without the marker comes back unchanged; 3 is the length of {P}.
        for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, path.string());
        return text;
    }

    std::unique_ptr<psx_test::TempDir> temp_;
    std::filesystem::path dir_;
};
