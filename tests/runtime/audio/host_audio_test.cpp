// Host audio through SDL's dummy and disk drivers: the pump's limits, fade-in,
// volume, resync, the legacy switch, and samples reaching the device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/host_audio.h"
#include "audio/sdl_audio.h"
#include "psx_cycles.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

int g_test_volume = 100;
// The audio code asks this function for the volume, so a test changes the volume by setting
// g_test_volume. The C linkage has to match the declaration the audio code uses.
extern "C" int host_volume_get(void) { return g_test_volume; }

namespace {

void constant_overlay(int16_t* b, uint32_t n) {
    // A frame is a left and a right sample, so n frames fill n * 2 values.
    for (uint32_t i = 0; i < n * 2; ++i) b[i] = 10000;
}

class HostAudio : public ::testing::Test {
protected:
    // The driver is chosen before the device opens, and the clock and the SPU start from zero
    // before that too. The fade-in is cleared so that pushed samples keep their level unless a
    // test asks for a fade.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("KESTRUNE_AUDIO_LEGACY");
        psx_cycle_count = 0;
        g_test_volume = 100;
        s_audio_gate = 0;
        sdl_audio_fadein_left = 0;
        spu_init();
        spu_catch_up();
        host_audio_startup(180);
        ASSERT_NE(sdl_audio_device, 0u);
        ASSERT_TRUE(s_drc_ready.load());
        // Keep the device from pulling while the test inspects the ring.
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }
    void TearDown() override {
        spu_set_pcm_overlay(nullptr);
        host_audio_shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // One frame takes 768 guest cycles: 44100 * 768 is 33868800, the console's clock rate.
    // mix(735) thus moves time on by 564480 cycles and lets the SPU catch up.
    void mix(uint32_t frames) {
        psx_cycle_count += (uint64_t)frames * 768;
        spu_catch_up();
    }
    // Gives the left sample of a frame counted from the start of the stream. The modulo finds its
    // place in the ring, and the factor turns the stored float back into the 16-bit scale.
    float ring_sample(uint64_t frame) { return s_drc.ring[(frame % s_drc.capacity) * 2] * 32768.0f; }
};

// The 2952 frames above the limit are dropped and not kept for the next pump, as the empty SPU
// output shows.
TEST_F(HostAudio, PumpTakesAtMost2048NewestFrames) {
    uint64_t before = s_drc.frames_pushed;
    mix(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(s_drc.frames_pushed - before, 2048u);
    EXPECT_EQ(spu_output_available(), 0);
}

// The fade is 1764 frames long and three pumps bring 2205, so it ends inside the third, after its
// first 294 frames. Frame 882 is halfway and must lie clearly between silence and the full 10000.
TEST_F(HostAudio, FadeInSpreadsOverThreePumps) {
    spu_set_pcm_overlay(constant_overlay);
    sdl_audio_fadein_left = 1764;
    uint64_t first = s_drc.write_count;
    for (int p = 0; p < 3; ++p) {
        mix(735);
        sdl_audio_pump(false);
    }
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    EXPECT_EQ(ring_sample(first), 0.0f);
    EXPECT_LT(ring_sample(first + 882), 10000.0f);
    EXPECT_GT(ring_sample(first + 882), 4000.0f);
    EXPECT_EQ(ring_sample(first + 1764), 10000.0f);
    EXPECT_EQ(ring_sample(first + 3 * 735 - 1), 10000.0f);
}

// Half of 10001 is 5000.5 and becomes 5000; half of -3 is -1.5 and becomes -1, where rounding down
// would give -2. A volume of 150 leaves 10001 as it was, so values above 100 do not amplify.
TEST_F(HostAudio, HostVolumeTruncatesTowardZero) {
    spu_set_pcm_overlay([](int16_t* b, uint32_t n) {
        for (uint32_t i = 0; i < n * 2; ++i) b[i] = (i & 1) ? -3 : 10001;
    });
    g_test_volume = 50;
    uint64_t first = s_drc.write_count;
    mix(10);
    sdl_audio_pump(false);
    EXPECT_EQ(ring_sample(first), 5000.0f);
    EXPECT_EQ(s_drc.ring[(first % s_drc.capacity) * 2 + 1] * 32768.0f, -1.0f);
    g_test_volume = 150;
    mix(10);
    sdl_audio_pump(false);
    EXPECT_EQ(ring_sample(first + 10), 10001.0f);
}

TEST_F(HostAudio, GatesResyncAndDrain) {
    s_audio_gate = 1;  // muted: the SPU keeps its blocks out of the ring
    mix(100);
    EXPECT_EQ(spu_output_available(), 0);
    s_audio_gate = 0;
    mix(100);
    // With a resync pending, the pump throws away the 100 waiting frames and passes the request on
    // through g_audio_unmute_resync.
    g_audio_cycle_resync = 1;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    mix(300);
    uint64_t pushed = s_drc.frames_pushed, sunk = g_turbo_audio_sink_frames;
    sdl_audio_pump_midframe();
    EXPECT_EQ(s_drc.frames_pushed - pushed, 300u);
    // At this gate value frames are still produced, but the pump only counts them as sunk: the
    // sink total grows by 100 while the ring's total stays at 300.
    s_audio_gate = 2;
    mix(100);
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 100u);
    EXPECT_EQ(s_drc.frames_pushed - pushed, 300u);
    double fill, target, corr;
    uint64_t under, over;
    int32_t legacy, rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
}

TEST(HostAudioLegacy, SwitchValues) {
    struct Case {
        const char* value;
        bool legacy;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) EXPECT_EQ(audio_legacy_switch(c.value), c.legacy) << (c.value ? c.value : "(unset)");
}

TEST(HostAudioDisk, PulledSamplesReachTheDevice) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_audio_disk");
    const fs::path out = temp.path / "audio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    spu_set_pcm_overlay(constant_overlay);
    host_audio_startup(20);
    ASSERT_NE(sdl_audio_device, 0u);
    // 20 pumps of 735 frames are 14700 frames, a third of a second, well above the 20 ms start-up
    // target.
    for (int f = 0; f < 20; ++f) {
        psx_cycle_count += 735 * 768;
        sdl_audio_pump(false);
    }
    const auto samples_written = [&] {
        std::ifstream f(out, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The file may be read while the device is still writing it; the division drops an odd
        // last byte, so only whole samples are copied.
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    };
    const auto full_in = [](const std::vector<int16_t>& samples) {
        for (int16_t v : samples)
            if (v >= 9990) return true;
        return false;
    };
    // The device thread writes the file at the device's own pace: until a
    // few buffers and the constant (once the fade-in was done) reached it.
    psx_test::wait_until(
        [&] {
            const std::vector<int16_t> samples = samples_written();
            return samples.size() > 2048 && full_in(samples);
        },
        std::chrono::milliseconds(20));
    // Closing the device first ends the writing, so the read below sees the final file.
    host_audio_shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    spu_set_pcm_overlay(nullptr);
    const std::vector<int16_t> samples = samples_written();
    fs::remove(out);
    ASSERT_GT(samples.size(), 2048u);
    EXPECT_TRUE(full_in(samples));
    for (int16_t v : samples) EXPECT_LE(v, 10001);
}

}  // namespace

#include <thread>

namespace {

TEST_F(HostAudio, PumpNeverWaitsForThePullingDevice) {
    spu_set_pcm_overlay(constant_overlay);
    uint64_t pushed = s_drc.frames_pushed;
    std::mutex& lock = s_ring_lock;
    lock.lock();  // the device is in the middle of a pull
    // The pump needs a thread of its own here, because trying a std::mutex that the same thread
    // already holds is undefined. If the pump waited for the lock, the join below would never
    // return.
    std::thread emu([&] {
        mix(735);
        sdl_audio_pump(false);  // returns at once, frames staged
        mix(735);
        sdl_audio_pump(false);
    });
    emu.join();
    // Both pumps found the ring locked and staged their 735 frames. Once it is free, the next pump
    // delivers these 1470 along with its own 10, which makes 1480 with nothing lost.
    EXPECT_EQ(s_staged_count, 1470u);
    EXPECT_EQ(s_drc.frames_pushed, pushed);
    lock.unlock();
    mix(10);
    sdl_audio_pump(false);
    EXPECT_EQ(s_staged_count, 0u);
    EXPECT_EQ(s_drc.frames_pushed - pushed, 1480u);
}

}  // namespace

#include <spawn.h>

extern char** environ;

namespace {

// Runs in a child process whose environment selects legacy mode before the
// switch is first read.
TEST(HostAudioLegacyChild, QueueAboveTwoHundredMillisecondsSkipsDelivery) {
    if (!std::getenv("PSX_TEST_LEGACY_CHILD")) GTEST_SKIP() << "run by HostAudioLegacy.PushModeInAChild";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(audio_legacy_mode());
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    host_audio_startup(180);
    ASSERT_NE(sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready.load());
    psx_sdl_audio_set_paused(sdl_audio_device, 1);
    // Four blocks are 8192 frames or about 186 ms, so the fifth is still accepted; it brings the
    // queue to 10240 frames, about 232 ms, and the sixth below is skipped.
    for (int i = 0; i < 5; ++i) {
        psx_cycle_count += 2048 * 768;
        sdl_audio_pump(false);
    }
    EXPECT_EQ(psx_sdl_audio_queued_size(), 5u * 2048 * 4);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    uint64_t skips = st.pump_skips;
    psx_cycle_count += 2048 * 768;
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 5u * 2048 * 4);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_skips, skips + 1);
    EXPECT_EQ(audio_trace_tap_total(2), 5u * 2048);
    double fill;
    int32_t legacy;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, nullptr), 1);
    EXPECT_EQ(legacy, 1);
    // The queue holds 10240 frames of 4 bytes, 40960 bytes, and the device plays 44100 * 4 =
    // 176400 bytes a second.
    EXPECT_NEAR(fill, 40960 / 176400.0 * 1000.0, 1e-9);
    host_audio_shutdown();
}

// Runs this same test program again with a filter for the child test, as the switch may already
// have been read in this process.
TEST(HostAudioLegacy, PushModeInAChild) {
    std::string filter = "--gtest_filter=HostAudioLegacyChild.*";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    // The child gets these three variables and nothing else. PSX_TEST_LEGACY_CHILD must be among
    // them: without it the child test skips itself, and a skipped run also exits with 0.
    std::vector<std::string> env_store = {"KESTRUNE_AUDIO_LEGACY=1", "PSX_TEST_LEGACY_CHILD=1", "SDL_AUDIODRIVER=dummy"};
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    EXPECT_EQ(psx_test::wait_exit(pid), 0);
}

}  // namespace
