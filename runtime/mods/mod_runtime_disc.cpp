// Disc-side checks of plan installation: image fingerprints, the stock bytes
// under disc overlays, and derived discs built by the trusted xdelta3
// decoder into a cache named by the plan's fingerprint.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "mods/launch_timing.h"
#include "mods/runtime_mods.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "psx_checksum.h"
#include "psx_mod_plugin.h"
#include "psx_report_file.h"
#include "platform/file_removal.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// Gives discs and files their digests, compares stock bytes with what overlays expect, and builds
// derived discs with an external decoder. Installation calls verify_stock_overlays first and
// derived_disc_for_plan second; both read the disc path from the runtime record and leave their
// message in last_error. Container differences are settled by file extension: a cue sheet is
// followed to its files, a CHD is read through the disc reader, and other images are read
// directly. A derived disc is decoded to a temporary name, checked, and then renamed into the
// cache, where later installations find it by the plan's fingerprint.
std::string lower_extension(const fs::path& p) {
    std::string e = p.extension().string();
    // The cast matters: tolower has undefined behaviour for negative char values, which bytes
    // above 127 can be.
    for (char& c : e) c = char(std::tolower(uint8_t(c)));
    return e;
}

// Chooses how sha256_file hashes: by decoded tracks for these extensions, by the file's own bytes
// otherwise.
bool is_disc_image(const fs::path& p) {
    const std::string e = lower_extension(p);
    return e == ".cue" || e == ".chd" || e == ".iso" || e == ".bin" || e == ".img";
}

// Finishes the context, so it must be initialised again before it can hash anything else.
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
        // The length has to match the read above: ReadSector gives 2048 bytes, and hashing 2352
        // would take in leftovers of an earlier sector.
        psx_sha256_update(&ctx, sector, audio ? 2352 : 2048);
    }
    digest = hex_of(ctx);
    return true;
}

// The file that stores the stock disc's first sectors: a cue sheet's first
// FILE (disc byte offsets of overlays count from there).
fs::path first_image_file(RuntimeMods& r) {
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

// The trusted decoder: the one KESTRUNE_XDELTA3 names, else one shipped
// beside the program, else the distribution's own (Debian's xdelta3).
fs::path decoder_path(const RuntimeMods& r) {
    if (const char* env = std::getenv("KESTRUNE_XDELTA3"); env && env[0]) return fs::path(env);
    const fs::path beside = r.manager.mods_root().parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    return fs::path("/usr/bin/xdelta3");
}

// A FILE line of a cue sheet: where its name starts and ends (quotes
// excluded) and where the rest of the line begins; false for other lines.
bool cue_file_line(const std::string& line, size_t& name_begin, size_t& name_end, size_t& rest) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.size() - i < 4) return false;
    std::string word = line.substr(i, 4);
    for (char& c : word) c = char(std::toupper(uint8_t(c)));
    if (word != "FILE") return false;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) return false;
    if (line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) return false;
        name_begin = i + 1;
        name_end = close;
        rest = close + 1;
    } else {
        name_begin = i;
        name_end = line.find_first_of(" \t", i);
        if (name_end == std::string::npos) name_end = line.size();
        rest = name_end;
    }
    return name_end > name_begin;
}

// Drops the carriage return of a CRLF sheet, so the rewritten one has plain line feeds throughout.
std::string cue_text_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The cue sheet of a derived disc: the stock sheet with every FILE made
// absolute and the patched file in place of the one the patch applies to,
// so the derived disc keeps every track.
bool write_derived_cue(const fs::path& stock_cue, const CueSheet& sheet, uint64_t patched_index,
                       const fs::path& patched, const fs::path& out, std::string* error) {
    std::string text;
    // A cue sheet is a few lines; a larger file is no cue sheet.
    if (!psx::read_regular_file(stock_cue, text, uint64_t(1) << 20)) {
        if (error) *error = "cannot open disc CUE: " + stock_cue.string();
        return false;
    }
    std::string result;
    uint64_t file_index = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = cue_text_line(text.substr(pos, end - pos));
        // May point one past the end when the last line has no line feed; the loop condition ends
        // the walk there.
        pos = end + 1;
        size_t nb = 0, ne = 0, rest = 0;
        if (cue_file_line(line, nb, ne, rest) && file_index < sheet.files.size()) {
            // The new sheet lives in the cache folder, where the stock sheet's relative names
            // would no longer lead to the files.
            const fs::path target = file_index == patched_index ? patched : fs::absolute(sheet.files[file_index].path);
            const std::string name = target.string();
            // A quote or line break would end the quoted name early and corrupt the sheet, so such
            // a path is refused.
            if (name.find_first_of("\"\r\n") != std::string::npos) {
                if (error) *error = "disc path cannot be written into a cue sheet: " + name;
                return false;
            }
            line = "FILE \"" + name + "\"" + line.substr(rest);
            ++file_index;
        }
        result += line;
        result += '\n';
    }
    return psx::atomic_write_file(out, result, error);
}

// Milliseconds the decoder may take: generous for the output's size.
int decode_timeout_ms(uint64_t output_bytes) {
    if (g_derived_disc_timeout_ms > 0) return g_derived_disc_timeout_ms;
    // Two minutes plus one second for each full MiB, at most an hour. An output of 700 MiB gets
    // 120000 + 700000 = 820000 ms; the limit is reached at 3480 MiB.
    const uint64_t ms = 120000 + output_bytes / (1u << 20) * 1000;
    return int(std::min<uint64_t>(ms, 3600000));
}

}  // namespace

// Zero or less selects the computed time; a positive value replaces it, without the one-hour
// limit.
int g_derived_disc_timeout_ms = 0;

// Finds the file a derived-disc patch applies to: for a cue sheet the one holding the data track,
// else the disc path itself. file_index tells write_derived_cue which FILE line to replace; it is
// 0 for a disc without a sheet. An empty path means failure.
fs::path raw_image_path(const fs::path& disc, std::string* error, uint64_t* file_index) {
    if (file_index) *file_index = 0;
    if (lower_extension(disc) != ".cue") return disc;
    const CueSheet sheet = parse_cue_sheet(disc);
    if (!sheet.readable) {
        if (error) *error = "cannot open disc CUE: " + disc.string();
        return {};
    }
    if (sheet.files.empty()) {
        if (error) *error = "disc CUE has no source file: " + disc.string();
        return {};
    }
    // An index outside the list falls back to the first file, so the access below stays in range.
    const uint64_t i = sheet.data_file_index() < sheet.files.size() ? sheet.data_file_index() : 0;
    if (file_index) *file_index = i;
    return sheet.files[i].path.lexically_normal();
}

// Looks at the file's type and size, not its content; the digest is compared in
// derived_disc_for_plan before a new file gets its cache name. symlink_status does not follow
// links, so a symbolic link is refused. Serves the finished temporary file as well.
bool valid_cached_disc(const fs::path& file, const ModResolution::DerivedDisc& disc) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return false;
    const uintmax_t size = fs::file_size(file, ec);
    return !ec && disc.output_size > 0 && size == uintmax_t(disc.output_size);
}

// Decodes patch against source into output, which must not exist yet. On failure a partial output
// may remain, and the caller removes it.
bool run_xdelta_decode(const fs::path& decoder, const fs::path& source, const fs::path& patch,
                       const fs::path& output, uint64_t expected_size, std::string* error) {
    std::string refused;
    const int fd = psx::open_for_writing(output, psx::WriteMode::CreateNew, &refused).release();
    if (fd < 0) {
        if (error) *error = "cannot create derived-disc output " + output.string() + ": " + refused;
        return false;
    }
    psx::SpawnOptions o;
    // xdelta3 reads extra options from this variable; removing it keeps the player's environment
    // from changing the command.
    o.remove_env.push_back("XDELTA");
    o.stdin_null = true;
    o.stdout_to_fd = fd;
    // Puts the size limit on the child, so a patch that expands too far is stopped while writing
    // instead of filling the disk. At least 1 is passed even for an expected size of 0.
    o.max_file_bytes = std::max<uint64_t>(expected_size, 1);
    psx::ChildProcess child;
    std::string why;
    // -D -R: never run the outside (de)compressors a patch may name; -c: the
    // output goes to the file created above, which nothing else can own.
    const std::vector<std::string> argv = {decoder.string(), "-D", "-R", "-d", "-n", "-c", "-s",
                                           source.string(),  patch.string()};
    const bool started = psx::spawn_process(argv, o, child, &why);
    ::close(fd);
    if (!started) {
        if (error) *error = "cannot start trusted xdelta3 decoder (" + why + ")";
        return false;
    }
    const int timeout = decode_timeout_ms(expected_size);
    int code = -1;
    if (!psx::wait_process(child, timeout, &code)) {
        // Ends the whole group, so helpers the decoder may have started do not live on and keep
        // writing.
        psx::kill_process_group(child);
        if (error) *error = "trusted xdelta3 decoder did not finish within " + std::to_string(timeout / 1000) +
                            " s; stopped";
        return false;
    }
    // 128 plus the signal number is how a child ended by a signal is reported; SIGXFSZ is raised
    // when a write passes the file-size limit set above.
    if (code == 128 + SIGXFSZ) {
        if (error) *error = "trusted xdelta3 decoder stopped: the patch expands past the expected " +
                            std::to_string(expected_size) + " bytes";
        return false;
    }
    if (code != 0) {
        if (error) *error = "trusted xdelta3 decoder failed with exit code " + std::to_string(unsigned(code));
        return false;
    }
    return true;
}

namespace {

// A file's own bytes, whatever its name says it holds.
bool plain_file_sha256(const fs::path& path, std::string& digest, std::string* err) {
    digest.clear();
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

}  // namespace

// An empty path succeeds with an empty digest, which stands for no disc. Otherwise the path is
// first resolved to its mount path, and the given path is used if that yields none.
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
    return plain_file_sha256(path, digest, err);
}

// Wraps sha256_file with launch timing and a counter; the counter leaves out calls without a disc,
// as nothing is read for them.
bool measured_disc_digest(const fs::path& disc, std::string& digest, std::string* err) {
    HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH);
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    const bool ok = sha256_file(disc, digest, err);
    scope.set_ok(ok);
    return ok;
}

// Hashes the stock bytes each overlay would cover, one piece at a time, and stops at the first
// mismatch. The range is as long as the payload. CHD images go through the disc reader because
// their file offsets are not disc offsets; other images are read from the first file.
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
                // Splits the offset into sector and position. In the raw view 5000 is sector 2,
                // position 296, so the first piece has at most 2352 - 296 = 2056 bytes.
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
            const fs::path file = first_image_file(r);
            if (file.empty()) return false;
            // Streamed through the door's handle.
            uint64_t file_size = 0;
            const psx::FileHandle in = psx::open_regular_file(file, nullptr, &file_size);
            if (!in) {
                r.last_error = "cannot open stock image range: " + file.string();
                return false;
            }
            bool raw_file = false;
            // The raw view needs no geometry, as its offsets are used directly; for user data the
            // sector size stored in the file decides whether they must be converted.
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
                    // Maps a user-data offset into a file of 2352-byte sectors, stepping over the
                    // 24 bytes ahead of the user data. For 5000 that is sector 2, position 904, so
                    // 2 * 2352 + 24 + 904 = 5632, and the piece ends after at most 1144 bytes, at
                    // the end of the sector's data.
                    at = (offset / 2048) * 2352 + 24 + pos;
                }
                // Bounds the piece by the buffer; in the direct case chunk is still the whole
                // remainder.
                chunk = std::min<uint64_t>(chunk, 2048);
                // Testing at first keeps the subtraction from wrapping below zero, and avoids a
                // sum that could overflow.
                if (at > file_size || chunk > file_size - at) {
                    r.last_error = "overlay expected range exceeds stock image";
                    return false;
                }
                if (psx::read_at(in.get(), buf, chunk, at) != int64_t(chunk)) {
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

// Leaves out empty and returns true for a plan without a derived disc; otherwise uses the plan's
// first one. Order: check the patch, look in the cache, choose a writable folder, decode, check,
// rename, publish.
bool derived_disc_for_plan(RuntimeMods& r, const ModResolution& plan, fs::path& out) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = plan.derived_discs.front();
    std::string patch_digest;
    // A patch is a file, whatever its name: never read as a disc image.
    if (!plain_file_sha256(d.patch, patch_digest, nullptr) || patch_digest != d.patch_sha256) {
        r.last_error = d.package_id + ": derived-disc patch checksum failed";
        return false;
    }
    if (d.output_size <= 0) {
        r.last_error = d.package_id + ": derived disc has no output size";
        return false;
    }
    uint64_t file_index = 0;
    const fs::path source = raw_image_path(r.disc_path, &r.last_error, &file_index);
    if (source.empty()) return false;
    const bool cue = lower_extension(r.disc_path) == ".cue";
    // The mods folder keeps derived discs; where the player cannot write it
    // (a read-only install) the state folder's mod_cache does instead.
    fs::path cache = r.manager.mods_root() / "cache";
    fs::path cached = cache / (plan.fingerprint + ".bin");
    // A cue-sheet disc mounts through its own sheet with the patched file in.
    auto publish = [&]() {
        if (!cue) {
            out = cached;
            return true;
        }
        const fs::path cached_cue = cache / (plan.fingerprint + ".cue");
        if (!write_derived_cue(r.disc_path, parse_cue_sheet(r.disc_path), file_index, fs::absolute(cached), cached_cue,
                               &r.last_error))
            return false;
        out = cached_cue;
        return true;
    };
    // Asked before the folder is tested for writing; for a disc without a cue sheet, a read-only
    // folder that already holds the result is enough.
    if (valid_cached_disc(cached, d)) return publish();
    std::error_code ec;
    fs::create_directories(cache, ec);
    // create_directories reports no error for a folder that already exists, so write access needs
    // its own test. errno is read straight afterwards, before another call can change it.
    if (ec || ::access(cache.c_str(), W_OK) != 0) {
        const std::string why = ec ? ec.message() : std::strerror(errno);
        char state_cache[4096];
        if (psx_report_folder_below("mod_cache", state_cache, sizeof state_cache) != 0) {
            r.last_error = "cannot create derived-disc cache: " + why;
            return false;
        }
        std::printf("kestrune: %s cannot keep derived discs (%s); they go into %s\n", cache.string().c_str(),
                    why.c_str(), state_cache);
        cache = state_cache;
        cached = cache / (plan.fingerprint + ".bin");
        // An earlier run may have built the disc in the state folder already.
        if (valid_cached_disc(cached, d)) return publish();
    }
    const fs::path decoder = decoder_path(r);
    if (!fs::is_regular_file(decoder, ec)) {
        r.last_error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
        return false;
    }
    // The process id keeps two running programs from decoding into the same file. A leftover of
    // that name is removed first, because the decoder's output has to be created new.
    const fs::path temp = cache / (plan.fingerprint + ".tmp." + std::to_string(getpid()));
    psx::remove_file(temp);
    std::printf("kestrune: building derived disc for %s...\n", d.package_id.c_str());
    auto drop = [&](const std::string& why) {
        psx::remove_file(temp);
        if (!why.empty()) r.last_error = why;
        return false;
    };
    // The empty reason makes drop keep the more precise message that run_xdelta_decode put into
    // last_error.
    if (!run_xdelta_decode(decoder, source, d.patch, temp, uint64_t(d.output_size), &r.last_error)) return drop("");
    if (!valid_cached_disc(temp, d)) return drop(d.package_id + ": derived disc has the wrong output size");
    std::string out_digest;
    // Must come before the rename: later runs accept the cached name without hashing it again.
    if (!plain_file_sha256(temp, out_digest, nullptr) || out_digest != d.output_sha256)
        return drop(d.package_id + ": derived disc checksum failed");
    // Source and target are in the same folder, so the finished file takes its cache name in one
    // step and a half-written disc does not appear under it.
    if (std::string why; !psx::rename_file(temp, cached, psx::RenameMode::Replace, &why))
        return drop("cannot publish derived-disc cache: " + why);
    std::printf("kestrune: cached derived disc %s\n", cached.string().c_str());
    return publish();
}

}  // namespace KestruneV4
