// Replays the snapshot loader's fuzz seeds through the fuzz entry point, and
// damaged variants of a real snapshot: each is refused or loads whole, the
// machine is never left half-loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "savestate_support.h"

// One test hands each seed file to this entry point and ignores the result, so only a crash or an
// exception can fail it. The other cuts a freshly saved snapshot short and compares RAM and CPU
// state with copies taken before the first load.
extern "C" int fuzz_snapshot_one(const uint8_t* data, size_t size);

TEST(SnapshotFuzzSeeds, ReplayWithoutFaults) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(SNAPSHOT_FUZZ_CORPUS)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        testing::internal::CaptureStderr();
        fuzz_snapshot_one(data.data(), data.size());
        testing::internal::GetCapturedStderr();
        ++n;
    }
    // A corpus directory with no seeds in it would otherwise pass without testing anything.
    EXPECT_GT(n, 10);
}

TEST(SnapshotFuzzSeeds, EveryPrefixOfARealSnapshotIsRefused) {
    sstest::Guest g;
    g.boot(0);
    g.vblanks(3);
    uint8_t* snap = nullptr;
    uint64_t len = 0;
    ASSERT_EQ(boot_state_save_buffer(&g.cpu, memory_get_bios_checksum(), g.exe.entry, &snap, &len), 1);
    const std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    CPUState before = g.cpu;
    testing::internal::CaptureStderr();
    // The step grows with the offset: 0 to 7 one by one, then 9, 11, 13, 15, 18. The header is cut
    // densely and a long snapshot still needs few loads. The full length is never tried, as that
    // load should succeed.
    for (uint64_t cut = 0; cut < len; cut += 1 + cut / 7) {
        EXPECT_EQ(boot_state_load_buffer_atomic(snap, cut, memory_get_bios_checksum(), g.exe.entry, &g.cpu), 0) << cut;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ram == std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes()));
    EXPECT_EQ(0, std::memcmp(&before, &g.cpu, 524));
    std::free(snap);
}
