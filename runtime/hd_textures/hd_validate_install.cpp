// Checks a texture-pack folder the player selected for a mod: finds the
// pack root for the running game and validates every replacement image.
#include <cctype>
#include <filesystem>
#include <string>

#include "config/config_values.h"
#include "hd_textures/duck_texture_pack.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "hd_textures/texture_image.h"

namespace fs = std::filesystem;

namespace {

// Checks that a selected folder holds one usable pack for the running game and reports the outcome
// as a line of text. The entry point clears the output path, runs the validation and turns
// whatever is thrown into a "Not installed" status. Validation first finds a single matching pack
// root, then opens it as a pack, and last decodes each image to check its name, size and scale.
// The path is handed out only after all of this has passed.
struct Stop {
    std::string text;
};

// Keeps ASCII letters and digits only, in upper case, so spellings of one ID compare equal:
// "abcd_123.45" and "ABCD-12345" both become "ABCD12345".
std::string normalise_id(const std::string& s) {
    std::string o;
    for (unsigned char c : s)
        if (c < 128 && std::isalnum(c)) o.push_back(char(std::toupper(c)));
    return o;
}

// A candidate needs a "replacements" directory. If texture-pack.toml is present, its game_ids
// alone decide and the folder's name is not consulted; without it the folder's name must be the
// game ID. A toml file without game_ids makes toml::find throw, which ends the whole validation.
bool is_candidate(const fs::path& dir, const std::string& game) {
    std::error_code ec;
    if (!fs::is_directory(dir / "replacements", ec)) return false;
    const fs::path toml_file = dir / "texture-pack.toml";
    if (fs::is_regular_file(toml_file, ec)) {
        const toml::value doc = KestruneV4::cfg::parse_toml_file(toml_file, "texture-pack.toml");
        for (const auto& id : toml::find<std::vector<std::string>>(doc, "game_ids"))
            if (normalise_id(id) == normalise_id(game)) return true;
        return false;
    }
    return normalise_id(dir.filename().string()) == normalise_id(game);
}

void put(char* buf, size_t size, const std::string& text) {
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
}

std::string lower_ext(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

std::string validate(const std::string& folder, const std::string& game, std::string& root_out) {
    fs::path start = fs::path(folder);
    // A path with a trailing slash has an empty file name; its parent is the same folder without
    // the slash.
    if (!start.has_filename()) start = start.parent_path();
    std::string last = start.filename().string();
    // Selecting the inner "replacements" folder works as if the pack folder had been selected.
    if (last == "replacements") start = start.parent_path();
    std::vector<fs::path> found;
    if (is_candidate(start, game)) {
        found.push_back(start);
    } else {
        int seen = 0;
        std::error_code ec;
        fs::recursive_directory_iterator it(start, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Files count as well as folders, so selecting a large unrelated directory ends here
            // at the 4097th entry instead of scanning a whole drive.
            if (++seen > 4096) throw Stop{"Folder scan limit reached; select the pack folder itself."};
            std::error_code e2;
            const fs::file_status ls = it->symlink_status(e2);
            if (fs::is_symlink(ls) || !fs::is_directory(ls)) {
                if (fs::is_symlink(ls)) it.disable_recursion_pending();
                continue;
            }
            const std::string name = it->path().filename().string();
            // Direct children have depth 0, so candidates are found up to four levels below the
            // start. The image folders are not entered, as their contents would use up the scan
            // limit.
            if (it.depth() > 3 || name == "replacements" || name == "dumps") {
                it.disable_recursion_pending();
                continue;
            }
            if (is_candidate(it->path(), game)) found.push_back(it->path());
        }
        if (ec) throw std::runtime_error(ec.message());
    }
    if (found.empty())
        throw Stop{"Incompatible or unidentified pack: no target for " + game +
                   ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml."};
    if (found.size() > 1) throw Stop{"Several compatible packs found; select the desired pack folder."};
    const fs::path root = found[0];
    char msg[1024] = "";
    DuckTexturePack* pack = nullptr;
    if (!duck_texture_pack_create(root.string().c_str(), &pack, msg, sizeof msg)) throw Stop{msg};
    // Destroys the pack on every way out of this function, including the many throws below.
    struct Guard {
        DuckTexturePack* p;
        ~Guard() { duck_texture_pack_destroy(p); }
    } guard{pack};
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    if (info.ambiguous || (info.notice && *info.notice))
        throw Stop{info.notice && *info.notice ? info.notice : "Ambiguous replacement names."};
    uint64_t count = 0, total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root / "replacements", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        const fs::file_status ls = it->symlink_status(e2);
        if (fs::is_symlink(ls)) throw Stop{"Linked replacement files are not supported."};
        // Only directories and special files leave here; files with other extensions are passed
        // over further down, so notes may lie beside the images.
        if (!fs::is_regular_file(ls)) continue;
        const std::string ext = lower_ext(it->path());
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp") continue;
        const std::string name = it->path().filename().string();
        DuckTextureKey key;
        if (!duck_texture_parse_name(name.c_str(), &key)) throw Stop{"Invalid replacement filename: " + name};
        const uintmax_t size = fs::file_size(it->path());
        total += size;
        // An image may have up to 64 MiB, all of them together 4 GiB, and there may be 65536. The
        // limits are checked before the file is read into memory.
        if (size == 0 || size > 67108864 || total > 4294967296ull || count >= 65536)
            throw Stop{"Replacement image exceeds installer limits."};
        ++count;
        std::vector<uint8_t> bytes;
        if (!texture_file_read(it->path().string(), bytes)) throw Stop{"Invalid image " + name + ": "};
        DecodedTextureImage img;
        std::string err;
        if (!texture_image_decode(bytes.data(), bytes.size(), 67108864, img, err))
            throw Stop{"Invalid image " + name + ": " + err};
        // The image must be a whole multiple of its region, by the same factor both ways. For a
        // 64x32 region, 256x128 passes with factor 4, while 256x64 fails with 4 against 2.
        if (img.width % key.region_width || img.height % key.region_height ||
            img.width / key.region_width != img.height / key.region_height)
            throw Stop{"Replacement image has an incompatible scale: " + name};
    }
    if (ec) throw std::runtime_error(ec.message());
    // No images at all is not an error: the empty text makes the caller report that no pack is
    // installed.
    if (count == 0) return {};
    // The pack's own count must agree with the files seen here, so an image that the pack did not
    // take as a separate replacement fails the install.
    if (count != info.replacements) throw Stop{"Incomplete or aliased pack: replacement/image counts differ."};
    root_out = fs::absolute(root).string();
    return "Installed - " + std::to_string(count) + " validated images; target " + game +
           ". Asset coverage depends on the pack.";
}

}  // namespace

// Returns 1 with the absolute pack root in pack_root, or 0 with pack_root empty. The reason goes
// to status in either case, cut to fit, and status may be null.
extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* pack_root,
                                                size_t pack_root_size, char* status, size_t status_size) {
    if (pack_root && pack_root_size) pack_root[0] = 0;
    const std::string game = game_id ? game_id : "";
    if (!folder || !*folder) {
        put(status, status_size, "No texture pack installed");
        return 0;
    }
    try {
        std::error_code ec;
        if (!fs::is_directory(fs::path(folder), ec)) {
            put(status, status_size, "No texture pack installed - selected folder is missing.");
            return 0;
        }
        std::string root;
        const std::string text = validate(folder, game, root);
        if (text.empty()) {
            put(status, status_size, "No texture pack installed");
            return 0;
        }
        // A status text may be cut short but a path may not, since a shortened one would name
        // another place; the extra byte is for the terminator.
        if (!pack_root || pack_root_size < root.size() + 1) throw Stop{"Selected path is too long."};
        std::snprintf(pack_root, pack_root_size, "%s", root.c_str());
        put(status, status_size, text);
        return 1;
    } catch (const Stop& s) {
        put(status, status_size, "Not installed - " + s.text);
    } catch (const std::exception& e) {
        put(status, status_size, std::string("Not installed - ") + e.what());
    }
    return 0;
}
