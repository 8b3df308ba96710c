// DuckStation-layout pack creation: root checks, the replacement scan, the
// entry table with its indexes, and the pack's queries.
#include <algorithm>
#include <cctype>

#include "hd_textures/duck_texture_pack_internal.h"

namespace fs = std::filesystem;
using hdtex::error_text;

// Builds a pack from a directory and answers queries about it. Creation resolves the root, scans
// for replacement images, sorts the paths, parses each name and registers it through
// duck_add_entry, then reads the configuration. Problems with single files become notes through
// duck_note, whose count keeps rising after the text stops growing; limits and directory errors
// throw and make creation fail. Destruction flushes pending dumps, stops the worker and then frees
// the pack.
void duck_note(DuckTexturePack& p, const std::string& text) {
    ++p.notes_count;
    if (p.notes.size() <= 2047) {
        if (!p.notes.empty()) p.notes += "; ";
        p.notes += text;
    }
}

// Gives an empty string for a key that duck_key_valid refuses.
std::string duck_stem(const DuckTextureKey& key) {
    char buf[192];
    return duck_texture_format_name(&key, buf, sizeof buf) ? std::string(buf) : std::string();
}

// Identity is the name rebuilt from the key, not the file's spelling, so the same stem as .png and
// .jpg collides. The first path stays and the entry is marked ambiguous, counted once however many
// duplicates follow.
void duck_add_entry(DuckTexturePack& p, const DuckTextureKey& key, const fs::path& path) {
    const std::string name = duck_stem(key);
    auto it = p.names.find(name);
    if (it != p.names.end()) {
        DuckEntry& e = p.entries[it->second];
        if (!e.ambiguous) e.ambiguous = 1, ++p.ambiguous_count;
        return;
    }
    if (p.entries.size() >= 262144) throw std::runtime_error("texture replacement entry limit (262144) exceeded");
    const uint64_t idx = p.entries.size();
    p.names.emplace(name, idx);
    if (key.name_kind == 1) {
        // Packs the region into one map key, 16 bits per field: x 64, y 0, width 128, height 256
        // give 0x0040000000800100.
        const uint64_t region = uint64_t(key.region_x) << 48 | uint64_t(key.region_y) << 32 |
                                uint64_t(key.region_width) << 16 | key.region_height;
        DuckPageGroup& g = p.page_index[key.texture_format][region];
        g.x = key.region_x, g.y = key.region_y, g.w = key.region_width, g.h = key.region_height;
        g.by_hash[key.texture_hash].push_back(idx);
    } else {
        p.upload_index[key.texture_format][key.texture_hash].push_back(idx);
    }
    // Lands at idx, the size read above, which the name map and indexes already hold; nothing may
    // be added to entries in between.
    p.entries.push_back({key, path.string(), 0});
}

// Returns 1 with the pack in out, which the caller then releases with duck_texture_pack_destroy.
// On failure it returns 0, out is null and the reason goes to error.
extern "C" int duck_texture_pack_create(const char* root_text, DuckTexturePack** out, char* error, size_t error_size) {
    if (out) *out = nullptr;
    if (!out || !root_text || !*root_text) {
        error_text(error, error_size, "texture pack root is unset");
        return 0;
    }
    DuckTexturePack* p = nullptr;
    try {
        p = new DuckTexturePack();
        p->next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::error_code ec;
        fs::path path = fs::absolute(fs::path(root_text), ec);
        if (ec) throw std::runtime_error("texture pack root is not a directory");
        path = path.lexically_normal();
        // A trailing separator leaves an empty filename; dropping it lets the check for a
        // replacements directory see the real last component.
        if (!path.empty() && !path.has_filename()) path = path.parent_path();
        // A path that does not exist is accepted and yields a pack without entries.
        if (fs::exists(path, ec) && !fs::is_directory(path, ec))
            throw std::runtime_error("texture pack root is not a directory");
        std::string last = path.filename().string();
        for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
        fs::path root;
        // The caller may name the pack root or its replacements directory, in upper or lower case.
        // Dumps go beside that directory in both cases.
        if (last == "replacements") root = path.parent_path(), p->replacements_dir = path;
        else root = path, p->replacements_dir = path / "replacements";
        p->root = root.string();
        p->dumps_dir = root / "dumps";
        const fs::file_status st = fs::status(p->replacements_dir, ec);
        // Some libraries set ec for a missing path, so not_found is let through here.
        if (ec && st.type() != fs::file_type::not_found)
            throw std::runtime_error("cannot inspect replacement directory: " + ec.message());
        std::vector<fs::path> files;
        if (fs::is_directory(st)) {
            fs::recursive_directory_iterator it(p->replacements_dir, fs::directory_options::skip_permission_denied, ec);
            uint64_t visited = 0;
            for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
                if (++visited > 1048576) throw std::runtime_error("texture replacement directory scan limit exceeded");
                std::error_code e2;
                // Entries at this depth are still examined as files, but directories are not
                // entered.
                if (it.depth() >= 16) {
                    duck_note(*p, "replacement nesting exceeds 16 levels");
                    if (it->is_directory(e2)) it.disable_recursion_pending();
                }
                if (!it->is_regular_file(e2)) continue;
                const std::string name = it->path().filename().string();
                // Unrelated files are skipped without a note. A vram-write- name passes here but
                // fails parsing, so it ends up in the notes.
                if (name.rfind("texupload-", 0) != 0 && name.rfind("texpage-", 0) != 0 &&
                    name.rfind("vram-write-", 0) != 0)
                    continue;
                if (!duck_has_image_extension(name)) {
                    duck_note(*p, "unsupported replacement image format");
                    continue;
                }
                if (files.size() >= 262144) throw std::runtime_error("texture replacement file limit (262144) exceeded");
                files.push_back(it->path());
            }
            if (ec) throw std::runtime_error("cannot scan replacement directory: " + ec.message());
        }
        // Directory iteration has no fixed order. Sorting makes entry numbers, and which duplicate
        // comes first, repeatable for the same paths.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            DuckTextureKey key;
            if (!duck_texture_parse_name(f.filename().string().c_str(), &key))
                duck_note(*p, "invalid or unsupported replacement filename");
            else
                duck_add_entry(*p, key, f);
        }
        duck_read_config(*p);
        *out = p;
        return 1;
    } catch (const std::exception& e) {
        error_text(error, error_size, e.what());
    } catch (...) {
        error_text(error, error_size, "texture pack allocation failed");
    }
    // p is null if the allocation itself threw; otherwise the worker is stopped before the pack it
    // works on is freed.
    if (p) duck_worker_stop(*p);
    delete p;
    return 0;
}

extern "C" void duck_texture_pack_destroy(DuckTexturePack* p) {
    if (!p) return;
    duck_texture_pack_flush_dumps(p, nullptr, 0);
    duck_worker_stop(*p);
    delete p;
}

// root and notice point into strings of the pack. They last until it is destroyed, and notice just
// until the next call, which rebuilds info_text.
extern "C" void duck_texture_pack_get_info(DuckTexturePack* p, DuckTexturePackInfo* info) {
    if (!info) return;
    *info = DuckTexturePackInfo{};
    if (!p) return;
    p->info_text = p->notes;
    if (!p->last_error.empty()) p->info_text += "; " + p->last_error;
    info->root = p->root.c_str();
    info->replacements = p->entries.size();
    info->ambiguous = p->ambiguous_count;
    info->ignored = p->notes_count;
    info->dumped = p->dump_count;
    for (const DuckSourceRef& s : p->source_queue)
        if (s->owner == p && s->dirty && !s->observations.empty())
            ++info->pending_dump_sources, info->pending_observations += s->observations.size();
    info->source_bytes = p->held_bytes;
    {
        // The worker's counters and error are read under its lock, since its thread can change
        // them meanwhile.
        std::lock_guard<std::mutex> lk(p->worker.mu);
        info->decoded_images = p->worker.decoded;
        info->decode_evictions = p->worker.evictions;
        info->decoded_bytes = p->worker.resident;
        if (!p->worker.error.empty()) p->info_text += "; " + p->worker.error;
    }
    // Taken last because appending to info_text can move its buffer.
    info->notice = p->info_text.c_str();
}

// Without a pack the caller gets the default configuration.
extern "C" void duck_texture_pack_get_config(const DuckTexturePack* p, DuckTextureConfig* out) {
    if (!out) return;
    *out = p ? p->config : DuckTextureConfig{};
}

extern "C" int duck_texture_pack_linear_filter(const DuckTexturePack* p) {
    return p && p->config.ReplacementScaleLinearFilter ? 1 : 0;
}

extern "C" uint64_t duck_texture_pack_revision(const DuckTexturePack* p) { return p ? p->revision : 0; }
