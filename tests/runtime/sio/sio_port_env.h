// Byte exchanges through the serial port's registers, as guest code does.
#pragma once
#include <vector>

#include "sio/sio_pad.h"
#include "tests/runtime/dma/device_env.h"

constexpr uint32_t kSioData = 0x1F801040, kSioStat = 0x1F801044, kSioCtrl = 0x1F80104A;

struct Exchange {
    uint8_t reply;
    bool ack;
};

// Writes one byte, waits out the shift and the acknowledge window, reads the
// reply, and acknowledges the interrupt as a driver does.
inline Exchange exchange(uint8_t b, uint16_t ctrl) {
    sio_write(kSioData, b);
    run_cycles(1088 + 170);
    const bool ack = sio_read(kSioStat) & 0x80;
    const uint8_t reply = uint8_t(sio_read(kSioData));
    sio_write(kSioCtrl, ctrl | 0x10);
    i_stat &= ~0x80u;
    return {reply, ack};
}

inline std::vector<Exchange> transaction(const std::vector<uint8_t>& bytes, int slot = 0) {
    const uint16_t ctrl = uint16_t(0x1003 | (slot ? 0x2000 : 0));
    sio_write(kSioCtrl, ctrl);
    std::vector<Exchange> out;
    for (uint8_t b : bytes) out.push_back(exchange(b, ctrl));
    sio_write(kSioCtrl, 0);
    return out;
}

inline std::vector<uint8_t> replies(const std::vector<Exchange>& x) {
    std::vector<uint8_t> r;
    for (auto& e : x) r.push_back(e.reply);
    return r;
}
inline std::vector<bool> acks(const std::vector<Exchange>& x) {
    std::vector<bool> r;
    for (auto& e : x) r.push_back(e.ack);
    return r;
}
