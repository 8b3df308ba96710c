// Disc-side checks of plan installation: image fingerprints, the stock bytes
// under disc overlays, and derived discs built by the trusted xdelta3
// decoder into a cache named by the plan's fingerprint.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "mods/launch_timing.h"
#include "mods/runtime_mods.h"
#include "platform/child_process.h"
#include "psx_checksum.h"
#include "psx_mod_plugin.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

std::string lower_extension(const fs::path& p) {
    std::string e = p.extension().string();
    for (char& c : e) c = char(std::tolower(uint8_t(c)));
    return e;
}

bool is_disc_image(const fs::path& p) {
    const std::string e = lower_extension(p);
    return e == ".cue" || e == ".chd" || e == ".iso" || e == ".bin" || e == ".img";
}

std::string hex_of(PsxSha256Ctx& ctx) {
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

// The identity of a disc is its tracks' content, whatever the container:
// data sectors by their 2048 bytes of user data, audio sectors whole. A
// cue/bin set, the same disc as a plain ISO and as a CHD give one digest.
bool hash_disc_tracks(const fs::path& image, std::string& digest, std::string* err) {
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) {
        if (err) *err = "cannot decode image fingerprint: " + image.string();
        return false;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t sector[2352];
    const uint32_t count = reader.GetSectorCount();
    const int tracks = int(reader.TrackCount());
    int track = 1;
    for (uint32_t lba = 0; lba < count; ++lba) {
        while (track < tracks && lba >= reader.TrackStartLBA(track + 1)) ++track;
        const bool audio = tracks > 0 && reader.TrackIsAudio(track);
        const bool ok = audio ? reader.ReadRawSector(lba, sector) : reader.ReadSector(lba, sector);
        if (!ok) {
            if (err) *err = "cannot finish decoding image fingerprint: " + image.string();
            return false;
        }
        psx_sha256_update(&ctx, sector, audio ? 2352 : 2048);
    }
    digest = hex_of(ctx);
    return true;
}

// The file that stores the stock disc's sectors: a cue sheet's first FILE.
fs::path raw_image_path(RuntimeMods& r) {
    if (lower_extension(r.disc_path) != ".cue") return r.disc_path;
    const CueSheet sheet = parse_cue_sheet(r.disc_path);
    if (!sheet.readable) {
        r.last_error = "cannot open disc CUE: " + r.disc_path.string();
        return {};
    }
    if (sheet.files.empty()) {
        r.last_error = "disc CUE has no source file: " + r.disc_path.string();
        return {};
    }
    return sheet.files.front().path;
}

bool valid_cached_disc(const fs::path& path, const ModResolution::DerivedDisc& d) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const uintmax_t size = fs::file_size(path, ec);
    return !ec && size == uintmax_t(d.output_size);
}

fs::path decoder_path(const RuntimeMods& r) {
    if (const char* env = std::getenv("KESTRUNE_XDELTA3"); env && env[0]) return fs::path(env);
    return r.manager.mods_root().parent_path() / "xdelta3";
}

// The decoder runs from its own path with an argument vector (no shell);
// -D and -R keep it from starting the outside decompressors a patch names.
bool run_xdelta_decode(RuntimeMods& r, const fs::path& decoder, const fs::path& source, const fs::path& patch,
                       const fs::path& output) {
    psx::SpawnOptions o;
    o.extra_env.push_back("XDELTA=");
    psx::ChildProcess child;
    std::string why;
    const std::vector<std::string> argv = {decoder.string(), "-D", "-R", "-f", "-n", "-d", "-s",
                                           source.string(),  patch.string(), output.string()};
    if (!psx::spawn_process(argv, o, child, &why)) {
        r.last_error = "cannot start trusted xdelta3 decoder (error " + std::to_string(errno) + ")";
        return false;
    }
    int code = -1;
    psx::wait_process(child, -1, &code);
    if (code != 0) {
        r.last_error = "trusted xdelta3 decoder failed with exit code " + std::to_string(code);
        return false;
    }
    return true;
}

}  // namespace

bool sha256_file(const fs::path& image, std::string& digest, std::string* err) {
    digest.clear();
    if (image.empty()) return true;
    const fs::path mount = resolve_disc_path(image).mount_path;
    const fs::path path = mount.empty() ? image : mount;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        if (err) *err = "cannot fingerprint image: " + path.string();
        return false;
    }
    if (is_disc_image(path)) return hash_disc_tracks(path, digest, err);
    uint8_t d[32];
    const int rc = psx_sha256_file(path.string().c_str(), d);
    if (rc != 0) {
        if (err) *err = (rc == 1 ? "cannot fingerprint image: " : "cannot finish fingerprinting image: ") + path.string();
        return false;
    }
    char hex[65];
    psx_sha256_hex(d, hex);
    digest = hex;
    return true;
}

bool measured_disc_digest(const fs::path& disc, std::string& digest, std::string* err) {
    HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH);
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = sha256_file(disc, digest, err);
    scope.set_ok(ok);
    return ok;
}

bool verify_stock_overlays(RuntimeMods& r, const ModResolution& plan) {
    for (const ModResolution::Overlay& o : plan.overlays) {
        if (o.expected_sha256.empty()) continue;
        const bool raw_view = o.target == ModPatchTarget::disc_raw;
        uint64_t offset = o.offset, remaining = o.payload.size();
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        if (lower_extension(r.disc_path) == ".chd") {
            PS1::ISOReader reader;
            if (!reader.Open(r.disc_path.string())) {
                r.last_error = "cannot open stock CHD range: " + r.disc_path.string();
                return false;
            }
            const uint32_t size = raw_view ? 2352 : 2048;
            uint8_t sector[2352];
            while (remaining > 0) {
                const uint64_t lba = offset / size, pos = offset % size;
                if (lba >= reader.GetSectorCount()) {
                    r.last_error = "overlay expected range exceeds stock CHD";
                    return false;
                }
                if (!(raw_view ? reader.ReadRawSector(uint32_t(lba), sector) : reader.ReadSector(uint32_t(lba), sector))) {
                    r.last_error = "cannot decode stock CHD overlay range";
                    return false;
                }
                const uint64_t n = std::min<uint64_t>(size - pos, remaining);
                psx_sha256_update(&ctx, sector + pos, n);
                offset += n;
                remaining -= n;
            }
        } else {
            const fs::path file = raw_image_path(r);
            if (file.empty()) return false;
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                r.last_error = "cannot open stock image range: " + file.string();
                return false;
            }
            in.seekg(0, std::ios::end);
            const std::streamoff file_size = in.tellg();
            if (file_size < 0) {
                r.last_error = "cannot size stock image: " + file.string();
                return false;
            }
            bool raw_file = false;
            if (!raw_view && !PS1::ISOReader::FirstFileIsRaw(r.disc_path.string(), &raw_file)) {
                r.last_error = "cannot determine stock image sector geometry: " + r.disc_path.string();
                return false;
            }
            char buf[2048];
            while (remaining > 0) {
                uint64_t chunk = remaining, at = offset;
                if (!raw_view && raw_file) {
                    const uint64_t pos = offset % 2048;
                    chunk = std::min<uint64_t>(2048 - pos, remaining);
                    at = (offset / 2048) * 2352 + 24 + pos;
                }
                chunk = std::min<uint64_t>(chunk, 2048);
                if (at > uint64_t(file_size) || chunk > uint64_t(file_size) - at) {
                    r.last_error = "overlay expected range exceeds stock image";
                    return false;
                }
                in.seekg(std::streamoff(at));
                if (!in.read(buf, std::streamsize(chunk))) {
                    r.last_error = "cannot read stock image overlay range";
                    return false;
                }
                psx_sha256_update(&ctx, buf, chunk);
                offset += chunk;
                remaining -= chunk;
            }
        }
        if (hex_of(ctx) != o.expected_sha256) {
            r.last_error = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
            return false;
        }
    }
    return true;
}

bool derived_disc_for_plan(RuntimeMods& r, const ModResolution& plan, fs::path& out) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    std::string patch_digest;
    if (!sha256_file(d.patch, patch_digest, nullptr) || patch_digest != d.patch_sha256) {
        r.last_error = d.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    const fs::path cache = r.manager.mods_root() / "cache";
    const fs::path cached = cache / (plan.fingerprint + ".bin");
    if (valid_cached_disc(cached, d)) {
        out = cached;
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) {
        r.last_error = "cannot create derived-disc cache: " + ec.message();
        return false;
    }
    const fs::path decoder = decoder_path(r);
    if (!fs::is_regular_file(decoder, ec)) {
        r.last_error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return false;
    }
    const fs::path source = raw_image_path(r);
    if (source.empty()) return false;
    const fs::path temp = cache / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
    fs::remove(temp, ec);
    std::printf("kestrune: building derived disc for %s...\n", d.package_id.c_str());
    if (!run_xdelta_decode(r, decoder, source, d.patch, temp)) {
        fs::remove(temp, ec);
        return false;
    }
    if (!valid_cached_disc(temp, d)) {
        fs::remove(temp, ec);
        r.last_error = d.package_id + ": derived disc has the wrong output size";
        return false;
    }
    std::string out_digest;
    if (!sha256_file(temp, out_digest, nullptr) || out_digest != d.output_sha256) {
        fs::remove(temp, ec);
        r.last_error = d.package_id + ": derived disc checksum failed";
        return false;
    }
    fs::rename(temp, cached, ec);
    if (ec) {
        fs::remove(cached, ec);
        fs::rename(temp, cached, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            r.last_error = "cannot publish derived-disc cache: " + ec.message();
            return false;
        }
    }
    std::printf("kestrune: cached derived disc %s\n", cached.string().c_str());
    out = cached;
    return true;
}

}  // namespace KestruneV4
