// Loading the translation tables from the game folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <toml.hpp>

#include "config/config_values.h"
#include "exec/fntrace.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"

namespace fs = std::filesystem;

namespace KestruneV4::xlate {

// Reads the .toml files of the translations folder into the shared tables and decides whether the
// dispatcher calls the run-time side at all. text_xlate_init and text_xlate_set_language settle
// the language under g_mtx and then call load_tables_locked, which rebuilds the tables from
// scratch, keeps the captured texts and sets the dispatch hook. The hash and character conversions
// are used by the run-time side too, so both sides key and encode texts alike.
std::mutex g_mtx;
std::string g_lang = "en";
std::string g_dir;
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<VramPatch> g_vram_patches;
std::vector<MsgInplace> g_msg_inplace;
std::vector<NulSep> g_msg_seps;
bool g_apply_armed = false;
bool g_capture_on = false;
int32_t g_glyph_pending = 0, g_msg_inplace_pending = 0, g_msg_sep_pending = 0, g_vram_patch_n = 0;
std::unordered_map<uint64_t, CapturedText> g_inv;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// With an empty language, "off" or "jp", nothing is patched or swapped, though text entries are
// still loaded so that captured texts can be marked as translated.
bool translates(const std::string& lang) { return !lang.empty() && lang != "off" && lang != "jp"; }

// The value must be a table, since as_table throws on other types; callers pass the checked
// document or elements from tables_of. The pointer is valid as long as the document lives.
const toml::value* find_key(const toml::value& table, const std::string& key) {
    const auto& t = table.as_table();
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// On a missing key or another type, out keeps its value, so callers set their default before the
// call. get_int works the same way.
bool get_string(const toml::value& table, const std::string& key, std::string& out) {
    const toml::value* v = find_key(table, key);
    if (!v || !v->is_string()) return false;
    out = v->as_string().str;
    return true;
}

bool get_int(const toml::value& table, const std::string& key, int64_t& out) {
    const toml::value* v = find_key(table, key);
    if (!v || !v->is_integer()) return false;
    out = v->as_integer();
    return true;
}

// The translation for the current language, else "en", else empty.
std::string translation_of(const toml::value& table, const std::string& suffix = "") {
    std::string text;
    // The key's presence decides, not its content: an empty text under the current language does
    // not fall back to "en", and the caller then skips the entry. With suffix "_hex" and language
    // "de", the keys tried are "de_hex" and "en_hex".
    if (find_key(table, g_lang + suffix)) {
        get_string(table, g_lang + suffix, text);
        return text;
    }
    get_string(table, "en" + suffix, text);
    return text;
}

// The tables of one array key; elements that are not tables are skipped.
std::vector<const toml::value*> tables_of(const toml::value& doc, const char* key) {
    std::vector<const toml::value*> out;
    const toml::value* v = find_key(doc, key);
    if (!v || !v->is_array()) return out;
    for (const toml::value& e : v->as_array())
        if (e.is_table()) out.push_back(&e);
    return out;
}

}  // namespace

// XOR, then multiply, byte by byte, so the order of the bytes matters. The result is the key of
// both g_table and g_inv, which is what lets a captured text be matched with its table entry.
uint64_t text_hash(const uint8_t* bytes, size_t n) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

std::vector<uint8_t> hex_to_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    if (text.size() < 2) return out;
    // Digits are taken in pairs without separators, and an odd last digit is ignored: "82A0F"
    // gives 82 A0.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        // One bad digit voids the whole string, so callers see an empty result and skip the entry
        // instead of using half of it.
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string& text) {
    const std::vector<uint8_t> b = hex_to_bytes(text);
    std::vector<uint16_t> out;
    if (b.empty() || (b.size() & 1)) return out;
    // Low byte first, so "1234" becomes 0x3412. An odd number of bytes gives an empty result.
    for (size_t i = 0; i < b.size(); i += 2) out.push_back(uint16_t(b[i] | b[i + 1] << 8));
    return out;
}

uint16_t fw_sjis_for_ascii(uint32_t c) {
    // Digits, capitals and small letters are three separate runs in Shift-JIS, each in ASCII
    // order, so 'C' is 0x8260 + 2 = 0x8262.
    if (c >= '0' && c <= '9') return uint16_t(0x824F + (c - '0'));
    if (c >= 'A' && c <= 'Z') return uint16_t(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return uint16_t(0x8281 + (c - 'a'));
    switch (c) {
        case '!': return 0x8149;
        case '"': return 0x8168;
        case '$': return 0x8190;
        case '%': return 0x8193;
        case '&': return 0x8195;
        case '\'': return 0x8166;
        case '(': return 0x8169;
        case ')': return 0x816A;
        case '*': return 0x8196;
        case '+': return 0x817B;
        case ',': return 0x8143;
        case '-': return 0x817C;
        case '.': return 0x8144;
        case '/': return 0x815E;
        case ':': return 0x8146;
        case ';': return 0x8147;
        case '<': return 0x8183;
        case '=': return 0x8181;
        case '>': return 0x8184;
        case '?': return 0x8148;
        case '@': return 0x8197;
        case '[': return 0x816D;
        case ']': return 0x816E;
        case '_': return 0x8151;
        // The full-width space, also used for ASCII characters without a case above, such as '#'
        // and the backslash.
        default: return 0x8140;
    }
}

// The caller must make sure that i is inside the text. Each path advances i by at least one, which
// is what ends the callers' loops.
uint32_t next_code_point(const std::string& text, size_t& i) {
    const uint8_t b = uint8_t(text[i]);
    size_t need = 0;
    uint32_t cp = b;
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0) {
        need = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        need = 2;
        cp = b & 0x0F;
    }
    // Covers stray continuation bytes, four-byte sequences and a sequence cut off by the end of
    // the text. Just one byte is consumed, so a four-byte character gives four spaces.
    if (need == 0 || i + need >= text.size()) {
        ++i;
        return ' ';
    }
    // Each further byte adds six bits: E3 80 80 starts with 3 and ends as 0x3000.
    for (size_t k = 1; k <= need; ++k) cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
    i += need + 1;
    return cp;
}

// The caller holds g_mtx. Reloading does not undo what is already patched in guest RAM; such a
// place matches again only when its source bytes are back.
void load_tables_locked() {
    g_table.clear();
    g_glyph_labels.clear();
    g_vram_patches.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_glyph_pending = g_msg_inplace_pending = g_msg_sep_pending = g_vram_patch_n = 0;
    for (auto& [h, c] : g_inv) c.xl = false;
    std::error_code ec;
    if (g_dir.empty() || !fs::is_directory(g_dir, ec)) {
        g_apply_armed = false;
        // Capture works without any tables, so the hook stays set for it even when the folder is
        // missing.
        g_psx_text_xlate_on_dispatch = g_capture_on ? text_xlate_on_dispatch : nullptr;
        return;
    }
    const bool on = translates(g_lang);
    size_t entries = 0, glyphs = 0, vpatches = 0, files = 0;
    // Goes through this one folder without descending. The order of the files is unspecified, so
    // it must not matter which of two files is read first.
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".toml") continue;
        toml::value doc;
        try {
            // Through the door (a FIFO or a device among the tables is
            // passed over, never waited on); a table is some hundred KiB.
            doc = cfg::parse_toml_file(it->path(), it->path().string(), uint64_t(16) << 20);
        } catch (const std::exception&) {
            // A file that cannot be parsed is passed over, and the others still load.
            continue;
        }
        if (!doc.is_table()) continue;
        for (const toml::value* e : tables_of(doc, "entry")) {
            std::string hex;
            if (!get_string(*e, "src_hex", hex)) continue;
            const std::vector<uint8_t> bytes = hex_to_bytes(hex);
            const std::string text = translation_of(*e);
            if (bytes.empty() || text.empty()) continue;
            std::string term_text = "nul";
            get_string(*e, "term", term_text);
            // An unknown word counts as "nul". That value makes apply use the terminator found in
            // RAM.
            const int32_t term = (term_text == "ffff" || term_text == "FFFF") ? 2 : term_text == "none" ? 0 : 1;
            int64_t ram = 0;
            get_int(*e, "ram_addr", ram);
            // An entry with an address is patched in place and also goes into g_table, so it is
            // found through a register as well.
            if (uint32_t(ram) != 0) g_msg_inplace.push_back(MsgInplace{uint32_t(ram), bytes, text, term, false});
            // src_hex has to leave out the terminator, because scan_text does not include it in
            // the bytes it hashes. A source that occurs twice keeps the entry loaded last.
            g_table[text_hash(bytes.data(), bytes.size())] = TableEntry{text, term};
            ++entries;
        }
        if (on) {
            for (const toml::value* e : tables_of(doc, "glyph_label")) {
                std::string hex;
                int64_t addr = 0;
                if (!get_string(*e, "src_hex", hex) || !get_int(*e, "addr", addr)) continue;
                const std::vector<uint8_t> bytes = hex_to_bytes(hex);
                const std::string text = translation_of(*e);
                if (bytes.empty() || text.empty()) continue;
                // Without a width the label may fill just the space of its source; a width smaller
                // than the source is refused below.
                int64_t width = int64_t(bytes.size());
                get_int(*e, "width", width);
                if (uint32_t(addr) != 0 && uint32_t(width) != 0 && uint32_t(width) >= bytes.size()) {
                    g_glyph_labels.push_back(GlyphLabel{uint32_t(addr), uint32_t(width), bytes, text, false});
                    ++glyphs;
                }
            }
            for (const toml::value* e : tables_of(doc, "vram_patch")) {
                std::string hex;
                if (!get_string(*e, "src_hex", hex)) continue;
                // A missing position stays at -1 and a missing size at 0, and both are refused by
                // the range check, which keeps the patch inside the 1024 by 512 halfwords of VRAM.
                int64_t x = -1, y = -1, w = 0, h = 0;
                get_int(*e, "x", x);
                get_int(*e, "y", y);
                get_int(*e, "w", w);
                get_int(*e, "h", h);
                if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) continue;
                VramPatch p{int32_t(x), int32_t(y), int32_t(w), int32_t(h), hex_to_halfwords(hex), {}, 0};
                p.dst = hex_to_halfwords(translation_of(*e, "_hex"));
                const size_t n = size_t(w * h);
                // vram_patches_apply_locked indexes both pictures by row and column without a
                // check of its own, so each must have exactly w times h halfwords. A patch of 4 by
                // 2 needs 8, which is 32 hex digits.
                if (p.src.size() == n && p.dst.size() == n) {
                    g_vram_patches.push_back(std::move(p));
                    ++vpatches;
                }
            }
            for (const toml::value* e : tables_of(doc, "msg_sep")) {
                int64_t addr = 0;
                if (get_int(*e, "addr", addr) && uint32_t(addr) != 0) g_msg_seps.push_back(NulSep{uint32_t(addr), false});
            }
        }
        ++files;
    }
    // Everything starts as pending; the passes lower these counts as places match, and at zero
    // they are no longer run.
    g_glyph_pending = int32_t(g_glyph_labels.size());
    g_vram_patch_n = int32_t(g_vram_patches.size());
    g_msg_inplace_pending = int32_t(g_msg_inplace.size());
    g_msg_sep_pending = int32_t(g_msg_seps.size());
    // In-place entries need no term of their own here, since each of them has also put an entry
    // into g_table.
    g_apply_armed = on && (!g_table.empty() || g_glyph_pending || g_vram_patch_n || g_msg_sep_pending);
    // The captured texts outlive a reload, so their translated mark is worked out again from the
    // new table.
    for (auto& [h, c] : g_inv) c.xl = g_table.count(h) != 0;
    // The dispatcher calls in only while there is something to do.
    g_psx_text_xlate_on_dispatch = g_apply_armed || g_capture_on ? text_xlate_on_dispatch : nullptr;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) in %s "
                 "(lang=%s apply=%s)\n",
                 entries, glyphs, vpatches, g_msg_inplace.size(), files, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed ? "on" : "off");
}

}  // namespace KestruneV4::xlate

using namespace KestruneV4::xlate;

extern "C" void text_xlate_init(const char* game_folder, const char* language) {
    const char* env = std::getenv("PSX_LANG");
    std::lock_guard<std::mutex> lock(g_mtx);
    // PSX_LANG wins over the argument, and if both are empty the language stays as it was, "en" at
    // the start.
    if (env && env[0])
        g_lang = env;
    else if (language && language[0])
        g_lang = language;
    if (game_folder && game_folder[0]) g_dir = (fs::path(game_folder) / "translations").string();
    if (const char* cap = std::getenv("PSX_XLATE_CAPTURE")) {
        // Any other first character leaves the capture setting unchanged.
        if (cap[0] == '0') g_capture_on = false;
        if (cap[0] == '1') g_capture_on = true;
    }
    load_tables_locked();
}

extern "C" void text_xlate_set_language(const char* language) {
    const char* env = std::getenv("PSX_LANG");
    // PSX_LANG wins here too, so the language cannot be changed while it is set. Unlike in
    // text_xlate_init, a null or empty language is taken over and switches translation off.
    const std::string lang = env && env[0] ? env : language ? language : "";
    std::lock_guard<std::mutex> lock(g_mtx);
    // Avoids reading the files again, which would also reset the patched flags and counts.
    if (lang == g_lang) return;
    g_lang = lang;
    load_tables_locked();
}
