#include <gtest/gtest.h>

#include "config/bios_config.h"
#include "config/controller_writeback.h"
#include "config/game_options.h"
#include "config_test_util.h"

using namespace KestruneV4;

namespace {

class BiosConfigTest : public ScratchDir {
protected:
    std::string error_of(const std::string& text) {
        try {
            load_bios_config(write("bios.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

const std::string kProgram =
    "[program]\nname = \"ZazeRAZI\"\nrom = \"BOOT.BIN\"\nexe = \"other.exe\"\nload_address = \"BFC00000\"\n"
    "text_size = \"80000\"\n";
const std::string kRec = "[recompiler]\nseeds = \"seeds.txt\"\n";

}  // namespace

TEST_F(BiosConfigTest, Refusals) {
    struct Case {
        std::string toml, message;
    };
    const Case cases[] = {
        {"runtime = 1\n",
         "{P}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options belong "
         "in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by [recompiler.runtime_exports]: "
         "shell_entry_phys enables the boot-skip, deliver_event_ret enables the kernel-call HLE tier.)"},
        {"[x]\n", "{P}: missing [program] (or [game]) block"},
        {"[game]\nname = \"x\"\n", "{P}: [program] missing 'rom' or 'exe' field"},
        {kProgram, "{P}: missing [recompiler] block"},
        {kProgram + "[recompiler]\n", "{P}: [recompiler] missing 'seeds' field"},
        {kProgram + kRec + "[recompiler.address_model]\nnormalize_mask = \"3fffffff\"\n",
         "{P}: address_model.normalize_mask must be 0x1FFFFFFF"},
        {kProgram + kRec +
             "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\nram_lo = \"0\"\n"
             "runtime_base = \"0\"\ndispatch_key = \"RAM\"\n",
         "{P}: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {kProgram + kRec + "[[recompiler.install_slots]]\nram_addr = \"A0\"\nresume = \"jump\"\n",
         "{P}: install_slots 0x000000A0: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.toml), with_path(c.message, dir_ / "bios.toml")) << c.toml;
    try {
        load_bios_config(dir_ / "none.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir_ / "none.toml").string());
    }
}

TEST_F(BiosConfigTest, Values) {
    const auto b = load_bios_config(write("bios.toml", kProgram + kRec + R"(
[recompiler.address_model]
normalize_mask = "1fffffff"
[[recompiler.install_slots]]
ram_addr = "A0"
[[recompiler.bios_vectors]]
ram_addr = "A0"
index_reg = 9
table_rom_addr = "BFC10000"
table_count = 4294967297
[recompiler.runtime_exports]
shell_entry_phys = "30000"
)"));
    EXPECT_EQ(b.image, dir_ / "BOOT.BIN");
    EXPECT_EQ(b.entry_pc, b.load_address);
    EXPECT_EQ(b.out_stem, "BOOT");
    EXPECT_EQ(b.out_dir, dir_ / "generated");
    ASSERT_EQ(b.install_slots.size(), 1u);
    EXPECT_EQ(b.install_slots[0].len, 0x10u);
    EXPECT_EQ(b.install_slots[0].resume, 0);
    EXPECT_EQ(b.vectors[0].table_count, 1);
    EXPECT_EQ(b.shell_entry_phys, 0x30000u);
    EXPECT_EQ(b.deliver_event_ret, 0u);
    const auto r = load_bios_config(write("r.toml", "[program]\nname = \"x\"\nrom = \"image.rom\"\n"
                                                    "load_address = \"0\"\ntext_size = \"4\"\n" + kRec));
    EXPECT_EQ(r.out_stem, "image.rom");
}

TEST_F(BiosConfigTest, RomFoundByModelToken) {
    write("bios/zazerazi-scph1001.bin", "x");
    EXPECT_EQ(resolve_bios_rom(dir_ / "SCPH1001.BIN"), dir_ / "bios/zazerazi-scph1001.bin");
    EXPECT_EQ(resolve_bios_rom(dir_ / "scph5501.bin"), dir_ / "scph5501.bin");
}

TEST_F(BiosConfigTest, GameOptions) {
    EXPECT_TRUE(load_game_options(dir_ / "missing.toml").options.empty());
    EXPECT_TRUE(load_game_options(write("o0.toml", "x = 1\n")).options.empty());
    const auto o = load_game_options(write("o.toml", R"(
[[option]]
name = "speed"
addr = "0x80012340"
size = 2
init_store_pc = "80010000"
max = 10
min = 10
[[option]]
name = "other"
addr = "80012344"
size = 1
min = 5
)"));
    ASSERT_EQ(o.options.size(), 2u);
    EXPECT_TRUE(o.options[0].has_range);
    EXPECT_EQ(o.options[0].init_store_pc, 0x80010000u);
    EXPECT_FALSE(o.options[1].has_range);
    EXPECT_EQ(o.options[1].min, 0);
    EXPECT_EQ(o.options[1].addr, 0x80012344u);

    auto error_of = [&](const std::string& text) -> std::string {
        try {
            load_game_options(write("bad.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error_of("[[option]]\nname = \"w\"\naddr = \"0\"\nsize = 4\n"), "game_options [[option]] 'w' size must be 1 or 2: 4");
    EXPECT_EQ(error_of("[[option]]\nname = \"r\"\naddr = \"0\"\nsize = 1\nmax = 10\nmin = 20\n"),
              "game_options 'r' max (10) < min (20)");
    EXPECT_EQ(error_of("[[option]]\nname = \"h\"\naddr = \"zz\"\nsize = 1\n").rfind(
                  "config field 'game_options [[option]] 'h' addr': expected hex string, got 'zz'", 0),
              0u);
}

class WritebackTest : public ScratchDir {};

TEST_F(WritebackTest, EditsTheControllerTableAsText) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[game]\nname = \"x\"", "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog = false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller]\n  multitap_analog=false\n", "[controller]\nmultitap_analog = true\n"},
        {"[controller] # pads\n# multitap_analog = false\nlock_mode = true\n\n\n[audio]\n",
         "[controller] # pads\n# multitap_analog = false\nlock_mode = true\nmultitap_analog = true\n\n\n[audio]\n"},
        {"[controller]\r\nmultitap = true\r\n", "[controller]\nmultitap = true\nmultitap_analog = true\n"},
        {"[controller]\nmultitap_analog  =\tfalse\n", "[controller]\nmultitap_analog = true\n"},
    };
    for (const auto& c : cases) {
        const auto path = write("game.toml", c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", true)) << c.before;
        EXPECT_EQ(read(path), c.after) << c.before;
    }
    const auto missing = dir_ / "new.toml";
    EXPECT_TRUE(upsert_game_toml_controller_bool(missing, "multitap_analog", false));
    EXPECT_EQ(read(missing), "\n[controller]\nmultitap_analog = false\n");
}

TEST_F(WritebackTest, NeverBreaksOrHalfWritesTheFile) {
    const auto path = write("game.toml", "controller.multitap_analog = false\n[game]\nname = \"x\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", true));  // would define it twice
    EXPECT_EQ(read(path), "controller.multitap_analog = false\n[game]\nname = \"x\"\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
    const auto folder = dir_ / "folder.toml";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap_analog", true));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
