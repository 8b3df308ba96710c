// Every setting of the picture a player can choose gives the same picture
// with the software renderer and with OpenGL. The rows are the program's
// own list of them (--list-picture-settings: each registers itself where the
// program applies it, so one added later is a row here without a change to
// this file), one row for every way to choose each (a key of game.toml or
// settings.toml, an environment variable, a hotkey pressed through the X
// server, the window resized from outside, a mod). Each row runs the shipped
// program with both renderers on the same guest picture and reads what the
// window shows from the X server: the picture's box, the row profile of a
// column through a flat grey square, the colours of a grid of areas, and
// how often a square the game turns black and white at half the display's
// rate shows grey (a frame blend). The two renderers' pictures must agree,
// and each must differ from the same renderer's picture without the
// setting, so that a setting neither renderer draws fails too. Where the
// list says a renderer cannot draw a setting, that renderer's start says
// so in the list's words and its picture is the one without the setting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <set>

#include <toml.hpp>

#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"
#include "tests/support/window_grab.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// --- The list, read from the program ---------------------------------------

// A JSON value of the list's shape: strings, arrays and objects.
struct Json {
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;
    const Json& operator[](const std::string& k) const {
        static const Json none;
        const auto it = fields.find(k);
        return it == fields.end() ? none : it->second;
    }
};

struct JsonReader {
    const std::string& s;
    size_t i = 0;
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    std::string str() {
        std::string out;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] != '\\') {
                out += s[i];
                continue;
            }
            const char e = s[++i];
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'u') {
                out += char(std::stoi(s.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else out += e;
        }
        ++i;
        return out;
    }
    Json value() {
        ws();
        Json v;
        if (i >= s.size()) return v;
        if (s[i] == '"') {
            v.text = str();
        } else if (s[i] == '[' || s[i] == '{') {
            const char close = s[i] == '[' ? ']' : '}';
            ++i;
            for (ws(); i < s.size() && s[i] != close; ws()) {
                if (close == '}') {
                    ws();
                    const std::string k = str();
                    ws();
                    ++i;  // ':'
                    v.fields[k] = value();
                } else {
                    v.items.push_back(value());
                }
                ws();
                if (i < s.size() && s[i] == ',') ++i;
            }
            ++i;
        } else {
            while (i < s.size() && !std::strchr(",]}", s[i])) v.text += s[i++];
        }
        return v;
    }
};

struct Way {
    std::string kind, key, value, needs;
    std::string stops;    // the words said where the setting stands aside under the needs
    std::string picture;  // "" the guest's 15-bit picture, "24-bit" the same scene on a 24-bit display
    std::string file;     // the text of the file the value names as {file}
};

struct Row {
    std::string id, name;
    Way way;
    std::string software_cannot, opengl_cannot;
    std::string label;  // "scanlines: game.toml [video] scanlines = true ..."
};

// The program's list, asked once.
const Json& listed() {
    static const Json list = [] {
        psx_test::TempDir dir("picture_list");
        const RunResult r = run_program({HOST_PROGRAM_PAL, "--list-picture-settings"}, dir.path);
        JsonReader reader{r.output};
        return reader.value();
    }();
    return list;
}

// A row for every way of every setting of the presentation (the list's
// entries set apart from it are none).
const std::vector<Row>& rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> out;
        for (const Json& s : listed().items)
            for (const Json& w : s["ways"].items) {
                if (!s["apart"].text.empty()) continue;
                Row row{s["id"].text,
                        s["name"].text,
                        {w["kind"].text, w["key"].text, w["value"].text, w["needs"].text, w["stops"].text,
                         w["picture"].text, w["file"].text},
                        s["software_cannot"].text,
                        s["opengl_cannot"].text,
                        ""};
                std::string shown = row.way.value;
                if (const size_t at = shown.find("{file}"); at != std::string::npos) shown.replace(at, 6, "a file");
                for (char& c : shown)
                    if (c == '\n') c = ' ';
                row.label = row.id + ": " + row.way.kind + " " + row.way.key + (shown.empty() ? "" : " " + shown) +
                            (row.way.needs.empty() ? "" : " (with " + row.way.needs + ")") +
                            (row.way.picture.empty() ? "" : " on a " + row.way.picture + " picture");
                out.push_back(row);
            }
        return out;
    }();
    return all;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, sep);)
        if (!part.empty()) out.push_back(part);
    return out;
}

// --- One run of the shipped program ----------------------------------------

struct Shown {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    double grey_share = 0;  // of the reads, those in which the flickering square is grey
    std::vector<bool> moving;  // the grid's areas the flickering square touches
    std::string log;
};

// The picture: where the guest's dark blue is.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

const unsigned char* px(const Shown& s, int x, int y) {
    return &s.rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
}

bool bluish(const unsigned char* c) { return c[2] > 40 && c[2] > c[0] + 24 && c[2] > c[1] + 24; }

Box box_of(const Shown& s) {
    Box b{s.width, s.height, -1, -1};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (bluish(px(s, x, y))) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Where a point of the guest's 320 x 240 picture lies in the window.
int wx(const Box& b, double gx) { return b.x0 + int(gx * b.w() / 320.0); }
int wy(const Box& b, double gy) { return b.y0 + int(gy * b.h() / 240.0); }

// The mean colour of a rectangle of the guest's picture (in its units).
std::array<double, 3> mean_colour(const Shown& s, const Box& b, double gx0, double gy0, double gx1, double gy1) {
    std::array<double, 3> sum{0, 0, 0};
    int n = 0;
    for (int y = std::max(0, wy(b, gy0)); y < std::min(s.height, wy(b, gy1)); ++y)
        for (int x = std::max(0, wx(b, gx0)); x < std::min(s.width, wx(b, gx1)); ++x, ++n)
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += px(s, x, y)[c];
    for (double& v : sum) v = n ? v / n : 0;
    return sum;
}

// A 16 x 12 grid of the picture's areas.
constexpr int kGridW = 16, kGridH = 12;

std::vector<std::array<double, 3>> grid_of(const Shown& s, const Box& b) {
    std::vector<std::array<double, 3>> out;
    for (int cy = 0; cy < kGridH; ++cy)
        for (int cx = 0; cx < kGridW; ++cx)
            out.push_back(mean_colour(s, b, cx * 20.0, cy * 20.0, cx * 20.0 + 20, cy * 20.0 + 20));
    return out;
}

// The areas of two grids that differ by more than `by` levels in a channel.
int areas_differing(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b, double by) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[i][size_t(c)] - b[i][size_t(c)]) > by) {
                ++n;
                break;
            }
    return n;
}

// Points every 4 guest pixels, and the brightness of one.
constexpr int kDotsW = 80, kDotsH = 60;
int level_at(const Shown& s, const Box& b, int dx, int dy) {
    const int x = std::clamp(wx(b, dx * 4 + 2), 0, s.width - 1), y = std::clamp(wy(b, dy * 4 + 2), 0, s.height - 1);
    const unsigned char* c = px(s, x, y);
    return (c[0] + c[1] + c[2]) / 3;
}

// The brightness of every window row of the column through the grey
// square's middle (guest x 80), over its lower part (guest rows 84 to 116,
// below the notices at the top of the window).
std::vector<int> profile_of(const Shown& s, const Box& b) {
    std::vector<int> out;
    const int x = wx(b, 80);
    if (x < 0 || x >= s.width) return out;
    for (int y = std::max(0, wy(b, 84)); y < std::min(s.height, wy(b, 116)); ++y) {
        const unsigned char* c = px(s, x, y);
        out.push_back((c[0] + c[1] + c[2]) / 3);
    }
    return out;
}

// The brightness of every window pixel of the row through the
// checkerboard's middle (guest row 170), across it (guest x 40 to 80): its
// sharpness.
std::vector<int> checker_of(const Shown& s, const Box& b) {
    std::vector<int> out;
    const int y = wy(b, 170.5);
    if (y < 0 || y >= s.height) return out;
    for (int x = std::max(0, wx(b, 40)); x < std::min(s.width, wx(b, 80)); ++x) {
        const unsigned char* c = px(s, x, y);
        out.push_back((c[0] + c[1] + c[2]) / 3);
    }
    return out;
}

std::string writable_program_dir_env(const InstallTree& t) { return "XDG_STATE_HOME=" + (t.root.path / "state").string(); }

struct RunPlan {
    bool opengl = false;
    const Way* way = nullptr;  // null: the picture without the setting
    std::string needs;         // the way's needs, also for the picture without it
    std::string picture;       // the way's kind of picture, also for the picture without it
};

// A TOML table's lines merged with the way's: a key the way gives replaces
// the table's own.
std::string merged_table(const std::string& name, std::vector<std::string> lines, const std::string& extra) {
    for (const std::string& l : split(extra, '\n')) {
        const std::string key = l.substr(0, l.find(' '));
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& o) { return o.rfind(key + " ", 0) == 0; }),
                    lines.end());
        lines.push_back(l);
    }
    std::string out = "\n" + name + "\n";
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The screen's size.
void screen_size(int* width, int* height) {
    Display* d = psx_test::open_x_display();
    if (!d) return;
    *width = DisplayWidth(d, DefaultScreen(d)), *height = DisplayHeight(d, DefaultScreen(d));
    psx_test::close_x_display(d);
}

// The key names of a "key" way ("Alt_L+Return"): held in order, let go in
// the reverse order.
void press(unsigned long window, const std::string& keys) {
    psx_test::XKeys x(window);
    ASSERT_TRUE(x.ok());
    const std::vector<std::string> names = split(keys, '+');
    for (const std::string& k : names) EXPECT_TRUE(x.key(k.c_str(), true)) << k;
    for (auto k = names.rbegin(); k != names.rend(); ++k) EXPECT_TRUE(x.key(k->c_str(), false)) << *k;
}

Shown run(const RunPlan& plan) {
    Shown s;
    InstallTree t(HOST_PROGRAM_PAL);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(plan.picture == "24-bit" ? PRESENT_GUEST_24_EXE : PRESENT_GUEST_EXE));
    const Way* w = plan.way;
    std::string game = read_text(t.dir / "game.toml");
    // The game configuration's window (640 wide), which a way may change in
    // either file.
    std::vector<std::string> game_video = {"window_width = 640"};
    std::vector<std::string> settings = {std::string("renderer = \"") + (plan.opengl ? "opengl" : "software") + "\""};
    std::vector<std::string> env = {writable_program_dir_env(t), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                                    "RECOMP_UI_PICKER_ANSWER=cancel"};
    for (const std::string& n : split(plan.needs, ' ')) env.push_back(n);
    std::string settings_extra;
    // A value that names a file: the way's text in a file of the install.
    std::string value = w ? w->value : "";
    if (const size_t at = value.find("{file}"); at != std::string::npos) {
        t.file("picture_setting.txt", w->file);
        value.replace(at, 6, (t.dir / "picture_setting.txt").string());
    }
    if (w && w->kind == "game.toml" && w->key != "[video]") game += merged_table(w->key, {}, value);
    game += merged_table("[video]", game_video, w && w->kind == "game.toml" && w->key == "[video]" ? value : "");
    if (w && w->kind == "settings.toml") settings_extra = value;
    if (w && w->kind == "env") {
        // Over a need of the same variable (the program reads the first).
        const std::string name = w->key + "=";
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(name + value);
    }
    if (w && w->kind == "mod") {
        // The built-in plugin with the mod's resource: a flat orange picture.
        std::vector<uint8_t> rgba(32 * 16 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 230, rgba[i + 1] = 140, rgba[i + 2] = 40, rgba[i + 3] = 255;
        const fs::path picture = t.root.path / "resource.png";
        stbi_write_png(picture.string().c_str(), 32, 16, 4, rgba.data(), 32 * 4);
        t.file("mods/installed/picture-mod/1.0.0/manifest.toml",
               "format_version = 11\nid = \"picture-mod\"\nversion = \"1.0.0\"\nname = \"Picture\"\n"
               "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
               "[[plugin]]\nfeature = \"f\"\nid = \"" + w->key + "\"\n"
               "[[resource]]\nfeature = \"f\"\nid = \"" + w->value + "\"\nlabel = \"Picture\"\n");
        t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"picture-mod\"\nenabled = true\n"
                                  "[[feature]]\npackage_id = \"picture-mod\"\nid = \"f\"\nenabled = true\n"
                                  "[feature.resources]\n" + w->value + " = \"" + picture.string() + "\"\n");
    }
    t.file("game.toml", game);
    t.file("settings.toml", merged_table("[video]", settings, settings_extra));

    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = env;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    const bool started = psx::spawn_process({t.program.string()}, o, child, &error);
    ::close(fd);
    if (!started) {
        s.log = error;
        return s;
    }
    int want_w = 0, want_h = 0;
    if (w && w->kind == "window" && w->key == "resize") std::sscanf(w->value.c_str(), "%dx%d", &want_w, &want_h);
    unsigned long xw = 0;
    // Reaped once it ends (a zombie would still answer a signal).
    const pid_t pid = child.pid;
    int code = -1;
    auto alive = [&] { return still_running(child, &code); };
    // The picture settles: reads 0.6 s apart agree `times` times running on
    // the picture's box and (to a few levels) its areas: the boot's black, a
    // notice that goes (a hotkey's lasts 1.2 s) and a window being resized
    // are over.
    auto settle = [&](int times) {
        std::vector<std::array<double, 3>> last_grid;
        Box last_box;
        int agreed = 0;
        psx_test::wait_until(
            [&] {
                Shown now;
                if (!xw || !psx_test::read_x_window(xw, now.rgb, now.width, now.height)) {
                    // A renderer that needs an OpenGL window makes the window anew.
                    if ((xw = psx_test::shown_x_window_of(pid)) != 0 && want_w > 0)
                        psx_test::resize_x_window(xw, want_w, want_h);
                    return !alive();
                }
                const Box b = box_of(now);
                if (b.x1 < 0 || (want_w > 0 && (now.width != want_w || now.height != want_h))) return !alive();
                const std::vector<std::array<double, 3>> g = grid_of(now, b);
                // (the flickering square may touch four areas)
                const bool same = !last_grid.empty() &&
                                  std::abs(b.x0 - last_box.x0) + std::abs(b.x1 - last_box.x1) +
                                          std::abs(b.y0 - last_box.y0) + std::abs(b.y1 - last_box.y1) == 0 &&
                                  areas_differing(g, last_grid, 4) <= 4;
                agreed = same ? agreed + 1 : 0;
                last_grid = g, last_box = b;
                s.rgb = now.rgb, s.width = now.width, s.height = now.height;
                return agreed >= times || !alive();
            },
            std::chrono::milliseconds(600), std::chrono::milliseconds(45000));
    };
    psx_test::wait_until([&] { return (xw = psx_test::shown_x_window_of(pid)) != 0 || !alive(); });
    if (xw && want_w > 0) psx_test::resize_x_window(xw, want_w, want_h);
    // The flickering square over a few dozen reads: the points that turn
    // black and white (or grey between) are its, wherever the setting put it.
    std::vector<std::vector<int>> levels;
    auto read_flicker = [&] {
        const Box b = box_of(s);
        psx_test::wait_until(
            [&] {
                Shown now;
                if (xw && psx_test::read_x_window(xw, now.rgb, now.width, now.height) && now.width == s.width &&
                    now.height == s.height && b.x1 >= 0) {
                    std::vector<int> l;
                    for (int dy = 0; dy < kDotsH; ++dy)
                        for (int dx = 0; dx < kDotsW; ++dx) l.push_back(level_at(now, b, dx, dy));
                    levels.push_back(l);
                }
                return levels.size() >= 40 || !alive();
            },
            std::chrono::milliseconds(37));
    };
    settle(2);
    // What a key shows only a moment (a gauge) is read as soon as it shows,
    // the square before.
    const bool brief = w && w->kind == "key" && w->value == "brief";
    if (brief) read_flicker();
    if (w && w->kind == "key" && xw && alive()) {
        press(xw, w->key);
        settle(brief ? 1 : 3);
    }
    if (!brief) read_flicker();
    s.moving.assign(size_t(kGridW * kGridH), false);
    // A point's black and white are its own darkest and brightest reads
    // (scanlines darken both alike on some rows); grey lies in the middle
    // half between them.
    std::vector<size_t> square;
    std::vector<std::pair<int, int>> range;
    for (size_t i = 0; i < size_t(kDotsW * kDotsH) && !levels.empty(); ++i) {
        int lo = 255, hi = 0;
        for (const auto& l : levels) lo = std::min(lo, l[i]), hi = std::max(hi, l[i]);
        if (hi - lo < 100) continue;
        square.push_back(i);
        range.emplace_back(lo, hi);
        const int dx = int(i % kDotsW), dy = int(i / kDotsW);
        s.moving[size_t(dy * 4 / 20 * kGridW + dx * 4 / 20)] = true;
    }
    int grey = 0;
    for (const auto& l : levels) {
        int mid = 0;
        for (size_t k = 0; k < square.size(); ++k) {
            const auto [lo, hi] = range[k];
            const int v = l[square[k]], q = (hi - lo) / 4;
            mid += v > lo + q && v < hi - q;
        }
        grey += !square.empty() && mid * 2 > int(square.size());
    }
    s.grey_share = levels.empty() ? 0 : double(grey) / double(levels.size());
    // PSX_PICTURE_SHOTS=folder keeps each run's picture there (a developer's
    // look at what the table measured).
    if (const char* shots = std::getenv("PSX_PICTURE_SHOTS"); shots && *shots && !s.rgb.empty()) {
        static int shot = 0;
        const std::string name = std::string(shots) + "/" + std::to_string(++shot) + (plan.opengl ? "-opengl" : "-software") +
                                 (w ? "-" + w->kind : "-without") + ".png";
        stbi_write_png(name.c_str(), s.width, s.height, 3, s.rgb.data(), s.width * 3);
        std::printf("picture %s\n", name.c_str());
    }
    if (child.pid > 0) {
        code = stop_program(child);
    }
    s.log = read_text(log);
    return s;
}

// --- Comparing pictures ----------------------------------------------------

struct Figures {
    Box box;
    std::vector<std::array<double, 3>> grid;
    std::vector<int> profile, checker;
    std::array<double, 3> background, grey, white, triangle;
    double grey_share = 0;
    std::vector<bool> moving;
    const Shown* picture = nullptr;
};

Figures figures_of(const Shown& s) {
    Figures f;
    f.picture = &s;
    f.box = box_of(s);
    if (f.box.x1 < 0) return f;
    f.grid = grid_of(s, f.box);
    f.profile = profile_of(s, f.box);
    f.checker = checker_of(s, f.box);
    f.background = mean_colour(s, f.box, 290, 100, 310, 130);
    f.grey = mean_colour(s, f.box, 60, 60, 100, 100);
    f.white = mean_colour(s, f.box, 210, 48, 250, 62);
    f.triangle = mean_colour(s, f.box, 222, 150, 238, 160);
    f.grey_share = s.grey_share;
    f.moving = s.moving;
    return f;
}

std::string colour_text(const std::array<double, 3>& c) {
    char b[48];
    std::snprintf(b, sizeof b, "%.0f,%.0f,%.0f", c[0], c[1], c[2]);
    return b;
}

std::string describe(const Figures& f, int width, int height) {
    std::ostringstream o;
    o << width << "x" << height << " box " << f.box.w() << "x" << f.box.h() << " at " << f.box.x0 << "," << f.box.y0
      << "; background " << colour_text(f.background) << ", grey " << colour_text(f.grey) << ", white "
      << colour_text(f.white) << ", triangle " << colour_text(f.triangle) << "; column rows";
    for (size_t i = 0; i < std::min<size_t>(8, f.profile.size()); ++i) o << " " << f.profile[i];
    o << "; checkerboard row";
    for (size_t i = 0; i < std::min<size_t>(8, f.checker.size()); ++i) o << " " << f.checker[i];
    o << "; square grey in " << int(f.grey_share * 100 + 0.5) << "% of reads";
    return o.str();
}

// How two pictures differ, in the measures the table compares.
struct Difference {
    int box = 0;            // the largest move of an edge of the picture, in pixels
    double area = 0;        // the largest difference of an area's channel
    double profile = 0;     // the mean difference of the column's rows
    double changed = 0;     // the share of the pictures' pixels that differ (one renderer's: placed alike), in percent
    double checker = 0;     // of the share of the checkerboard row's pixels between its two colours, in percent
    double grey_share = 0;  // of the share of grey reads
};

Difference difference(const Figures& a, const Figures& b) {
    Difference d;
    d.box = std::max({std::abs(a.box.x0 - b.box.x0), std::abs(a.box.x1 - b.box.x1), std::abs(a.box.y0 - b.box.y0),
                      std::abs(a.box.y1 - b.box.y1)});
    for (size_t i = 0; i < a.grid.size() && i < b.grid.size(); ++i) {
        // The flickering square's areas are measured by its grey reads.
        if ((i < a.moving.size() && a.moving[i]) || (i < b.moving.size() && b.moving[i])) continue;
        for (int c = 0; c < 3; ++c) d.area = std::max(d.area, std::abs(a.grid[i][size_t(c)] - b.grid[i][size_t(c)]));
    }
    if (a.grid.size() != b.grid.size()) d.area = 255;
    // The column's rows at the best of five alignments: the OpenGL present
    // samples the picture from half a texel inside its edges, which places
    // a row up to half a source line (a window row at 2x) from where the
    // software present puts it.
    d.profile = 255;
    const int n = int(std::min(a.profile.size(), b.profile.size()));
    for (int shift = -2; shift <= 2 && n > 8; ++shift) {
        double sum = 0;
        int count = 0;
        for (int i = 2; i < n - 2; ++i, ++count) sum += std::abs(a.profile[size_t(i)] - b.profile[size_t(i + shift)]);
        d.profile = std::min(d.profile, sum / count);
    }
    if (std::abs(int(a.profile.size()) - int(b.profile.size())) > 2) d.profile = 255;
    d.grey_share = std::abs(a.grey_share - b.grey_share);
    // The smoothing's blend of the checkerboard: the share of its row's
    // pixels that are neither its blue nor its white (each renderer samples
    // at its own phase, so the blended levels themselves differ).
    const auto blended = [](const std::vector<int>& row) {
        int n = 0;
        for (int v : row) n += v > 60 && v < 236;
        return row.empty() ? 0.0 : 100.0 * n / double(row.size());
    };
    d.checker = std::abs(blended(a.checker) - blended(b.checker));
    // Pixel by pixel, outside the flickering square's areas.
    d.changed = 100;
    if (a.picture && b.picture && a.picture->width == b.picture->width && a.picture->height == b.picture->height &&
        a.box.x1 >= 0) {
        size_t differ = 0, n = 0;
        for (int y = 0; y < a.picture->height; ++y)
            for (int x = 0; x < a.picture->width; ++x) {
                const int cx = (x - a.box.x0) * kGridW / std::max(1, a.box.w()), cy = (y - a.box.y0) * kGridH / std::max(1, a.box.h());
                const size_t cell = size_t(std::clamp(cy, 0, kGridH - 1) * kGridW + std::clamp(cx, 0, kGridW - 1));
                if ((cell < a.moving.size() && a.moving[cell]) || (cell < b.moving.size() && b.moving[cell])) continue;
                const unsigned char *p = px(*a.picture, x, y), *q = px(*b.picture, x, y);
                ++n;
                differ += std::abs(p[0] - q[0]) > 24 || std::abs(p[1] - q[1]) > 24 || std::abs(p[2] - q[2]) > 24;
            }
        d.changed = n ? 100.0 * double(differ) / double(n) : 100;
    }
    return d;
}

std::string text_of(const Difference& d) {
    char b[200];
    std::snprintf(b, sizeof b,
                  "box edges %d px, areas %.1f levels, column rows %.1f levels, checkerboard blend %.0f%%, grey "
                  "reads %.0f%%, pixels %.2f%%",
                  d.box, d.area, d.profile, d.checker, d.grey_share * 100, d.changed);
    return b;
}

// What each renderer's own drawing may change of the same picture
// (measured, docs/development.md): a pixel of placement; the smoothing's
// rounding and its phase (OpenGL samples from half a texel inside the
// picture's edges, so its blend of the one-pixel checkerboard falls
// elsewhere at 3x); an area across a colour edge under a strong
// screen-colour model (the software renderer maps the colours before its
// smoothing, OpenGL after).
bool same_picture(const Difference& d) {
    return d.box <= 2 && d.area <= 16 && d.profile <= 8 && d.checker <= 40 && d.grey_share <= 0.3;
}
// A setting that shows: the picture moves or changes somewhere.
bool shows(const Difference& d) {
    return d.box > 2 || d.area > 6 || d.profile > 4 || d.checker > 25 || d.grey_share > 0.3 || d.changed > 0.1;
}

struct Baseline {
    Shown shown;
    Figures figures;
};

// What a start sets beyond every start's own, where that is its variables
// alone (the picture without a setting, a way of an environment variable):
// the renderer, the kind of picture and the variables, a way's over a need
// of the same name. "" for a start of files, keys or a window of its own.
std::string start_key(const RunPlan& plan) {
    const Way* w = plan.way;
    if (w && (w->kind != "env" || w->value.find("{file}") != std::string::npos)) return "";
    std::map<std::string, std::string> vars;
    for (const std::string& n : split(plan.needs, ' ')) vars.emplace(n.substr(0, n.find('=')), n);
    if (w) vars[w->key] = w->key + "=" + w->value;
    std::string key = std::string(plan.opengl ? "opengl" : "software") + " picture=" + plan.picture;
    for (const auto& [name, var] : vars) key += " " + var;
    return key;
}

// The picture of a start of variables alone, run once per start: the
// picture without a setting is also a row's whose variable is that need
// (PSX_TEXTURE_FILTER=1 is the filtering's row and the picture the xBR
// filter's row is told from).
const Baseline& start_of(const RunPlan& plan) {
    static std::map<std::string, Baseline> runs;  // nodes stay put: figures point at their picture
    const std::string key = start_key(plan);
    auto it = runs.find(key);
    if (it == runs.end()) {
        it = runs.emplace(key, Baseline{run(plan), {}}).first;
        it->second.figures = figures_of(it->second.shown);
    }
    return it->second;
}

// The picture without the setting (with what its way needs).
const Baseline& baseline(bool opengl, const std::string& needs, const std::string& picture) {
    return start_of(RunPlan{opengl, nullptr, needs, picture});
}

}  // namespace

namespace {

// Little-endian fields of an ELF64 object.
uint64_t field(const std::vector<uint8_t>& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width; i-- > 0;) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

// The whole strings "PSX_..." of an object's read-only data sections.
void psx_strings_of(const std::vector<uint8_t>& o, std::set<std::string>& out) {
    if (o.size() < 64 || o[0] != 0x7F || o[1] != 'E' || o[2] != 'L' || o[3] != 'F' || o[4] != 2) return;
    const uint64_t shoff = field(o, 0x28, 8), shentsize = field(o, 0x3A, 2), shnum = field(o, 0x3C, 2),
                   shstrndx = field(o, 0x3E, 2);
    if (shstrndx >= shnum || shoff + shnum * shentsize > o.size()) return;
    const uint64_t names = field(o, shoff + shstrndx * shentsize + 0x18, 8);
    for (uint64_t i = 0; i < shnum; ++i) {
        const size_t h = size_t(shoff + i * shentsize);
        const std::string name(reinterpret_cast<const char*>(o.data() + std::min<size_t>(o.size() - 1, names + field(o, h, 4))));
        if (name.rfind(".rodata", 0) != 0) continue;
        const uint64_t at = field(o, h + 0x18, 8), size = field(o, h + 0x20, 8);
        if (at + size > o.size()) continue;
        std::string s;
        for (uint64_t k = at; k < at + size; ++k) {
            if (o[k]) {
                s += char(o[k]);
                continue;
            }
            if (s.size() > 4 && s.rfind("PSX_", 0) == 0 &&
                s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos)
                out.insert(s);
            s.clear();
        }
    }
}

// The host's objects that read the picture's and its presentation's
// variables (the rest of the host reads the game's, the pads' and the
// diagnostics' of the whole program).
bool host_picture_object(const std::string& member) {
    for (const char* stem : {"video_", "live_video", "frame_present", "frame_interpolation", "present_", "dynres_",
                             "internal_resolution", "sw_scanlines", "sw_bezel", "window_session", "ws_projection",
                             "renderer_choice"})
        if (member.rfind(stem, 0) == 0) return true;
    return false;
}

// Every variable the picture's compiled readers name: each member of the
// renderers' and the GPU's libraries, and the host's picture objects.
std::set<std::string> picture_reader_variables() {
    std::set<std::string> out;
    for (const std::string& library : split(PICTURE_READER_LIBRARIES, ',')) {
        const std::vector<uint8_t> a = read_bytes(library);
        const bool host = fs::path(library).filename().string().find("psx_host") != std::string::npos;
        EXPECT_TRUE(a.size() > 8 && std::memcmp(a.data(), "!<arch>\n", 8) == 0) << library;
        std::string long_names;
        for (size_t at = 8; at + 60 <= a.size();) {
            std::string name(reinterpret_cast<const char*>(a.data() + at), 16);
            const size_t size = std::stoul(std::string(reinterpret_cast<const char*>(a.data() + at + 48), 10));
            const size_t data = at + 60;
            if (name.rfind("// ", 0) == 0) {
                long_names.assign(reinterpret_cast<const char*>(a.data() + data), size);
            } else if (name[0] != '/' || std::isdigit(static_cast<unsigned char>(name[1]))) {
                if (name[0] == '/') name = long_names.substr(std::stoul(name.substr(1)));
                name = name.substr(0, name.find('/'));
                if (!host || host_picture_object(name))
                    psx_strings_of(std::vector<uint8_t>(a.begin() + long(data), a.begin() + long(data + size)), out);
            }
            at = data + size + (size & 1);
        }
    }
    return out;
}

}  // namespace

TEST(PictureSettingsList, NamesEverySettingWithAWayToChooseIt) {
    const std::vector<Row>& all = rows();
    ASSERT_FALSE(all.empty());
    // The settings the README and the docs name (rows of the table), those
    // with no row and why, and the ways the table can take (a way of
    // another kind would be a row no test could run).
    for (const char* id : {"aspect_ratio", "widescreen", "internal_resolution", "integer_scale", "smoothing",
                           "scanlines", "crt_colour_model", "bloom", "post_effects", "bezel", "fps_readout",
                           "volume_gauge", "frame_blend", "smooth_60fps", "texture_filtering", "texture_filtering_xbr",
                           "fmv_filter", "fmv_chroma", "window_size", "fullscreen"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Row& r) { return r.id == id; })) << id;
    for (const char* id : {"frame_interpolation", "frame_generation", "notices", "pacing", "renderer"}) {
        const auto& items = listed().items;
        const auto it = std::find_if(items.begin(), items.end(), [&](const Json& s) { return s["id"].text == id; });
        ASSERT_NE(it, items.end()) << id;
        EXPECT_FALSE((*it)["apart"].text.empty()) << id << " says why it has no row";
    }
    for (const Row& r : all) {
        EXPECT_TRUE(r.way.kind == "game.toml" || r.way.kind == "settings.toml" || r.way.kind == "env" ||
                    r.way.kind == "key" || r.way.kind == "window" || r.way.kind == "mod")
            << r.label;
        EXPECT_TRUE(r.software_cannot.empty() || r.opengl_cannot.empty()) << r.label << ": neither renderer draws it";
    }
}

// Every key of the picture's tables that the program's readers take and
// every variable of the picture the docs name has its place in the
// program's list: a way of a setting (a row of the table below) or of an
// entry set apart from the presentation with its reason. The keys are read
// from the readers themselves: every name in the compiled readers is given
// to game.toml's and settings.toml's reader of [video] with a value no key
// takes, and the ones they refuse (game.toml's ends the read, settings.toml's
// names the line) are theirs; so a key added to a reader later is caught
// until it is listed.
TEST(PictureSettingsList, EveryKeyAndVariableOfThePictureIsListed) {
    std::set<std::string> listed_keys[2], listed_variables;  // [0] game.toml, [1] settings.toml
    for (const Json& s : listed().items)
        for (const Json& w : s["ways"].items) {
            if (w["kind"].text == "env") listed_variables.insert(w["key"].text);
            if (w["key"].text != "[video]" || (w["kind"].text != "game.toml" && w["kind"].text != "settings.toml"))
                continue;
            for (const std::string& l : split(w["value"].text, '\n'))
                listed_keys[w["kind"].text == "settings.toml"].insert(l.substr(0, l.find(' ')));
        }
    ASSERT_FALSE(listed_variables.empty());

    std::set<std::string> names;
    {
        const std::vector<uint8_t> bytes = read_bytes(CONFIG_READERS_LIBRARY);
        std::string name;
        for (const uint8_t b : bytes) {
            const bool part = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
            if (part) {
                name += char(b);
                continue;
            }
            if (name.size() >= 2 && name.size() <= 40 && name[0] >= 'a' && name[0] <= 'z') names.insert(name);
            name.clear();
        }
    }
    ASSERT_GT(names.count("scanline_strength"), 0u);
    std::set<std::string> taken[2];
    const auto bogus = [] { return toml::value(toml::table{{"not_a_value_of_any_key", 1}}); };
    const auto game_takes = [&](const std::string& key) {
        toml::value root(toml::table{{"video", toml::table{{key, bogus()}}}});
        try {
            KestruneV4::parse_runtime_block(root, fs::temp_directory_path());
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    ASSERT_FALSE(game_takes("no_key_of_the_reader")) << "the reader refuses a table of its own";
    for (const std::string& n : names)
        if (game_takes(n)) taken[0].insert(n);
    psx_test::TempDir dir("picture_keys");
    std::string file = "[video]\n";
    for (const std::string& n : names) file += n + " = { not_a_value_of_any_key = 1 }\n";
    write_text(dir.path / "settings.toml", file);
    for (const std::string& note : KestruneV4::load_user_settings(dir.path / "settings.toml").ignored) {
        const size_t at = note.find("[video] ");
        if (at == std::string::npos || note.find(" is not a value this key takes") == std::string::npos) continue;
        const size_t from = at + 8, to = note.find(" = ", from);
        if (to != std::string::npos) taken[1].insert(note.substr(from, to - from));
    }
    ASSERT_GT(taken[0].count("scanline_strength"), 0u);
    ASSERT_GT(taken[1].count("window_width"), 0u);
    const char* files[2] = {"game.toml", "settings.toml"};
    for (int f = 0; f < 2; ++f)
        for (const std::string& key : taken[f])
            EXPECT_GT(listed_keys[f].count(key), 0u)
                << files[f] << " [video] " << key << " is in no setting of the program's list of picture settings";

    // The variables the picture's readers in the build take: every whole
    // string "PSX_..." in the read-only data of the renderers' and the GPU's
    // objects and of the host's picture and presentation objects (a name
    // given to getenv is such a string), so that a variable added to a
    // reader later is caught until it is listed; each is in the docs too.
    const std::set<std::string> read = picture_reader_variables();
    ASSERT_GT(read.count("PSX_SUPERSAMPLE"), 0u);
    ASSERT_GT(read.count("PSX_WS_FORCE_2D"), 0u);
    ASSERT_GT(read.count("PSX_GL_PRESENT_PLAIN"), 0u);
    const std::string docs = read_text(fs::path(PSX_SOURCE_DIR) / "docs" / "environment.md");
    // And the variables of the docs' section on the picture.
    const size_t from = docs.find("### Picture and sound");
    ASSERT_NE(from, std::string::npos);
    const std::string section = docs.substr(from, docs.find("\n### ", from + 1) - from);
    std::set<std::string> documented;
    for (size_t at = section.find("PSX_"); at != std::string::npos; at = section.find("PSX_", at + 1)) {
        size_t end = at + 4;
        while (end < section.size() && (std::isupper(static_cast<unsigned char>(section[end])) ||
                                        std::isdigit(static_cast<unsigned char>(section[end])) || section[end] == '_'))
            ++end;
        documented.insert(section.substr(at, end - at));
        at = end;
    }
    ASSERT_GT(documented.count("PSX_ASPECT_RATIO"), 0u);
    for (const std::string& v : documented)
        EXPECT_GT(listed_variables.count(v), 0u) << v << " (docs/environment.md) is in no setting of the program's list";
    for (const std::string& v : read) {
        EXPECT_GT(listed_variables.count(v), 0u) << v << " (read by the picture's code) is in no setting of the "
                                                         "program's list";
        EXPECT_NE(docs.find("`" + v), std::string::npos) << v << " (read by the picture's code) is not in "
                                                                 "docs/environment.md";
    }
}

// One row at a time: the two renderers' pictures with the setting, and
// each renderer's without it.
static void check_row(const Row& row) {
    SCOPED_TRACE(row.label);
    const Figures* base[2];
    const Shown* base_shown[2];
    Figures with[2];
    Shown shown[2];
    for (int gl = 0; gl < 2; ++gl) {
        const Baseline& b = baseline(gl, row.way.needs, row.way.picture);
        base[gl] = &b.figures, base_shown[gl] = &b.shown;
        ASSERT_GE(base[gl]->box.x1, 0) << (gl ? "OpenGL" : "software") << ": no picture without the setting\n"
                                       << b.shown.log;
        const RunPlan plan{gl == 1, &row.way, row.way.needs, row.way.picture};
        shown[gl] = start_key(plan).empty() ? run(plan) : start_of(plan).shown;
    }
    for (int gl = 0; gl < 2; ++gl) {
        with[gl] = figures_of(shown[gl]);
        ASSERT_GE(with[gl].box.x1, 0) << (gl ? "OpenGL" : "software") << ": no picture\n" << shown[gl].log;
    }
    const char* names[2] = {"software", "OpenGL"};
    // Full screen covers the screen under either renderer, also where no
    // window manager gives the window the screen (Xvfb has none).
    if (row.id == "fullscreen") {
        int sw = 0, sh = 0;
        screen_size(&sw, &sh);
        for (int gl = 0; gl < 2; ++gl)
            EXPECT_TRUE(shown[gl].width == sw && shown[gl].height == sh)
                << names[gl] << ": a window of " << shown[gl].width << "x" << shown[gl].height << " on a screen of "
                << sw << "x" << sh;
    }
    for (int gl = 0; gl < 2; ++gl) {
        std::printf("%s | %s without: %s\n", row.label.c_str(), names[gl],
                    describe(*base[gl], base_shown[gl]->width, base_shown[gl]->height).c_str());
        std::printf("%s | %s with: %s\n", row.label.c_str(), names[gl],
                    describe(with[gl], shown[gl].width, shown[gl].height).c_str());
    }
    const Difference between = difference(with[0], with[1]);
    std::printf("%s | software against OpenGL: %s\n", row.label.c_str(), text_of(between).c_str());
    const std::string cannot[2] = {row.software_cannot, row.opengl_cannot};
    for (int gl = 0; gl < 2; ++gl) {
        SCOPED_TRACE(names[gl]);
        const Difference change = difference(with[gl], *base[gl]);
        std::printf("%s | %s against its picture without it: %s\n", row.label.c_str(), names[gl],
                    text_of(change).c_str());
        if (cannot[gl].empty() && row.way.stops.empty()) {
            EXPECT_TRUE(shows(change)) << "the setting changes nothing of the picture: " << text_of(change) << "\n"
                                       << shown[gl].log.substr(0, 3000);
        } else if (cannot[gl].empty()) {
            // Where the setting stands aside, the program says so and the
            // picture is the one without it.
            EXPECT_NE(shown[gl].log.find("kestrune: " + row.way.stops + "\n"), std::string::npos)
                << "the program says the setting stands aside\n"
                << shown[gl].log.substr(0, 3000);
            EXPECT_TRUE(same_picture(change)) << text_of(change);
        } else {
            EXPECT_NE(shown[gl].log.find("kestrune: " + cannot[gl] + "\n"), std::string::npos)
                << "the start says what this renderer cannot draw\n"
                << shown[gl].log.substr(0, 3000);
            EXPECT_TRUE(same_picture(change)) << text_of(change);
        }
        if (!cannot[gl].empty() && !row.way.stops.empty()) {
            EXPECT_EQ(shown[gl].log.find(row.way.stops), std::string::npos) << shown[gl].log.substr(0, 3000);
        }
        // The other renderer does not say it cannot.
        if (!cannot[1 - gl].empty()) {
            EXPECT_EQ(shown[gl].log.find(cannot[1 - gl]), std::string::npos) << shown[gl].log.substr(0, 3000);
        }
    }
    if (row.software_cannot.empty() && row.opengl_cannot.empty()) {
        EXPECT_TRUE(same_picture(between)) << "the renderers draw the setting differently: " << text_of(between);
    }
}

// --list-menus gives the in-game menu's keys as the renderer a run would
// use draws them: Dear ImGui's own line under OpenGL, the software menu's
// footer under the software renderer, whichever way the renderer is chosen;
// and a run with the same command line and files starts with that renderer.
TEST(PictureSettingsList, ListMenusGivesTheKeysOfTheRendererInUse) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const std::string imgui_menu = "Enter / Cross  Select    Esc / Circle  Back    D-pad / Arrows  Navigate",
                      imgui_question = "Enter / Cross  Yes    Esc / Circle  No",
                      software_menu = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT  ESC BACK",
                      software_question = "ENTER YES  ESC NO";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* settings_video;  // settings.toml's [video] lines
        const char* game_video;      // game.toml's
        bool opengl;
    };
    // Under Xvfb the only OpenGL is Mesa's software rasteriser: where nobody
    // chose, the software renderer draws.
    const Case cases[] = {
        {"the command line's OpenGL", {"--renderer", "opengl"}, "", "", true},
        {"the command line's software renderer", {"--renderer", "software"}, "", "", false},
        {"the settings' OpenGL", {}, "renderer = \"opengl\"", "", true},
        {"the settings' software renderer", {}, "renderer = \"software\"", "", false},
        {"the game configuration's OpenGL", {}, "", "renderer = \"opengl\"", true},
        {"the settings over the game configuration", {}, "renderer = \"software\"", "renderer = \"opengl\"", false},
        {"the command line over both", {"--renderer", "opengl"}, "renderer = \"software\"", "renderer = \"software\"",
         true},
        {"a Vulkan the game does not offer", {}, "renderer = \"vulkan\"", "", true},
        {"nobody chose, on a software rasteriser", {}, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(HOST_PROGRAM_PAL);
        write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_disc_game(t, read_bytes(PRESENT_GUEST_EXE));
        std::string game = read_text(t.dir / "game.toml");
        if (*c.game_video) game += std::string("\n[video]\n") + c.game_video + "\n";
        t.file("game.toml", game);
        if (*c.settings_video) t.file("settings.toml", std::string("[video]\n") + c.settings_video + "\n");
        auto shows = [&](const char* id) {
            std::vector<std::string> args = {t.program.string(), "--list-menus"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RunResult r = run_program(args, t.work, {}, true);
            JsonReader reader{r.output};
            for (const Json& m : reader.value().items)
                if (m["id"].text == id) return m["shows"].text;
            return "(no " + std::string(id) + " in: " + r.output.substr(0, 400) + ")";
        };
        EXPECT_EQ(shows("ingame_menu"), c.opengl ? imgui_menu : software_menu);
        EXPECT_EQ(shows("ingame_question"), c.opengl ? imgui_question : software_question);
        // The start's own choice, from its log.
        const fs::path log = t.root.path / "log.txt";
        psx::SpawnOptions o;
        o.working_dir = t.work.string();
        o.stdin_null = true;
        o.merge_stderr = true;
        o.extra_env = {writable_program_dir_env(t), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                       "RECOMP_UI_PICKER_ANSWER=cancel"};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        std::vector<std::string> argv = {t.program.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        psx::ChildProcess child;
        std::string error;
        const bool started = psx::spawn_process(argv, o, child, &error);
        ::close(fd);
        ASSERT_TRUE(started) << error;
        const std::string said = "kestrune: renderer backend requested: ";
        int code = -1;
        bool ended = false;
        psx_test::wait_until([&] {
            return read_text(log).find(said) != std::string::npos || (ended = !still_running(child, &code));
        });
        if (!ended) {
            code = stop_program(child);
        }
        const std::string text = read_text(log);
        EXPECT_NE(text.find(said + (c.opengl ? "opengl\n" : "software\n")), std::string::npos) << text;
        // The settings' Vulkan that the game does not offer is OpenGL from
        // the settings on: no Vulkan asked of the renderer.
        if (std::string(c.settings_video) == "renderer = \"vulkan\"") {
            EXPECT_NE(text.find("kestrune: settings requested Vulkan, but this game does not offer Vulkan in the "
                                "launcher; using OpenGL.\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("no Vulkan renderer"), std::string::npos) << text;
        }
    }
}

TEST(PictureSettings, BothRenderersDrawTheSamePictureForEverySetting) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    ASSERT_FALSE(rows().empty());
    // PSX_PICTURE_ROWS=id,id,... runs only those settings' rows (a
    // developer's look at one setting).
    const char* only = std::getenv("PSX_PICTURE_ROWS");
    for (const Row& row : rows()) {
        if (only && *only && ("," + std::string(only) + ",").find("," + row.id + ",") == std::string::npos) continue;
        check_row(row);
    }
}
