// The cover catalogue and the gallery's pixel budget, without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_imgui/artwork.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace launcher_artwork;

namespace {

void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Keeps the catalogue's order, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const Catalog& c) {
    std::vector<std::string> r;
    for (const fs::path& p : c.files) r.push_back(p.filename().string());
    return r;
}

}  // namespace

TEST(Artwork, FrontBackDiscThenTheRestByName) {
    psx_test::TempDir dir("artwork");
    const fs::path r = dir.path / "artwork";
    for (const char* n : {"Back.PNG", "front.jpg", "disc.tga", "art.jpeg", "zz_front.png"}) touch(r / "SLES-12345" / n);
    // Rank decides first and the name only within a rank: zz_front.png (rank 0) comes before
    // Back.PNG (rank 1), and art.jpeg (rank 3) ends up last although its name sorts early.
    EXPECT_EQ(names(scan(r, "SLES-12345")),
              (std::vector<std::string>{"front.jpg", "zz_front.png", "Back.PNG", "disc.tga", "art.jpeg"}));
    struct Case {
        const char* name;
        int rank;
    } cases[] = {{"FRONT.png", 0}, {"back_front.png", 0}, {"Backside.jpg", 1}, {"disc2.tga", 2}, {"cover.png", 3}};
    // The words are matched anywhere in the name and without regard to case; a name with both,
    // like back_front.png, counts as a front.
    for (const Case& c : cases) EXPECT_EQ(rank(fs::path("/x") / c.name), c.rank) << c.name;
}

TEST(Artwork, OnlyRegularPicturesOfABoundedSizeAreListed) {
    psx_test::TempDir dir("artwork_kinds");
    const fs::path d = dir.path / "artwork" / "SLES-1";
    touch(d / "front.png");
    touch(dir.path / "elsewhere.png");
    // The link is left out although its target is a regular picture file.
    fs::create_symlink(dir.path / "elsewhere.png", d / "link.png");
    fs::create_directories(d / "folder.png");
    touch(d / "anim.gif");
    touch(d / "huge.png");
    // truncate stretches the one-byte file to one byte past the limit without writing that much
    // data. The limit itself is still accepted, as limit.png shows.
    ASSERT_EQ(::truncate((d / "huge.png").c_str(), off_t(kMaxFileBytes + 1)), 0);
    touch(d / "limit.png");
    ASSERT_EQ(::truncate((d / "limit.png").c_str(), off_t(kMaxFileBytes)), 0);
    EXPECT_EQ(names(scan(dir.path / "artwork", "SLES-1")), (std::vector<std::string>{"front.png", "limit.png"}));
}

// What the gallery shows: a cover that does not decode is set aside with a
// message (its bytes kept under a name the catalogue skips), and a file where
// the key's folder belongs is set aside so the folder can be made.
TEST(Artwork, CoversThatAreNoPicturesAreSetAside) {
    psx_test::TempDir dir("artwork_damaged");
    const fs::path r = dir.path / "artwork", d = r / "SLES-1";
    touch(d / "front.png", "good");
    touch(d / "back.png", "");
    touch(d / "disc.jpg", std::string("\x93\x07\xff\0\x81", 5));
    // Stands in for the decoder: a file is a picture if its first byte is 'g'. An empty file
    // yields end-of-file instead and so fails too.
    auto readable = [](const fs::path& f) { return std::ifstream(f).get() == 'g'; };
    testing::internal::CaptureStderr();
    const Catalog c = readable_covers(r, "SLES-1", readable);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(c), (std::vector<std::string>{"front.png"}));
    for (const char* n : {"back.png", "disc.jpg"}) {
        EXPECT_NE(err.find((d / n).string() + " is no picture the launcher can read (PNG, JPEG or TGA); it was moved "
                                              "aside as " + (d / n).string() + ".bad"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(fs::exists(d / (std::string(n) + ".bad"))) << n;
    }
    EXPECT_EQ(names(scan(r, "SLES-1")), (std::vector<std::string>{"front.png"})) << "set aside once";

    touch(r / "SLES-2", "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(readable_covers(r, "SLES-2", readable).files.empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "SLES-2 is a file where the folder of the disc's covers should be; it was moved aside as"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(r / "SLES-2.bad"));
}

TEST(Artwork, KeysThatNameNoFolder) {
    psx_test::TempDir dir("artwork_keys");
    touch(dir.path / "artwork" / "ok" / "front.png");
    // Bait outside the artwork folder: if the key ".." were accepted, the scan would find this
    // picture and the test would fail.
    touch(dir.path / "front.png");
    const std::string long_key(65, 'A');
    for (const std::string& key : {std::string(""), std::string(".."), std::string(".hidden"), std::string("a/b"),
                                   std::string("a b"), std::string("../artwork"), long_key}) {
        EXPECT_TRUE(folder(dir.path / "artwork", key).empty()) << key;
        EXPECT_TRUE(scan(dir.path / "artwork", key).files.empty()) << key;
    }
    EXPECT_TRUE(valid_key(std::string(64, 'A')));
    EXPECT_TRUE(scan(dir.path / "artwork", "missing").files.empty());
    EXPECT_EQ(scan(dir.path / "artwork", "ok").files.size(), 1u);
    EXPECT_EQ(root("/opt/game/"), fs::path("/opt/game/artwork"));
    // The path is normalised before "artwork" is added: "./bin/.." folds away and leaves
    // /opt/game.
    EXPECT_EQ(root("/opt/game/./bin/.."), fs::path("/opt/game/artwork"));
    EXPECT_EQ(root(""), fs::path("artwork"));
    EXPECT_TRUE(folder(root(""), "SLES-1").is_absolute());
}

namespace {

// File name to width and height, read by fake_load. A name missing here, like broken.png, acts as
// a file that does not decode.
std::map<std::string, std::pair<int, int>> g_sizes;
// Widths of the released textures in order of release; cleared before each scenario.
std::vector<std::string> g_freed;

LauncherTexture fake_load(const fs::path& p) {
    const auto it = g_sizes.find(p.filename().string());
    if (it == g_sizes.end()) return LauncherTexture{};  // does not decode
    return LauncherTexture{uint32_t(g_sizes.size() + 10), it->second.first, it->second.second};
}

void fake_free(LauncherTexture* t) {
    // Textures of one scenario share an id, so the width tells them apart. It must be noted before
    // the texture is reset.
    g_freed.push_back(std::to_string(t->width));
    *t = LauncherTexture{};
}

}  // namespace

TEST(Artwork, CoversStayWithinThePixelBudget) {
    g_sizes = {{"a.png", {4096, 4096}}, {"b.png", {4096, 4096}}, {"c.png", {4096, 4096}}, {"d.png", {1024, 1024}}};
    g_freed.clear();
    ArtworkGallery g;
    g.files = {"a.png", "broken.png", "b.png", "c.png", "d.png"};
    artwork_load_within_budget(g, fake_load, fake_free);
    ASSERT_EQ(g.textures.size(), 2u) << "two 16 Mi pixel covers use the whole budget";
    // a.png and b.png take 2 x 16 Mi pixels. c.png is loaded, found not to fit and released, then
    // d.png likewise. broken.png never became a texture, so nothing is released for it.
    EXPECT_EQ(g_freed, (std::vector<std::string>{"4096", "1024"}));

    // Here b.png alone has 32 Mi pixels and would bring the total to 48 Mi, so it is released;
    // c.png adds 1 Mi to a.png's 16 Mi and stays.
    g_sizes = {{"a.png", {4096, 4096}}, {"b.png", {8192, 4096}}, {"c.png", {1024, 1024}}};
    g_freed.clear();
    ArtworkGallery h;
    h.files = {"a.png", "b.png", "c.png"};
    artwork_load_within_budget(h, fake_load, fake_free);
    EXPECT_EQ(h.textures.size(), 2u) << "a later, smaller cover still fits";
    EXPECT_EQ(g_freed, (std::vector<std::string>{"8192"}));
    g.textures.clear();
    h.textures.clear();
}
