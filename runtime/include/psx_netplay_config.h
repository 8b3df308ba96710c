/* The netplay start record, the pad record's canonical form, the BIOS
 * agreement between players, the user texts of netplay and the decisions a
 * netplay library and the lobby screens use. */
#ifndef PSX_NETPLAY_CONFIG_H
#define PSX_NETPLAY_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "psx_netpad.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 312 bytes; the words marked "host" are filled by the host's hand-off. */
typedef struct PsxNetplayConfig {
    int32_t enabled;         /* 0 */
    int32_t slot;            /* 4 */
    int32_t host_words0[2];  /* 8 */
    int32_t host_spectates;  /* 16 */
    int32_t host_words1[10]; /* 20 */
    int32_t slots;           /* 60 */
    int32_t host_word2;      /* 64 */
    uint32_t seat_mask;      /* 68 */
    int32_t input_player;    /* 72 */
    int32_t input_delay;     /* 76 */
    int32_t prediction;      /* 80 */
    int32_t host_words3[2];  /* 84 */
    int32_t ice_hub;         /* 92 */
    int32_t force_turn;      /* 96 */
    int32_t transport;       /* 100: 0 default, 1 ICE, 2 LAN */
    int32_t mode;            /* 104: 1 rollback, 0 delay */
    int32_t guest_memcard;   /* 108 */
    int32_t host_words4[17]; /* 112 */
    uint32_t session_id;     /* 180 */
    char bind[64];           /* 184 */
    char peer[64];           /* 248 */
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig* record);
void psx_netplay_apply_env(PsxNetplayConfig* record);

/* The record's values that a command-line option or a PSX_NET_ variable
 * gives as text. */
typedef enum PsxNetValue {
    PSX_NET_VALUE_SLOT,
    PSX_NET_VALUE_INPUT_PLAYER,
    PSX_NET_VALUE_DELAY,
    PSX_NET_VALUE_SESSION_ID,
    PSX_NET_VALUE_BIND,
    PSX_NET_VALUE_PEER,
    PSX_NET_VALUE_SLOTS,
    PSX_NET_VALUE_PREDICTION,
    PSX_NET_VALUE_TRANSPORT,
    PSX_NET_VALUE_MODE
} PsxNetValue;
/* Sets one value from its whole text. NULL when taken; otherwise what the
 * value must be ("a seat number 0..31"), and the record is left as it was. */
const char* psx_netplay_set_value(PsxNetplayConfig* record, PsxNetValue which, const char* text);
/* psx_netplay_apply_env, telling which variables it refused: a refused value
 * is not applied, and is written to text as one line "NAME=value: expected
 * ...". Returns the number refused. */
int psx_netplay_apply_env_checked(PsxNetplayConfig* record, char* text, size_t size);
void psx_netplay_normalize_pad(PsxNetPad* pad);

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);
void psx_start_bisect_log(const char* source, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int pad, uint32_t tick, uint16_t buttons);

typedef struct NetplayBiosPeer {
    uint32_t present, has_zazerazi, has_dump, prefers_zazerazi, crc, prefers_dump;
} NetplayBiosPeer;
typedef struct NetplayBiosSettlement {
    int32_t kind; /* 0 ZazeRAZI, 1 the common dump, 2 refused */
    uint32_t crc;
    int32_t first, second;
} NetplayBiosSettlement;

void netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosPeer* players, int count);
const char* netplay_bios_token(int kind);
void netplay_bios_format_crc(uint32_t crc, char* text, size_t size);
uint32_t netplay_bios_parse_crc(const char* text);
void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosSettlement* s, const NetplayBiosPeer* players, int count,
                                   char* text, size_t size);

const char* netplay_exit_reason_text(const char* token);
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                int error_number, const char* error_text, char* text, size_t size);
int bind_error_kind(int error_number);
int netplay_boot_mismatch_final(uint32_t start_ms, uint32_t now_ms, uint32_t limit_ms);
int psx_transport_decide(int requested, int p1, int p2, int p3, int p4, int p5, int p6);
int psx_ice_hub_map_seats(const int32_t* slot_ids, int by_id, int slot_count, int one_based, const int32_t* seats,
                          int connection_count, int32_t* out_map, int* out_error);
const char* psx_ice_hub_map_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif
