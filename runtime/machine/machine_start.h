// Bringing up the console's devices for a run. The game session and the
// headless runner both start the machine through this one call, so that a
// guest program that drives the GPU, MDEC, SPU or CD-ROM behaves the same in
// both.
#pragma once
#include "sio/memcard.h"

struct PsxMachinePad {
    bool connected = true;
    bool analog = false;
    bool config_capable = true;  // answers the pad's configuration commands
};

struct PsxMachineStart {
    int renderer = 0;  // GPU back end: 0 software, 1 OpenGL
    // Called right after the GPU is initialised, before the other devices
    // (the session applies its video options there).
    void (*after_gpu)(void* context) = nullptr;
    void* context = nullptr;
    PsxMachinePad pad1;
    bool spu_hq = false;         // the SPU's float shadow
    const char* disc = nullptr;  // image for the CD-ROM drive; null or empty: empty drive
    // Memory cards: the folder for default card files, and the two slots.
    const char* card_dir = nullptr;
    MemcardInitSpec cards{nullptr, 0, nullptr, 0};
};

enum class PsxMachineStartResult { Ok, DiscNotMounted };

// Memory (RAM and ROM) and the clock must be set up already. Brings up, in
// this order: the GPU with the chosen renderer, DMA, MDEC, root counters,
// the interrupt controller, the serial port with pad 1, the SPU, the CD-ROM
// drive with the disc, then the memory cards. When a disc was named but the
// drive could not mount it, stops before the cards and says so.
PsxMachineStartResult psx_machine_start(const PsxMachineStart& m);
