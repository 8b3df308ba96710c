// Game modules are loaded only from the private cache, after their digest
// sidecar, exports and tags check out; a hostile one is refused with a
// message and none of its code runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <sys/stat.h>

#include "codegen_host/bios_module.h"
#include "codegen_host/codegen_host.h"
#include "codegen_host/game_module.h"
#include "codegen_host/module_file.h"
#include "psx_bios_module.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "platform/private_dir.h"
#include "program_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// The inputs the modules here record, and the program's own.
const codegen_host::GameModuleInputs kInputs = {0x12345678u, 0x9ABCDEF0u};

// A module whose constructor leaves a marker file: its code ran. It records
// the inputs it was translated from (none: built before modules did) and the
// code generator's hash.
std::string module_source(const std::string& marker, const char* abi, bool tables,
                          const codegen_host::GameModuleInputs* inputs = &kInputs, const char* hash = "0x1BF58ED4u") {
    std::string s =
        "#include <cstdio>\n#include <cstdint>\n#include \"psx_game_dispatch.h\"\n"
        "__attribute__((constructor)) static void ran() { if (FILE* f = std::fopen(\"" +
        marker +
        "\", \"w\")) std::fclose(f); }\n"
        "static void fn(CPUState*) {}\n"
        "static const PsxGameDispatchRow rows[] = {{0x80010000u, 0, 0, 1, fn}};\n"
        "static const PsxGameCodeRange ranges[] = {{0x10000, 4}, {0, 0}};\n"
        "static const uint16_t idx[] = {1};\n"
        "static const PsxGameTables t = {rows, 1, ranges, idx, 1, 0x10000, 4, 0x1FFFF000, 0x10000, 0x1000};\n"
        "extern \"C\" {\n"
        "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_abi_tag;\n"
        "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_codegen_hash;\n"
        "const uint32_t psx_game_module_abi_tag = " +
        std::string(abi) + ";\nconst uint32_t psx_game_module_codegen_hash = " + hash + ";\n";
    if (tables) s += "__attribute__((visibility(\"default\"))) const PsxGameTables* psx_game_module_tables(void) { return &t; }\n";
    if (inputs) {
        char b[512];
        std::snprintf(b, sizeof b,
                      "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_config_hash;\n"
                      "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_entries_tag;\n"
                      "const uint32_t psx_game_module_config_hash = 0x%08Xu;\n"
                      "const uint32_t psx_game_module_entries_tag = 0x%08Xu;\n",
                      inputs->config_hash, inputs->entries_tag);
        s += b;
    }
    return s + "}\n";
}

struct Cache {
    psx_test::TempDir t{"cghost_mod"};
    std::string cache_root, module;
    Cache() {
        codegen_host::reset_state();
        static const CodegenHostConfig cfg = {{"", "", "", "", "", "", "", "generated/GAME_dispatch.cpp", "", "t", "p"}};
        codegen_host::state().cfg = &cfg;
        EXPECT_TRUE(codegen_host::game_module_paths(t.path.string(), cache_root, module));
        std::string err;
        EXPECT_TRUE(psx::make_private_folders(cache_root, codegen_host::parent_of(module), &err)) << err;
    }
    // Builds a module from source into the cache and writes its sidecar.
    void build(const std::string& source) const {
        const fs::path src = t.path / "m.cpp";
        host_test::write_text(src, source);
        std::string out;
        const int code = psx_test::run_process({"/usr/bin/c++", "-shared", "-fPIC", "-I", PSX_SOURCE_DIR "/runtime/include",
                                           src.string(), "-o", module},
                                          &out);
        ASSERT_EQ(code, 0) << out;
        std::string err;
        ASSERT_TRUE(codegen_host::write_digest_sidecar(module, &err)) << err;
    }
    std::string marker() const { return (t.path / "ran").string(); }
};

}  // namespace

TEST(GameModule, AGoodModuleLoadsAndHandsOverItsTables) {
    Cache c;
    c.build(module_source(c.marker(), "1u", true));
    std::string reason;
    const PsxGameTables* tables = codegen_host::game_module_load(c.module, c.cache_root, kInputs, reason);
    ASSERT_NE(tables, nullptr) << reason;
    EXPECT_EQ(tables->row_count, 1u);
    EXPECT_EQ(tables->rows[0].guest_pc, 0x80010000u);
    EXPECT_TRUE(fs::exists(c.marker()));
}

TEST(GameModule, HostileModulesAreRefusedBeforeAnyOfTheirCodeRuns) {
    const codegen_host::GameModuleInputs other_config = {0x12345679u, kInputs.entries_tag},
                                         other_entries = {kInputs.config_hash, 0x9ABCDEF1u};
    struct Case {
        const char* name;
        const char* abi;
        bool tables;
        int tamper;  // 0 none, 1 bytes changed after the sidecar, 2 no sidecar, 3 folder opened to others, 4 a link,
                     // 5 cache root opened to others
        const char* reason;
        const codegen_host::GameModuleInputs* inputs;  // what the module records
        const char* stale;                             // the input found out of date (null: none)
        const char* hash = "0x1BF58ED4u";               // the code generator's, as the module records it
    };
    const Case cases[] = {
        {"wrong ABI tag", "2u", true, 0, "ABI tag 00000002 != host 00000001", &kInputs, nullptr},
        {"another code generator's hash", "1u", true, 0, "codegen hash 1bf58ed5 != host 1bf58ed4", &kInputs, nullptr,
         "0x1BF58ED5u"},
        {"missing export", "1u", false, 0, "not a game module (exports missing)", &kInputs, nullptr},
        {"wrong digest", "1u", true, 1, "module digest does not match its sidecar", &kInputs, nullptr},
        {"no digest sidecar", "1u", true, 2, "module digest sidecar missing", &kInputs, nullptr},
        {"cache folder others can enter", "1u", true, 3, "is not a private folder", &kInputs, nullptr},
        {"cache root others can enter", "1u", true, 5, "is not a private folder", &kInputs, nullptr},
        {"module is a symbolic link", "1u", true, 4, "module is not a private regular file", &kInputs, nullptr},
        {"module gone", "1u", true, 6, "module file missing", &kInputs, nullptr},
        {"another configuration", "1u", true, 0, "built from another game configuration (12345679, now 12345678)",
         &other_config, "game configuration"},
        {"another entry list", "1u", true, 0, "built from another entry list", &other_entries, "entry list"},
        {"no record of its inputs", "1u", true, 0, "built before it recorded its game configuration", nullptr,
         "game configuration"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cache c;
        c.build(module_source(c.marker(), k.abi, k.tables, k.inputs, k.hash));
        if (k.tamper == 1) {
            std::FILE* f = std::fopen(c.module.c_str(), "ab");
            std::fputs("tampered", f);
            std::fclose(f);
        } else if (k.tamper == 2) {
            fs::remove(c.module + ".sha256");
        } else if (k.tamper == 3) {
            ::chmod(codegen_host::parent_of(c.module).c_str(), 0755);
        } else if (k.tamper == 5) {
            ::chmod(c.cache_root.c_str(), 0755);
        } else if (k.tamper == 6) {
            fs::remove(c.module);
        } else if (k.tamper == 4) {
            fs::rename(c.module, c.t.path / "real.so");
            fs::create_symlink(c.t.path / "real.so", c.module);
        }
        std::string reason;
        const char* stale = nullptr;
        EXPECT_EQ(codegen_host::game_module_load(c.module, c.cache_root, kInputs, reason, nullptr, &stale), nullptr);
        EXPECT_THAT(reason, HasSubstr(k.reason));
        EXPECT_STREQ(stale, k.stale);
        EXPECT_FALSE(fs::exists(c.marker())) << "the module's code ran";
    }
}

TEST(BiosModule, KnownImagesCachePathsAndRefusals) {
    EXPECT_STREQ(psx_bios_module_known_id(0x8D8CB7E4u, 524288), "SCPH-5501");
    EXPECT_EQ(psx_bios_module_known_id(0x8D8CB7E4u, 524287), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 524288), nullptr);
    char path[1400];
    ASSERT_TRUE(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, path, sizeof path));
    EXPECT_STREQ(path, "/opt/game/cache/bios/linux-x64/bm2_1bf58ed4_f0/SCPH1001_37157331.so");
    EXPECT_FALSE(psx_bios_module_cache_path("/opt/game", "SCPH1001", 1, path, 20)) << "does not fit";

    // These tests carry no translated BIOS of their own to build against.
    psx_test::TempDir t{"cghost_bios"};
    host_test::write_text(t.path / "image.bin", std::string(524288, 'x'));
    char msg[256] = {0};
    EXPECT_EQ(psx_bios_module_acquire((t.path / "image.bin").c_str(), t.path.c_str(), 1, msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "no bundled backend (setup host)");

    // A module without the four exports is refused before it is loaded.
    Cache c;
    c.build(module_source(c.marker(), "2u", true));
    EXPECT_EQ(psx_bios_module_load(c.module.c_str(), msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "not a BIOS module (exports missing)");
    EXPECT_FALSE(fs::exists(c.marker()));
}

// The overlay toolchain the set-up lays out beside the programs (the
// generator and its headers) builds no BIOS module: only a folder that also
// holds an entry list of a known image and the runtime headers does.
TEST(BiosModule, TheOverlayToolchainAloneBuildsNoModule) {
    psx_test::TempDir t{"cghost_probe"};
    const fs::path tc = t.path / "overlay_toolchain";
    host_test::write_text(tc / "psx_codegen", "#!/bin/sh\n");
    fs::permissions(tc / "psx_codegen", fs::perms::owner_all, fs::perm_options::replace);
    host_test::write_text(tc / "include/psx_bus.h", "");
    host_test::write_text(tc / "compiler.txt", "/bin/true\n");
    BiosToolchainProbe probe;
    EXPECT_EQ(probe_toolchain(t.path.c_str(), &probe), 0);
    host_test::write_text(tc / "runtime/include/psx_bus.h", "");
    EXPECT_EQ(probe_toolchain(t.path.c_str(), &probe), 0) << "no entry list";
    host_test::write_text(tc / "bios/SCPH5501.entries", "0xBFC00000\n");
    EXPECT_EQ(probe_toolchain(t.path.c_str(), &probe), 1);
    EXPECT_EQ(probe.compiler, "/bin/true");
}

namespace {

// A BIOS module with the four exports and the two data tags; its init
// writes into the marker file which runtime table slots it found filled.
std::string bios_module_source(const std::string& marker, const char* abi) {
    return "#include <cstdio>\n#include <cstdint>\n#include \"psx_bios_module.h\"\n"
           "__attribute__((constructor)) static void ran() { if (FILE* f = std::fopen(\"" +
           marker + ".ctor\", \"w\")) std::fclose(f); }\n"
           "static void d(CPUState*, uint32_t) {}\nstatic void dc(CPUState*, uint32_t, uint32_t) {}\n"
           "static const PsxBiosImage img = {0, 0, 0, 0, 0, 524288, 0xABCD1234u, 0, nullptr, \"TEST-1\", 0, 0};\n"
           "static const PsxBiosBackend be = {&img, d, dc, nullptr, 0, 0, nullptr, 0, 0};\n"
           "extern \"C\" {\n"
           "__attribute__((visibility(\"default\"))) extern const uint32_t psx_bios_module_abi_tag;\n"
           "__attribute__((visibility(\"default\"))) extern const uint32_t psx_bios_module_codegen_hash_tag;\n"
           "const uint32_t psx_bios_module_abi_tag = " + std::string(abi) + ";\n"
           "const uint32_t psx_bios_module_codegen_hash_tag = 0x1BF58ED4u;\n"
           "__attribute__((visibility(\"default\"))) uint32_t psx_bios_module_abi(void) { return psx_bios_module_abi_tag; }\n"
           "__attribute__((visibility(\"default\"))) uint32_t psx_bios_module_codegen_hash(void) { return 0x1BF58ED4u; }\n"
           "__attribute__((visibility(\"default\"))) int psx_bios_module_init(const void* cb, const BiosModuleRuntimeTable* t) {\n"
           "    if (FILE* f = std::fopen(\"" + marker + "\", \"w\")) {\n"
           "        std::fprintf(f, \"callbacks %d size %u empty\", cb != nullptr, unsigned(t->slot[0]));\n"
           "        for (int i = 1; i < 24; ++i) if (!t->slot[i]) std::fprintf(f, \" %d\", i);\n"
           "        std::fclose(f);\n    }\n    return 1;\n}\n"
           "__attribute__((visibility(\"default\"))) const PsxBiosBackend* psx_bios_module_backend(void) { return &be; }\n"
           "}\n";
}

}  // namespace

// A module is checked from its file: one for another ABI never runs a line
// (its constructors included); a current one gets both tables, every slot
// filled, and registers its backend.
TEST(BiosModule, TagsAreReadFromTheFileAndTheTablesArrivesFilled) {
    psx_test::TempDir t{"cghost_biosmod"};
    char path[1400], msg[256] = {0};
    ASSERT_TRUE(psx_bios_module_cache_path(t.path.c_str(), "SCPH1001", 0xABCD1234u, path, sizeof path));
    std::string err;
    ASSERT_TRUE(psx::make_private_folders((t.path / "cache").string(), codegen_host::parent_of(path), &err)) << err;
    const std::string marker = (t.path / "init").string();
    auto build = [&](const char* abi) {
        const fs::path src = t.path / "b.cpp";
        host_test::write_text(src, bios_module_source(marker, abi));
        std::string out;
        ASSERT_EQ(psx_test::run_process({"/usr/bin/c++", "-shared", "-fPIC", "-I", PSX_SOURCE_DIR "/runtime/include", src.string(),
                                    "-o", path},
                                   &out),
                  0)
            << out;
        ASSERT_TRUE(codegen_host::write_digest_sidecar(path, &err)) << err;
    };
    build("3u");
    EXPECT_EQ(psx_bios_module_load(path, msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "ABI tag 00000003 != host 00000002");
    EXPECT_FALSE(fs::exists(marker + ".ctor")) << "a stale module's constructor ran";
    EXPECT_FALSE(fs::exists(marker));

    build("2u");
    const PsxBiosBackend* b = psx_bios_module_load(path, msg, sizeof msg);
    ASSERT_NE(b, nullptr) << msg;
    EXPECT_STREQ(b->image->image_id, "TEST-1");
    EXPECT_EQ(host_test::read_text(marker), "callbacks 1 size 192 empty");
}

// The loader knows a module by the descriptor name it was opened under; a
// BIOS module opened through the number a game module (still loaded) had is
// still itself.
TEST(BiosModule, LoadsAfterAGameModuleOpenedThroughTheSameDescriptorNumber) {
    Cache game;
    game.build(module_source(game.marker(), "1u", true));
    std::string reason;
    ASSERT_NE(codegen_host::game_module_load(game.module, game.cache_root, kInputs, reason), nullptr) << reason;

    psx_test::TempDir t{"cghost_biosafter"};
    char path[1400], msg[256] = {0};
    ASSERT_TRUE(psx_bios_module_cache_path(t.path.c_str(), "SCPH1001", 0xABCD1234u, path, sizeof path));
    std::string err;
    ASSERT_TRUE(psx::make_private_folders((t.path / "cache").string(), codegen_host::parent_of(path), &err)) << err;
    const fs::path src = t.path / "b.cpp";
    host_test::write_text(src, bios_module_source((t.path / "init").string(), "2u"));
    std::string out;
    ASSERT_EQ(psx_test::run_process(
                  {"/usr/bin/c++", "-shared", "-fPIC", "-I", PSX_SOURCE_DIR "/runtime/include", src.string(), "-o", path},
                  &out),
              0)
        << out;
    ASSERT_TRUE(codegen_host::write_digest_sidecar(path, &err)) << err;
    const PsxBiosBackend* b = psx_bios_module_load(path, msg, sizeof msg);
    ASSERT_NE(b, nullptr) << msg;
    EXPECT_STREQ(b->image->image_id, "TEST-1");
}

// The largest units are compiled first, so that the longest compile does
// not start last. One core for this thread: one compile at a time, in the
// order they are started.
TEST(GameModule, TheLargestUnitsCompileFirst) {
    Cache c;
    const fs::path root = c.t.path / "project";
    host_test::write_text(root / "runtime/include/psx_codegen_inline.h", "");
    host_test::write_text(root / "generated/GAME_unit1.cpp", std::string(10, ' '));
    host_test::write_text(root / "generated/GAME_unit2.cpp", std::string(5000, ' '));
    host_test::write_text(root / "generated/GAME_tail.cpp", std::string(3000, ' '));
    // A compiler that notes each source and makes what it is asked for.
    const fs::path cc = c.t.path / "cc.sh", log = c.t.path / "order.txt";
    host_test::write_text(cc, "#!/bin/sh\nout=\nwhile [ $# -gt 0 ]; do\n  case $1 in\n"
                              "    -c) basename \"$2\" >> '" + log.string() + "'; shift ;;\n"
                              "    -o) out=$2; shift ;;\n  esac\n  shift\ndone\n: > \"$out\"\n");
    fs::permissions(cc, fs::perms::owner_all);
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &all)) {
            CPU_SET(i, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::string message;
    const bool built = codegen_host::game_module_build(root.string(), c.t.path.string(), cc.string(), {}, message);
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(built) << message;
    const std::string order = host_test::read_text(log);
    for (const char* name : {"GAME_unit2.cpp", "GAME_tail.cpp", "GAME_unit1.cpp"})
        ASSERT_NE(order.find(name), std::string::npos) << order;
    EXPECT_LT(order.find("GAME_unit2.cpp"), order.find("GAME_tail.cpp")) << order;
    EXPECT_LT(order.find("GAME_tail.cpp"), order.find("GAME_unit1.cpp")) << order;
    EXPECT_TRUE(fs::exists(c.module));
}
