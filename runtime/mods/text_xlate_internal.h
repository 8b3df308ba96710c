// The translation tables and the capture inventory, shared by the loader and
// the run-time side. Every access holds g_mtx.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestruneV4::xlate {

struct TableEntry {
    std::string text;
    int32_t term = 1;  // 0 none, 1 NUL, 2 halfword 0xFFFF
};
struct GlyphLabel {
    uint32_t addr = 0;
    uint32_t width = 0;
    std::vector<uint8_t> src;
    std::string text;
    bool patched = false;
};
struct VramPatch {
    int32_t x = 0, y = 0, w = 0, h = 0;
    std::vector<uint16_t> src, dst;
    uint64_t applied = 0;
};
struct MsgInplace {
    uint32_t ram_addr = 0;
    std::vector<uint8_t> src;
    std::string text;
    int32_t term = 1;
    bool patched = false;
};
struct NulSep {
    uint32_t addr = 0;
    bool patched = false;
};
struct CapturedText {
    uint8_t bytes[96] = {};
    uint8_t nbytes = 0;
    uint16_t len = 0;
    uint32_t addr = 0, pc = 0, ra = 0;
    uint64_t count = 0;
    int32_t term = 1;
    bool xl = false;
};

extern std::mutex g_mtx;
extern std::string g_lang;
extern std::string g_dir;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<NulSep> g_msg_seps;
extern bool g_apply_armed;
extern bool g_capture_on;
extern int32_t g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
extern std::unordered_map<uint64_t, CapturedText> g_inv;

uint64_t text_hash(const uint8_t* bytes, size_t n);
std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
uint16_t fw_sjis_for_ascii(uint32_t c);
void load_tables_locked();
// Decodes one code point of UTF-8 at text[i] (advancing i); a byte that
// starts no sequence gives a space.
uint32_t next_code_point(const std::string& text, size_t& i);

}  // namespace KestruneV4::xlate
