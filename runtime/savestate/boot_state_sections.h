// The snapshot's sections as the loader sees them once framed, inflated and
// validated (shared by the loader, the peek and the fuzz target).
#pragma once
#include <cstddef>
#include <cstdint>

struct BootStateParsedSection {
    uint32_t id;
    const uint8_t* data;
    uint64_t length;
    uint8_t* owned;  // inflated copy, freed by boot_state_parsed_free
};

struct BootStateParsed {
    uint32_t version;
    uint32_t count;
    uint32_t present;  // bit id for every id below 32
    double inflate_ms;
    // Why a snapshot that did not parse was refused, naming the section:
    // "section 6 (cycle counter): a value the machine cannot hold".
    char refusal[224];
    BootStateParsedSection sections[256];
};

// Frames every counted section, inflates compressed ones and checks each
// length and content against the live machine; 1 when the snapshot is whole.
// The header must have passed boot_state_check_buffer. Always pair with
// boot_state_parsed_free, also on failure.
int boot_state_parse(const uint8_t* data, uint64_t len, BootStateParsed* out);
void boot_state_parsed_free(BootStateParsed* parsed);
bool boot_state_section_length_ok(uint32_t id, uint64_t length);
// Why the snapshot is refused (see BootStateParsed::refusal); empty when it
// parses. The header must have passed boot_state_check_buffer.
void boot_state_refusal(const uint8_t* data, uint64_t len, char* out, size_t out_size);
// Why the last atomic load stopped at a section its device refused
// ("section 9 (SPU): voice 3 sample bank 40 (it holds 0..31)"); empty when
// none did.
const char* boot_state_apply_refusal(void);

void boot_state_pack_timers(uint8_t out[48], const uint16_t value[3], const uint32_t mode[3], const uint16_t target[3],
                            const uint32_t toggle[3], const uint32_t frac[3]);
void boot_state_unpack_timers(const uint8_t in[48], uint16_t value[3], uint32_t mode[3], uint16_t target[3],
                              uint32_t toggle[3], uint32_t frac[3]);
