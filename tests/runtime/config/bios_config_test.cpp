// The BIOS profile reader: what a profile must hold and what it gives.
#include "config/bios_config.h"

#include <gtest/gtest.h>

#include "config_test_util.h"

using namespace KestruneV4;

namespace {

class BiosConfigTest : public ScratchDir {
protected:
    // Returns the loader's message, or an empty string if the profile was accepted, so a missing
    // refusal shows up as a mismatch. The file name is the same for each call, which lets the
    // caller work out the path in the message.
    std::string error_of(const std::string& text) {
        try {
            load_bios_config(write("bios.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

// Names both a rom and an exe on purpose: Values expects the image to be the rom. The text ends in
// a newline so that further tables can be appended to it.
const std::string kProgram =
    "[program]\nname = \"ZazeRAZI\"\nrom = \"BOOT.BIN\"\nexe = \"other.exe\"\nload_address = \"BFC00000\"\n"
    "text_size = \"80000\"\n";
const std::string kRec = "[recompiler]\nseeds = \"seeds.txt\"\n";

}  // namespace

TEST_F(BiosConfigTest, Refusals) {
    struct Case {
        std::string toml, message;
    };
    // The early cases each supply what the one before lacked, so the loader gets as far as the
    // next check: no program block, no image field, no [recompiler], no seeds. The later ones
    // start from a complete profile and spoil one value. {P} stands for the profile's path.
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
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + (dir_ / "none.toml").string());
    }
}

TEST_F(BiosConfigTest, Values) {
    // The table count is 2^32 + 1, and the value expected back is 1, its low 32 bits. The mask is
    // written in lower case and still matches the one value allowed.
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
    // The profile gives no entry point, so the load address serves as one.
    EXPECT_EQ(b.entry_pc, b.load_address);
    EXPECT_EQ(b.out_stem, "BOOT");
    EXPECT_EQ(b.out_dir, dir_ / "generated");
    ASSERT_EQ(b.install_slots.size(), 1u);
    // The slot gives only its address; the length and the resume choice are defaults.
    EXPECT_EQ(b.install_slots[0].len, 0x10u);
    EXPECT_EQ(b.install_slots[0].resume, 0);
    EXPECT_EQ(b.vectors[0].table_count, 1);
    EXPECT_EQ(b.shell_entry_phys, 0x30000u);
    // An export the profile leaves out reads as 0.
    EXPECT_EQ(b.deliver_event_ret, 0u);
    const auto r = load_bios_config(write("r.toml", "[program]\nname = \"x\"\nrom = \"image.rom\"\n"
                                                    "load_address = \"0\"\ntext_size = \"4\"\n" + kRec));
    // Only some extensions are dropped for the stem: BOOT.BIN became BOOT above, but .rom stays.
    EXPECT_EQ(r.out_stem, "image.rom");
}

TEST_F(BiosConfigTest, RomFoundByModelToken) {
    write("bios/zazerazi-scph1001.bin", "x");
    // The requested file does not exist. The one in the bios folder is found because its name
    // contains the model, whatever the case of the letters.
    EXPECT_EQ(resolve_bios_rom(dir_ / "SCPH1001.BIN"), dir_ / "bios/zazerazi-scph1001.bin");
    // With no file for that model the path comes back unchanged, although nothing is there.
    EXPECT_EQ(resolve_bios_rom(dir_ / "scph5501.bin"), dir_ / "scph5501.bin");
}
