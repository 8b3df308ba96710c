// A scratch folder per test with small helpers to write fixture files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("psx_config_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto p = dir_ / name;
        std::filesystem::create_directories(p.parent_path());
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
        for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, path.string());
        return text;
    }

    std::filesystem::path dir_;
};
