#!/usr/bin/env bash
# file_doors_check_test.sh <c++ compiler> <cmake> <the check's arguments>...
# The check finds each way of opening, removing or renaming a file by name
# in an object of the product: one object per way, compiled here, is added
# to the product's objects, and the check must fail naming each object and
# its function.
source "$(dirname "${BASH_SOURCE[0]}")/check_cases.sh" "$@"

cases=(
  'fopen|#include <cstdio>
int f() { return std::fopen("x", "r") != nullptr; }'
  'open|#include <fcntl.h>
int f() { return ::open("x", O_RDONLY); }'
  'openat|#include <fcntl.h>
int f() { return ::openat(AT_FDCWD, "x", O_RDONLY); }'
  'creat|#include <fcntl.h>
int f() { return ::creat("x", 0644); }'
  'std::basic_filebuf|#include <fstream>
int f() { std::ifstream in("x"); return in.good(); }'
  'std::basic_filebuf|#include <fstream>
int f() { std::ofstream out("x"); return out.good(); }'
  'std::filesystem::copy_file|#include <filesystem>
int f() { return std::filesystem::copy_file("x", "y"); }'
  'stbi_load|extern "C" unsigned char* stbi_load(const char*, int*, int*, int*, int);
int f() { int w, h, n; return stbi_load("x", &w, &h, &n, 4) != nullptr; }'
  'FT_New_Face|extern "C" int FT_New_Face(void*, const char*, long, void**);
int f() { void* face; return FT_New_Face(nullptr, "x", 0, &face); }'
  'SDL_RWFromFile|extern "C" void* SDL_RWFromFile(const char*, const char*);
int f() { return SDL_RWFromFile("x", "rb") != nullptr; }'
  'unlink|#include <unistd.h>
int f() { return ::unlink("x"); }'
  'rename|#include <cstdio>
int f() { return std::rename("x", "y"); }'
  'renameat2|#include <fcntl.h>
#include <stdio.h>
int f() { return ::renameat2(AT_FDCWD, "x", AT_FDCWD, "y", RENAME_NOREPLACE); }'
  'std::filesystem::remove|#include <filesystem>
int f() { std::error_code ec; return std::filesystem::remove("x", ec); }'
  'std::filesystem::remove_all|#include <filesystem>
int f() { std::error_code ec; return int(std::filesystem::remove_all("x", ec)); }'
  'rmdir|#include <unistd.h>
int f() { return ::rmdir("x"); }'
  'nftw|#include <ftw.h>
#include <cstdio>
int f() { return ::nftw("x", [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); }, 8, FTW_DEPTH | FTW_PHYS); }'
  'std::filesystem::rename|#include <filesystem>
int f() { std::error_code ec; std::filesystem::rename("x", "y", ec); return 0; }'
  'psx::read_file|#include <filesystem>
#include <string>
namespace psx { bool read_file(const std::filesystem::path&, std::string&); }
int f() { std::string s; return psx::read_file("x", s); }'
)
check_cases way '.*' "open files"
