// The working pieces of the netplay layer that need no netplay library: the
// start record, the pad's canonical form, Start-button diagnostics, the BIOS
// agreement, the user texts and the transport and seat decisions.
#include "psx_netplay_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen_host/bios_identity.h"
#include "platform/host_clock.h"
#include "psx_netplay.h"

extern "C" int psx_mod_netplay_rollback_supported(void);

// The setters below write fields by byte offset, so the layout is pinned: a field added, resized
// or moved ahead of these stops the build here.
static_assert(sizeof(PsxNetplayConfig) == 312, "PsxNetplayConfig is 312 bytes");
static_assert(offsetof(PsxNetplayConfig, session_id) == 180, "session id");
static_assert(offsetof(PsxNetplayConfig, bind) == 184, "bind");

namespace {

// An empty variable counts as unset. The pointer belongs to the environment, so use it before
// anything changes that variable.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : nullptr;
}

// Looks at the first character alone: "0" and "01" are off, while "1", "yes" and even "off" are
// on.
bool env_on(const char* name) {
    const char* v = env(name);
    return v && v[0] != '0';
}

// Stricter than env_on: "1" turns the switch on, while "yes", "01" or "1 " leave it off.
bool exactly_one(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// A switch read once, printing its banner the first time it is on.
int switch_once(int& cache, const char* name, const char* banner, bool flush) {
    // A negative cache means the variable has not been read yet. Afterwards it holds 0 or 1, so
    // changing the environment later has no effect and the banner cannot repeat.
    if (cache < 0) {
        cache = exactly_one(name) ? 1 : 0;
        if (cache && banner) {
            std::fputs(banner, stderr);
            if (flush) std::fflush(stderr);
        }
    }
    return cache;
}

// Caches for switch_once; they must start at -1, since a 0 would read as "already looked up, off".
int s_bisect = -1, s_no_gc = -1, s_no_tip = -1, s_no_catchup = -1, s_no_replay = -1, s_spin = -1, s_consumer = -1;
uint32_t s_bisect_count = 0, s_consumer_frame = 0, s_consumer_count = 0;
// The last sample logged for each pad, kept so that psx_start_consumer_note can drop repeats and
// tell a press from a release.
struct ConsumerPad {
    bool seen;
    uint32_t tick;
    int start;
} s_consumer_pads[2];

}  // namespace

// Zeroes the whole record first, which leaves the peer empty, the transport at 0 and the mode at 0
// (delay). The non-zero defaults follow and must stay after the memset.
extern "C" void psx_netplay_config_defaults(PsxNetplayConfig* r) {
    if (!r) return;
    std::memset(r, 0, sizeof *r);
    r->slots = 2;
    r->input_player = -1;
    r->input_delay = 2;
    r->prediction = 4;
    r->session_id = 1;
    std::snprintf(r->bind, sizeof r->bind, "0.0.0.0:7777");
}

namespace {

// A whole decimal number within [lo, hi] (nothing else in the text).
bool whole_number(const char* text, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so a stale ERANGE
    // would refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // An empty text and trailing characters are both refused: "12x" stops at the x, so *end is not
    // the terminator. out is written on success alone.
    if (!*text || !end || *end || errno == ERANGE || v < lo || v > hi) return false;
    out = v;
    return true;
}

// "host:port": a host part (no blanks) and a port within [min_port, 65535],
// short enough for the record's 64-byte field.
bool host_and_port(const char* text, long min_port) {
    // Splits at the last colon, so a host that contains colons itself, such as "[::1]:7777", still
    // gives port 7777. A text with nothing before the colon is refused.
    const char* colon = std::strrchr(text, ':');
    if (!colon || colon == text || std::strchr(text, ' ') || std::strlen(text) >= 64) return false;
    long long port = 0;
    return whole_number(colon + 1, min_port, 65535, port);
}

bool one_of(const char* text, const char* a, const char* b) { return !std::strcmp(text, a) || !std::strcmp(text, b); }

// The numbers: the field, its range and what the player is told it must be.
struct NumberValue {
    PsxNetValue which;
    size_t offset;
    long long lo, hi;
    const char* expected;
};
// psx_netplay_set_value searches this table before its switch. Each offset must name a 32-bit
// field, because four bytes are copied there. Every value is checked alone: seat 31 passes here
// even with a player count of 2.
const NumberValue kNumbers[] = {
    {PSX_NET_VALUE_SLOT, offsetof(PsxNetplayConfig, slot), 0, 31, "a seat number 0..31"},
    {PSX_NET_VALUE_INPUT_PLAYER, offsetof(PsxNetplayConfig, input_player), -1, 7, "a player -1..7"},
    {PSX_NET_VALUE_DELAY, offsetof(PsxNetplayConfig, input_delay), 0, 255, "frames 0..255"},
    {PSX_NET_VALUE_SESSION_ID, offsetof(PsxNetplayConfig, session_id), 0, 0xFFFFFFFFll, "a number 0..4294967295"},
    {PSX_NET_VALUE_SLOTS, offsetof(PsxNetplayConfig, slots), 1, 32, "a player count 1..32"},
    {PSX_NET_VALUE_PREDICTION, offsetof(PsxNetplayConfig, prediction), 0, 255, "frames 0..255"},
};

// The variables the record takes, in the order they are applied.
struct EnvValue {
    const char* name;
    PsxNetValue which;
};
const EnvValue kEnvValues[] = {
    {"PSX_NET_SLOT", PSX_NET_VALUE_SLOT},           {"PSX_NET_SLOTS", PSX_NET_VALUE_SLOTS},
    {"PSX_NET_INPUT_PLAYER", PSX_NET_VALUE_INPUT_PLAYER}, {"PSX_NET_DELAY", PSX_NET_VALUE_DELAY},
    {"PSX_NET_PREDICTION", PSX_NET_VALUE_PREDICTION}, {"PSX_NET_TRANSPORT", PSX_NET_VALUE_TRANSPORT},
    {"PSX_NET_MODE", PSX_NET_VALUE_MODE},           {"PSX_NET_SESSION_ID", PSX_NET_VALUE_SESSION_ID},
    {"PSX_NET_BIND", PSX_NET_VALUE_BIND},           {"PSX_NET_PEER", PSX_NET_VALUE_PEER},
};

}  // namespace

// Returns null when the value was stored, otherwise a static text saying what was expected. A
// refused value leaves the record as it was, because each check comes before its write.
extern "C" const char* psx_netplay_set_value(PsxNetplayConfig* r, PsxNetValue which, const char* text) {
    if (!r || !text) return "a value";
    for (const NumberValue& n : kNumbers) {
        if (n.which != which) continue;
        long long v = 0;
        if (!whole_number(text, n.lo, n.hi, v)) return n.expected;
        // Every number field is a 32-bit word; the session id is the unsigned one.
        const int32_t word = n.hi > INT32_MAX ? int32_t(uint32_t(v)) : int32_t(v);
        // For session id 4294967295 the word is -1, the same 32 bits, so the unsigned field reads
        // back the full number. memcpy writes through the offset without breaking the aliasing
        // rules.
        std::memcpy(reinterpret_cast<char*>(r) + n.offset, &word, sizeof word);
        return nullptr;
    }
    switch (which) {
    case PSX_NET_VALUE_BIND:
        // Port 0 is allowed for listening, where it asks the system to pick a free port. A peer
        // has to be reached at a known port, so its range starts at 1.
        if (!host_and_port(text, 0)) return "ADDRESS:PORT with a port 0..65535";
        std::snprintf(r->bind, sizeof r->bind, "%s", text);
        return nullptr;
    case PSX_NET_VALUE_PEER:
        if (!host_and_port(text, 1)) return "ADDRESS:PORT with a port 1..65535";
        std::snprintf(r->peer, sizeof r->peer, "%s", text);
        return nullptr;
    case PSX_NET_VALUE_TRANSPORT:
        // Transport 0, the default, has no text form: once a record holds 1 or 2, this setter
        // cannot bring it back to 0.
        if (one_of(text, "ice", "ICE")) r->transport = 1;
        else if (one_of(text, "lan", "LAN")) r->transport = 2;
        else return "ice or lan";
        return nullptr;
    case PSX_NET_VALUE_MODE:
        if (one_of(text, "rollback", "rb")) r->mode = 1;
        else if (one_of(text, "delay", "delay-sync")) r->mode = 0;
        else return "rollback, rb, delay or delay-sync";
        return nullptr;
    default:
        return "a value";
    }
}

// Overlays the environment on a record that already holds values; unset or empty variables leave
// their fields alone. A bad value is skipped, counted and reported as one line in text, and the
// remaining variables are still applied. The count is right even without a text buffer.
extern "C" int psx_netplay_apply_env_checked(PsxNetplayConfig* r, char* text, size_t size) {
    if (text && size) text[0] = 0;
    if (!r) return 0;
    int refused = 0;
    size_t used = 0;
    // This switch and PSX_NET_FORCE_TURN can turn their fields on but not off: "0" keeps whatever
    // the record had. The host-spectates and guest-memcard variables work both ways, and "0"
    // clears them.
    if (env_on("PSX_NETPLAY")) r->enabled = 1;
    if (const char* v = env("PSX_NET_HOST_SPECTATES")) r->host_spectates = v[0] != '0';
    if (env_on("PSX_NET_FORCE_TURN")) r->force_turn = 1;
    if (const char* v = env("PSX_NET_GUEST_MEMCARD")) r->guest_memcard = v[0] != '0';
    for (const EnvValue& e : kEnvValues) {
        const char* v = env(e.name);
        if (!v) continue;
        const char* expected = psx_netplay_set_value(r, e.which, v);
        if (!expected) continue;
        ++refused;
        if (text && used < size) {
            const int n = std::snprintf(text + used, size - used, "%s=%s: expected %s\n", e.name, v, expected);
            // snprintf returns the length it wanted, not what fitted. With size 100, used 80 and a
            // 50-character line, the sum of 130 is capped to 100; later lines are then skipped,
            // and size - used cannot wrap around.
            if (n > 0) used = std::min(size, used + size_t(n));
        }
    }
    // Comes after the loop so that it overrides PSX_NET_MODE as well as a mode already in the
    // record. The fallback to delay is not counted as a refusal.
    if (!psx_mod_netplay_rollback_supported()) r->mode = 0;
    return refused;
}

extern "C" void psx_netplay_apply_env(PsxNetplayConfig* r) { psx_netplay_apply_env_checked(r, nullptr, 0); }

// Rewrites the pad in place; running it again changes nothing, since a centred axis stays at 128.
// A type above 3 is treated as type 0, whose four axes are forced to the centre whatever they
// held.
extern "C" void psx_netplay_normalize_pad(PsxNetPad* p) {
    if (!p) return;
    p->connected = 1;
    if (p->type > 3) p->type = 0;
    uint8_t* analog[4] = {&p->lx, &p->ly, &p->rx, &p->ry};
    if (p->type == 0) {
        for (uint8_t* a : analog) *a = 0x80;
        return;
    }
    // The dead zone is 23 steps either side of 128: 105 and 151 become 128, while 104 and 152 pass
    // unchanged.
    for (int i = 0; i < 4; ++i) {
        // For type 3 the dead zone applies to lx alone; the other three axes keep their raw
        // values.
        if (p->type == 3 && i != 0) continue;
        if (*analog[i] >= 105 && *analog[i] <= 151) *analog[i] = 128;
    }
}

extern "C" int psx_start_bisect_enabled(void) {
    return switch_once(s_bisect, "PSX_START_BISECT",
                       "kestrune: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                       "hold Start 1s offline + online; compare streams)\n",
                       true);
}
extern "C" int psx_start_bisect_no_gc_update_in_admit(void) {
    return switch_once(s_no_gc, "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                       "kestrune: start-bisect NO GameControllerUpdate in admit spin\n", false);
}
extern "C" int psx_start_bisect_no_tiphold_capture(void) {
    return switch_once(s_no_tip, "PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "kestrune: start-bisect NO TipHold capture refresh\n",
                       false);
}
extern "C" int psx_start_bisect_no_catchup(void) {
    return switch_once(s_no_catchup, "PSX_START_BISECT_NO_CATCHUP", "kestrune: start-bisect NO catch-up budget\n", false);
}
extern "C" int psx_start_bisect_no_replay_produce(void) {
    return switch_once(s_no_replay, "PSX_START_BISECT_NO_REPLAY_PRODUCE", "kestrune: start-bisect NO Replay tip produce\n",
                       false);
}
// Passes no banner, so this switch turns on silently.
extern "C" int psx_start_bisect_spin_log(void) { return switch_once(s_spin, "PSX_START_BISECT_SPIN", nullptr, false); }
extern "C" int psx_start_consumer_enabled(void) {
    return switch_once(s_consumer, "PSX_START_CONSUMER",
                       "kestrune: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; "
                       "hold Start offline + online; compare game-visible timelines)\n",
                       true);
}

// Writes one line per sample, with the counter advancing only for lines really written, so a gap
// in n means lost output. Each line is flushed so that the log survives a crash or a hang.
extern "C" void psx_start_bisect_log(const char* source, uint32_t tick, int sdl, int cap, int deb, int sio, int latch,
                                     int tip_hold, int resim) {
    if (!psx_start_bisect_enabled()) return;
    // A negative sample means the stage was not sampled and prints "na", which keeps it apart from
    // a released button, "0".
    auto sample = [](int v) { return v < 0 ? "na" : v ? "1" : "0"; };
    std::fprintf(stderr,
                 "kestrune: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_count, "offline", source ? source : "?", uint32_t(psx_host_mono_ms()), tick, sample(sdl),
                 sample(cap), sample(deb), sample(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

// Counts frames while the switch is on: the first call gives 1, and 0 means the log is off.
extern "C" uint32_t psx_start_consumer_offline_frame(void) {
    return psx_start_consumer_enabled() ? ++s_consumer_frame : 0;
}

extern "C" void psx_start_consumer_note(int pad, uint32_t tick, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || pad < 0 || pad > 1) return;
    ConsumerPad& m = s_consumer_pads[pad];
    // The button bits are active low: 0xFFF7 has bit 3 clear and reads as Start held, 0xFFFF as
    // released.
    const int start = (buttons & 0x0008) == 0;
    // Drops a repeat only when both the tick and the state match, so a held button still gives one
    // line for each new tick.
    if (m.seen && m.start == start && m.tick == tick) return;
    // The edge is a down arrow for a press and an up arrow for a release. The first sample of a
    // pad has nothing to compare with and prints "-", as does an unchanged state.
    const char* edge = !m.seen || m.start == start ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    std::fprintf(stderr,
                 "kestrune: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
                 ++s_consumer_count, "offline", tick, pad, start, edge, buttons, uint32_t(psx_host_mono_ms()), 0);
    m = ConsumerPad{true, tick, start};
}

// Settles which BIOS all players run: kind 0 is ZazeRAZI, kind 1 a shared dump whose checksum goes
// in crc, kind 2 a refusal. Without players the result stays at kind 0 with no pair named.
extern "C" void netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosPeer* players, int count) {
    if (!out) return;
    *out = NetplayBiosSettlement{0, 0, -1, -1};
    if (!players || count <= 0) return;
    bool agree = true, all_zaze = true, any_prefers_zaze = false, dump_vote = false;
    int ref = -1;
    // Records the first disagreement alone; later ones must not overwrite the pair that the
    // refusal text names. A second of -1 means one player is the cause, not a mismatch between
    // two.
    auto brk = [&](int first, int second) {
        if (!agree) return;
        agree = false;
        out->first = first;
        out->second = second;
    };
    for (int i = 0; i < count; ++i) {
        const NetplayBiosPeer& p = players[i];
        if (!p.present) {
            brk(i, -1);
            continue;
        }
        if (!p.has_zazerazi) all_zaze = false;
        if (p.prefers_zazerazi) any_prefers_zaze = true;
        // A vote for the dump counts only from a player who has one and does not also prefer
        // ZazeRAZI.
        if (p.prefers_dump && p.has_dump && !p.prefers_zazerazi) dump_vote = true;
        if (!p.has_dump || p.crc == 0) {
            brk(i, -1);
            continue;
        }
        // The first player with a usable dump is the reference for the rest. With checksums A, A,
        // B the break is reported as players 0 and 2.
        if (ref < 0)
            ref = i;
        else if (p.crc != players[ref].crc)
            brk(ref, i);
    }
    if (agree) {
        // A shared dump wins by default. ZazeRAZI replaces it only when someone prefers it,
        // everyone checked has it and nobody voted for the dump; one dump vote is enough to keep
        // the dump.
        if (!(!dump_vote && any_prefers_zaze && all_zaze)) {
            out->kind = 1;
            out->crc = ref >= 0 ? players[ref].crc : 0;
        }
        out->first = out->second = -1;
    } else if (!all_zaze) {
        // The pair is kept for this kind alone, because netplay_bios_describe_refusal reads it.
        // The other outcomes reset it to -1.
        out->kind = 2;
    } else {
        out->first = out->second = -1;
    }
}

// Kind 2 and unknown kinds give an empty string, not null, so the result can be printed directly.
extern "C" const char* netplay_bios_token(int kind) { return kind == 0 ? "zazerazi" : kind == 1 ? "scph1001" : ""; }

// Zero stands for "no dump" and becomes empty text, which the parser turns back into 0. The eight
// digits need a buffer of at least 9 bytes; a shorter one cuts them and the parser would then
// return 0.
extern "C" void netplay_bios_format_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    if (crc)
        std::snprintf(text, size, "%08x", crc);
    else
        text[0] = '\0';
}

// Takes exactly eight hex digits in either case, with blanks around them; anything else gives 0,
// the "no dump" value. A "0x" prefix is refused at the x.
extern "C" uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t v = 0;
    // A text shorter than eight digits ends at its terminator, which is no hex digit, so the loop
    // returns before reading past the end.
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
        // Each digit shifts the earlier ones up by four bits: "1f" goes from 1 to 0x1f.
        v = v << 4 | uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    for (const char* p = text + 8; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    return v;
}

// Gives the display name of a known image, or the checksum itself, so that two unknown dumps can
// still be told apart.
extern "C" void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) {
            std::snprintf(text, size, "%s", k.display_name);
            return;
        }
    std::snprintf(text, size, "BIOS %08x", crc);
}

extern "C" void netplay_bios_describe_refusal(const NetplayBiosSettlement* s, const NetplayBiosPeer* players, int count,
                                              char* text, size_t size) {
    if (!text || !size) return;
    text[0] = '\0';
    if (!s || s->kind != 2) return;
    // Both indexes are checked against count before use, as a refusal caused by one player carries
    // -1 as second. That case takes the general text below.
    if (players && s->first >= 0 && s->first < count && s->second >= 0 && s->second < count) {
        char a[32], b[32];
        netplay_bios_describe_crc(players[s->first].crc, a, sizeof a);
        netplay_bios_describe_crc(players[s->second].crc, b, sizeof b);
        std::snprintf(text, size,
                      "Players use different BIOS images (%s and %s), and not everyone has ZazeRAZI. Use the same BIOS "
                      "dump.",
                      a, b);
    } else {
        std::snprintf(text, size,
                      "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                      "ZazeRAZI.");
    }
}

// Returns a static text, or null for a token not in the table, so the caller must be ready for
// null.
extern "C" const char* netplay_exit_reason_text(const char* token) {
    static const struct {
        const char* token;
        const char* text;
    } kTexts[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    if (!token) return nullptr;
    for (const auto& t : kTexts)
        if (!std::strcmp(t.token, token)) return t.text;
    return nullptr;
}

// Sorts socket errors by their numbers on several systems, not by this platform's errno names: 1
// is a port in use, 2 is permission denied, 3 is an address this computer does not have, 0 is
// anything else.
extern "C" int bind_error_kind(int e) {
    if (e == 48 || e == 98 || e == 10048) return 1;
    if (e == 13 || e == 10013) return 2;
    if (e == 49 || e == 99 || e == 10049) return 3;
    return 0;
}

// Turns a failed start into one sentence for the player. The missing library is tested first, so
// it hides any code; stage, err and err_text matter only for code -3.
extern "C" void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                           int err, const char* err_text, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = '\0';
    char host[64] = "", port[64] = "";
    const char* colon = bind ? std::strrchr(bind, ':') : nullptr;
    if (colon && colon - bind <= 63) {
        std::snprintf(host, sizeof host, "%.*s", int(colon - bind), bind);
        // With ":7777" the host part is empty and is shown as 0.0.0.0. Without a colon both parts
        // stay empty.
        if (!host[0]) std::snprintf(host, sizeof host, "0.0.0.0");
        std::snprintf(port, sizeof port, "%.63s", colon + 1);
    }
    char suffix[112];
    // The 80-character limit keeps the suffix whole: 14 characters of lead, up to 11 for the
    // number, 2 for the separator, 80 of text and the closing bracket make 108, within the 112
    // bytes.
    bool printable = err_text && err_text[0] && std::strlen(err_text) <= 80;
    // The system's text is dropped if any character is outside printable ASCII, leaving just the
    // number. A null text is never read, because printable is already false.
    for (const char* p = err_text; printable && *p; ++p) printable = *p >= 0x20 && *p <= 0x7E;
    if (printable)
        std::snprintf(suffix, sizeof suffix, "(system error %d: %s)", err, err_text);
    else
        std::snprintf(suffix, sizeof suffix, "(system error %d)", err);
    if (!library_present) {
        std::snprintf(text, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3) {
        switch (stage) {
            case 1:
                // These two tests repeat the number lists of bind_error_kind, so a code added
                // there has to be added here too. The widths fit the longest port, 65535, and the
                // longest dotted IPv4 address, 15 characters.
                if (err == 13 || err == 10013)
                    std::snprintf(text, size,
                                  "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system "
                                  "does not allow this port. Choose another port and start again.",
                                  port, host, err);
                else if (err == 48 || err == 98 || err == 10048)
                    std::snprintf(text, size,
                                  "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or "
                                  "the operating system holds that port. Choose another port and start again.",
                                  port, host, err);
                else if (bind_error_kind(err) == 3)
                    std::snprintf(text, size,
                                  "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                                  "computer's addresses. Check the listen address and start again.",
                                  host, err);
                else
                    std::snprintf(text, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, suffix);
                break;
            case 2:
                std::snprintf(text, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                              bind ? bind : "");
                break;
            case 3: std::snprintf(text, size, "Netplay could not open a network socket %s.", suffix); break;
            case 4:
                std::snprintf(text, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                              peer ? peer : "");
                break;
            default:
                std::snprintf(text, size, "Netplay could not start its connection on %.60s.", bind ? bind : "");
        }
    } else if (code == -4) {
        std::snprintf(text, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(text, size, "Netplay could not start (code %d).", code);
    }
}

// A start of 0 means the clock is not running. The unsigned difference survives a wrap of the
// counter: from 0xFFFFFFF0 to 0x10 gives 32.
extern "C" int netplay_boot_mismatch_final(uint32_t start, uint32_t now, uint32_t limit) {
    return start != 0 && uint32_t(now - start) >= limit ? 1 : 0;
}

// The order of the tests decides: p1 comes before everything, so a request of 2 with p1 set gives
// -1, while without p1 it gives 0. Request 1 gives 1 only if p1 to p4 are clear and p6 is set;
// without p6 it falls back to 0.
extern "C" int psx_transport_decide(int requested, int p1, int p2, int p3, int p4, int p5, int p6) {
    if (p1) return requested != 2 && p6 ? 2 : -1;
    if (p2 || requested == 2) return 0;
    if (p3 || p4) return p5 ? 0 : -1;
    return requested == 1 && p6 ? 1 : 0;
}

// Gives each connection its session slot. Slot 0 gets no connection, and slots 1 to slots - 1 must
// each get exactly one. Returns 0, or -1 with the cause in out_error; out_map may be partly filled
// on failure, so use it only after a 0.
extern "C" int psx_ice_hub_map_seats(const int32_t* ids, int by_id, int slots, int one_based, const int32_t* seats,
                                     int conns, int32_t* out_map, int* out_error) {
    if (out_error) *out_error = 0;
    auto fail = [&](int code) {
        if (out_error) *out_error = code;
        return -1;
    };
    if (slots < 2 || slots > 32 || conns < 1 || conns > 8 || !seats || !out_map || (by_id && !ids)) return fail(1);
    bool taken[32] = {};
    for (int c = 0; c < conns; ++c) {
        const int32_t seat = seats[c];
        if (seat < 0) return fail(2);
        for (int k = 0; k < c; ++k)
            if (seats[k] == seat) return fail(3);
        int slot = -1;
        if (by_id) {
            // The search starts at 1, so an id found only in slot 0 is refused. If an id is listed
            // twice, the lowest slot takes it.
            for (int j = 1; j < slots && slot < 0; ++j)
                if (ids[j] == seat) slot = j;
            if (slot < 0) return fail(2);
        } else {
            // With one_based set and 3 slots, seats 1 and 0 map to slots 2 and 1. Without it, seat
            // 0 would be slot 0 and is refused.
            slot = one_based ? seat + 1 : seat;
            if (slot < 1 || slot >= slots) return fail(2);
        }
        if (taken[slot]) return fail(3);
        taken[slot] = true;
        out_map[c] = slot;
    }
    // Since each connection fills one slot, success needs conns to equal slots - 1; the limit of 8
    // connections therefore allows at most 9 slots.
    for (int j = 1; j < slots; ++j)
        if (!taken[j]) return fail(4);
    return 0;
}

// The cases must match the codes passed to fail in psx_ice_hub_map_seats.
extern "C" const char* psx_ice_hub_map_error_text(int code) {
    switch (code) {
        case 0: return "ok";
        case 1: return "bad arguments";
        case 2: return "a connected seat holds no session slot";
        case 3: return "two connections for one seat";
        case 4: return "a session slot has no connection";
        default: return "unknown";
    }
}

// An empty variable falls back to the built-in address too. The override is returned as typed,
// with no check of its form.
extern "C" const char* psx_lobby_default_url(void) {
    const char* v = env("PSX_NET_LOBBY_URL");
    return v ? v : "ws://lobby.marrowgate.invalid:8765/";
}
