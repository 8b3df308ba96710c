// The netplay interface of a build without the netplay library, and the
// pieces of netplay that need no library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "psx_cpu_state.h"
#include "psx_netplay.h"
#include "psx_netplay_config.h"
#include "psx_state_digest.h"

// Checks the netplay calls by their return values and by what they write through pointers, with no
// session running. Output variables are filled first with a value the call must replace or must
// leave alone, so a missing or unwanted write shows. The configuration tests work through the
// process environment and so have to unset what they set. The digest test at the end changes one
// CPU field at a time and looks at whether the digest moves.
TEST(NetplayNull, AnswersThatThereIsNoSession) {
    EXPECT_EQ(psx_netplay_active(), 0);
    PsxNetplayConfig config;
    psx_netplay_config_defaults(&config);
    EXPECT_EQ(psx_netplay_start(&config), -1);
    EXPECT_EQ(psx_lobby_connect(), -1);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_STREQ(psx_lobby_game_version(), "0.0.0");
    EXPECT_STREQ(psx_lobby_display_name(), "");
    EXPECT_EQ(psx_lobby_seat_valid(-1), 0);
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    uint16_t word = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&word), 0);
    EXPECT_EQ(word, 0xFFFF);
    const char* text = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(0, 0, 0, 0, 0, &text), 1);
    EXPECT_STREQ(text, "stub");
    // With a size of 1 there is room for the terminator alone, so the "x" has to become an empty
    // string.
    char info[2] = "x";
    psx_netplay_admit_wait_info(info, 1, nullptr, nullptr);
    EXPECT_STREQ(info, "");
    const uint8_t* caps = reinterpret_cast<const uint8_t*>(psx_lobby_match_caps());
    for (size_t i = 0; i < sizeof(PsxLobbyMatchCaps); ++i) ASSERT_EQ(caps[i], 0) << i;
}

// Every member is defined with the prototype its callers are compiled
// against: a definition taking `...` called through a fixed prototype is
// undefined behaviour.
TEST(NetplayNull, MembersHaveTheirCallersPrototypes) {
// The included list names one of these macros per function, so including it here expands to one
// type check for each entry. ZERO and REFUSE check the same type: the difference between them is
// not visible to this test.
#define NETPLAY_NOTHING(name) EXPECT_TRUE((std::is_same_v<decltype(name), void()>)) << #name;
#define NETPLAY_ZERO(name) EXPECT_TRUE((std::is_same_v<decltype(name), int()>)) << #name;
#define NETPLAY_REFUSE(name) EXPECT_TRUE((std::is_same_v<decltype(name), int()>)) << #name;
#define NETPLAY_EMPTY_TEXT(name) EXPECT_TRUE((std::is_same_v<decltype(name), const char*()>)) << #name;
#define NETPLAY_ZERO_RECORD(name) EXPECT_TRUE((std::is_same_v<decltype(name), const void*()>)) << #name;
#include "psx_netplay_null_list.h"
#undef NETPLAY_NOTHING
#undef NETPLAY_ZERO
#undef NETPLAY_REFUSE
#undef NETPLAY_EMPTY_TEXT
#undef NETPLAY_ZERO_RECORD
    // These three take parameters, which the macros above cannot express, so they are checked by
    // hand.
    EXPECT_TRUE((std::is_same_v<decltype(psx_netplay_input_desync), int(int*, int*, int*)>));
    EXPECT_TRUE((std::is_same_v<decltype(psx_netplay_request_save), int(int)>));
    EXPECT_TRUE((std::is_same_v<decltype(psx_netplay_request_load), int(int)>));
    int tick = 7, local = 8, remote = 9;
    EXPECT_EQ(psx_netplay_input_desync(&tick, &local, &remote), 0);
    EXPECT_EQ(tick + local + remote, 24);  // untouched
    EXPECT_EQ(psx_netplay_request_save(3), 0);
    EXPECT_EQ(psx_netplay_request_load(3), 0);
}

// The token is eight characters and a terminator. A size of 8 is refused before anything is
// written, which the 'q' fill shows. As the fill covers all nine bytes, the string comparison
// after the second call also proves that the terminator was written.
TEST(NetplayNull, SessionBiosNeedsANineByteBuffer) {
    char token[9];
    std::memset(token, 'q', sizeof token);
    uint32_t crc = 5;
    char text[8] = "t";
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, text, sizeof text), -1);
    EXPECT_EQ(token[0], 'q');
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, text, sizeof text), 0);
    EXPECT_STREQ(token, "zazerazi");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(text, "");
}

TEST(NetplayConfig, DefaultsAndEnvironment) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    // Set beforehand, so that a "0" in the environment would show if it cleared the flag.
    c.enabled = 1;
    setenv("PSX_NETPLAY", "0", 1);
    setenv("PSX_NET_MODE", "RB", 1);
    setenv("PSX_NET_BIND", (std::string(70, 'b') + ":7000").c_str(), 1);
    setenv("PSX_NET_TRANSPORT", "LAN", 1);
    // Too large for 32 bits: it has to be refused, not wrapped or cut to some valid seat.
    setenv("PSX_NET_SLOT", "99999999999", 1);
    setenv("PSX_NET_SLOTS", "-5", 1);
    char refused[512];
    // Four values are refused: slot, slots, mode and bind. "0" and the upper-case "LAN" are
    // accepted. A refused value leaves its field as it was and adds one line to the text, in the
    // checker's own order and not the order set here.
    EXPECT_EQ(psx_netplay_apply_env_checked(&c, refused, sizeof refused), 4);
    EXPECT_EQ(c.enabled, 1);  // "0" never clears
    EXPECT_EQ(c.mode, 0);     // "RB" is no mode name
    EXPECT_STREQ(c.bind, "0.0.0.0:7777") << "a value too long for the record is not cut to fit";
    EXPECT_EQ(c.transport, 2);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(std::string(refused),
              "PSX_NET_SLOT=99999999999: expected a seat number 0..31\n"
              "PSX_NET_SLOTS=-5: expected a player count 1..32\n"
              "PSX_NET_MODE=RB: expected rollback, rb, delay or delay-sync\n"
              "PSX_NET_BIND=" + std::string(70, 'b') + ":7000: expected ADDRESS:PORT with a port 0..65535\n");
    setenv("PSX_NET_MODE", "rb", 1);
    // 31 is the highest seat the range 0..31 allows.
    setenv("PSX_NET_SLOT", "31", 1);
    unsetenv("PSX_NET_SLOTS");
    unsetenv("PSX_NET_BIND");
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.slot, 31);
    // The environment belongs to the whole process, so values left here would reach later tests.
    for (const char* v : {"PSX_NETPLAY", "PSX_NET_MODE", "PSX_NET_TRANSPORT", "PSX_NET_SLOT"}) unsetenv(v);
}

TEST(NetplayConfig, PadsNormalise) {
    // The last field always comes out as 1. An unknown 7 in the sixth field becomes 0 and centres
    // all four axes. With 1 there, values less than 24 from the centre 128 snap to it: 105 and 151
    // become 128, while 104 and 152 stay. With 3 only the first axis snaps: 110 becomes 128 there
    // and is kept in the other three.
    const struct {
        PsxNetPad in;
        PsxNetPad want;
    } cases[] = {
        {{0xFFFF, 1, 2, 3, 4, 7, 0}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {{0xFFFF, 104, 151, 152, 105, 1, 0}, {0xFFFF, 104, 128, 152, 128, 1, 1}},
        {{0xFFFF, 110, 110, 110, 110, 3, 0}, {0xFFFF, 128, 110, 110, 110, 3, 1}},
    };
    // Taken by value, because the call rewrites the pad in place and the table is const.
    for (auto c : cases) {
        psx_netplay_normalize_pad(&c.in);
        EXPECT_EQ(0, std::memcmp(&c.in, &c.want, sizeof c.in));
    }
}

TEST(NetplayConfig, BiosAgreement) {
    NetplayBiosPeer same[2] = {{1, 1, 1, 1, 0xAAAA, 0}, {1, 1, 1, 0, 0xAAAA, 0}};
    NetplayBiosSettlement s;
    netplay_bios_settle(&s, same, 2);
    EXPECT_EQ(s.kind, 0);
    // With the flag gone from one peer the outcome changes from kind 0 to kind 1, which settles on
    // the CRC both peers share.
    same[1].has_zazerazi = 0;
    netplay_bios_settle(&s, same, 2);
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.crc, 0xAAAAu);
    NetplayBiosPeer differ[2] = {{1, 1, 1, 0, 0x1111, 0}, {1, 0, 1, 0, 0x2222, 0}};
    netplay_bios_settle(&s, differ, 2);
    // Different CRCs give kind 2, and first and second are the indexes of the two peers that
    // disagree. The refusal text uses them to look the peers up again, so it needs the same array.
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.first, 0);
    EXPECT_EQ(s.second, 1);
    char text[256];
    netplay_bios_describe_refusal(&s, differ, 2, text, sizeof text);
    EXPECT_NE(std::string(text).find("(BIOS 00001111 and BIOS 00002222)"), std::string::npos) << text;
    // Blanks and line ends around the eight digits are ignored, but a ninth digit refuses the
    // whole text. Refusal is 0, so a CRC of 0 cannot be told from a bad one.
    EXPECT_EQ(netplay_bios_parse_crc(" 0123abCD\r\n"), 0x0123ABCDu);
    EXPECT_EQ(netplay_bios_parse_crc("0123abCD9"), 0u);
}

TEST(NetplayConfig, IceSeatsAndTexts) {
    int32_t map[8], err = -1;
    const int32_t seats[] = {0, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, seats, 2, map, &err), 0);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 2);
    // The other arguments stay the same, so the error codes separate the two refusals: 3 for a
    // seat listed twice, 4 for a list of one entry.
    const int32_t twice[] = {0, 0};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, twice, 2, map, &err), -1);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, seats, 1, map, &err), -1);
    EXPECT_EQ(err, 4);
    char text[300];
    netplay_start_failure_text(-3, 0, "0.0.0.0:7777", "", 1, 98, "", text, sizeof text);
    EXPECT_STREQ(text, "This build has no netplay: it was built without the netplay library.");
    // An address without a colon gives neither host nor port. Both places in the message stay
    // empty, hence the double spaces expected below.
    netplay_start_failure_text(-3, 1, "nocolon", "", 1, 98, "", text, sizeof text);
    EXPECT_NE(std::string(text).find("UDP port  on  (system error 98)"), std::string::npos) << text;
    EXPECT_STREQ(netplay_exit_reason_text("netplay_link_stall"),
                 "The match ended: could not connect to the other player in time.");
    // An unknown reason gives a null pointer and no general text, so a caller has to test for it.
    EXPECT_EQ(netplay_exit_reason_text("nope"), nullptr);
}

// The CPU part of the state digest covers the general registers, pc, hi,
// lo, status, cause, EPC and the GTE registers, and nothing else of the
// record; the copy for the present digest leaves the pc out.
TEST(StateDigest, CpuPartCoversItsFieldsAndNoOthers) {
    // Static storage starts as all zeros, so each nonzero value written below is a real change.
    static CPUState base;
    PsxCoreDigestParts before{};
    netplay_core_digest_parts(&base, &before);
    const struct {
        const char* field;
        void (*change)(CPUState&);
        bool counts;
    } cases[] = {
        {"r31", [](CPUState& c) { c.r[31] = 1; }, true},
        {"pc", [](CPUState& c) { c.pc = 4; }, true},
        {"hi", [](CPUState& c) { c.hi = 1; }, true},
        {"lo", [](CPUState& c) { c.lo = 1; }, true},
        {"status", [](CPUState& c) { c.cop0[12] = 1; }, true},
        {"cause", [](CPUState& c) { c.cop0[13] = 1; }, true},
        {"EPC", [](CPUState& c) { c.cop0[14] = 1; }, true},
        {"BadVaddr", [](CPUState& c) { c.cop0[8] = 1; }, false},
        {"PRId", [](CPUState& c) { c.cop0[15] = 1; }, false},
        {"GTE data 31", [](CPUState& c) { c.cop2d[31] = 1; }, true},
        {"GTE control 31", [](CPUState& c) { c.cop2c[31] = 1; }, true},
    };
    for (const auto& k : cases) {
        static CPUState c;
        // Starts again from the base, so that one case's change does not carry over into the next.
        c = base;
        k.change(c);
        PsxCoreDigestParts after{};
        netplay_core_digest_parts(&c, &after);
        // Both the CPU part and the combined digest have to follow: a field that counts moves
        // both, any other moves neither.
        EXPECT_EQ(after.cpu != before.cpu, k.counts) << k.field;
        EXPECT_EQ(after.core != before.core, k.counts) << k.field;
    }
    static CPUState moved, copy_a, copy_b;
    moved = base;
    moved.pc = 0x80010000u;
    // The two records differ only in pc, which the table above shows does count. Equal digests
    // therefore mean that the copy removed the difference.
    psx_netplay_rb_cpu_for_present_digest(&copy_a, &base);
    psx_netplay_rb_cpu_for_present_digest(&copy_b, &moved);
    EXPECT_EQ(netplay_core_digest(&copy_a), netplay_core_digest(&copy_b));
}
