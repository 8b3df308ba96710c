// Hash-list pack: folder layout, entries, identity and the two hashes.
#include "hd_textures/hd_internal.h"
#include "hd_textures/hd_texture_pack_internal.h"
#include "psx_checksum.h"
#include "platform/move_aside.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using hdtex::error_text;

namespace {

// Builds a texture pack from a folder on disk and answers questions about it. Creation settles on
// one of two folder layouts, reads Hashes.ini into a temporary map, then gives each distinct
// texture and palette pair found among the PNG names one record, filed under a 64-bit key with the
// texture hash in the high half. Lookup, info and the texture test read the finished pack and do
// not change it. The palette hash gathers its colours from VRAM and passes them to the word hash.
bool parse_hex8(const std::string& s, uint32_t& out) {
    uint64_t v = 0;
    if (!hdtex::parse_hex(s, 8, v)) return false;
    out = uint32_t(v);
    return true;
}

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

// A Hashes.ini of the largest packs (a quarter million pictures) is some
// tens of MiB.
constexpr uint64_t kMaxKeyFileBytes = uint64_t(64) << 20;

// Errors count as "not a regular file" instead of throwing, so a broken link or an unreadable
// entry is passed over.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// Accepts exactly one dash, with the texture hash before it and the palette hash or the word
// "index", in any case, after it. "12345678-index" gives tex 0x12345678 and pal 0xFFFFFFFF. On a
// false return tex may already have been written, so use the outputs only after true.
bool hd_parse_key_text(const std::string& text, uint32_t& tex, uint32_t& pal) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    if (!parse_hex8(text.substr(0, dash), tex)) return false;
    const std::string rest = text.substr(dash + 1);
    if (lower(rest) == "index") {
        pal = 0xFFFFFFFFu;
        return true;
    }
    return parse_hex8(rest, pal);
}

bool hd_parse_png_filename(const std::string& name, uint32_t& tex, uint32_t& pal) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || lower(name.substr(dot)) != ".png") return false;
    return hd_parse_key_text(name.substr(0, dot), tex, pal);
}

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    // The words as they lie in memory on this little-endian host are the
    // byte sequence the hash is defined over, low byte first.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are hashed in memory order");
    // The CRC routine counts bytes, hence the doubling: a 16-colour palette is hashed as 32 bytes.
    if (!words || !count) return 0;
    return crc32_compute(words, count * 2);
}

// Hashes the 16 (depth 0) or 256 (depth 1) colours of a palette in VRAM. Only the low byte of
// depth counts, and any other depth returns 0. The buffer must hold all of VRAM, 1024 * 512 =
// 0x80000 halfwords, because the masks below allow any row and column.
uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_len, uint32_t clut_x, uint32_t clut_y, int depth) {
    const int d = depth & 0xFF;
    if (d == 2 || !vram || vram_len <= 0x7FFFF) return 0;
    if (d != 0 && d != 1) return 0;
    const uint32_t n = d == 0 ? 16 : 256;
    uint16_t pal[256];
    const uint16_t* row = vram + size_t(clut_y & 0x1FF) * 1024;
    // A palette that runs past the right edge continues at column 0 of the same row: clut_x 1016
    // with 16 colours reads columns 1016 to 1023, then 0 to 7. The copy makes the colours
    // contiguous for hashing.
    for (uint32_t i = 0; i < n; ++i) pal[i] = row[(clut_x + i) & 1023];
    return hd_texture_crc32_words_le(pal, n);
}

// Returns 1 and hands over a pack that the caller must destroy, or returns 0 with *out_pack null
// (when out_pack was given) and a reason in error. A null or empty root falls back to the
// environment variable.
extern "C" int hd_texture_pack_create(const char* root_arg, HdTexturePack** out_pack, char* error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!out_pack) {
        error_text(error, error_size, "out_pack is null");
        return 0;
    }
    *out_pack = nullptr;
    std::string root_text = root_arg ? root_arg : "";
    if (root_text.empty()) {
        const char* env = std::getenv("KESTRUNE_HD_TEXTURE_ROOT");
        root_text = env ? env : "";
    }
    if (root_text.empty()) {
        error_text(error, error_size, "HD asset root is unset (KESTRUNE_HD_TEXTURE_ROOT)");
        return 0;
    }
    HdTexturePack* pack = nullptr;
    try {
        std::error_code ec;
        fs::path root = fs::absolute(fs::path(root_text), ec);
        if (ec || !fs::is_directory(root, ec)) {
            error_text(error, error_size, "HD asset root is not a directory");
            return 0;
        }
        root = root.lexically_normal();
        // One PNG with a valid key name directly in the root is enough to treat the root itself as
        // the replacement folder.
        bool flat = false;
        uint32_t t, p;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (is_regular(it->path()) && hd_parse_png_filename(it->path().filename().string(), t, p)) {
                flat = true;
                break;
            }
        }
        fs::path repl, keyfile;
        if (flat) {
            repl = root;
            // In the flat layout the key file may also lie beside the folder, as when the inner
            // replacement folder itself was selected. It may be absent here, which only leaves the
            // entries without values.
            keyfile = is_regular(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
        } else {
            if (!is_regular(root / "Hashes.ini")) {
                error_text(error, error_size, "no numeric PNGs or Hashes.ini + replacement directory found");
                return 0;
            }
            std::vector<fs::path> dirs;
            static const std::string suffix = "-texture-replacements";
            for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code e2;
                if (!fs::is_directory(it->path(), e2)) continue;
                const std::string n = lower(it->path().filename().string());
                // The size test comes first because the subtraction would wrap for a name shorter
                // than the suffix.
                if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                    dirs.push_back(it->path());
            }
            std::sort(dirs.begin(), dirs.end());
            if (dirs.size() != 1) {
                error_text(error, error_size, "pack root must contain exactly one *-texture-replacements directory");
                return 0;
            }
            repl = dirs[0];
            keyfile = root / "Hashes.ini";
        }
        // The pointer is declared outside the try block, so when anything below throws, control
        // falls through to the delete at the end.
        pack = new HdTexturePack();
        pack->root = root.string();
        pack->repl_folder = repl.lexically_normal().string();
        std::unordered_map<uint64_t, std::string> values;
        {
            // The key file through the door, whichever folder it is in: only
            // a regular file, judged by its size before a byte is read; one
            // that is there and cannot be read refuses the pack with its
            // reason (none there: no key names).
            psx::OpenedFile opened = psx::open_file(keyfile, kMaxKeyFileBytes);
            std::string text;
            if (opened.status != psx::OpenedFile::Missing && !psx::read_opened_file(opened, text)) {
                const std::string kind = psx::not_a_file(keyfile);
                const std::string why = opened.status == psx::OpenedFile::TooLarge ? "it is " + opened.why
                                        : kind.empty()                              ? opened.why
                                                                                    : "it is " + kind;
                throw std::runtime_error(keyfile.string() + " cannot be read (" + why + ")");
            }
            for (std::string line : psx::split_lines(text)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                line = trim(line);
                // Comment lines and section headers are skipped, so keys from every section land
                // in one map.
                if (line.empty() || line[0] == '#' || line[0] == '[') continue;
                const size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                if (!hd_parse_key_text(trim(line.substr(0, eq)), t, p)) continue;
                const std::string v = trim(line.substr(eq + 1));
                if (v.empty()) continue;
                // When a key is repeated in the file, its last non-empty value wins.
                values[uint64_t(t) << 32 | p] = v;
            }
        }
        // Counts distinct keys in the file, whether or not a PNG exists for them.
        pack->ini_keys = values.size();
        std::vector<fs::path> files;
        std::error_code iter_ec;
        fs::directory_iterator it(repl, iter_ec), end;
        for (; !iter_ec && it != end; it.increment(iter_ec))
            if (is_regular(it->path()) && hd_parse_png_filename(it->path().filename().string(), t, p))
                files.push_back(it->path());
        // A scan that broke off would give a partial pack with a different identity, so it is
        // refused as a whole.
        if (iter_ec) throw std::runtime_error("failed to scan replacement directory");
        if (files.empty()) throw std::runtime_error("replacement directory has no numeric PNGs");
        // Directory order is unspecified; sorting fixes which file of a duplicate key supplies the
        // stored path.
        std::sort(files.begin(), files.end());
        pack->entries.max_load_factor(1.0f);
        for (const fs::path& f : files) {
            hd_parse_png_filename(f.filename().string(), t, p);
            ++pack->png_count;
            const uint64_t key = uint64_t(t) << 32 | p;
            auto found = pack->entries.find(key);
            // Two names can mean one key, such as "12345678-index.png" and "12345678-INDEX.png" on
            // a case-sensitive file system. The key is counted as ambiguous once: three such files
            // add 3 to png_count but 1 to ambiguous_count.
            if (found != pack->entries.end()) {
                if (!found->second.ambiguous) ++pack->ambiguous_count;
                found->second.ambiguous = 1;
                continue;
            }
            HdEntryRecord rec;
            rec.texture_hash = t, rec.palette_hash = p;
            rec.path = f.lexically_normal().string();
            auto v = values.find(key);
            if (v != values.end()) rec.value = v->second;
            pack->entries.emplace(key, std::move(rec));
            pack->texture_hashes.insert(t);
        }
        std::vector<uint64_t> keys;
        for (const auto& e : pack->entries) keys.push_back(e.first);
        // Map order is not stable between runs or libraries, so the keys are sorted before hashing
        // to give the same set the same identity.
        std::sort(keys.begin(), keys.end());
        // FNV-1a over the eight bytes of each key, low byte first. Only keys take part: changing a
        // picture's content or its Hashes.ini value leaves the identity as it was.
        uint32_t h = 0x811C9DC5u;
        for (uint64_t k : keys)
            for (int b = 0; b < 8; ++b) h = (h ^ uint32_t((k >> (8 * b)) & 0xFF)) * 0x01000193u;
        // Zero is what the identity query returns for a null pack, so a real pack never has it.
        pack->identity = h ? h : 1;
        *out_pack = pack;
        return 1;
    } catch (const std::exception& e) {
        error_text(error, error_size, e.what());
    } catch (...) {
        error_text(error, error_size, "texture pack allocation failed");
    }
    delete pack;
    return 0;
}

extern "C" void hd_texture_pack_destroy(HdTexturePack* pack) {
    if (!pack) return;
    // Destroying a std::thread that is still joinable terminates the process, so the cache is
    // stopped before the pack that contains it is deleted.
    hd_decode_cache_stop(pack->cache);
    delete pack;
}

extern "C" void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info) {
    if (!info) return;
    *info = HdTexturePackInfo{};
    if (!pack) return;
    info->root = pack->root.c_str();
    info->replacement_folder = pack->repl_folder.c_str();
    info->png_count = pack->png_count;
    // Ambiguous keys hold a record but cannot be used. Ten PNGs of which two share a key give 9
    // entries, 1 ambiguous and 8 replacements.
    info->replacements = pack->entries.size() - pack->ambiguous_count;
    info->ambiguous = pack->ambiguous_count;
    info->hashes_ini_keys = pack->ini_keys;
}

// Returns -1 for a null pack, 0 for an unknown key, 2 for an ambiguous one and 1 for a hit. The
// view may be null; it is cleared first and filled only on a hit.
extern "C" int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t tex, uint32_t pal, HdTextureEntryView* view) {
    if (view) *view = HdTextureEntryView{};
    if (!pack) return -1;
    auto it = pack->entries.find(uint64_t(tex) << 32 | pal);
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (view) {
        view->texture_hash = tex, view->palette_hash = pal;
        view->png_path = it->second.path.c_str();
        // An entry without a Hashes.ini value yields an empty string here, not null.
        view->hashes_value = it->second.value.c_str();
    }
    return 1;
}

extern "C" uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

// Answers for the texture hash under any palette, including one whose only keys are ambiguous, so
// 1 does not promise that a lookup will succeed.
extern "C" int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t tex) {
    return pack && pack->texture_hashes.count(tex) ? 1 : 0;
}
