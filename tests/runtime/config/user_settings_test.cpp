/*
 * Checks that the player's settings survive a trip through load_user_settings and
 * save_user_settings, and that a save does not destroy what it cannot understand. A load yields a
 * record whose has_ flags say which keys were set, plus a list of complaints about unusable ones;
 * a save writes the flagged keys, editing an existing file in place or creating a new one. The
 * tests therefore compare file contents byte for byte, spacing and line ends included. Broken or
 * unreadable files must make the save fail and stay as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "config/user_settings.h"

#include <algorithm>
#include "config_test_util.h"

using KestruneV4::load_user_settings;
using KestruneV4::save_user_settings;
using KestruneV4::UserSettings;

namespace {

// New files start with exactly this text, including the blank line at its end, so a change to the
// writer's header has to be repeated here.
const char* kHeader =
    "# kestrune user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

// The fixture adds nothing of its own: dir_, write() and read() come from ScratchDir. Having its
// own name gives these tests their own suite.
class UserSettingsTest : public ScratchDir {};

}  // namespace

TEST_F(UserSettingsTest, WriterProducesTheFixedLayoutAndReadsBackByteForByte) {
    // The uneven padding around the equals signs is part of the layout and has to match the
    // writer. Numbers appear in their shortest form, so a scale of 1.0 is written as 1 and the
    // speed as 2.3.
    const std::string expected = std::string(kHeader) +
                                 "[video]\n"
                                 "renderer          = \"software\"\n"
                                 "window_width      = 1920\n"
                                 "fov_scale         = 1\n"
                                 "fullscreen        = 2\n"
                                 "render_thread = true\n"
                                 "vsync             = \"adaptive\"\n"
                                 "frame_interpolation_fps = 120\n"
                                 "aspect_ratio      = \"16:9\"\n"
                                 "\n[hotkeys]\n"
                                 "rewind_pad = 1272\n"
                                 "fast_forward_speed = 2.3\n"
                                 "fast_forward_mode = \"toggle\"\n"
                                 "\n[netplay]\n"
                                 "player_name = \"A \\\"quoted\\\" \\\\ name\"\n"
                                 "\n[bios]\n"
                                 "path = \"bios/scph1001.bin\"\n"
                                 "\n[disc]\n"
                                 "path = \"/elsewhere/game.cue\"\n"
                                 "selected = 2\n"
                                 "\n[memcard]\n"
                                 "card1   = \"cards/card1.mcd\"\n"
                                 "enable2 = false\n"
                                 "\n[controller]\n"
                                 "p1_device = \"keyboard\"\n"
                                 "p1_mode   = \"digital\"\n"
                                 "p1_deadzone = 100\n"
                                 "p2_deadzone = 5000\n"
                                 "p3_deadzone = 5000\n"
                                 "p4_deadzone = 5000\n"
                                 "p5_deadzone = 5000\n"
                                 "multitap  = false\n"
                                 "deadzone  = 100\n"
                                 "\n[localization]\n"
                                 "language = \"fr\"\n"
                                 "\n[tembrel_timing]\n"
                                 "mode = \"medium\"\n"
                                 "extra_late = 60\n";
    const auto path = write("settings.toml", expected);
    const UserSettings s = load_user_settings(path);
    EXPECT_FALSE(s.parse_failed);
    EXPECT_EQ(s.renderer, 0);
    // Exact comparison holds because the reader and the compiler both turn the literal 2.3 into
    // the same nearest double.
    EXPECT_EQ(s.fast_forward_speed, 2.3);
    EXPECT_EQ(s.player_name, "A \"quoted\" \\ name");
    // The arrays count from zero while the keys count from one, so p1_deadzone is element 0 and
    // p5_deadzone element 4.
    EXPECT_EQ(s.pad_deadzone[0], 100);
    EXPECT_EQ(s.pad_deadzone[4], 5000);
    EXPECT_EQ(s.bios_path, std::filesystem::path("bios/scph1001.bin"));

    UserSettings abs = s;  // absolute paths under the folder are written relative
    abs.bios_path = dir_ / "bios" / "scph1001.bin";
    // The save goes over the file just loaded. The absolute BIOS path becomes bios/scph1001.bin
    // again, so nothing differs and the bytes must stay the same; /elsewhere/game.cue lies outside
    // the folder and stays absolute.
    ASSERT_TRUE(save_user_settings(path, abs));
    EXPECT_EQ(read(path), expected);
}

TEST_F(UserSettingsTest, EmptyFileGivesDefaultsAndMinimalLayout) {
    const auto path = write("settings.toml", "# only a comment\n");
    const UserSettings s = load_user_settings(path);
    EXPECT_FALSE(s.parse_failed);
    // The width is filled in although the file does not give it. It is a default and not a
    // player's choice, so the new file written below does not contain it.
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.pad_device[0], "keyboard");
    ASSERT_TRUE(save_user_settings(path, s));
    EXPECT_EQ(read(path), "# only a comment\n") << "the player's file is kept";
    // With no file to edit, the writer lays out a fresh one. The [video] header appears even when
    // no key follows it.
    ASSERT_TRUE(save_user_settings(dir_ / "new.toml", s));
    EXPECT_EQ(read(dir_ / "new.toml"), std::string(kHeader) + "[video]\n");
    // A missing file is not a parse failure, so a first start without settings simply gets the
    // defaults.
    EXPECT_FALSE(load_user_settings(dir_ / "missing.toml").parse_failed);
}

// Saving into the player's own file changes only what changed: comments,
// keys this program does not know, spacing and order stay.
TEST_F(UserSettingsTest, SavingKeepsWhatThePlayerWrote) {
    struct Case {
        const char* name;
        std::string before;
        // Applied to the record between load and save, so a row describes an edit of what was
        // really read from its before text, flags included.
        std::function<void(UserSettings&)> change;
        std::string after;  // the file once saved
        // True when the file cannot be edited in place and is written anew, in which case the
        // original is expected beside it as settings.toml.old.
        bool copy_kept = false;
    };
    // 5000 characters exceed the reader's limit of 4096. The line ends in CR LF so that the rows
    // using it also show that its line end is kept.
    const std::string long_url = "[netplay]\nlobby_url = \"" + std::string(5000, 'u') + "\"\r\n";
    // Holds the things an in-place edit could lose: a leading comment, a comment behind a value,
    // an unknown key, a blank line and a foreign table.
    const std::string mine =
        "# my notes\n[video]\nrenderer = \"software\"  # fast on my laptop\nmy_own_key = 3\n\n"
        "# below: a mod's table\n[extra]\nfoo = \"bar\"\n";
    // Clearing a has_ flag removes the key's whole line, together with the comment behind the
    // value, as the auto_skip_fmv row shows. Setting a flag adds a line in the writer's own
    // padding, while a changed value keeps the spacing already around it. When flag and value are
    // both set, the comma operator does it in one statement.
    const Case cases[] = {
        {"a value changes where it stands", mine, [](UserSettings& s) { s.renderer = 1; },
         "# my notes\n[video]\nrenderer = \"opengl\"  # fast on my laptop\nmy_own_key = 3\n\n"
         "# below: a mod's table\n[extra]\nfoo = \"bar\"\n"},
        {"a new key goes after the last key of its table", mine,
         [](UserSettings& s) { s.has_window_width = true, s.window_width = 1920; },
         "# my notes\n[video]\nrenderer = \"software\"  # fast on my laptop\nmy_own_key = 3\n"
         "window_width      = 1920\n\n# below: a mod's table\n[extra]\nfoo = \"bar\"\n"},
        {"a new table goes at the end", mine, [](UserSettings& s) { s.has_language = true, s.language = "fr"; },
         mine + "\n[localization]\nlanguage = \"fr\"\n"},
        {"a key the program no longer sets goes", "[video]\nauto_skip_fmv = true # mine\nfast_boot = true\n",
         [](UserSettings& s) { s.has_auto_skip_fmv = false; }, "[video]\nfast_boot = true\n"},
        {"nothing changed: the file stays byte for byte",
         "[video]\n  renderer='opengl'\r\nvsync   =   \"on\"\r\n", [](UserSettings&) {},
         "[video]\n  renderer='opengl'\r\nvsync   =   \"on\"\r\n"},
        {"a retired key goes at the next save", "[video]\nturbo_loads = true # old\nrenderer = \"software\"\n",
         [](UserSettings&) {}, "[video]\nrenderer = \"software\"\n"},
        // A value too long for the reader is kept as it stands, unless the
        // record writes that key anew.
        {"a line too long for the reader stays", long_url + "[video]\nrenderer = \"software\"\r\n",
         [](UserSettings& s) { s.renderer = 1; }, long_url + "[video]\nrenderer = \"opengl\"\r\n"},
        {"a long value the record writes anew is replaced", "[netplay]\nplayer_name = \"" + std::string(5000, 'n') + "\"\n",
         [](UserSettings& s) { s.has_player_name = true, s.player_name = "me"; }, "[netplay]\nplayer_name = \"me\"\n"},
        {"a value the reader refused stays as written", "[video]\nwindow_width = \"wide\"\n",
         [](UserSettings& s) { s.has_fast_boot = true; }, "[video]\nwindow_width = \"wide\"\nfast_boot         = false\n"},
        // A file written on Windows keeps its CR LF line ends, on the lines
        // the editor adds too.
        {"a new key in a CR LF file", "# mine\r\n[video]\r\nrenderer = \"software\"\r\n",
         [](UserSettings& s) { s.has_window_width = true, s.window_width = 2560; },
         "# mine\r\n[video]\r\nrenderer = \"software\"\r\nwindow_width      = 2560\r\n"},
        {"a new table in a CR LF file", "[video]\r\nrenderer = \"software\"\r\n",
         [](UserSettings& s) { s.has_language = true, s.language = "fr"; },
         "[video]\r\nrenderer = \"software\"\r\n\r\n[localization]\r\nlanguage = \"fr\"\r\n"},
        {"a value changes in a CR LF file", "[video]\r\nrenderer = \"software\" # mine\r\n",
         [](UserSettings& s) { s.renderer = 1; }, "[video]\r\nrenderer = \"opengl\" # mine\r\n"},
        // Comment lines, indented or not, are the player's and stay; a
        // multi-line string whose lines start with '#' is text, not comments.
        {"comment lines among the keys", "[video]\n  # indented note\nrenderer = \"software\"\n#\n# [video]\n",
         [](UserSettings& s) { s.renderer = 1; }, "[video]\n  # indented note\nrenderer = \"opengl\"\n#\n# [video]\n"},
        {"a multi-line string with lines that start with #",
         "[video]\nrenderer = \"software\"\n[notes]\ntext = \"\"\"\n# not a comment\n\"\"\"\n",
         [](UserSettings& s) { s.renderer = 1; },
         "[video]\nrenderer = \"opengl\"\n[notes]\ntext = \"\"\"\n# not a comment\n\"\"\"\n"},
        {"a key defined as a dotted key: the file is written anew and the player's kept",
         "video.renderer = \"software\" # dotted\n", [](UserSettings& s) { s.renderer = 1; },
         std::string(kHeader) + "[video]\nrenderer          = \"opengl\"\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty folder, or a settings.toml.old left by one row would be found by
        // the next. remove_all deletes dir_ itself too, so it has to be created again.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto path = write("settings.toml", c.before);
        UserSettings s = load_user_settings(path);
        // A failed ASSERT leaves the whole test, not just this row, so later rows are not run.
        ASSERT_FALSE(s.parse_failed);
        c.change(s);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(save_user_settings(path, s));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read(path), c.after);
        // Rows without a copy expect an empty string, which is what read() has to give for a file
        // that does not exist. The captured stderr is shown only on a mismatch, to tell why the
        // writer chose as it did.
        EXPECT_EQ(read(dir_ / "settings.toml.old"), c.copy_kept ? c.before : "") << err;
    }
}

// A file that could not be read or parsed is never written over.
TEST_F(UserSettingsTest, UnreadableOrBrokenFilesAreNeverOverwritten) {
    // The flag gives the save something to write, so a refusal cannot be explained by an empty
    // record.
    UserSettings s;
    s.has_renderer = true;
    const auto broken = write("broken.toml", "[video\nrenderer = ");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_user_settings(broken, s));
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
    // save that opened it that way would hang the test instead of failing.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.toml").c_str(), 0600), 0);
    EXPECT_FALSE(save_user_settings(dir_ / "fifo.toml", s));
    std::filesystem::create_directory(dir_ / "folder.toml");
    EXPECT_FALSE(save_user_settings(dir_ / "folder.toml", s));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(broken), "[video\nrenderer = ");
    // The type is checked as well because renaming a temp file onto this path would replace the
    // FIFO with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo.toml"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.toml"));
    // Only the text up to the opening bracket is compared, which leaves the detail inside it free
    // to change.
    EXPECT_NE(err.find("kestrune: settings not saved: " + broken.string() + " has a TOML syntax error ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("kestrune: settings not saved: " + (dir_ / "fifo.toml").string() + " could not be read ("),
              std::string::npos)
        << err;
}

TEST_F(UserSettingsTest, LenientReader) {
    // One text mixes good and bad values on purpose: a bad one must cost only its own key, so the
    // good ones around it still have to arrive.
    const auto s = load_user_settings(write("settings.toml", R"(
unknown_top = 1
[video]
window_width = 639
fullscreen = true
vsync = "On"
frame_interpolation_fps = 60
fov_scale = "wide"
turbo_loads = true
renderer = 7
post_shader = "crt.pfx"
[hotkeys]
fast_forward_speed = 5.01
rewind_pad = -1
save_state_menu_pad = 2098151
[disc]
selected = 0
[controller]
p2_mode = "DIGITAL"
p3_analog = false
p4_mode = "psychic"
p1_deadzone = 32768
[tembrel_timing]
mode = "Hard"
[launcher]
skip_launcher = "yes"
freeze_heartbeat = true
[runtime]
idle_skip = true
)"));
    EXPECT_FALSE(s.parse_failed);
    EXPECT_FALSE(s.has_window_width);
    EXPECT_EQ(s.fullscreen, 1);
    // vsync is matched with its case, so "On" is refused, while "DIGITAL" for a pad mode further
    // down is accepted.
    EXPECT_FALSE(s.has_vsync);
    EXPECT_FALSE(s.has_frame_interpolation_fps);
    EXPECT_FALSE(s.has_fov_scale);
    EXPECT_FALSE(s.has_renderer);
    // The retired key is still read and draws no complaint in the list below.
    EXPECT_TRUE(s.turbo_loads);
    EXPECT_FALSE(s.has_fast_forward_speed);
    EXPECT_FALSE(s.has_rewind_pad);
    EXPECT_EQ(s.save_state_menu_pad, 2098151u);
    // Number 0 becomes 1. Unlike the refused values, this correction has no entry in the expected
    // list.
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_EQ(s.pad_mode[1], 2);
    // p3_analog = false is another way to ask for digital, the same 2 that p2_mode = "DIGITAL"
    // gives.
    EXPECT_EQ(s.pad_mode[2], 2);
    EXPECT_FALSE(s.has_pad_deadzone[0]);
    EXPECT_FALSE(s.has_tembrel_mode);
    EXPECT_FALSE(s.has_skip_launcher);  // one bad key does not stop the section
    EXPECT_TRUE(s.freeze_heartbeat);
    // Every value the reader could not use is named with its file, table and
    // key, in file order; the usable ones are not. So is every key and table
    // this file has none of (a post shader and the runtime's switches are the
    // game configuration's).
    const std::vector<std::string> ignored = {
        "settings.toml: [video] window_width = 639 is not a value this key takes; ignored",
        "settings.toml: [video] fov_scale = \"wide\" is not a value this key takes; ignored",
        "settings.toml: [video] vsync = \"On\" is not a value this key takes; ignored",
        "settings.toml: [video] frame_interpolation_fps = 60 is not a value this key takes; ignored",
        "settings.toml: [video] renderer = 7 is not a value this key takes; ignored",
        "settings.toml: [hotkeys] rewind_pad = -1 is not a value this key takes; ignored",
        "settings.toml: [hotkeys] fast_forward_speed = 5.01 is not a value this key takes; ignored",
        "settings.toml: [launcher] skip_launcher = \"yes\" is not a value this key takes; ignored",
        "settings.toml: [tembrel_timing] mode = \"Hard\" is not a value this key takes; ignored",
        "settings.toml: [controller] p1_deadzone = 32768 is not a value this key takes; ignored",
        "settings.toml: [controller] p4_mode = \"psychic\" is not a value this key takes; analog is used",
        "settings.toml: unknown_top is not a setting of this file; ignored",
        "settings.toml: [video] post_shader is not a setting of this file; ignored",
        "settings.toml: [runtime] is not a table of this file; its settings are ignored",
    };
    // Sorting copies of both lists makes the check cover the texts and how often each occurs, but
    // not their order.
    std::vector<std::string> sorted_got = s.ignored, sorted_want = ignored;
    std::sort(sorted_got.begin(), sorted_got.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(sorted_got, sorted_want);
    // The renderer the window tests name: a string, as the reader takes it.
    const auto sw = load_user_settings(write("sw.toml", "[video]\nrenderer = \"software\"\n"));
    EXPECT_TRUE(sw.has_renderer);
    EXPECT_EQ(sw.renderer, 0);
    EXPECT_TRUE(sw.ignored.empty());

    // An unknown mode falls back to analog, 1, instead of leaving the key out, which is why its
    // message ends in "analog is used".
    EXPECT_EQ(s.pad_mode[3], 1);
    const auto f = load_user_settings(write("f.toml", "[video]\nfullscreen = 7\n"));
    // The flag is raised even though 7 is not usable: here the fallback 0 counts as a set value,
    // in contrast to window_width, whose flag stays down.
    EXPECT_TRUE(f.has_fullscreen);
    EXPECT_EQ(f.fullscreen, 0);
    EXPECT_EQ(f.ignored, std::vector<std::string>{
                             "f.toml: [video] fullscreen = 7 is not a value this key takes; 0 (windowed) is used"});
    // A whole number is accepted for the speed and converted to 3.0.
    EXPECT_EQ(load_user_settings(write("g.toml", "[hotkeys]\nfast_forward_speed = 3\n")).fast_forward_speed, 3.0);
    // A same-named key that is not a table is skipped, not fatal, and named.
    const auto h = load_user_settings(write("h.toml", "video = 3\n[disc]\nselected = 2\n"));
    EXPECT_FALSE(h.parse_failed);
    EXPECT_EQ(h.disc_selected, 2);
    EXPECT_EQ(h.ignored, std::vector<std::string>{"h.toml: video = 3 is not a table; the [video] settings are ignored"});
    // One value too long for the reader is one bad value: the rest of the
    // file is still read.
    const auto l = load_user_settings(write(
        "l.toml", "[netplay]\nplayer_name = \"" + std::string(5000, 'n') + "\"\n[video]\nrenderer = \"software\"\n"));
    EXPECT_FALSE(l.parse_failed);
    EXPECT_FALSE(l.has_player_name);
    EXPECT_TRUE(l.has_renderer);
    EXPECT_EQ(l.ignored, std::vector<std::string>{
                             "l.toml: [netplay] player_name has a value longer than 4096 characters; ignored"});
    // A key too long for the reader is said to be the key, and named by its
    // first characters.
    const auto k = load_user_settings(write("k.toml", "[video]\n" + std::string(5000, 'k') + " = 1\nrenderer = \"software\"\n"));
    EXPECT_FALSE(k.parse_failed);
    EXPECT_TRUE(k.has_renderer);
    // The three escaped bytes are the UTF-8 form of the ellipsis. A hex escape runs on as long as
    // hex digits follow, so it matters that a bracket comes next.
    EXPECT_EQ(k.ignored, std::vector<std::string>{"k.toml: [video] a key of 5000 characters (" + std::string(40, 'k') +
                                                  "\xE2\x80\xA6) is too long; ignored"});
    // A long comment names no key, whatever it holds.
    const auto c = load_user_settings(write("c.toml", "# " + std::string(5000, 'c') + " = 1\n[video]\nrenderer = \"software\"\n"));
    EXPECT_FALSE(c.parse_failed);
    EXPECT_TRUE(c.has_renderer);
    EXPECT_EQ(c.ignored, std::vector<std::string>{"c.toml: a line longer than 4096 characters is ignored"});

    // turbo_loads is read but never written back.
    ASSERT_TRUE(save_user_settings(dir_ / "out.toml", s));
    // out.toml did not exist before, so its content comes from the record alone, in which
    // turbo_loads is true.
    EXPECT_EQ(read(dir_ / "out.toml").find("turbo_loads"), std::string::npos);
}

TEST_F(UserSettingsTest, BrokenFileIsFlaggedAndLeftAlone) {
    const auto path = write("settings.toml", "[video\nrenderer = ");
    const UserSettings s = load_user_settings(path);
    EXPECT_TRUE(s.parse_failed);
    // Renderer 1, OpenGL, is the default; nothing is taken over from the broken text.
    EXPECT_EQ(s.renderer, 1);
    EXPECT_EQ(read(path), "[video\nrenderer = ");
}

TEST_F(UserSettingsTest, FailedWriteLeavesTheOldFileWhole) {
    const auto path = write("settings.toml", "[video]\nrenderer = \"vulkan\"\n");
    // A writer that died between temp file and rename leaves its temp behind;
    // the settings file itself still reads as before.
    write("settings.toml.12345.tmp", "[video]\nrenderer = \"sof");
    // The leftover carries another process number in its name and must be neither read nor picked
    // up as the newer version; 2 is the vulkan of the real file.
    EXPECT_EQ(load_user_settings(path).renderer, 2);

    // A temp file that cannot be created makes the save fail without touching the file.
    std::filesystem::create_directory(path.string() + "." + std::to_string(getpid()) + ".tmp");
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 0;
    // The folder created above occupies the exact temp name, built from the path and this
    // process's number, so the writer cannot open its file there. If the writer's naming changes,
    // the test has to follow, or the save will succeed.
    EXPECT_FALSE(save_user_settings(path, s));
    EXPECT_EQ(read(path), "[video]\nrenderer = \"vulkan\"\n");
}

TEST_F(UserSettingsTest, RelativeToFolder) {
    using KestruneV4::relative_to_folder;
    // A path below the folder loses the folder part, which is how a saved file can name its files
    // relative to itself.
    EXPECT_EQ(relative_to_folder(dir_ / "a" / "b.bin", dir_), std::filesystem::path("a/b.bin"));
    EXPECT_EQ(relative_to_folder("/other/b.bin", dir_), std::filesystem::path("/other/b.bin"));
    EXPECT_EQ(relative_to_folder("rel/b.bin", dir_), std::filesystem::path("rel/b.bin"));
    // This path starts with the folder's own components but leaves it again through "..". It has
    // to come back unchanged, neither shortened to "../x.bin" nor resolved.
    EXPECT_EQ(relative_to_folder(dir_ / ".." / "x.bin", dir_), dir_ / ".." / "x.bin");
    // An empty path stays empty and does not turn into ".", so an unset path is still recognisable
    // as unset.
    EXPECT_EQ(relative_to_folder("", dir_), std::filesystem::path());
}
