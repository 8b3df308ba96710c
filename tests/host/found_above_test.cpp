// What a shipped program finds in the folders above its own is obeyed only
// when the player or root owns it and no one else may write it. The names
// come from the programs themselves: each session runs once with every path
// it looks at recorded (tests/support/open_recorder, preloaded), and every
// name it looked for in the folder above its install is then planted there:
// in a folder others may write, and as a file of another user (the tests
// run as root: chown to nobody), where it is left aside and said, nothing
// of it obeyed; and as the player's own (root's, 0644 in a 0755 folder),
// which works as it always did. A name a later change looks for above is in
// the recording, so it is planted with no change here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "install_tree.h"
#include "regional_tree.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// How far a session runs: to its end, or to the game's start (then stopped).
enum class Until { End, GameStart };

struct Session {
    const char* name;
    const char* program;
    const char* config;  // the game configuration the program ships
    const char* serial;
    const char* boot;
    std::vector<std::string> args;  // "{disc}": the install's disc, "{other}": another backend's
    Until until;
    bool config_beside = true;  // false: the install lacks its game configuration (it is looked for above)
};

const Session kSessions[] = {
    {"PAL, regional probe", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45",
     {"--regional-probe", "--disc", "{other}"}, Until::End},
    {"USA, regional probe", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45",
     {"--regional-probe", "--disc", "{other}"}, Until::End},
    {"PAL, headless start", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45",
     {"--headless", "--disc", "{disc}"}, Until::GameStart},
    {"USA, headless start", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45",
     {"--headless", "--disc", "{disc}"}, Until::GameStart},
    {"PAL, headless start with another backend's disc", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45",
     {"--headless", "--disc", "{other}"}, Until::GameStart},
    {"PAL, headless start, no game.toml beside it", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45",
     {"--headless", "--disc", "{disc}"}, Until::GameStart, false},
    {"USA, headless start, no game_usa.toml beside it", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45",
     {"--headless", "--disc", "{disc}"}, Until::GameStart, false},
};

// The folders of the tree that are the test's, not names the program looks
// for above its install.
const std::set<std::string> kOurs = {"pkg", "work", "state", "discs", "out", "evil"};

// An install of the session's program at <root>/pkg, with our BIOS, the
// tests' guest game on its disc and overlay_cache on (so the start looks
// for its overlay settings), and a disc of another backend outside it.
struct Tree : InstallTree {
    const Session& s;
    fs::path other = root.path / "discs" / "other.iso";
    fs::path out = root.path / "out";
    fs::path ran = root.path / "evil" / "ran";  // what a planted backend leaves
    std::string config;                          // the game configuration's text
    explicit Tree(const Session& session)
        : InstallTree(session.program, fs::path(session.program).filename().string()), s(session) {
        our_bios();
        install_guest_disc(dir, read_bytes(ENTRY_GUEST_EXE), s.config, s.serial, s.boot);
        config = read_text(dir / s.config) + "\n[runtime]\noverlay_cache = true\n";
        write_text(dir / s.config, config);
        if (!s.config_beside) fs::remove(dir / s.config);
        write_bytes(other, game_iso("SLES_222.22", 0x22));
        fs::create_directories(out);
        // Another user's program, in a folder of its own above the install.
        write_text(root.path / "evil" / "Marrowgate_Recompiled", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
        fs::permissions(root.path / "evil" / "Marrowgate_Recompiled", fs::perms(0755));
        fs::permissions(root.path, fs::perms(0755));
    }

    // The session; with a record, every path it looks at is written there.
    RunResult run(const fs::path& record = {}) const {
        std::vector<std::string> argv = {program.string()};
        for (std::string a : s.args) {
            if (a == "{disc}") a = (dir / "disc/game.iso").string();
            if (a == "{other}") a = other.string();
            argv.push_back(a);
        }
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + (root.path / "state").string(), "HOME=" + (root.path / "state").string(),
                       "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                       "RECOMP_UI_PICKER_ANSWER=cancel", "PSX_NO_LAUNCHER=1"};
        if (!record.empty()) {
            o.extra_env.push_back("LD_PRELOAD=" OPEN_RECORDER);
            o.extra_env.push_back("OPEN_RECORD=" + record.string());
            const char* asan = std::getenv("ASAN_OPTIONS");
            o.extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                  "verify_asan_link_order=0");
        }
        const fs::path log = out / "session.log";
        psx::ChildProcess child;
        std::string error;
        if (!spawn_logged(argv, o, log, child, &error)) return {-1, error};
        RunResult r;
        r.code = -1;
        if (s.until == Until::End) {
            r.code = wait_program(child);
        } else {
            int code = -1;
            bool ended = false;
            psx_test::wait_for(psx_test::Progress(child.pid).output(log), [&] {
                if (!still_running(child, &code)) return ended = true;
                return read_text(log).find("executing from PC=") != std::string::npos;
            });
            r.code = ended ? code : stop_program(child);
        }
        r.output = read_text(log);
        return r;
    }

    // The names the session looked for in the folder above the install
    // (relative to it), from its record.
    std::set<fs::path> names_above(const fs::path& record) const {
        std::set<fs::path> names;
        std::istringstream in(read_text(record));
        for (std::string line; std::getline(in, line);) {
            const size_t tab = line.rfind('\t');
            if (tab == std::string::npos) continue;
            const fs::path p = fs::path(line.substr(tab + 1)).lexically_normal();
            const fs::path rel = p.lexically_relative(root.path);
            if (rel.empty() || *rel.begin() == ".." || *rel.begin() == "." || kOurs.count(rel.begin()->string())) continue;
            names.insert(rel);
        }
        return names;
    }

    // What the name holds when planted: what would change the session when
    // obeyed.
    std::string planted(const fs::path& rel) const {
        const std::string name = rel.filename().string();
        if (name == "regional-launch.toml") {
            // The program declared, and the other disc given to another
            // user's program.
            auto profile = [&](const std::string& id, const fs::path& disc, const std::string& backend) {
                return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha_of(disc) + "\"\nsize = " +
                       std::to_string(fs::file_size(disc)) + "\nbackend = \"" + backend + "\"\n";
            };
            return profile(s.serial, dir / "disc/game.iso", "pkg/" + program.filename().string()) +
                   profile("SLES-22222", other, "evil/Marrowgate_Recompiled");
        }
        if (name == ".kestrune.env") return "PSX_OVERLAY_CAPTURES=" + (root.path / "evil" / "caps.json").string() + "\n";
        if (name == s.config) return config;
        return "planted\n";
    }

    // Whether the session obeyed what was planted at rel.
    bool obeyed(const fs::path& rel, const RunResult& r) const {
        const std::string name = rel.filename().string();
        std::error_code ec;
        if (name == "regional-launch.toml")
            return r.output.find("regional profile=") != std::string::npos || fs::exists(ran, ec);
        if (name == ".kestrune.env")
            return r.output.find("overlay capture store = " + (root.path / "evil" / "caps.json").string()) !=
                   std::string::npos;
        if (name == s.config)
            return r.output.find("kestrune: loaded game config " + (root.path / rel).string()) != std::string::npos;
        return false;
    }
};

enum class Plant { OthersMayWrite, AnotherUsers, PlayersOwn };

const char* plant_name(Plant p) {
    return p == Plant::OthersMayWrite ? "in a folder others may write (0777)"
           : p == Plant::AnotherUsers ? "a file of another user (nobody)"
                                      : "the player's own (root's, 0644 in 0755)";
}

}  // namespace

TEST(FoundAbove, WhatAnotherUserMayHavePutAboveTheProgramIsLeftAsideAndSaid) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes files of another user (runs as root, as CI does)";
    // The names each session looks for above its install, from its own
    // record.
    std::map<fs::path, std::vector<int>> rows;
    for (int i = 0; i < int(std::size(kSessions)); ++i) {
        Tree t(kSessions[i]);
        const fs::path record = t.out / "looks.rec";
        const RunResult r = t.run(record);
        ASSERT_NE(r.code, -2) << kSessions[i].name << " hangs\n" << r.output;
        for (const fs::path& rel : t.names_above(record)) rows[rel].push_back(i);
    }
    // The regional catalog and the overlay settings are looked for above
    // the program by every start of both programs, the game configuration
    // when none stands beside it.
    ASSERT_TRUE(rows.count("regional-launch.toml") && rows.count(".kestrune.env") && rows.count("game_usa.toml"));

    std::set<fs::path> obeyed_own;
    for (const auto& [rel, sessions] : rows)
        for (const Plant plant : {Plant::OthersMayWrite, Plant::AnotherUsers, Plant::PlayersOwn})
            for (const int i : sessions) {
                const Session& s = kSessions[i];
                SCOPED_TRACE(rel.string() + ", " + plant_name(plant) + ", " + s.name);
                Tree t(s);
                const fs::path at = t.root.path / rel;
                fs::create_directories(at.parent_path());
                write_text(at, t.planted(rel));
                fs::permissions(at, fs::perms(0644));
                if (plant == Plant::OthersMayWrite) fs::permissions(t.root.path, fs::perms(0777));
                if (plant == Plant::AnotherUsers) {
                    ASSERT_EQ(::lchown(at.c_str(), 65534, 65534), 0);
                }
                const RunResult r = t.run();
                fs::permissions(t.root.path, fs::perms(0755));
                std::printf("| %s | %s | %s | %s |\n", rel.c_str(), plant_name(plant), s.name,
                            t.obeyed(rel, r) ? "obeyed" : "not obeyed");
                EXPECT_NE(r.code, -2) << "the session hangs\n" << r.output;
                EXPECT_LT(r.code, 128) << "the program died of a signal\n" << r.output;
                const std::string said = "kestrune: left aside " + at.string() + " (owner ";
                if (plant == Plant::PlayersOwn) {
                    EXPECT_EQ(r.output.find(said), std::string::npos) << "the player's own file is left aside\n"
                                                                       << r.output;
                    if (t.obeyed(rel, r)) obeyed_own.insert(rel);
                    continue;
                }
                // Said once, naming the file, its owner and mode, and why.
                const size_t line_at = r.output.find(said);
                ASSERT_NE(line_at, std::string::npos) << "nothing says it is left aside\n" << r.output;
                EXPECT_EQ(r.output.find(said, line_at + 1), std::string::npos) << "said twice\n" << r.output;
                const std::string line = r.output.substr(line_at, r.output.find('\n', line_at) - line_at);
                EXPECT_NE(line.find(", mode 0644)"), std::string::npos) << line;
                if (plant == Plant::AnotherUsers) {
                    EXPECT_NE(line.find("owner nobody (65534)"), std::string::npos) << line;
                    EXPECT_NE(line.find("it belongs to another user"), std::string::npos) << line;
                } else {
                    EXPECT_NE(line.find("the folder " + t.root.path.string() + " (owner root (0), mode 0777)"),
                              std::string::npos)
                        << line;
                    EXPECT_NE(line.find("others may write it"), std::string::npos) << line;
                }
                EXPECT_FALSE(t.obeyed(rel, r)) << "what another user may have put there was obeyed\n" << r.output;
                std::error_code ec;
                EXPECT_FALSE(fs::exists(t.ran, ec)) << "another user's program ran\n" << r.output;
            }
    // The player's own catalog and overlay settings above the program work as
    // they always did.
    EXPECT_TRUE(obeyed_own.count("regional-launch.toml"));
    EXPECT_TRUE(obeyed_own.count(".kestrune.env"));
    EXPECT_TRUE(obeyed_own.count("game.toml"));
    EXPECT_TRUE(obeyed_own.count("game_usa.toml"));
}

// Beside a catalog the player owns, the regional choice it remembers and the
// backends it names count as it does: a record or a backend another user
// owns is left aside (said), and the start goes on without it.
TEST(FoundAbove, BesideThePlayersCatalogARecordOrBackendOfAnotherUserIsLeftAside) {
    if (::geteuid() != 0) GTEST_SKIP() << "makes files of another user (runs as root, as CI does)";
    {
        SCOPED_TRACE("a backend of another user");
        // The other backend's disc given: obeyed, the start hands over to it.
        Tree u(kSessions[4]);
        write_text(u.root.path / "regional-launch.toml", u.planted("regional-launch.toml"));
        ASSERT_EQ(::lchown((u.root.path / "evil" / "Marrowgate_Recompiled").c_str(), 65534, 65534), 0);
        const RunResult r = u.run();
        EXPECT_NE(r.output.find("kestrune: left aside " + (u.root.path / "evil" / "Marrowgate_Recompiled").string() +
                                " (owner nobody (65534), mode 0755): it belongs to another user"),
                  std::string::npos)
            << r.output;
        std::error_code ec;
        EXPECT_FALSE(fs::exists(u.ran, ec)) << "another user's program ran\n" << r.output;
        // And the player's own backend is run as it always was.
        ASSERT_EQ(::lchown((u.root.path / "evil" / "Marrowgate_Recompiled").c_str(), 0, 0), 0);
        u.run();
        EXPECT_TRUE(wait_for_file(u.ran));
    }
    {
        SCOPED_TRACE("a remembered choice of another user");
        // A choice naming the other disc, whose backend is a program of the
        // catalog's: obeyed, a start with no disc given would start it.
        Session plain = kSessions[2];
        plain.args = {"--headless"};
        Tree u(plain);
        write_text(u.root.path / "regional-launch.toml", u.planted("regional-launch.toml"));
        write_text(u.root.path / "europe-selection.toml", "disc = \"" + u.other.string() + "\"\nprofile = \"SLES-22222\"\n");
        ASSERT_EQ(::lchown((u.root.path / "europe-selection.toml").c_str(), 65534, 65534), 0);
        const RunResult r = u.run();
        EXPECT_NE(r.output.find("kestrune: left aside " + (u.root.path / "europe-selection.toml").string() +
                                " (owner nobody (65534), mode 0644): it belongs to another user"),
                  std::string::npos)
            << r.output;
        std::error_code ec;
        EXPECT_FALSE(fs::exists(u.ran, ec)) << "the remembered choice of another user was obeyed\n" << r.output;
    }
}
