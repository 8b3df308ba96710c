/*
 * Feeds argument lists to host_parse_command_line and checks what comes back by three routes: the
 * HostCommandLine, the text on stderr, and the process-wide flags g_headless, g_hidden_window and
 * g_headless_opengl. The calls go through parse(), which clears those flags first, so a switch
 * seen by one call does not show up in the next. Where messages matter, stderr is captured around
 * the call. The last test also drives the parser through environment variables and removes them
 * again, since they would outlive it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/command_line.h"
#include "install_tree.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace {

HostCommandLine parse(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken: an insert after the loop would move
    // the strings and leave argv pointing at the wrong ones. argv gets no closing null, so argc
    // alone marks its end.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    HostCommandLine out;
    g_headless = g_hidden_window = g_headless_opengl = false;
    host_parse_command_line(int(argv.size()), argv.data(), out);
    return out;
}

TEST(CommandLine, PathsWithBlanksAreJoinedToTheLongestExistingEntry) {
    psx_test::TempDir tmp("cli");
    // The name holds two blanks in a row. Split at blanks it becomes "my", "bios", "" and
    // "dir.bin", and joining with one blank each brings both back, so the empty argument must not
    // be dropped.
    const fs::path bios = tmp.path / "my bios  dir.bin";
    host_test::write_text(bios, "x");
    // "a b" exists but "a b tail" does not, so the join has to stop at "b" and leave "tail" over.
    host_test::write_text(tmp.path / "a b", "x");
    const std::string base = tmp.path.string();

    // "<tmp>/my" "bios" "" "dir.bin": the joined path exists.
    HostCommandLine c = parse({"--bios", base + "/my", "bios", "", "dir.bin", "--disc", base + "/a", "b", "tail"});
    EXPECT_EQ(c.bios_path, bios.string());
    EXPECT_TRUE(c.bios_chosen);
    ASSERT_TRUE(c.disc);
    EXPECT_EQ(*c.disc, base + "/a b");  // "tail" is a positional after the BIOS: ignored

    // Neither name exists: the first is the disc, the second the BIOS.
    c = parse({"--disc", "x1", "x2"});
    EXPECT_EQ(*c.disc, "x1");
    EXPECT_EQ(c.bios_path, "x2");
}

TEST(CommandLine, OptionsAndTheirEdges) {
    HostCommandLine c = parse({});
    EXPECT_EQ(c.bios_path, "bios/ZazeRAZI.BIN");
    EXPECT_FALSE(c.bios_chosen);
    // -1 means no renderer was named; opengl is 1.
    EXPECT_EQ(c.renderer, -1);

    c = parse({"--renderer", "opengl", "--renderer", "metal"});
    EXPECT_EQ(c.renderer, 1) << "an unknown name is consumed and keeps the earlier value";

    // A title takes exactly one argument and is not joined as paths are, so "Words" is left as a
    // positional and becomes the BIOS path.
    c = parse({"--window-title", "Two", "Words"});
    EXPECT_EQ(*c.window_title, "Two");
    EXPECT_EQ(c.bios_path, "Words");

    c = parse({"--debug-port", "4370"});
    // Had the port number not been consumed, it would have been taken as the BIOS path, as "Words"
    // was above.
    EXPECT_FALSE(c.bios_chosen);
    EXPECT_EQ(c.debug_port, 4370);
    // Both ends of 0..65535 are taken, and one step beyond either end gives -1. "80x" must not be
    // read as 80: trailing characters spoil the whole number.
    const struct {
        const char* value;
        int port;
    } ports[] = {{"0", 0}, {"65535", 65535}, {"65536", -1}, {"-1", -1}, {"80x", -1}};
    for (const auto& p : ports) EXPECT_EQ(parse({"--debug-port", p.value}).debug_port, p.port) << p.value;
    c = parse({"--debug-port"});
    EXPECT_FALSE(c.bios_chosen);
    c = parse({"--disc"});
    EXPECT_FALSE(c.disc) << "a value option at the end is ignored";

    ::unsetenv("RECOMP_LAUNCHER_PREGAME");
    // The variable was removed just before, so a null afterwards shows that parsing did not set
    // it. "lobby" must be consumed and not become the BIOS path.
    c = parse({"--netplay-query", "lobby"});
    EXPECT_TRUE(c.launcher_requested);
    EXPECT_FALSE(c.bios_chosen);
    EXPECT_EQ(std::getenv("RECOMP_LAUNCHER_PREGAME"), nullptr);

    c = parse({"--headless"});
    EXPECT_TRUE(g_headless);
    EXPECT_TRUE(c.skip_launcher);
    // A bind address and a session id are enough to switch netplay on; no separate switch is
    // given.
    c = parse({"--net-bind", "127.0.0.1:7000", "--net-session-id", "77"});
    EXPECT_EQ(c.netplay.enabled, 1);
    EXPECT_EQ(std::string(c.netplay.bind), "127.0.0.1:7000");
    EXPECT_EQ(c.netplay.session_id, 77u);
}

// A value an option cannot take is named with what it expects and changes
// nothing: the default stays and netplay is not switched on by it. A netplay
// value is kept as a refusal (the launch ends with it); the renderer's is said.
TEST(CommandLine, BadValuesAreNamedAndChangeNothing) {
    // `said` is the exact stderr text and `refused` the one entry expected in netplay_refusals; an
    // empty string means none. The numbers sit just outside their ranges: slot 32 against 0..31,
    // and 4294967296 is 2^32, one more than 32 bits hold. Port 0 is refused for a peer although
    // the bind range includes it.
    struct Case {
        std::vector<std::string> args;
        std::string said, refused;
    } cases[] = {
        {{"--renderer", "bogus"}, "kestrune: --renderer bogus ignored (expected software or opengl)\n", ""},
        {{"--net-slot", "two"}, "", "--net-slot two: expected a seat number 0..31"},
        {{"--net-slot", "32"}, "", "--net-slot 32: expected a seat number 0..31"},
        {{"--net-slot", "1x"}, "", "--net-slot 1x: expected a seat number 0..31"},
        {{"--net-input-player", "-2"}, "", "--net-input-player -2: expected a player -1..7"},
        {{"--net-delay", "-1"}, "", "--net-delay -1: expected frames 0..255"},
        {{"--net-delay", ""}, "", "--net-delay : expected frames 0..255"},
        {{"--net-session-id", "4294967296"}, "", "--net-session-id 4294967296: expected a number 0..4294967295"},
        {{"--net-bind", "localhost"}, "", "--net-bind localhost: expected ADDRESS:PORT with a port 0..65535"},
        {{"--net-bind", std::string(100, 'b') + ":7777"}, "",
         "--net-bind " + std::string(100, 'b') + ":7777: expected ADDRESS:PORT with a port 0..65535"},
        {{"--net-peer", "10.0.0.2:0"}, "", "--net-peer 10.0.0.2:0: expected ADDRESS:PORT with a port 1..65535"},
        {{"--net-peer", ":7777"}, "", "--net-peer :7777: expected ADDRESS:PORT with a port 1..65535"},
    };
    // The baseline comes from an empty command line, so the comparisons below hold whatever the
    // defaults are.
    const HostCommandLine defaults = parse({});
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const HostCommandLine got = parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        if (c.refused.empty()) EXPECT_THAT(got.netplay_refusals, testing::IsEmpty());
        else EXPECT_THAT(got.netplay_refusals, testing::ElementsAre(c.refused));
        EXPECT_EQ(got.renderer, defaults.renderer);
        EXPECT_EQ(got.netplay.enabled, defaults.netplay.enabled) << c.args[0];
        EXPECT_EQ(got.netplay.slot, defaults.netplay.slot);
        EXPECT_EQ(got.netplay.input_player, defaults.netplay.input_player);
        EXPECT_EQ(got.netplay.input_delay, defaults.netplay.input_delay);
        EXPECT_EQ(got.netplay.session_id, defaults.netplay.session_id);
        EXPECT_STREQ(got.netplay.bind, defaults.netplay.bind);
        EXPECT_STREQ(got.netplay.peer, defaults.netplay.peer);
        EXPECT_FALSE(got.bios_chosen) << "the value is consumed";
    }
    // Values at the ends of each range are taken.
    const HostCommandLine c = parse({"--net-slot", "31", "--net-input-player", "-1", "--net-delay", "255",
                                     "--net-session-id", "4294967295", "--net-peer", "10.0.0.2:65535"});
    EXPECT_EQ(c.netplay.enabled, 1);
    EXPECT_EQ(c.netplay.slot, 31);
    // -1 is a legal player here, the lower end of -1..7, and must not be mistaken for a failed
    // parse.
    EXPECT_EQ(c.netplay.input_player, -1);
    EXPECT_EQ(c.netplay.input_delay, 255);
    EXPECT_EQ(c.netplay.session_id, 4294967295u);
    EXPECT_STREQ(c.netplay.peer, "10.0.0.2:65535");
    EXPECT_THAT(c.netplay_refusals, testing::IsEmpty());
}

TEST(CommandLine, UnknownOptionsAndMissingValuesAreNamedOnceEach) {
    testing::internal::CaptureStderr();
    HostCommandLine c = parse({"--fullscreen", "--headless", "-x", "--regional-probe", "--setup-selfcheck", "--disc"});
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole text is compared, so this also shows that --regional-probe and --setup-selfcheck
    // are known options: neither gets a line.
    EXPECT_EQ(err,
              "kestrune: ignoring unknown option: --fullscreen\n"
              "kestrune: ignoring unknown option: -x\n"
              "kestrune: option --disc needs a value; ignored\n");
    EXPECT_TRUE(g_headless) << "the options around them still count";
    EXPECT_FALSE(c.disc);
    g_headless = false;

    // A netplay option without its value is a refusal like a bad value.
    testing::internal::CaptureStderr();
    c = parse({"--renderer", "software", "--net-peer"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(c.netplay_refusals, testing::ElementsAre("--net-peer needs a value"));
}

TEST(CommandLine, EnvironmentSwitchesAfterTheLoop) {
    ::setenv("PSX_HIDDEN_WINDOW", "1", 1);
    ::setenv("PSX_HEADLESS", "0", 1);
    // parse() has just cleared the flags, so a true one comes from the environment. The value
    // counts, not mere presence: "0" leaves headless off, "yes" below turns it on.
    HostCommandLine c = parse({});
    EXPECT_TRUE(g_hidden_window);
    EXPECT_FALSE(g_headless);
    EXPECT_FALSE(c.skip_launcher) << "PSX_HIDDEN_WINDOW alone still shows the launcher";
    ::setenv("PSX_HEADLESS", "yes", 1);
    c = parse({});
    EXPECT_TRUE(g_headless);
    EXPECT_TRUE(c.skip_launcher);
    ::unsetenv("PSX_HIDDEN_WINDOW");
    ::unsetenv("PSX_HEADLESS");
    // The last parse left both flags set, and other code in this process would see them.
    g_headless = g_hidden_window = false;
}

}  // namespace
