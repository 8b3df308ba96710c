/*
 * Checks that moving a damaged file aside never overwrites an earlier copy, never takes a file
 * other than the one read, and holds up when several threads try at once. Each test notes the
 * file's identity, calls the mover with it, then judges by what is left in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/move_aside.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(MoveAside, TakesTheFirstFreeNumberedNameAndKeepsEarlierCopies) {
    psx_test::TempDir tmp("aside");
    const fs::path file = tmp.path / "settings.toml", base = tmp.path / "settings.toml.bad";
    put(base, "first");
    put(tmp.path / "settings.toml.bad.1", "second");
    put(file, "third");
    std::error_code ec;
    // The base name and .1 are occupied, so .2 is the first free one.
    const fs::path to = psx::move_aside_numbered(file, base, psx::file_identity(file), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(to, tmp.path / "settings.toml.bad.2");
    EXPECT_EQ(get(to), "third");
    EXPECT_EQ(get(base), "first");
    EXPECT_EQ(get(tmp.path / "settings.toml.bad.1"), "second");
    EXPECT_FALSE(fs::exists(file));

    // Every name taken: nothing moves, nothing is replaced.
    put(file, "fourth");
    // The base, .1 and .2 all exist by now, so a bound of 2 leaves no free name.
    EXPECT_TRUE(psx::move_aside_numbered(file, base, psx::file_identity(file), ec, 2).empty());
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(get(file), "fourth");
}

TEST(MoveAside, AFileThatIsNoLongerTheOneReadStays) {
    // Replaced since it was read, as a save does it (a new file renamed
    // over); also by one of the same size and the same modification time.
    const struct {
        std::string fresh;
        bool same_time;  // "mended" is as long as "broken"
    } cases[] = {{"fresh and valid", false}, {"mended", true}};
    for (const auto& [fresh, same_time] : cases) {
        SCOPED_TRACE(fresh);
        psx_test::TempDir tmp("aside");
        const fs::path file = tmp.path / "settings.toml";
        put(file, "broken");
        // Taken before the replacement below, so it describes the file that is about to vanish
        // from this name.
        const psx::FileIdentity read = psx::file_identity(file);
        put(tmp.path / "new", fresh);
        // Size and time now both match the old file, so an identity made of those two alone would
        // wrongly accept the new one.
        if (same_time) fs::last_write_time(tmp.path / "new", fs::last_write_time(file));
        fs::rename(tmp.path / "new", file);
        std::error_code ec;
        EXPECT_TRUE(psx::move_aside_numbered(file, tmp.path / "settings.toml.bad", read, ec).empty());
        EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
        EXPECT_EQ(get(file), fresh);
    }
}

TEST(MoveAside, RacingMoversLoseNothing) {
    // The outcome depends on thread timing, so one pass proves little; each trial starts in a
    // fresh folder.
    for (int trial = 0; trial < 20; ++trial) {
        psx_test::TempDir tmp("aside");
        const fs::path file = tmp.path / "s.toml", base = tmp.path / "s.toml.bad";
        put(base, "older");
        put(file, "broken");
        // All four movers share this one identity, as if each had read the same broken file.
        const psx::FileIdentity read = psx::file_identity(file);
        std::vector<std::thread> movers;
        for (int i = 0; i < 4; ++i)
            movers.emplace_back([&] {
                std::error_code ec;
                // Which mover succeeds is not fixed, so the result is ignored and only the files
                // are checked.
                psx::move_aside_numbered(file, base, read, ec);
            });
        // Joining comes before the checks so that no move is still under way, and a thread
        // destroyed unjoined would end the program.
        for (auto& m : movers) m.join();
        EXPECT_EQ(get(base), "older");
        EXPECT_EQ(get(tmp.path / "s.toml.bad.1"), "broken");
        EXPECT_FALSE(fs::exists(file));
        // A .2 would mean that a losing mover had left a second copy or an empty claimed name
        // behind.
        EXPECT_FALSE(fs::exists(tmp.path / "s.toml.bad.2"));
    }
}

}  // namespace
