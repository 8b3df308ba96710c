/* The netplay and lobby interface. These programs carry no netplay library:
 * every query answers that there is no session, every request is refused
 * and every notification is ignored. */
#ifndef PSX_NETPLAY_H
#define PSX_NETPLAY_H

#include <stddef.h>
#include <stdint.h>

#include "psx_lobby_match.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
struct PsxNetplayConfig;

/* Starts a session from the start record: always -1 here. */
int psx_netplay_start(const struct PsxNetplayConfig* config);

int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);
/* The netplay snapshot poll of the interrupt check. */
void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc);

#define NETPLAY_NOTHING(name) void name(void);
#define NETPLAY_ZERO(name) int name(void);
#define NETPLAY_REFUSE(name) int name(void);
#define NETPLAY_EMPTY_TEXT(name) const char* name(void);
#define NETPLAY_ZERO_RECORD(name) const void* name(void);
#include "psx_netplay_null_list.h"
#undef NETPLAY_NOTHING
#undef NETPLAY_ZERO
#undef NETPLAY_REFUSE
#undef NETPLAY_EMPTY_TEXT
#undef NETPLAY_ZERO_RECORD

/* The desync flag, with the tick and the two hashes through the pointers
 * (untouched here: no session). */
int psx_netplay_input_desync(int* tick, int* local_hash, int* remote_hash);
/* A save or load of `slot` through the session (0: not taken). */
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
extern const char g_np_diag_arch[];
const char* psx_netplay_transport_name(void);
const char* psx_lobby_game_version(void);
int psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_input_delay(void);
int psx_lobby_spectator_slot_base(void);
int psx_netplay_poll_admit(void);
int np_sched_real_delay_enabled(void);
uint32_t np_sched_wire_for_sim(uint32_t tick);
int np_sched_on_remote_miss(int a, int b, int c, int d, int e, const char** text);
int psx_lobby_seat_valid(int seat);
int psx_netplay_live_pad_buttons(uint16_t* word);
int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* count_a, uint32_t* count_b);
void psx_netplay_link_diag(char* text, size_t size);
void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* a, uint32_t* b);
void psx_netplay_release_pads(void);
int psx_lobby_mod_xfer_failed(char* text, size_t size);
int psx_lobby_json_str(const void* a, const void* b, char* text, size_t size);
int psx_lobby_replay_room(const void* a, char* text, size_t size);
int psx_lobby_ingest_record(const void* a, char* text, size_t size);
int psx_lobby_settle_session_bios(char* token, size_t size, uint32_t* crc, char* text, size_t text_size);
const char* psx_lobby_default_url(void);

#ifdef __cplusplus
}
#endif

#endif
