// The shipped program's launcher and the display. On an X server that is
// the program's alone and resets when its last client leaves (xvfb-run's,
// a bare X session's), on a machine the test keeps busy, every start opens
// the launcher: the program's own windows coming and going never leave the
// server without a client. A run whose video driver shows nothing plays
// without the launcher; a launcher that cannot open on a display says why
// in SDL's words. The program's message boxes fit the screen they open on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "debug_request.h"
#include "install_tree.h"
#include "menu_walk.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The shipped program with its own BIOS, a disc and game.toml naming it.
// Our BIOS in an install tree.
void put_our_bios(const InstallTree& t) {
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
}

const char kSoftwareSettings[] = "[video]\nwindow_width = 640\nrenderer = \"software\"\n";

// A program with our BIOS, a disc, the configuration naming it and the
// settings given.
struct ShippedInstall : InstallTree {
    explicit ShippedInstall(const std::string& settings = kSoftwareSettings, const std::string& source = HOST_PROGRAM_PAL,
                            const std::string& name = "Marrowgate_Recompiled")
        : InstallTree(source, name) {
        put_our_bios(*this);
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n"));
        file("settings.toml", settings);
    }
};

// Busy child processes, one more than the cores, for as long as it lives.
struct BusyMachine {
    std::vector<pid_t> children;
    BusyMachine() {
        const unsigned n = std::min(16u, std::max(2u, std::thread::hardware_concurrency()) + 1);
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0)
                for (volatile unsigned long spin = 0;; ++spin) {
                }
            if (pid > 0) children.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : children) ::kill(pid, SIGKILL);
        for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(LauncherDisplay, OpensAtEveryStartOnADisplayThatResetsWhenLeftAlone) {
    psx_test::XServer x(true);
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    ShippedInstall t;
    BusyMachine busy;
    constexpr int kStarts = 10;
    int opened = 0;
    std::string failures;
    for (int i = 0; i < kStarts; ++i) {
        const RunResult r = t.run({"--launcher"}, {"DISPLAY=" + x.display, "ZOV_SCRIPT=wait:2;quit",
                                                   "SDL_AUDIODRIVER=dummy"},
                                  true);
        const bool ok = r.code == 0 && r.output.find("kestrune: launcher closed; exiting.") != std::string::npos &&
                        r.output.find("[launcher] no display") == std::string::npos;
        opened += ok;
        if (!ok) failures += "start " + std::to_string(i + 1) + ":\n" + r.output + "\n";
    }
    std::printf("launcher display: %d starts, %d opened the launcher\n", kStarts, opened);
    EXPECT_EQ(opened, kStarts) << failures;
}

// SDL_VIDEODRIVER naming a driver that shows nothing: the launcher is not
// opened (nobody could answer it) and the game plays, even on a display.
TEST(LauncherDisplay, ADriverThatShowsNothingPlaysWithoutTheLauncher) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* driver : {"offscreen", "dummy"}) {
        SCOPED_TRACE(driver);
        ShippedInstall t;
        const std::string log = (t.work / "log.txt").string();
        psx::SpawnOptions o;
        o.working_dir = t.work.string();
        o.stdin_null = true;
        o.merge_stderr = true;
        o.extra_env = {std::string("SDL_VIDEODRIVER=") + driver, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=",
                       "RECOMP_UI_PICKER_ANSWER=cancel"};
        o.remove_env = {"PSX_NO_LAUNCHER"};
        psx::ChildProcess child;
        std::string error;
        ASSERT_TRUE(spawn_logged({t.program.string()}, o, log, child, &error)) << error;
        bool running = false;
        psx_test::wait_until(
            [&] {
                running = read_text(log).find("kestrune runtime: executing from PC=") != std::string::npos;
                return running || ::kill(child.pid, 0) != 0;
            },
            std::chrono::milliseconds(50));
        const int code = running ? stop_program(child) : (psx::kill_process_group(child), -1);
        const std::string out = read_text(log);
        EXPECT_TRUE(running) << out;
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, HasSubstr(std::string("kestrune: SDL_VIDEODRIVER=") + driver +
                                   " shows no window; playing without the launcher"));
        EXPECT_THAT(out, Not(HasSubstr("[launcher] SDL runtime")));
    }
}

// The display answers but the launcher's OpenGL window cannot be made: the
// box (and the terminal) give SDL's reason and do not blame the place.
TEST(LauncherDisplay, ALauncherThatCannotOpenOnADisplayGivesSDLsReason) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    ShippedInstall t;
    const RunResult r = t.run({"--launcher"}, {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1", "SDL_AUDIODRIVER=dummy"},
                              true);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune: The launcher window could not be opened, so the game was not started.\n\n"
                                    "SDL: SDL_CreateWindow failed: Failed loading /nonexistent/libGL.so.1"));
    EXPECT_THAT(r.output, HasSubstr("Pass --no-launcher to play with the settings as they are, or --headless"));
    EXPECT_THAT(r.output, HasSubstr("kestrune: message box \"Launcher could not open\" answered by the dialog stub"));
    EXPECT_THAT(r.output, Not(HasSubstr("Start the program where it can open a window")));
    EXPECT_THAT(r.output, Not(HasSubstr("executing from PC=")));
}

namespace {

// SDL's X11 message box: the font it asks for and the colour of its text
// (the message and the button's label), drawn without smoothing.
const char kBoxFont[] = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
constexpr unsigned long kBoxText = 0xD1CFCD;

// The pixels the glyphs of text cover in the box's font, one line under the
// other (where a line breaks moves no glyph's pixels).
long ink_of(Display* d, const std::string& text) {
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "");
    char** missing = nullptr;
    int missing_count = 0;
    XFontSet font = XCreateFontSet(d, kBoxFont, &missing, &missing_count, nullptr);
    if (missing) XFreeStringList(missing);
    long ink = -1;
    if (font) {
        ink = 0;
        size_t at = 0;
        while (at <= text.size()) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            const std::string line = text.substr(at, nl - at);
            at = nl + 1;
            if (line.empty()) continue;
            XRectangle inkr{}, logical{};
            Xutf8TextExtents(font, line.data(), int(line.size()), &inkr, &logical);
            const unsigned w = unsigned(logical.width) + 8, h = unsigned(logical.height) + 8;
            const Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), w, h, unsigned(DefaultDepth(d, DefaultScreen(d))));
            GC gc = XCreateGC(d, pm, 0, nullptr);
            XSetForeground(d, gc, 0);
            XFillRectangle(d, pm, gc, 0, 0, w, h);
            XSetForeground(d, gc, 0xFFFFFF);
            Xutf8DrawString(d, pm, font, gc, 4, 4 - logical.y, line.data(), int(line.size()));
            if (XImage* img = XGetImage(d, pm, 0, 0, w, h, AllPlanes, ZPixmap)) {
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x) ink += (XGetPixel(img, int(x), int(y)) & 0xFFFFFF) != 0;
                XDestroyImage(img);
            }
            XFreeGC(d, gc);
            XFreePixmap(d, pm);
        }
        XFreeFontSet(d, font);
    }
    std::setlocale(LC_ALL, locale.c_str());
    return ink;
}

Window window_named(Display* d, Window w, const std::string& name) {
    std::string n;
    XWindowAttributes a{};
    if (w != DefaultRootWindow(d) && psx_test::window_name(d, w, n) && n == name && XGetWindowAttributes(d, w, &a) &&
        a.map_state == IsViewable)
        return w;
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count && !found; ++i) found = window_named(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// The process of pid's that shows the box of that title (it carries the
// box's words in its environment), and its environment; 0 while there is
// none.
pid_t box_process_of(pid_t pid, const std::string& title, std::string* environment = nullptr) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string stat = read_text(e.path() / "stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1 || ppid != pid)
            continue;
        const std::string env = read_text(e.path() / "environ");
        if (env.find(std::string("PSX_MESSAGE_BOX_TITLE=") + title + '\0') == std::string::npos) continue;
        if (environment) *environment = env;
        return pid_t(std::atol(e.path().filename().c_str()));
    }
    return 0;
}

// The text a box of the process tree under pid was given, empty while there
// is none.
std::string box_text_under(pid_t pid, const std::string& title) {
    std::string env;
    if (!box_process_of(pid, title, &env)) return "";
    const std::string key = std::string("PSX_MESSAGE_BOX_TEXT=");
    const size_t at = env.find(key);
    return at == std::string::npos ? "" : env.substr(at + key.size(), env.find('\0', at) - at - key.size());
}

struct BoxCase {
    const char* title;
    const char* kind;
    // Lays out the install and gives the program's arguments and settings.
    std::function<void(InstallTree&, std::vector<std::string>&, std::vector<std::string>&)> setup;
    const char* program = HOST_PROGRAM_PAL;
    const char* name = "Marrowgate_Recompiled";
};

// The boxes of the start, each with what makes the start show it.
const std::vector<BoxCase>& start_boxes() {
    static const std::vector<BoxCase> cases = {
        {"BIOS Mismatch", "warning",
         [](InstallTree& t, std::vector<std::string>& args, std::vector<std::string>&) {
             std::vector<uint8_t> odd(524289, 0x5A);
             write_bytes(t.dir / "odd.bin", odd);
             args = {"--no-launcher", "--bios", (t.dir / "odd.bin").string()};
         }},
        {"Settings file ignored", "warning",
         [](InstallTree& t, std::vector<std::string>& args, std::vector<std::string>&) {
             t.file("settings.toml", "[video\nwindow_width = 640\n");
             args = {"--no-launcher"};
         }},
        {"Game Configuration Not Usable", "error",
         [](InstallTree& t, std::vector<std::string>& args, std::vector<std::string>&) {
             t.file("game.toml", "[game\nname = \"Marrowgate\"\n");
             args = {"--no-launcher"};
         }},
        {"Launcher could not open", "error",
         [](InstallTree&, std::vector<std::string>& args, std::vector<std::string>& env) {
             args = {"--launcher"};
             env.push_back("SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1");
         }},
        {"Your Files Were Taken Over", "information",
         [](InstallTree& t, std::vector<std::string>& args, std::vector<std::string>&) {
             t.file("game_usa.toml", game_toml("discs = [\"disc/game.iso\"]\n", "", "SLUS-12345"));
             write_bytes(t.dir / "disc/game.iso", game_iso("SLUS_123.45"));
             t.file("settings.toml", "# mine\n[video]\nrenderer = \"software\"\n[memcard]\ncard1   = \"card1.mcd\"\n");
             write_bytes(t.dir / "card1.mcd", std::vector<uint8_t>(128 * 1024, 0));
             t.file("zazerazi/state_80010000_slot01.pst", "a save state");
             args = {"--no-launcher"};
         },
         HOST_PROGRAM_USA, "Marrowgate_Recompiled_USA"},
    };
    return cases;
}

// What one start showed of its box.
struct BoxSeen {
    std::string text;  // the text the box was given
    long want = -1, seen = -1;
    XWindowAttributes a{};
    int x = 0, y = 0;
    std::string out;  // the program's output
};

// Starts the program so that it shows the case's box on display d (the
// server x), until the box is drawn whole (or the program ends), then ends
// it. extra_env goes into the program's environment.
BoxSeen show_box(const BoxCase& c, const psx_test::XServer& x, Display* d, const std::vector<std::string>& extra_env = {}) {
    const int W = DisplayWidth(d, DefaultScreen(d)), H = DisplayHeight(d, DefaultScreen(d));
    BoxSeen r;
    ShippedInstall t(kSoftwareSettings, c.program, c.name);
    std::vector<std::string> args, env = extra_env;
    c.setup(t, args, env);
    args.insert(args.begin(), t.program.string());
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME="};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    o.remove_env = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER", "PSX_NO_LAUNCHER"};
    const std::string log = (t.work / "log.txt").string();
    psx::ChildProcess child;
    std::string error;
    if (!spawn_logged(args, o, log, child, &error)) {
        r.out = error;
        return r;
    }
    // The box, once it is drawn whole: the pixels of its text colour come
    // to what its text and its button's label cover.
    XErrorHandler previous = XSetErrorHandler(psx_test::ignore_x_error);
    psx_test::wait_until([&] {
        if (::kill(child.pid, 0) != 0) return true;
        if (read_text(log).find("\" not shown") != std::string::npos) return true;
        if (r.text.empty() && !(r.text = box_text_under(child.pid, c.title)).empty())
            r.want = ink_of(d, r.text) + ink_of(d, "OK");
        const Window w = window_named(d, DefaultRootWindow(d), c.title);
        Window ignored = 0;
        if (!w || !XGetWindowAttributes(d, w, &r.a) ||
            !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &ignored))
            return false;
        // A box that runs off the screen is wrong however it is drawn.
        if (r.x < 0 || r.y < 0 || r.x + r.a.width > W || r.y + r.a.height > H) return true;
        r.seen = psx_test::pixels_like(d, w, kBoxText, 0);
        return r.want > 0 && r.seen == r.want;
    });
    XSetErrorHandler(previous);
    stop_program(child);
    r.out = read_text(log);
    return r;
}

}  // namespace

// Each kind of box the program shows (information, warning, error), with
// long lines of its own, on a 1280 x 1024 and a 640 x 480 screen: the box
// lies inside the screen and shows every glyph of its text (the pixels of
// its text colour are the text's and the button label's, in its font).
TEST(MessageBoxes, FitTheScreenTheyOpenOnAndShowTheirWholeText) {
    for (const char* screen : {"1280x1024x24", "640x480x24"}) {
        psx_test::XServer x(false, screen);
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        Display* d = psx_test::open_x_display(x.display.c_str());
        ASSERT_NE(d, nullptr);
        const int W = DisplayWidth(d, DefaultScreen(d)), H = DisplayHeight(d, DefaultScreen(d));
        for (const BoxCase& c : start_boxes()) {
            SCOPED_TRACE(std::string(c.title) + " (" + c.kind + ") on " + screen);
            const BoxSeen r = show_box(c, x, d);
            std::printf("message box \"%s\" on %dx%d: %dx%d at %d,%d, %ld of %ld text pixels\n", c.title, W, H,
                        r.a.width, r.a.height, r.x, r.y, r.seen, r.want);
            ASSERT_FALSE(r.text.empty()) << r.out;
            ASSERT_GT(r.want, 0) << "the test draws the box's font on this display";
            EXPECT_EQ(r.seen, r.want) << r.text << "\n" << r.out;
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.a.width, W) << "the box is " << r.a.width << " pixels wide";
            EXPECT_LE(r.y + r.a.height, H) << "the box is " << r.a.height << " pixels high";
        }
        psx_test::close_x_display(d);
    }
}

// Each box of the start, shown forty times in a row on a new X server each
// time (the first box a server shows, its fonts just loaded) and on one that
// stays (settled): every one appears, in the server's window list, with its
// whole text. PSX_TEST_BOX_RUNS sets the number of starts.
struct BoxRun {
    size_t box;
    bool fresh;
};
void PrintTo(const BoxRun& r, std::ostream* os) { *os << start_boxes()[r.box].title << (r.fresh ? ", fresh" : ", settled"); }
class StartBoxes : public ::testing::TestWithParam<BoxRun> {};

TEST_P(StartBoxes, EveryOneIsShownWithItsWholeText) {
    const BoxCase& c = start_boxes()[GetParam().box];
    const char* runs_env = std::getenv("PSX_TEST_BOX_RUNS");
    const int runs = runs_env && std::atoi(runs_env) > 0 ? std::atoi(runs_env) : 40;
    std::unique_ptr<psx_test::XServer> settled;
    if (!GetParam().fresh) settled = std::make_unique<psx_test::XServer>(false);
    int seen = 0, retried = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        std::unique_ptr<psx_test::XServer> fresh;
        if (GetParam().fresh) fresh = std::make_unique<psx_test::XServer>(false);
        const psx_test::XServer& x = fresh ? *fresh : *settled;
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        Display* d = psx_test::open_x_display(x.display.c_str());
        ASSERT_NE(d, nullptr);
        const BoxSeen r = show_box(c, x, d);
        psx_test::close_x_display(d);
        // A first try of SDL's box that gave up (the box then came at a later one).
        retried += r.out.find("failed to open (try 1 of") != std::string::npos;
        EXPECT_FALSE(r.text.empty()) << r.out;
        EXPECT_EQ(r.out.find("not shown"), std::string::npos) << r.out;
        EXPECT_TRUE(r.want > 0 && r.seen == r.want) << r.seen << " of " << r.want << " text pixels\n" << r.out;
        if (::testing::Test::HasFailure()) break;
        ++seen;
    }
    std::printf("\"%s\" on %s server: %d asked, %d seen whole, %d after a second try\n", c.title,
                GetParam().fresh ? "a fresh" : "a settled", seen + (::testing::Test::HasFailure() ? 1 : 0), seen, retried);
}

INSTANTIATE_TEST_SUITE_P(Each, StartBoxes, ::testing::ValuesIn([] {
                             std::vector<BoxRun> runs;
                             for (size_t i = 0; i < start_boxes().size(); ++i)
                                 for (bool fresh : {true, false}) runs.push_back({i, fresh});
                             return runs;
                         }()),
                         [](const ::testing::TestParamInfo<BoxRun>& i) {
                             std::string name;
                             for (char ch : std::string(start_boxes()[i.param.box].title))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name + (i.param.fresh ? "Fresh" : "Settled");
                         });

namespace {

// A display where no box of the program can be shown though the display is
// there: an X server of the test's own with its built-in font alone (SDL's
// box has no font to draw with). The launcher and the game draw their own
// text.
struct BoxlessServer {
    psx::ChildProcess server;
    std::string display;
    BoxlessServer() {
        psx::SpawnOptions so;
        so.capture_stdout = true;
        so.stdin_null = true;
        std::string error;
        if (!psx::spawn_process({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                 "-noreset", "-fp", "built-ins"},
                                so, server, &error))
            return;
        std::string number;
        char ch = 0;
        while (::read(server.stdout_fd, &ch, 1) == 1 && ch != '\n') number += ch;
        if (!number.empty()) display = ":" + number;
    }
    ~BoxlessServer() {
        if (server.stdout_fd >= 0) ::close(server.stdout_fd);
        if (server.pid > 0) psx::kill_process_group(server);
    }
};

// The program on the display, its output in log.
psx::ChildProcess start_on(const std::string& display, const InstallTree& t, const std::vector<std::string>& env,
                           const std::string& log, const std::vector<std::string>& args = {}) {
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME="};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    o.remove_env = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER", "PSX_NO_LAUNCHER"};
    psx::ChildProcess child;
    std::string error;
    std::vector<std::string> argv = {t.program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(spawn_logged(argv, o, log, child, &error)) << error;
    return child;
}

// The words of the box the program could not show, as its log gives them
// (on one line, its line breaks as spaces).
std::string unshown_box_text(const std::string& log, const std::string& title) {
    const std::string said = "message box \"" + title + "\" not shown (";
    const size_t at = log.find(said);
    if (at == std::string::npos) return "";
    const std::string tells = "; it said: ";
    const size_t from = log.find(tells, at);
    if (from == std::string::npos) return "";
    return log.substr(from + tells.size(), log.find('\n', from) - from - tells.size());
}

std::string on_one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A box that leaves the player nothing to read, on a display that is there:
// none of SDL's ways can draw it (a server without the font its box draws
// with), or its process dies under it (its box goes with it). The start goes
// on, and the game's window tells the box's words on screen.
TEST(MessageBoxes, ABoxThatCannotBeShownIsToldInTheGameWindow) {
    for (const bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "the box's process dies" : "no way can show it");
        std::unique_ptr<BoxlessServer> boxless;
        std::unique_ptr<psx_test::XServer> server;
        if (dies)
            server = std::make_unique<psx_test::XServer>(false);
        else
            boxless = std::make_unique<BoxlessServer>();
        const std::string display = dies ? server->display : boxless->display;
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ShippedInstall t("[video\nwindow_width = 640\n");
        const std::string log = (t.work / "log.txt").string();
        psx::ChildProcess child = start_on(display, t, {"PSX_NO_LAUNCHER=1"}, log);
        const std::string title = "Settings file ignored";
        Display* d = psx_test::open_x_display(display.c_str());
        ASSERT_NE(d, nullptr);
        if (dies) {
            // Once the box is up, its process faults.
            pid_t box = 0;
            ASSERT_TRUE(psx_test::wait_until([&] {
                box = window_named(d, DefaultRootWindow(d), title) ? box_process_of(child.pid, title) : 0;
                return box != 0 || ::kill(child.pid, 0) != 0;
            }));
            ASSERT_NE(box, 0) << read_text(log);
            ASSERT_EQ(::kill(box, SIGSEGV), 0);
        }
        // The box's last paragraph is its last notice.
        const std::string last = "on screen: Fix the syntax error and restore the file";
        psx_test::wait_until([&] { return read_text(log).find(last) != std::string::npos || ::kill(child.pid, 0) != 0; });
        const std::string out = read_text(log);
        // No box of it is left on screen.
        const bool box_left = window_named(d, DefaultRootWindow(d), title) != 0;
        psx_test::close_x_display(d);
        stop_program(child);
        EXPECT_THAT(out, HasSubstr("kestrune: message box \"" + title + "\" not shown (" +
                                   (dies ? "its process ended with status 139" : "no way of showing it worked") +
                                   "); it said: "));
        if (!dies) EXPECT_THAT(out, HasSubstr("failed to open (try 3 of 3)"));
        EXPECT_FALSE(box_left);
        // One notice for each of its paragraphs (each fits the window's
        // lines, where the whole text in one was cut at its path), the
        // first after the title: together its whole text, what the box
        // would have said (its paragraphs two line breaks apart).
        const std::string notice = "kestrune: on screen: ";
        size_t at = out.find(notice + title + ": ");
        ASSERT_NE(at, std::string::npos) << out;
        std::vector<std::string> told;
        for (; at != std::string::npos && out.compare(at, notice.size(), notice) == 0;
             at = out.find('\n', at) == std::string::npos ? std::string::npos : out.find('\n', at) + 1)
            told.push_back(out.substr(at + notice.size(), out.find('\n', at) - at - notice.size()));
        ASSERT_EQ(told.size(), 3u) << out;
        EXPECT_EQ(told[1].rfind("The broken file was preserved as: /", 0), 0u) << told[1];
        EXPECT_EQ(told[2].rfind("Fix the syntax error", 0), 0u) << told[2];
        EXPECT_EQ(told[0] + "  " + told[1] + "  " + told[2], title + ": " + unshown_box_text(out, title)) << out;
    }
}

// A box no way can show before the program ends (a damaged game
// configuration ends the start): the terminal and the log have its words
// and promise no window, for none comes.
TEST(MessageBoxes, ABoxThatCannotBeShownBeforeTheProgramEndsIsSaidOnTheTerminal) {
    BoxlessServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    ShippedInstall t;
    t.file("game.toml", "[game\nname = \"x\"\n");
    const std::string log = (t.work / "log.txt").string();
    psx::ChildProcess child = start_on(x.display, t, {"PSX_NO_LAUNCHER=1"}, log);
    EXPECT_EQ(wait_program(child, int(psx_test::kPatience.count())), 1);
    const std::string out = read_text(log);
    const std::string title = "Game Configuration Not Usable";
    EXPECT_THAT(out, HasSubstr("kestrune: message box \"" + title + "\" not shown (no way of showing it worked); it "
                               "said: game.toml cannot be used: TOML syntax error"));
    EXPECT_THAT(unshown_box_text(out, title), HasSubstr("Nothing was deleted."));
    EXPECT_THAT(out, Not(HasSubstr("window tells")));
    EXPECT_THAT(out, Not(HasSubstr("on screen: ")));
}

// Boxes no way can show, told in the launcher's window that opens next, each
// once: at the default start one before the launcher's window (a damaged
// settings file) and one while it is open (its damaged font) are in its
// first frame, title and whole text; PLAY's game window tells neither
// again; at Return to launcher (the player's keys in the game's menu) one
// of the launcher's reopening (its window size file, damaged in play) is
// told in the launcher that opens then, the others not again.
TEST(MessageBoxes, ABoxThatCannotBeShownIsToldInTheLauncherWindowThatOpensNext) {
    BoxlessServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    InstallTree t(HOST_PROGRAM_PAL);
    put_our_bios(t);
    // A game that runs until it is ended, on two discs (the in-game menu is
    // the game's own then).
    install_guest_disc(t.dir, read_bytes(SHUTDOWN_GUEST_EXE), "game.toml", "SLES-12345", "SLES_123.45");
    std::string toml = read_text(t.dir / "game.toml");
    const std::string one = "discs = [\"disc/game.iso\"]";
    toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
    t.file("game.toml", toml);
    fs::copy_file(t.dir / "disc/game.iso", t.dir / "disc/game2.iso");
    t.file("settings.toml", "[video\nwindow_width = 640\n");
    t.file("assets/fonts/LatoLatin-Regular.ttf", "no font at all");
    const fs::path first = t.work / "first.txt", again = t.work / "again.txt";
    // The first frames; PLAY at the bottom right at 1100 x 880; once the
    // launcher is back, its frames again, then it is closed.
    const std::string script = "wait:3;texts:" + first.string() + ";size:1100x880;wait:5;click:971,819;wait:5;wait:5;texts:" +
                               again.string() + ";wait:2;quit";
    const std::string log = (t.work / "log.txt").string();
    psx::ChildProcess child =
        start_on(x.display, t, {"ZOV_SCRIPT=" + script}, log, {"--debug-port", std::to_string(loopback::free_port())});
    ::setenv("DISPLAY", x.display.c_str(), 1);
    // The game plays.
    unsigned long w = 0;
    ASSERT_TRUE(psx_test::wait_until([&] {
        w = read_text(log).find("executing from PC=") != std::string::npos ? psx_test::shown_window_of(child.pid) : 0;
        return w != 0 || ::kill(child.pid, 0) != 0;
    }));
    ASSERT_NE(w, 0u) << read_text(log);
    const std::string shown = read_text(first);
    const struct {
        const char* title;
        std::string path;
    } before[] = {{"Settings file ignored", (t.dir / "settings.toml.bad").string()},
                  {"Damaged File Not Used", (t.dir / "assets/fonts").string()}};
    for (const auto& b : before) {
        SCOPED_TRACE(b.title);
        EXPECT_EQ(count_of(shown, b.title), 1u) << shown;
        // The box's whole text, as the box would have had it.
        const std::string text = unshown_box_text(read_text(log), b.title);
        ASSERT_FALSE(text.empty()) << read_text(log);
        EXPECT_THAT(text, HasSubstr(b.path));
        EXPECT_THAT(on_one_line(shown), HasSubstr(text)) << shown;
    }
    // The launcher-window.ini the launcher wrote at PLAY, damaged in play;
    // the player goes back to the launcher.
    const fs::path ini = t.dir / "launcher-window.ini";
    ASSERT_TRUE(fs::exists(ini)) << read_text(log);
    t.file("launcher-window.ini", "this holds no size\n");
    const std::string not_taken = host_test::walk_back_to_launcher(
        w, [&](const std::string& body) { return host_test::ask_debug_server(t.dir, body); },
        psx_test::Progress(child.pid).output(log));
    EXPECT_EQ(not_taken, "") << "the program did not take it\n" << read_text(log);
    const int code = wait_program(child);
    ASSERT_NE(code, -2) << read_text(log);
    const std::string out = read_text(log);
    EXPECT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("game session ended, back to the launcher"));
    // The game's window told neither box of the first launcher.
    for (const auto& b : before) EXPECT_THAT(out, Not(HasSubstr("on screen: " + std::string(b.title)))) << out;
    const std::string back = read_text(again);
    const std::string set_aside = unshown_box_text(out, "Damaged File Set Aside");
    ASSERT_FALSE(set_aside.empty()) << out;
    EXPECT_THAT(set_aside, HasSubstr((t.dir / "launcher-window.ini.bad").string()));
    EXPECT_EQ(count_of(back, "Damaged File Set Aside"), 1u) << back;
    EXPECT_THAT(on_one_line(back), HasSubstr(set_aside)) << back;
    for (const auto& b : before) EXPECT_THAT(back, Not(HasSubstr(b.title))) << back;
}

// A box no way can show that comes while the launcher draws (a damaged
// cover of the disc, met as the game panel shows the covers): told in that
// launcher's window from its next frame.
TEST(MessageBoxes, ABoxThatCannotBeShownWhileTheLauncherDrawsIsToldThere) {
    BoxlessServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    ShippedInstall t("[video]\nwindow_width = 640\n");
    t.file("artwork/SLES-12345/front.png", "no picture at all");
    const fs::path texts = t.work / "texts.txt";
    const std::string log = (t.work / "log.txt").string();
    psx::ChildProcess child = start_on(x.display, t, {"ZOV_SCRIPT=wait:5;texts:" + texts.string() + ";wait:2;quit"}, log);
    const int code = wait_program(child);
    ASSERT_NE(code, -2) << read_text(log);
    const std::string out = read_text(log);
    EXPECT_EQ(code, 0) << out;
    const std::string text = unshown_box_text(out, "Damaged File Set Aside");
    ASSERT_FALSE(text.empty()) << out;
    EXPECT_THAT(text, HasSubstr((t.dir / "artwork/SLES-12345/front.png.bad").string()));
    const std::string shown = read_text(texts);
    EXPECT_EQ(count_of(shown, "Damaged File Set Aside"), 1u) << shown;
    EXPECT_THAT(on_one_line(shown), HasSubstr(text)) << shown;
}
