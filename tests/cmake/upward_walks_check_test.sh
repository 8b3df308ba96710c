#!/usr/bin/env bash
# upward_walks_check_test.sh <c++ compiler> <cmake> <the check's arguments>...
# The check finds each way of walking up the folder tree in an object of the
# product: one object per way, compiled here, is added to the product's
# objects, and the check must fail naming each object and its step up.
source "$(dirname "${BASH_SOURCE[0]}")/check_cases.sh" "$@"

cases=(
  'parent_path|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  for (;;) {
    std::error_code ec;
    if (fs::exists(d / "x.toml", ec)) return d;
    fs::path up = d.parent_path();
    if (up.empty() || up == d) return {};
    d = up;
  }
}'
  'parent_path|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  for (int i = 0; i < 4 && d != d.root_path(); ++i, d = d.parent_path())
    if (fs::is_regular_file(d / "x.toml")) return d;
  return {};
}'
  'remove_filename|#include <filesystem>
namespace fs = std::filesystem;
fs::path f(fs::path d) {
  while (d.has_parent_path()) {
    if (fs::exists(d / "x.toml")) return d;
    fs::path before = d;
    d = d.lexically_normal();
    d.remove_filename();
    if (d.compare(before) == 0) break;
  }
  return {};
}'
  'dirname|#include <libgen.h>
#include <string.h>
#include <unistd.h>
int f(char* d) {
  for (; strcmp(d, "/") != 0; d = dirname(d))
    if (access(d, R_OK) == 0) return 1;
  return 0;
}'
)
check_cases walk '.* walks up with .*' "walk up folders"
