// The netplay and lobby interface of a build without the netplay library:
// no session, every request refused, every notification ignored.
#include <cstdio>
#include <cstring>

#include "psx_netplay.h"

// The serial port, when the program carries one.
extern "C" void sio_netplay_canonicalize_session_pads(int);

extern "C" {

// These macros give psx_netplay_null_list.h its bodies: the list names the functions and the macro
// chosen for a name fixes its answer, so they must be defined before that include.
#define NETPLAY_NOTHING(name) \
    void name(void) {}
#define NETPLAY_ZERO(name) \
    int name(void) { return 0; }
#define NETPLAY_REFUSE(name) \
    int name(void) { return -1; }
#define NETPLAY_EMPTY_TEXT(name) \
    const char* name(void) { return ""; }
// Hands out a zeroed block of 64 x 8 = 512 bytes, aligned for 64-bit fields. Being static, it
// outlives the call, and a reader must stay within those 512 bytes.
#define NETPLAY_ZERO_RECORD(name)           \
    const void* name(void) {                \
        static const uint64_t record[64]{}; \
        return record;                      \
    }
#include "psx_netplay_null_list.h"

int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
int psx_netplay_input_desync(int*, int*, int*) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }

const char g_np_diag_arch[] = "off";

// The record is static, so the pointer stays valid after the return and repeated calls give the
// same one.
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) {
    static const PsxLobbyMatchCaps record{};
    return &record;
}

const char* psx_netplay_transport_name(void) { return "none"; }
const char* psx_lobby_game_version(void) { return "0.0.0"; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
int psx_netplay_input_delay(void) { return 2; }
int psx_lobby_spectator_slot_base(void) { return 64; }
int psx_netplay_poll_admit(void) { return 1; }
int np_sched_real_delay_enabled(void) { return 1; }
// Wire and simulation ticks are the same number here: tick 120 maps to 120.
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }

int np_sched_on_remote_miss(int, int, int, int, int, const char** text) {
    if (text) *text = "stub";
    return 1;
}

// The unsigned cast turns a negative seat into a huge number, so one comparison accepts exactly 0
// to 7; -1 becomes 4294967295 and is refused.
int psx_lobby_seat_valid(int seat) { return unsigned(seat) < 8u ? 1 : 0; }

// Pad bits are active low, so 0xFFFF reads as no button held, even for a caller that ignores the 0
// returned.
int psx_netplay_live_pad_buttons(uint16_t* word) {
    if (word) *word = 0xFFFF;
    return 0;
}

// Every output is optional. snprintf cuts the text to fit and terminates it, but needs a size of
// at least 1, hence the test on both.
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b) {
    if (text && size) std::snprintf(text, size, "%s", g_np_diag_arch);
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

void psx_netplay_link_diag(char* text, size_t size) {
    if (text && size) std::snprintf(text, size, "off");
}

void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* a, uint32_t* b) {
    if (text && size) std::snprintf(text, size, "off");
    if (a) *a = 0;
    if (b) *b = 0;
}

// Unlike the empty notifications, this one does reach the serial port, so a program using this
// unit must link a definition of that function.
void psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads(1);
}

int psx_lobby_mod_xfer_failed(char* text, size_t size) {
    if (text && size) text[0] = '\0';
    return 0;
}

int psx_lobby_json_str(const void*, const void*, char* text, size_t size) {
    if (text && size) text[0] = '\0';
    return 0;
}

int psx_lobby_replay_room(const void*, char* text, size_t size) {
    if (text && size) std::snprintf(text, size, "this build has no lobby client");
    return -1;
}

int psx_lobby_ingest_record(const void*, char* text, size_t size) {
    if (text && size) std::snprintf(text, size, "this build has no lobby client");
    return -1;
}

// The token is eight characters and a terminator, so a buffer under 9 bytes is refused before
// anything is written.
int psx_lobby_settle_session_bios(char* token, size_t size, uint32_t* crc, char* text, size_t text_size) {
    if (!token || size < 9) return -1;
    std::memcpy(token, "zazerazi", 9);
    if (crc && text) {
        *crc = 0;
        if (text_size) text[0] = '\0';
    }
    return 0;
}

}  // extern "C"
