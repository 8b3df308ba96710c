// A register-level harness on the guest clock for the drive's tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "psx_cdrom.h"
#include "psx_cdrom_diag.h"
#include "psx_cycles.h"
#include "psx_irq.h"
#include "tests/runtime/cdrom/disc_builder.h"
#include "tests/support/temp_dir.h"

class CdDrive : public ::testing::Test {
protected:
    psx_test::TempDir dir{"psx_cd"};

    void SetUp() override {
        psx_cycle_count = 0;
        i_stat = 0;
        set_speed(1);
        cdrom_set_instant_rate(32);
    }
    void TearDown() override {
        eject();
        set_speed(1);
    }

    // The load-speed choice as the host applies it: the game's divisor,
    // taken on once the game has started.
    static void set_speed(int32_t divisor) {
        cdrom_set_game_speed(divisor);
        cdrom_notify_game_started();
    }

    // A path that cannot be opened leaves the drive without a disc.
    void eject() { cdrom_init((dir.path / "no-disc").c_str()); }
    void mount(const std::filesystem::path& image) {
        cdrom_init(image.c_str());
        ASSERT_TRUE(cdrom_has_disc()) << image;
    }

    // Runs the guest clock forward, servicing the drive in slices.
    void advance(uint64_t n, uint32_t slice = 100000) {
        while (n > 0) {
            const uint32_t c = n > slice ? slice : uint32_t(n);
            psx_cycle_count += c;
            cdrom_advance(c);
            n -= c;
        }
    }
    // Runs exactly to the drive's next event.
    void next_event() {
        uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (d == 0xFFFFFFFFu) d = 10000;
        if (d == 0) cdrom_advance(0);
        else advance(d, d);
    }
    uint8_t flag() {
        cdrom_write(0x1F801800, 1);
        const uint8_t f = cdrom_read(0x1F801803) & 7;
        cdrom_write(0x1F801800, 0);
        return f;
    }
    void ack() {
        cdrom_write(0x1F801800, 1);
        cdrom_write(0x1F801803, 0x1F);
        cdrom_write(0x1F801800, 0);
    }
    std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        while (cdrom_read(0x1F801800) & 0x20) r.push_back(cdrom_read(0x1F801801));
        return r;
    }
    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        cdrom_write(0x1F801800, 0);
        for (uint8_t p : params) cdrom_write(0x1F801802, p);
        cdrom_write(0x1F801801, cmd);
    }
    // Waits for a response; returns the guest cycles that passed.
    uint64_t wait_irq(uint64_t limit = 200000000) {
        const uint64_t t0 = psx_cycle_count;
        while (!flag()) {
            if (psx_cycle_count - t0 > limit) {
                ADD_FAILURE() << "no interrupt within " << limit << " cycles";
                return 0;
            }
            next_event();
        }
        return psx_cycle_count - t0;
    }
    // Runs a command to its first response, acknowledges it, returns the bytes.
    std::vector<uint8_t> exec(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        wait_irq();
        auto r = response();
        ack();
        return r;
    }
    std::vector<uint8_t> read_data(size_t n) {
        cdrom_write(0x1F801800, 0);
        cdrom_write(0x1F801803, 0x80);
        std::vector<uint8_t> d;
        for (size_t i = 0; i < n; ++i) d.push_back(cdrom_read(0x1F801802));
        cdrom_write(0x1F801803, 0x00);
        return d;
    }
    static std::vector<uint8_t> expected_user(int32_t lba) {
        std::vector<uint8_t> d(2048);
        for (int i = 0; i < 2048; ++i) d[size_t(i)] = cdtest::pattern(lba, i);
        return d;
    }
};
