// The launcher front end's logic that needs no window: the panel registry,
// path eliding, shipped-file paths, folder and web links, the PLAY commit,
// the picker requests (and their fall back to the built-in browser), the
// capture pump's refusals and the restore-defaults rule.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>

#include "launcher/launcher_imgui/capture_pump.h"
#include "launcher/launcher_imgui/folder_links.h"
#include "launcher/launcher_imgui/frontend.h"
#include "launcher/launcher_imgui/launch_commit.h"
#include "launcher/launcher_imgui/launcher_panels.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/widgets.h"
#include "launcher/launcher_model.h"
#include "launcher_test_util.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// Zero-filled, so pointers start null, flags false and texts empty; a test sets only what it
// checks. The memset runs after construction and would wipe any member that sets itself up, so the
// model has to stay a plain struct. The caller deletes the result.
LauncherModel* new_model() {
    auto* m = new LauncherModel;
    std::memset(m, 0, sizeof *m);
    m->profile = &kSystemProfilePsx;
    return m;
}

// Neither predicate looks at the model, so a panel's availability in the tests below hangs on its
// row alone.
bool never(const LauncherModel*) { return false; }
bool always(const LauncherModel*) { return true; }

}  // namespace

TEST(PanelRegistry, FindsByExactNameInTableOrder) {
    // Two rows share the name "video", and the first one carries the refusing predicate. The
    // lookup must still return it: finding goes by table order and does not ask whether the panel
    // is available.
    const LauncherPanel rows[] = {{"game", 0, 0, nullptr, nullptr},
                                  {"video", 1, 0, never, nullptr},
                                  {"video", 1, 1, always, nullptr}};
    struct Case {
        const char* name;
        const LauncherPanel* want;
    } cases[] = {{"game", &rows[0]}, {"video", &rows[1]}, {"Video", nullptr}, {"GAME", nullptr},
                 {"vid", nullptr},   {"", nullptr},        {nullptr, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(launcher_panel_find_in(rows, 3, c.name), c.want) << (c.name ? c.name : "null");
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("no such panel"), nullptr);
}

TEST(PanelRegistry, AvailabilityFollowsThePredicate) {
    LauncherModel* m = new_model();
    // A row without a predicate is available even for a null model, while a null row is not
    // available at all.
    const LauncherPanel free_row{"video", 1, 0, nullptr, nullptr}, no{"x", 1, 1, never, nullptr},
        yes{"y", 1, 1, always, nullptr};
    EXPECT_FALSE(launcher_panel_available(nullptr, m));
    EXPECT_TRUE(launcher_panel_available(&free_row, m));
    EXPECT_TRUE(launcher_panel_available(&free_row, nullptr));
    EXPECT_FALSE(launcher_panel_available(&no, m));
    EXPECT_TRUE(launcher_panel_available(&yes, m));

    // Memory cards always apply to the PlayStation; nothing without a profile.
    EXPECT_TRUE(launcher_panel_avail_save(m));
    m->profile = nullptr;
    EXPECT_FALSE(launcher_panel_avail_save(m));
    // The profile goes back in before the player counts are tried, so a refusal there comes from
    // the count and not from a missing profile.
    m->profile = &kSystemProfilePsx;
    // The input panel (multitap) only for games of more than two players.
    for (int players : {1, 2, 3, 4}) {
        m->player_count = players;
        EXPECT_EQ(launcher_panel_avail_input(m), players > 2) << players;
    }
    m->bios_selectable = false;
    EXPECT_FALSE(launcher_panel_avail_system(m));
    delete m;
}

// One "pixel" per byte: the ellipsis is three bytes wide.
float byte_width(const char* text, void*) { return float(std::strlen(text)); }

// The measured width covers the ellipsis too. Width 11 leaves 11 - 3 = 8 bytes for the tail,
// "disc.cue"; width 4 leaves one, "e". When not even the ellipsis fits, as at width 2 or 0, it is
// written alone, but an empty text stays empty.
TEST(ElideLeft, KeepsTheTailThatFits) {
    // The ellipsis is a literal of its own before "disc.cue" and "e", because d and e are hex
    // digits and would be read as part of the \xA6 escape.
    struct Case {
        const char* text;
        float width;
        const char* want;
    } cases[] = {
        {"/games/disc.cue", 100, "/games/disc.cue"},
        {"/games/disc.cue", 15, "/games/disc.cue"},
        {"/games/disc.cue", 11, "\xE2\x80\xA6" "disc.cue"},
        {"/games/disc.cue", 4, "\xE2\x80\xA6" "e"},
        {"/games/disc.cue", 2, "\xE2\x80\xA6"},
        {"ab", 1, "\xE2\x80\xA6"},
        {"a", 0, "\xE2\x80\xA6"},
        {"", 0, ""},
        // A cut never lands inside a UTF-8 sequence: "é" is dropped whole.
        {"/x/\xC3\xA9t\xC3\xA9", 7, "\xE2\x80\xA6t\xC3\xA9"},
    };
    // The last row traced: the text is 8 bytes and width 7 leaves 4 for the tail. Those 4 would
    // begin with the second byte of "é", so the cut moves on to "t", and 3 + 3 = 6 bytes are used.
    for (const Case& c : cases) {
        char out[64];
        elide_left_measured(c.text, c.width, out, sizeof out, byte_width, nullptr);
        EXPECT_STREQ(out, c.want) << c.text << " in " << c.width;
    }
    // Here the width is ample and the buffer is the limit: four bytes hold three letters and the
    // terminator, and the text is cut on the right without an ellipsis.
    char small[4];
    elide_left_measured("abcdef", 100, small, sizeof small, byte_width, nullptr);
    EXPECT_STREQ(small, "abc") << "always terminated within the buffer";
}

TEST(Asset, AbsoluteNamesStayAndOthersJoinTheProgramFolder) {
    // The rows fix these rules: a missing slash after the folder is added, backslashes become
    // slashes, and a drive letter makes a name absolute only when a separator follows it, so
    // "C:pad.tga" is joined. An empty or null name gives the folder itself, and an empty folder
    // leaves the name as it is.
    struct Case {
        const char* base;
        const char* rel;
        const char* want;
    } cases[] = {
        {"/opt/game/", "assets/img/pad.tga", "/opt/game/assets/img/pad.tga"},
        {"/opt/game", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
        {"/opt/game/", "/abs/pad.tga", "/abs/pad.tga"},
        {"/opt/game/", "C:\\art\\pad.tga", "C:/art/pad.tga"},
        {"/opt/game/", "C:pad.tga", "/opt/game/C:pad.tga"},
        {"/opt/game/", "", "/opt/game/"},
        {"/opt/game/", nullptr, "/opt/game/"},
        {"", "assets/x", "assets/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_in(c.base, c.rel), c.want) << (c.rel ? c.rel : "null");
}

TEST(FolderLinks, PathsBecomeConservativeFileUrls) {
    // Escaping works byte by byte, so "é" gives two escapes, and a percent sign is escaped itself.
    // A colon stays only in a drive prefix followed by a separator; "C:" alone is treated as a
    // plain name. Dot segments are resolved in the text, and a share's server becomes the host of
    // the URL.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/home/me/My Game", "file:///home/me/My%20Game"},
        {"/home/me/a#b%c", "file:///home/me/a%23b%25c"},
        {"/home/me/caf\xC3\xA9", "file:///home/me/caf%C3%A9"},
        {"/home/me/./saves/../cards", "file:///home/me/cards"},
        {"/home/me/a:b", "file:///home/me/a%3Ab"},
        {"C:\\Games\\My Game", "file:///C:/Games/My%20Game"},
        {"\\\\server\\share\\saves", "file://server/share/saves"},
        {"C:", "file:///C%3A"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(fs::path(c.path)), c.want) << c.path;
}

TEST(FolderLinks, OnlyExistingFoldersGetAUrl) {
    psx_test::TempDir dir("folder_links");
    write(dir.path / "cards" / "card1.mcd", "x");
    // Both strings start with old text, so the checks show that a refusal empties the URL and that
    // a success empties the error.
    std::string url = "stale", error = "stale";
    EXPECT_FALSE(launcher_directory_url(nullptr, url, error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_TRUE(url.empty());
    EXPECT_FALSE(launcher_directory_url("", url, error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url((dir.path / "cards" / "card1.mcd").c_str(), url, error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(launcher_directory_url((dir.path / "gone").c_str(), url, error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    ASSERT_TRUE(launcher_directory_url((dir.path / "cards").c_str(), url, error)) << error;
    EXPECT_TRUE(error.empty());
    // For an existing folder the checked call must give the same URL as the plain path conversion
    // tested above.
    EXPECT_EQ(url, launcher_directory_path_url(dir.path / "cards"));
}

TEST(WebLinks, OnlyHttpAndHttpsAreOpened) {
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.org/mod", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/x?y=1#z", true},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.org", false},
        {"https://example.org/\n--version", false},
        {"https://example.org/\x7F", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org", false},
        {"--help", false},
        {"example.org", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_web_url_allowed(c.url), c.ok) << (c.url ? c.url : "null");
    std::string error;
    // The two openers do not stand in for each other: the web one refuses a file URL, and the
    // folder one refuses a web link.
    EXPECT_FALSE(launcher_open_web_url("file:///etc", error));
    EXPECT_EQ(error, "Only http and https links are opened.");
    EXPECT_FALSE(launcher_open_folder_url("https://example.org", error));
}

// A web link reaches xdg-open as one argument, never through a shell.
TEST(WebLinks, OpenerGetsTheUrlAsOneArgument) {
    psx_test::TempDir dir("web_links");
    const fs::path log = dir.path / "args.txt";
    write(dir.path / "bin" / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" + log.string() + "'; done\n");
    fs::permissions(dir.path / "bin" / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The test's folder comes first, so its xdg-open is found before an installed one; the rest of
    // PATH stays for the programs a script may call.
    setenv("PATH", ((dir.path / "bin").string() + ":" + old_path).c_str(), 1);
    std::string error;
    EXPECT_TRUE(launcher_open_web_url("https://example.org/a;b$(x)&c", error)) << error;
    // PATH can go back at once, because a process that has been started keeps its own copy of the
    // environment.
    setenv("PATH", old_path.c_str(), 1);
    // The launcher does not wait for the opener: give it time to write.
    psx_test::wait_until([&] { return !read(log).empty(); });
    // A shell would have ended the command at the semicolon and the ampersand and replaced $(x).
    // The exact match shows that all of them arrived as plain text.
    EXPECT_EQ(read(log), "[https://example.org/a;b$(x)&c]\n");
}

// An opener still running when the call returns is reaped once it ends:
// no finished opener is left behind as a zombie.
TEST(WebLinks, ASlowOpenerIsNotWaitedForButIsReaped) {
    psx_test::TempDir dir("web_links_slow");
    // The two files are a handshake: the script reports its process id in the first and then loops
    // until the test creates the second, so the test decides when the opener ends.
    const fs::path pid_file = dir.path / "pid", release = dir.path / "release";
    // The id goes to a temporary name and is then renamed, so once pid_file exists it is complete.
    // Written directly, it could be seen while still empty.
    write(dir.path / "bin" / "xdg-open", "#!/bin/sh\necho $$ > '" + pid_file.string() + ".tmp' && mv '" +
                                              pid_file.string() + ".tmp' '" + pid_file.string() + "'\nwhile [ ! -f '" +
                                              release.string() + "' ]; do sleep 0.02; done\n");
    fs::permissions(dir.path / "bin" / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir.path / "bin").string() + ":" + old_path).c_str(), 1);
    std::string error;
    // The release file does not exist yet, so a call that waited for its opener would hang here.
    EXPECT_TRUE(launcher_open_folder_url("file:///tmp", error)) << error;
    setenv("PATH", old_path.c_str(), 1);
    psx_test::wait_until([&] { return fs::exists(pid_file); });
    // echo ends the id with a newline, which must go: a path with the newline in it would never
    // exist under /proc, and the last check would pass without proving anything.
    const std::string pid = read(pid_file).substr(0, read(pid_file).find('\n'));
    ASSERT_FALSE(pid.empty());
    write(release, "");
    const fs::path proc = fs::path("/proc") / pid;
    // On Linux a finished process keeps its /proc entry until its parent has waited for it, so the
    // entry's disappearance shows the reaping and not merely the exit.
    psx_test::wait_until([&] { return !fs::exists(proc); });
    EXPECT_FALSE(fs::exists(proc)) << "the finished opener was never reaped: " << read(proc / "stat");
}

namespace {

// The first three members tell fake_commit and fake_error how to behave; the last two record what
// was called. The tests fill it as {answer, error, throws}, so the order of the members matters,
// and assigning a fresh value also resets the call count and the path.
struct FakeCommit {
    int answer = 1;
    const char* error = nullptr;
    int throws = 0;  // 1 std::runtime_error, 2 an int
    int calls = 0;
    std::string path;
};
// Global because both hooks ignore their context pointer. Each use sets it anew, or the previous
// case's answer and count would carry over.
FakeCommit g_fake;

// The call and its path are recorded before anything is thrown, so they can be checked after a
// throw too. The path is copied into a std::string and must not be null; the launch code has to
// pass an empty text instead.
int fake_commit(void*, const char* path) {
    ++g_fake.calls;
    g_fake.path = path;
    if (g_fake.throws == 1) throw std::runtime_error("derived disc could not be written");
    // An int is no std::exception, so only a catch-all handler stops it, and there is no message
    // to take from it.
    if (g_fake.throws == 2) throw 7;
    return g_fake.answer;
}
const char* fake_error(void*) { return g_fake.error; }

}  // namespace

TEST(LaunchCommit, OutcomesAndTheirTexts) {
    RecompLauncherCModProvider with{};
    with.commit = fake_commit;
    with.error = fake_error;
    RecompLauncherCModProvider without{};
    // A result of 1 goes on with the launch and 3 reports a failure. No provider, or one without a
    // commit hook, counts as success. The provider's own error text is preferred, with the general
    // sentence when it is null or empty; an exception supplies its what() text if it has one.
    struct Case {
        const RecompLauncherCModProvider* provider;
        int answer;
        const char* error;
        int throws;
        int want;
        const char* text;
    } cases[] = {
        {nullptr, 0, nullptr, 0, 1, ""},
        {&without, 0, nullptr, 0, 1, ""},
        {&with, 1, nullptr, 0, 1, ""},
        {&with, 0, "Feature X needs a donor disc.", 0, 3, "Feature X needs a donor disc."},
        {&with, 0, "", 0, 3, "The mod operation failed."},
        {&with, 0, nullptr, 0, 3, "The mod operation failed."},
        {&with, 0, nullptr, 1, 3, "derived disc could not be written"},
        {&with, 0, nullptr, 2, 3, "The mod preparation callback raised an exception."},
    };
    for (const Case& c : cases) {
        g_fake = FakeCommit{c.answer, c.error, c.throws};
        LauncherModPreparation prep{};
        // Old text is put in first, so the successful cases show that launch clears it.
        std::strcpy(prep.error_text, "old");
        EXPECT_EQ(prep.launch(c.provider, false, "/discs/game.cue"), c.want);
        EXPECT_STREQ(prep.error_text, c.text);
        EXPECT_EQ(prep.failed, c.want == 3);
    }
    g_fake = FakeCommit{1, nullptr, 0};
    LauncherModPreparation prep{};
    EXPECT_EQ(prep.launch(&with, false, nullptr), 1);
    EXPECT_EQ(g_fake.path, "") << "a missing path is committed as empty";
}

TEST(LaunchCommit, PlainCommitWritesTheModsStatusLine) {
    LauncherModel* m = new_model();
    EXPECT_TRUE(mod_commit_launch(nullptr));
    EXPECT_TRUE(mod_commit_launch(m)) << "no provider: nothing to commit";
    RecompLauncherCModProvider p{};
    p.commit = fake_commit;
    p.error = fake_error;
    // The model holds only the address of this local provider, so p has to live until the last
    // commit below.
    m->mod_provider = &p;
    g_fake = FakeCommit{0, "", 0};
    EXPECT_FALSE(mod_commit_launch(m));
    EXPECT_STREQ(m->mod_status_text, "The mod operation failed.");
    g_fake = FakeCommit{0, "Package \"hd\" is damaged.", 0};
    EXPECT_FALSE(mod_commit_launch(m));
    EXPECT_STREQ(m->mod_status_text, "Package \"hd\" is damaged.");
    g_fake = FakeCommit{1, nullptr, 0};
    EXPECT_TRUE(mod_commit_launch(m));
    // The count began again with the assignment above, so 1 means that a single launch commits
    // exactly once.
    EXPECT_EQ(g_fake.calls, 1);
    delete m;
}

TEST(Pickers, RomRequestFiltersTitleAndStartPath) {
    psx_test::TempDir dir("pickers");
    const fs::path disc = dir.path / "game.cue", hint = dir.path / "hint.iso";
    write(disc, "FILE");
    write(hint, "ISO");
    LauncherModel* m = new_model();
    // Called with a count of 3, so the null entry is skipped and "*.chd", the fourth, is not
    // reached: two filters remain.
    const char* filters[] = {"*.cue", nullptr, "*.iso", "*.chd"};
    unsetenv("RECOMP_DISC_HINT");
    PickRequest r = rom_pick_request(m, "", filters, 3, "Disc image");
    EXPECT_EQ(r.kind, open_file);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.iso"}));
    EXPECT_EQ(r.filter_label, "Disc image");
    EXPECT_EQ(r.start_path, "");
    // With a null list the count of 4 must not be trusted, and no filter results.
    EXPECT_TRUE(rom_pick_request(m, "Pick", nullptr, 4, nullptr).filters.empty());

    const std::string deleted = (dir.path / "deleted.cue").string();
    // The model's current disc wins if it is an existing file, then the hint from the environment.
    // A deleted file falls through to the hint, and a folder is accepted from neither, which
    // leaves the start path empty.
    struct Case {
        std::string current;
        const char* hint;
        std::string want;
    } cases[] = {
        {disc.string(), hint.c_str(), disc.string()},
        {deleted, hint.c_str(), hint.string()},
        {"", hint.c_str(), hint.string()},
        {"", dir.path.c_str(), ""},
        {dir.path.string(), nullptr, ""},
    };
    for (const Case& c : cases) {
        lm_copy(m->rom_path, sizeof m->rom_path, c.current.c_str());
        if (c.hint)
            setenv("RECOMP_DISC_HINT", c.hint, 1);
        else
            unsetenv("RECOMP_DISC_HINT");
        EXPECT_EQ(rom_pick_request(m, "t", nullptr, 0, nullptr).start_path, c.want) << c.current;
    }
    // The environment belongs to the whole process, so a hint left behind would reach later tests.
    unsetenv("RECOMP_DISC_HINT");
    // The standard promises only a valid state for a moved-from string or function, not an empty
    // one; the checks below ask for more than that.
    PickRequest moved = std::move(r);
    EXPECT_TRUE(r.title.empty() && r.filters.empty() && !r.on_pick) << "a moved request is empty";
    EXPECT_EQ(moved.title, "Select game file");
    delete m;
}

namespace {

// A zenity of the test's own, alone on PATH: it writes its arguments, one
// "[argument]" a line, into log and answers every dialog with answer.
struct FakeZenity {
    // Saved by the initializer, before the constructor's body replaces PATH. The destructor puts
    // it back even when a failed assertion leaves the test early.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakeZenity(const fs::path& dir, const fs::path& log, const fs::path& answer) {
        // The log is appended to, so it gathers the arguments of several dialogs in order. The
        // script needs nothing from PATH: the shell is named in full and echo is built into it.
        write(dir / "bin" / "zenity", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" + log.string() +
                                          "'; done\necho '" + answer.string() + "'\n");
        fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
        unsetenv("RECOMP_UI_PICKER_ANSWER");
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    ~FakeZenity() { setenv("PATH", old_path.c_str(), 1); }
};

}  // namespace

// The desktop's open-file dialog is started at the computed start file; a
// cancel reaches the callback as null; without any dialog program the
// launcher's own browser takes the request.
TEST(Pickers, DesktopDialogGetsTheStartPathAndFallsBackToTheBrowser) {
    psx_test::TempDir dir("picker_dialog");
    const fs::path disc = dir.path / "discs" / "game.cue", log = dir.path / "args.txt";
    write(disc, "FILE");
    FakeZenity zenity(dir.path, log, disc);

    LauncherModel* m = new_model();
    lm_copy(m->rom_path, sizeof m->rom_path, disc.c_str());
    // Three outcomes are told apart: "none" means the callback has not run, "null" that it ran
    // with a cancel, and anything else is the chosen path.
    std::string got = "none";
    PickRequest r = rom_pick_request(m, "Select disc", kSystemProfilePsx.disc_patterns,
                                     kSystemProfilePsx.disc_pattern_count, kSystemProfilePsx.disc_filter_label);
    r.on_pick = [&](const char* path) { got = path ? path : "null"; };
    // The desktop dialog is answered before ui_pick returns, which is why got can be checked at
    // once.
    ui_pick(m, std::move(r));
    EXPECT_EQ(got, disc.string());
    EXPECT_NE(read(log).find("[--filename=" + disc.string() + "]\n"), std::string::npos) << read(log);

    // A new memory card's save dialog opens in the folder of the slot's card.
    fs::create_directories(dir.path / "cards");
    // The card file itself is not created, only its folder; the dialog must then open in that
    // folder, passed with a closing slash.
    lm_copy(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], (dir.path / "cards" / "one.mcd").c_str());
    ui_pick(m, memcard_new_request(m, 0));
    EXPECT_NE(read(log).find("[--save]\n[--filename=" + (dir.path / "cards").string() + "/]\n"), std::string::npos)
        << read(log);

    // No dialog program at all: the built-in browser waits for the player.
    setenv("PATH", (dir.path / "empty").c_str(), 1);
    got = "none";
    ui_pick_file(m, "Install Mod Package", {"*.psxmod"}, "Mod package", [&](const char* path) { got = path ? path : "null"; });
    EXPECT_TRUE(builtin_browser_open());
    EXPECT_EQ(got, "none") << "answered later, from the browser";
    // The waiting request's callback refers to the local got, so it has to be answered before the
    // test ends. Cancelling calls it with null.
    builtin_browser_cancel();
    EXPECT_FALSE(builtin_browser_open());
    EXPECT_EQ(got, "null");

    // A cancelled desktop dialog leaves the game file as it was.
    setenv("RECOMP_UI_PICKER_ANSWER", "cancel", 1);
    request_rom_picker(m, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(m->rom_path, disc.c_str());
    unsetenv("RECOMP_UI_PICKER_ANSWER");
    delete m;
}

// A desktop dialog asked without a start of its own opens in the folder of
// the run's last choice, before any choice in the program's folder (the
// choices of earlier tests lay in folders that are gone by now).
TEST(Pickers, DesktopDialogsStartInTheLastChoicesFolder) {
    psx_test::TempDir dir("picker_start");
    const fs::path card = dir.path / "cards" / "a.mcd", log = dir.path / "args.txt";
    write(card, "CARD");
    FakeZenity zenity(dir.path, log, card);
    LauncherModel* m = new_model();
    std::string got;
    // Nothing has been chosen in a folder that still exists, so this dialog starts in the
    // program's folder. Its answer, the card, makes the cards folder the start for the next one.
    ui_pick_file(m, "Select memory card image", {"*.mcd"}, "Cards", [&](const char* p) { got = p ? p : "null"; });
    EXPECT_EQ(got, card.string());
    // The title differs from the first dialog's, yet the start is the folder chosen there: the
    // last choice is shared between them.
    ui_pick_file(m, "Install Mod Package", {"*.mcd"}, "Cards", [&](const char* p) { got = p ? p : "null"; });
    const std::string args = read(log);
    const std::string program = fs::path(lm_program_folder()).string();
    const size_t first = args.find("[--filename=" + program + "/]\n");
    const size_t second = args.find("[--filename=" + card.parent_path().string() + "/]\n");
    EXPECT_NE(first, std::string::npos) << args;
    EXPECT_NE(second, std::string::npos) << args;
    EXPECT_LT(first, second) << args;
    delete m;
}

namespace {

// The other fields stay zero, so the event carries no modifier state.
SDL_Event key(SDL_Keycode k, SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// In SDL's controller events, which is the joystick's instance id and not its device index; it is
// matched with the model's pad_instance.
SDL_Event pad_button(int which, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = Uint8(button);
    return e;
}

SDL_Event pad_axis(int which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    return e;
}

}  // namespace

TEST(CapturePump, EscapeCancelsAndModifiersAloneBindNothing) {
    LauncherModel* m = new_model();
    launcher_model_begin_capture(m, 6);
    ASSERT_TRUE(launcher_capture_in_progress(m));
    launcher_capture_event(m, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(launcher_capture_in_progress(m));

    launcher_model_begin_hk_capture(m, 3);
    ASSERT_TRUE(m->hotkey_capture_active);
    // The modifiers arrive as keys of their own here, and neither may end the capture; only Escape
    // does.
    launcher_capture_event(m, key(SDLK_LCTRL, SDL_SCANCODE_LCTRL));
    launcher_capture_event(m, key(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT));
    EXPECT_TRUE(m->hotkey_capture_active) << "a held modifier waits for the key of the chord";
    launcher_capture_event(m, key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(m->hotkey_capture_active);
    delete m;
}

TEST(CapturePump, PadCaptureTakesOnlyThePlayersPadAndFullInputs) {
    LauncherModel* m = new_model();
    m->player_count = 2;
    m->config_player = 0;
    m->pad_instance[0] = 42;
    // The stick rows mark the threshold: -19999 is refused and -20000 binds. The capture numbers
    // pick the kind of input accepted, so the same D-pad press binds for 0 and is refused for 6.
    struct Case {
        int capture_button;
        SDL_Event event;
        bool binds;
    } cases[] = {
        {6, pad_button(7, SDL_CONTROLLER_BUTTON_A), false},          // another player's pad
        {6, pad_button(42, SDL_CONTROLLER_BUTTON_A), true},
        {6, pad_button(42, SDL_CONTROLLER_BUTTON_DPAD_UP), false},   // D-pad only for directions
        {0, pad_button(42, SDL_CONTROLLER_BUTTON_DPAD_DOWN), false},  // "Up" takes only D-pad up
        {0, pad_button(42, SDL_CONTROLLER_BUTTON_A), false},
        {0, pad_button(42, SDL_CONTROLLER_BUTTON_DPAD_UP), true},
        {16, pad_axis(42, SDL_CONTROLLER_AXIS_LEFTY, -19999), false},  // halfway
        {16, pad_axis(42, SDL_CONTROLLER_AXIS_LEFTY, -20000), true},
        {6, pad_axis(42, SDL_CONTROLLER_AXIS_LEFTX, 32767), false},   // sticks only for stick directions
        {9, pad_axis(42, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), true},
    };
    for (const Case& c : cases) {
        launcher_model_begin_pad_capture(m, c.capture_button);
        launcher_capture_event(m, c.event);
        // Binding ends the capture, so this has to be read before the cancel below, which closes a
        // capture that a refused event left open for the next case.
        EXPECT_EQ(!m->capture_active, c.binds) << "button " << c.capture_button << " event " << c.event.type;
        launcher_model_cancel_capture(m);
    }
    delete m;
}

TEST(RestoreDefaults, KeepsDiscBiosAndCards) {
    LauncherModel* m = new_model();
    launcher_model_request_restore_defaults(m);
    EXPECT_FALSE(m->restore_confirm_open) << "no defaults record: nothing to restore";
    EXPECT_FALSE(launcher_model_can_restore_defaults(m));
    m->defaults_available = true;
    m->defaults.volume = 80;
    // This value is not copied as it stands: the record's 7 comes out as 50 after the restore,
    // while the volume of 80 is taken over unchanged.
    m->defaults.rewind_depth = 7;
    m->settings.volume = 20;
    // The defaults record has empty paths and a zero inserted flag from new_model, so a plain copy
    // of it would wipe these three settings.
    lm_copy(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/scph.bin");
    lm_copy(m->settings.memcard_path[1], sizeof m->settings.memcard_path[1], "/cards/2.mcd");
    m->settings.memcard_inserted[1] = 1;
    launcher_model_request_restore_defaults(m);
    EXPECT_TRUE(m->restore_confirm_open);
    launcher_model_restore_defaults(m);
    EXPECT_FALSE(m->restore_confirm_open);
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_STREQ(m->settings.bios_path, "/bios/scph.bin");
    EXPECT_STREQ(m->settings.memcard_path[1], "/cards/2.mcd");
    EXPECT_EQ(m->settings.memcard_inserted[1], 1);
    delete m;
}
