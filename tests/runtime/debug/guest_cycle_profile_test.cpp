// The guest cycle profile: sampled by the device service at its period,
// read back by number and written as CSV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "psx_crash_sources.h"
#include "psx_frame_count.h"
#include "psx_freeze.h"
#include "psx_guest_cycle_profile.h"
#include "psx_report_file.h"
#include "tests/runtime/core/machine.h"
#include "tests/support/state_folder.h"

extern "C" uint32_t g_psx_last_fn_entry;

namespace {

// No guest code runs: the clock is moved by hand and the devices are serviced once, so one call
// can jump over several sample periods.
void run_to(uint64_t cycle) {
    psx_cycle_count = cycle;
    psx_devices_service_to_now();
}

// Binary mode keeps the line ends exact for the comparisons. A file that cannot be opened gives an
// empty string.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(GuestCycleProfile, PeriodFromTheEnvironmentAndWeightedSamples) {
    Machine m;
    struct Case {
        const char* env;
        uint32_t period;
    } cases[] = {{"0x100", 256}, {"", 4096}, {nullptr, 4096}, {"0", 0}};
    // The value may be hexadecimal. Empty and unset both mean the default of 4096, while "0" is
    // kept as a period of 0.
    for (const Case& c : cases) {
        if (c.env) ::setenv("PSX_GCP_PERIOD", c.env, 1);
        else ::unsetenv("PSX_GCP_PERIOD");
        EXPECT_EQ(guest_cycle_profile_install(), c.period) << (c.env ? c.env : "unset");
        EXPECT_EQ(guest_cycle_profile_period(), c.period);
    }
    ::setenv("PSX_GCP_PERIOD", "0x100", 1);
    // The loop left the period at 0. Registering the CPU reads the environment again, so the
    // variable must be set before this call and may be removed after it.
    debug_server_set_cpu(&m.cpu);
    ::unsetenv("PSX_GCP_PERIOD");
    ASSERT_EQ(psx_cycle_sample_period, 256u);

    // The total runs on across tests in the same process, so sample numbers are taken relative to
    // it.
    const uint64_t before = guest_cycle_profile_total();
    m.cpu.r[31] = 0x80012345u;
    g_psx_last_fn_entry = 0x80010000u;
    // The frame counter is wider than the sample's field: only the low 32 bits are kept, hence 7
    // below.
    s_frame_count = 0x1'0000'0007ull;
    run_to(100);   // arms the first sample point at 356
    // The sample points passed are 356, 612 and 868. One service call records them as a single
    // sample at cycle 1000 with weight 3, so the weights still add up to the elapsed periods.
    run_to(1000);  // three periods have passed
    ASSERT_EQ(guest_cycle_profile_total(), before + 1);
    GcpSample s{};
    ASSERT_EQ(guest_cycle_profile_get(before, &s), 1);
    EXPECT_EQ(s.cycle, 1000u);
    EXPECT_EQ(s.weight, 3u);
    EXPECT_EQ(s.frame, 7u);
    EXPECT_EQ(s.fn, 0x80010000u);
    EXPECT_EQ(s.ra, 0x80012345u);
    EXPECT_EQ(s.native, 0u);
    EXPECT_EQ(s.flags, 0u);
    // The sample point also bounds how far the guest runs before the next
    // service.
    EXPECT_LE(psx_next_service_cycle, 1000u + 256u);
    EXPECT_EQ(guest_cycle_profile_get(before + 1, &s), 0) << "not taken yet";
    // The Machine ends with this test, so its CPU is unregistered before the pointer goes stale.
    debug_server_set_cpu(nullptr);
}

TEST(GuestCycleProfile, RingKeepsTheNewestAndCsvFiltersByFrame) {
    Machine m;
    debug_server_set_cpu(&m.cpu);
    const uint64_t base = guest_cycle_profile_total();
    // Five more than the ring holds, so at least the first five samples of this loop are
    // overwritten.
    for (uint32_t i = 0; i < GCP_CAPACITY + 5; ++i) {
        s_frame_count = 1000 + i / 100;
        // The index serves as the cycle. Even samples weigh 1 and odd ones 2, and each run of 100
        // shares a frame, so sample 300 is the first of frame 1003.
        gcp_record(i, 1 + (i & 1));
    }
    const uint64_t total = guest_cycle_profile_total();
    EXPECT_EQ(total, base + GCP_CAPACITY + 5);
    EXPECT_EQ(guest_cycle_profile_oldest(), total - GCP_CAPACITY);
    EXPECT_EQ(guest_cycle_profile_capacity(), GCP_CAPACITY);
    GcpSample s{};
    EXPECT_EQ(guest_cycle_profile_get(total - GCP_CAPACITY - 1, &s), 0) << "overwritten";
    EXPECT_EQ(guest_cycle_profile_get(total - GCP_CAPACITY, &s), 1);
    EXPECT_EQ(guest_cycle_profile_get(total, &s), 0);

    const psx_test::StateFolder state{"psx_gcp"};
    const psx_test::TempDir& dir = state.dir;
    char where[4096];
    ASSERT_EQ(psx_report_path("gcp.csv", where, sizeof where), 0);
    const std::string path = where;
    // The odd starting values show that the writer sets both results.
    uint64_t rows = 99, weight = 99;
    // Frames 1003..1004 hold samples i = 300..499 (all still held); the
    // name is taken below the diagnostics folder.
    ASSERT_EQ(guest_cycle_profile_write_csv("gcp.csv", 1003, 1004, &rows, &weight), 1);
    EXPECT_EQ(rows, 200u);
    // Of the 200 samples, 100 are even with weight 1 and 100 odd with weight 2: 100 + 200 = 300.
    EXPECT_EQ(weight, 300u);
    const std::string csv = slurp(path);
    EXPECT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u);
    std::ostringstream first;
    // The leading line break ties the match to the start of a row.
    first << "\n" << (base + 300) << ",300,1003,1,";
    EXPECT_NE(csv.find(first.str()), std::string::npos);

    // No held sample lies in frames 1 to 2. The call still succeeds and replaces the earlier file
    // with the header alone.
    ASSERT_EQ(guest_cycle_profile_write_csv("gcp.csv", 1, 2, &rows, &weight), 1);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(slurp(path), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n");
    // Names that would leave the diagnostics folder are refused.
    EXPECT_EQ(guest_cycle_profile_write_csv((dir.path / "x.csv").c_str(), 0, ~0u, nullptr, nullptr), 0);
    EXPECT_EQ(guest_cycle_profile_write_csv("../x.csv", 0, ~0u, nullptr, nullptr), 0);
    debug_server_set_cpu(nullptr);
}

// The watchdog's spin check counts the distinct functions of the samples in
// its window, skipping those taken inside an exception handler.
TEST(GuestCycleProfile, FunctionDiversityOfAWindow) {
    Machine m;
    debug_server_set_cpu(&m.cpu);
    const uint64_t begin = guest_cycle_profile_total();
    for (uint32_t fn : {0x80010000u, 0x80020000u, 0x80010000u, 0x80030000u}) {
        g_psx_last_fn_entry = fn;
        gcp_record(0, 1);
    }
    const uint64_t end = guest_cycle_profile_total();
    // The window includes begin and stops before end. Four samples name three functions, as
    // 0x80010000 occurs twice.
    EXPECT_EQ(freeze_window_fn_diversity(begin, end, guest_cycle_profile_oldest(), gcp_sample_fn), 3);
    // An empty window gives -1 rather than a count of 0.
    EXPECT_EQ(freeze_window_fn_diversity(end, end, guest_cycle_profile_oldest(), gcp_sample_fn), -1);
    uint32_t fn = 0;
    // Starting at 7 proves that the call writes the flag.
    int in_exc = 7;
    ASSERT_EQ(gcp_sample_fn(begin + 1, &fn, &in_exc), 1);
    EXPECT_EQ(fn, 0x80020000u);
    EXPECT_EQ(in_exc, 0);
    EXPECT_EQ(gcp_sample_fn(end, &fn, &in_exc), 0);
    debug_server_set_cpu(nullptr);
}
