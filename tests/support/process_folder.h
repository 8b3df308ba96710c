// Every test program runs its cases in a folder of its own process: a fresh
// folder below TMPDIR holds its state folder (XDG_STATE_HOME, where the
// reports, the debug token and the log land), its cache folder
// (XDG_CACHE_HOME), GoogleTest's temporary folder (TEST_TMPDIR, what
// ::testing::TempDir() names) and its working folder (where a crash file is
// written).
// CTest starts each case as a process of its own, so no two cases share a
// report, a token or a crash file, whatever runs beside them: cases of the
// same program as much as programs of the same build folder. Programs a case
// starts inherit the folders unless the case names others.
//
// Linked into every GoogleTest program (psx_executable); a death test's
// child that runs the program again keeps its parent's folder.
#pragma once
#include <filesystem>

namespace psx_test {

// The process's own folder (empty before the first case starts).
const std::filesystem::path& process_folder();
// The state folder the process began its cases with: what a test that
// points XDG_STATE_HOME elsewhere for a while goes back to.
const std::filesystem::path& process_state_home();

}  // namespace psx_test
