// The BIOS choice, the set-up gates, the path files and the background
// prepare jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher_test_util.h"
#include "tests/support/launcher_state.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// BIOS files are judged by name: "good" usable, "retail" needs a build,
// anything else is not a BIOS.
int verify_bios(const char* path, RecompLauncherCBiosVerify* out) {
    // The empty path is tested first because it contains neither word below and would otherwise be
    // judged "not a BIOS"; with ok set, a request for "" can clear the choice.
    if (!*path) {
        out->ok = 1;
        return 1;
    }
    // The search covers the whole path, not just the file name, so a temp folder name with "good"
    // or "retail" in it would change every verdict. "good" wins if both occur.
    if (std::strstr(path, "good")) {
        out->ok = 1;
    } else if (std::strstr(path, "retail")) {
        out->needs_action = 1;
    } else {
        std::snprintf(out->message, sizeof out->message, "not a BIOS");
    }
    // Junk also returns 1: the verdict travels in out, not in the return value.
    return 1;
}

// Ignores the path, so the one-byte test files and paths that do not exist get the same verdict.
int verify_disc(const char*, RecompLauncherCDiscVerify* out) {
    out->verdict = 1;
    out->checked = 1;
    return 1;
}

// Atomic because the test sets it and the hook reads it from a background job.
std::atomic<int> s_prepare_result{1};
// Reports progress once, then returns what the test chose. The message is written on failure
// alone, and BiosPrepareJobCommitsOrReverts expects it back in job_error.
int bios_prepare(const char*, char* msg, size_t size, void (*progress)(void*, float, const char*), void* user) {
    progress(user, 0.5f, "half way");
    if (!s_prepare_result) std::snprintf(msg, size, "compiler missing");
    return s_prepare_result;
}

// A plain string, unlike the atomic above: change it before a job starts or after wait_job has
// seen it end, never while one runs.
std::string s_rebuild_result;
// Reports success whatever happens, so an empty s_rebuild_result gives the case "hook succeeded
// but named no program".
int rebuild(const char*, char* result, size_t cap, char*, size_t, RecompLauncherProgressFn, void*) {
    std::snprintf(result, cap, "%s", s_rebuild_result.c_str());
    return 1;
}

// Keeps the program folder (pkg) and the working folder (cwd) apart under one temp folder, so a
// path file written to or read from the wrong one shows up in the checks.
struct Setup : ::testing::Test {
    psx_test::TempDir dir{"launcher_setup"};
    // Built from dir, so it must stay declared after it.
    fs::path program = dir.path / "pkg";
    RecompLauncherCGameInfo gi{};
    RecompLauncherCSettings settings{};
    LauncherModel m{};
    // Taken while the fixture is constructed, before SetUp changes the working folder.
    fs::path old_cwd = fs::current_path();
    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(dir.path / "cwd");
        fs::current_path(dir.path / "cwd");
        lm_set_program_folder_for_tests(program.c_str());
        gi.console_label = "PLAYSTATION";
        gi.bios_selectable = 1;
        gi.bios_verify = verify_bios;
        gi.disc_verify = verify_disc;
    }
    // Both folders are process-wide state and would leak into the next test. This runs before the
    // members are destroyed, so the process has left dir by the time dir goes.
    void TearDown() override {
        fs::current_path(old_cwd);
        lm_set_program_folder_for_tests(nullptr);
    }
    // One byte is enough, since the verifiers above never open the file.
    fs::path file(const std::string& name) {
        const fs::path p = dir.path / name;
        write(p, "x");
        return p;
    }
    // The model is handed the address of gi here, so a test fills in its hooks and flags before
    // calling this.
    void init() { launcher_model_init(&m, &settings, &gi, nullptr); }
    // Waiting must also poll: the predicate calls the model's poll function on each turn and then
    // looks at job_running. Despite its name, that poll serves the BIOS, rebuild and toolchain
    // jobs alike.
    void wait_job() {
        psx_test::wait_until(
            [&] {
                launcher_model_poll_prepare_disc(&m);
                return !m.job_running;
            },
            std::chrono::milliseconds(2));
    }
};

}  // namespace

TEST_F(Setup, ChoosingBiosFilesByVerdict) {
    init();
    const fs::path good = file("good.bin"), junk = file("junk.bin");
    launcher_model_request_bios_path(&m, junk.c_str());
    EXPECT_STREQ(m.settings.bios_path, "") << "a file that is not a BIOS leaves the choice";
    EXPECT_STREQ(m.bios_message, "not a BIOS");
    EXPECT_TRUE(m.bios_unusable);
    EXPECT_FALSE(fs::exists(program / "bios.cfg"));

    // A usable file takes effect at once, in the settings and in bios.cfg, which holds the path
    // and a newline.
    launcher_model_request_bios_path(&m, good.c_str());
    EXPECT_EQ(fs::path(m.settings.bios_path), good);
    EXPECT_TRUE(m.bios_ok);
    EXPECT_EQ(read(program / "bios.cfg"), good.string() + "\n");
    EXPECT_FALSE(fs::exists(dir.path / "cwd" / "bios.cfg")) << "path files never go into the working folder";

    // The same file in other letter case changes nothing and writes nothing.
    const ino_t before = inode(program / "bios.cfg");
    // "good.bin" has 8 characters, so size() - 8 is where the name starts, and replacing 4 there
    // gives "GOOD.bin" in the same folder.
    std::string upper = good.string();
    upper.replace(upper.size() - 8, 4, "GOOD");
    launcher_model_request_bios_path(&m, upper.c_str());
    // A store that publishes by replacing the file would give it a new inode, so an equal inode
    // means no rewrite.
    EXPECT_EQ(inode(program / "bios.cfg"), before);

    // Back to ZazeRAZI: bios.cfg goes away.
    launcher_model_request_bios_path(&m, "");
    EXPECT_STREQ(m.settings.bios_path, "");
    EXPECT_FALSE(fs::exists(program / "bios.cfg"));
}

TEST_F(Setup, RetailBiosWaitsForConfirmationOrGoesInUncommittedInTheWizard) {
    init();
    const fs::path retail = file("retail.bin");
    // The path is held as pending while the dialog is open and the settings stay empty; cancelling
    // has to clear both the dialog flag and the pending path.
    launcher_model_request_bios_path(&m, retail.c_str());
    EXPECT_TRUE(m.bios_confirm_open);
    EXPECT_STREQ(m.settings.bios_path, "");
    launcher_model_bios_confirm_cancel(&m);
    EXPECT_FALSE(m.bios_confirm_open);
    EXPECT_STREQ(m.bios_pending_path, "");

    // With the wizard open there is no dialog: the path enters the settings straight away, marked
    // uncommitted, and the revert brings back the earlier value, here the empty one.
    m.setup_open = true;
    launcher_model_request_bios_path(&m, retail.c_str());
    EXPECT_EQ(fs::path(m.settings.bios_path), retail);
    EXPECT_TRUE(m.bios_uncommitted);
    EXPECT_NE(std::string(m.bios_message).find("not compiled into the current build"), std::string::npos);
    lm_bios_revert_uncommitted(&m);
    EXPECT_STREQ(m.settings.bios_path, "");
}

TEST_F(Setup, BiosPrepareJobCommitsOrReverts) {
    gi.codegen_host_present = 1;
    gi.bios_prepare = bios_prepare;
    init();
    // Closes the wizard so that the retail request takes the confirmation route, not the
    // uncommitted one.
    m.setup_open = false;
    const fs::path good = file("good.bin"), retail = file("retail.bin");
    // Commits a usable BIOS first, so that the failed job has a previous choice to return to.
    launcher_model_request_bios_path(&m, good.c_str());
    // Failure has to come first: after a success retail would already be the current choice, and a
    // revert to good could not be seen.
    for (int ok : {0, 1}) {
        s_prepare_result = ok;
        launcher_model_request_bios_path(&m, retail.c_str());
        ASSERT_TRUE(m.bios_confirm_open);
        launcher_model_bios_confirm_accept(&m);
        EXPECT_TRUE(m.job_running);
        wait_job();
        ASSERT_FALSE(m.job_running);
        if (ok) {
            EXPECT_EQ(fs::path(m.settings.bios_path), retail);
            EXPECT_STREQ(m.job_status, "BIOS ready.");
            EXPECT_EQ(read(program / "bios.cfg"), retail.string() + "\n");
        } else {
            EXPECT_EQ(fs::path(m.settings.bios_path), good) << "a failed job puts the previous BIOS back";
            EXPECT_STREQ(m.job_error, "compiler missing");
            EXPECT_EQ(read(program / "bios.cfg"), good.string() + "\n");
        }
    }
}

TEST_F(Setup, RebuildWithoutResultPathFails) {
    gi.codegen_host_present = 1;
    gi.rebuild_hook = rebuild;
    gi.relaunch_after_rebuild = 1;
    init();
    // The hook returns 1 with an empty result, which must count as a failure and request no
    // launch.
    s_rebuild_result = "";
    launcher_model_begin_rebuild_locked(&m);
    wait_job();
    EXPECT_STREQ(m.job_error, "Rebuild failed.");
    EXPECT_EQ(m.launch_request, 0);
    // Safe to change here because wait_job has ended the first job. The same model runs again, so
    // a failed rebuild must not block the next one.
    s_rebuild_result = "/new/program";
    launcher_model_begin_rebuild_locked(&m);
    wait_job();
    EXPECT_STREQ(m.relaunch_path, "/new/program");
    EXPECT_EQ(m.launch_request, 3);
    EXPECT_TRUE(m.codegen_done);
}

TEST_F(Setup, GatesAndDiscSetPathFiles) {
    static RecompLauncherCDisc discs[3];
    const fs::path d1 = file("Game (Disc 1).cue"), d2 = file("Game (Disc 2).cue");
    // All roster paths are missing on disk. The test later overrides discs 1 and 2, while disc 3
    // keeps "/missing/3.cue" and so leaves the set incomplete.
    discs[0] = {1, nullptr, "/missing/1.cue"};
    discs[1] = {2, nullptr, "/missing/2.cue"};
    discs[2] = {3, nullptr, "/missing/3.cue"};
    gi.disc_roster = discs;
    gi.disc_roster_count = 3;
    gi.codegen_host_present = 1;
    gi.generate_hook = rebuild;
    init();
    launcher_model_set_rom(&m, d1.c_str());
    launcher_model_set_disc_path(&m, 1, d2.c_str());
    // A non-empty BIOS path plus the regeneration flag leads to the disc check; the path itself
    // need not exist.
    m.settings.bios_path[0] = 'x';
    m.bios_needs_regen = true;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m), "Locate every disc of the set first");
    EXPECT_FALSE(launcher_model_can_finish_setup(&m));
    m.settings.bios_path[0] = 0;
    lm_persist_setup_sidecars(&m);
    // Two of the three files exist, so disc.cfg lists the whole set in order, including the
    // missing third, while rom.cfg gets the first disc alone.
    EXPECT_EQ(read(program / "disc.cfg"), d1.string() + "\n" + d2.string() + "\n/missing/3.cue\n");
    EXPECT_EQ(read(program / "rom.cfg"), d1.string() + "\n");

    // None of the set's files exists: disc.cfg holds the single disc path.
    launcher_model_set_disc_path(&m, 0, "/missing/a.cue");
    launcher_model_set_disc_path(&m, 1, "/missing/b.cue");
    const ino_t before = inode(program / "disc.cfg");
    lm_persist_setup_sidecars(&m);
    EXPECT_EQ(read(program / "disc.cfg"), "/missing/a.cue\n");
    EXPECT_TRUE(published_atomically(program / "disc.cfg", before));
}

TEST_F(Setup, CachedMediaPathsPreferAReadableOne) {
    const fs::path real = file("real.iso");
    // The working folder names a deleted file and the program folder a real one. Both lines end in
    // CRLF, so the carriage return must be stripped for the path to match.
    write(dir.path / "cwd" / "rom.cfg", (dir.path / "deleted.iso").string() + "\r\n");
    write(program / "rom.cfg", real.string() + "\r\n");
    char out[1024] = {0};
    EXPECT_EQ(lm_load_cached_rom_path(&gi, nullptr, out), 1);
    EXPECT_EQ(fs::path(out), real);
    EXPECT_EQ(lm_load_cached_rom_path(&gi, real.c_str(), out), 0) << "an existing starting path wins";
    fs::remove(program / "rom.cfg");
    // The working folder's path files are not the program's: never read.
    write(dir.path / "cwd" / "rom.cfg", real.string() + "\n");
    EXPECT_EQ(lm_load_cached_rom_path(&gi, nullptr, out), 0) << out;
    fs::remove(dir.path / "cwd" / "rom.cfg");
    // With no rom.cfg left in either folder, disc.cfg is the source, and its first line is the one
    // used.
    write(program / "disc.cfg", real.string() + "\n/second/disc\n");
    EXPECT_EQ(lm_load_cached_rom_path(&gi, nullptr, out), 1);
    EXPECT_EQ(fs::path(out), real);

    char cand[64];
    // The folder is joined with a forward slash even when it is written with backslashes.
    EXPECT_EQ(lm_cache_candidate_path("C:\\game", "rom.cfg", cand, sizeof cand), 1);
    EXPECT_STREQ(cand, "C:\\game/rom.cfg");
    // A name that already holds a separator, here a backslash, is returned unchanged and the
    // folder is dropped.
    EXPECT_EQ(lm_cache_candidate_path("/f", "sub\\rom.cfg", cand, sizeof cand), 1);
    EXPECT_STREQ(cand, "sub\\rom.cfg");
}

namespace {
int toolchain_not_ready() { return 0; }
// Starts at -1 so that the mode seen later proves the hook ran.
std::atomic<int> s_ensure_mode{-1};
int ensure_toolchain(int mode, const char*, char*, size_t, RecompLauncherProgressFn, void*) {
    s_ensure_mode = mode;
    return 1;
}
}  // namespace

// The build-tools step says what it really does: nothing is downloaded, the
// job checks this system's compiler and cmake, or installs the chosen zip.
TEST_F(Setup, ToolchainStepSaysWhatItDoes) {
    gi.codegen_host_present = 1;
    gi.toolchain_step = 1;
    gi.toolchain_ready = toolchain_not_ready;
    gi.toolchain_ensure = ensure_toolchain;
    init();
    ASSERT_FALSE(m.toolchain_ready);
    launcher_model_start_ensure_toolchain(&m);
    EXPECT_TRUE(m.job_running);
    EXPECT_STREQ(m.job_status, "Checking this system's C++ compiler and cmake\xE2\x80\xA6");
    wait_job();
    EXPECT_EQ(s_ensure_mode, 1);

    // Readiness is reset because the finished job may have changed it. With downloads disallowed
    // and no pack chosen, the call must refuse at once: an error and no job to wait for.
    m.toolchain_download_allowed = false;
    m.toolchain_ready = false;
    launcher_model_start_ensure_toolchain(&m);
    EXPECT_FALSE(m.job_running);
    EXPECT_STREQ(m.job_error, "Choose a build-tools pack (.zip), or use the build tools installed on this system.");
}
