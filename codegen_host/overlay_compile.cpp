/*
 * Turns captured overlay code into compiled shards by running the code generator and then the
 * compiler as child processes. overlay_compile_captures gathers the current capture and its
 * history, cuts them into units, drops duplicates and passes each unit that has no finished shard
 * to overlay_compile_capture as a temporary ".cap" file. That function builds in a work folder of
 * its own and publishes a ".so" and a ".ranges" file into tag_dir. The unit's stem ties it
 * together: it names the temporary capture and both results, and it decides what counts as a
 * duplicate or as already built.
 */
#include "codegen_host/overlay_compile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_removal.h"
#include "platform/private_dir.h"
#include "platform/regular_file.h"
#include "psx_checksum.h"

namespace codegen_host {

namespace {

// What the program writes: a capture of the overlays one session met, the
// code generator's ranges of one shard, one compiled shard.
constexpr uint64_t kMaxCaptureBytes = uint64_t(64) << 20;
constexpr uint64_t kMaxManifestBytes = uint64_t(16) << 20;
constexpr uint64_t kMaxShardBytes = uint64_t(256) << 20;

// The child's environment is built here and handed to it; the program's own
// environment is never changed.
int run_child(const std::vector<std::string>& argv, std::string& log) {
    psx::SpawnOptions o;
    o.capture_stdout = true;
    // Both streams arrive through one pipe, so the log holds the tool's messages whichever stream
    // it used.
    o.merge_stderr = true;
    o.extra_env = {"LC_ALL=C"};
    psx::ChildProcess c;
    std::string err;
    if (!psx::spawn_process(argv, o, c, &err)) {
        log += err;
        // A process that could not be started gives -1; callers treat everything but 0 as failure
        // and show the log.
        return -1;
    }
    // Read to the end before waiting: a child with more output than the pipe holds would block on
    // writing, and a wait placed first would never return.
    log += psx::read_all_and_close(c.stdout_fd);
    int code = 1;
    if (!psx::wait_process(c, -1, &code)) code = 1;
    return code;
}

// Gives the name without ".cap", or an empty string for any other name, which the length check in
// overlay_compile_capture then refuses.
std::string stem_of(const std::string& capture) {
    std::string name = std::filesystem::path(capture).filename().string();
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".cap") == 0 ? name.substr(0, name.size() - 4) : "";
}

}  // namespace

bool overlay_compile_capture(const OverlayCompileTools& t, const std::string& capture, const std::string& tag_dir,
                             std::string* shard, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    const std::string stem = stem_of(capture);
    // Eight hex digits of base, an underscore and eight of CRC, as overlay_capture_units builds
    // it. Only the length is tested here.
    if (stem.size() != 17) return fail(capture + ": not a capture file name");
    std::string why;
    if (!psx::make_private_folders(t.cache_root, tag_dir, &why)) return fail(why);
    // mkdtemp replaces the X's in place, so from then on `work` holds the real folder name. The
    // folder lies inside tag_dir, which therefore has to be created first.
    std::string work = tag_dir + "/.build-XXXXXX";
    if (!::mkdtemp(work.data())) return fail("cannot create a work folder in " + tag_dir);
    // Set up only after the folder exists; from here on every return removes it, with whatever the
    // generator and compiler left there. Removal errors are dropped, since they do not change the
    // outcome.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code e;
            psx::remove_tree(dir, psx::RemovedTree::OverlayShardWork, e);
        }
    } cleanup{work};

    std::string bytes;
    if (!psx::read_regular_file(capture, bytes, kMaxCaptureBytes, &why)) return fail("cannot read " + capture + ": " + why);
    // The capture's CRC in the upper half and its length in the lower: CRC 1234ABCD over 0x1010
    // bytes becomes "1234abcd00001010".
    const uint64_t pair = uint64_t(~crc32_update(0xFFFFFFFFu, bytes.data(), bytes.size())) << 32 | uint32_t(bytes.size());
    char pair_hex[24];
    std::snprintf(pair_hex, sizeof pair_hex, "%016llx", static_cast<unsigned long long>(pair));
    std::string log;
    // The fixed stem "shard" determines the file names that the compiler call and the manifest
    // read below expect in the work folder.
    std::vector<std::string> gen = {t.generator, "--overlay-capture", capture, "--out-dir", work, "--stem", "shard",
                                    "--pair-id", pair_hex};
    if (!t.game_toml.empty()) gen.insert(gen.end(), {"--game-toml", t.game_toml});
    if (run_child(gen, log) != 0)
        return fail("the code generator failed: " + log);
    // Only the exports (marked in the generated code) stay visible: every
    // other function of the shard binds inside it, so calls between them are
    // direct and may be inlined, as they are in the program's own generated
    // code. The runtime's globals keep default visibility in the headers and
    // resolve against the program; the hot ones as fields of one block
    // (psx_hot_state.h), reached through one address.
    std::vector<std::string> cc = {t.compiler,     "-std=c++20",   t.opt,
                                   "-shared",      "-fPIC",        "-fvisibility=hidden",
                                   "-fno-semantic-interposition",  "-fno-plt",
                                   "-Wl,-Bsymbolic", "-ffp-contract=off", "-w",
                                   "-DPSX_CODEGEN_DEFAULT_VISIBILITY", "-DPSX_HOT_BLOCK"};
    for (const std::string& d : t.include_dirs) cc.insert(cc.end(), {"-I", d});
    cc.insert(cc.end(), {work + "/shard_functions.cpp", work + "/shard_exports.cpp", "-o", work + "/shard.so"});
    if (run_child(cc, log) != 0) return fail("the compiler failed: " + log);

    uint8_t digest[32];
    char hex[65];
    // An exit code of 0 is not taken as proof of output: the file has to be there and readable.
    if (psx_sha256_file((work + "/shard.so").c_str(), digest) != 0) return fail("the compiler wrote no shard");
    psx_sha256_hex(digest, hex);
    std::string manifest;
    if (!psx::read_regular_file(work + "/shard.ranges", manifest, kMaxManifestBytes))
        return fail("the code generator wrote no manifest");
    // Records the shard's digest in the manifest, which ties this ".ranges" file to the one ".so"
    // it was made with.
    manifest += std::string("# kestrune shard sha256 ") + hex + "\n";
    // The shard first, its manifest last: the loader takes neither without
    // the other.
    const std::string so = tag_dir + "/" + stem + ".so", ranges = tag_dir + "/" + stem + ".ranges";
    // The chain stops at the first failure, so a shard that could not be written does not get a
    // new manifest.
    std::string so_bytes, err;
    if (!psx::read_regular_file(work + "/shard.so", so_bytes, kMaxShardBytes, &err) ||
        !psx::atomic_write_file(so, so_bytes, &err) ||
        !psx::atomic_write_file(ranges, manifest, &err))
        return fail("cannot write the shard: " + err);
    if (shard) *shard = so;
    return true;
}

// Failures are counted and reported one by one, and the remaining files and units are still
// processed. Either callback may be empty.
OverlayCompileCounts overlay_compile_captures(const OverlayCompileTools& t, const std::string& captures,
                                              const std::string& tag_dir,
                                              const std::function<void(const std::string&)>& published,
                                              const std::function<void(const std::string&)>& failure) {
    namespace fs = std::filesystem;
    OverlayCompileCounts n;
    std::vector<std::string> files = {captures};
    std::vector<std::string> history;
    std::error_code ec;
    // With the error_code form a missing history folder gives an empty loop instead of an
    // exception, so history is optional.
    for (const auto& e : fs::directory_iterator(captures + ".d", ec))
        if (e.is_regular_file() && e.path().extension() == ".json") history.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the order of units, and so of the builds,
    // repeatable.
    std::sort(history.begin(), history.end());
    files.insert(files.end(), history.begin(), history.end());
    std::vector<OverlayCaptureUnit> units;
    std::vector<std::string> seen;
    for (const std::string& f : files) {
        std::string text, err;
        psx::OpenedFile opened = psx::open_file(f, kMaxCaptureBytes);
        if (opened.status == psx::OpenedFile::Missing) continue;  // no capture yet
        if (!psx::read_opened_file(opened, text, &err)) {
            // Something at a capture's name that is none: said, not taken for no capture.
            ++n.failed;
            if (failure) failure(f + ": cannot be read (" + err + ")");
            continue;
        }
        std::vector<OverlayCaptureUnit> us;
        if (!overlay_capture_units(text, us, &err)) {
            ++n.failed;
            if (failure) failure(f + ": " + err);
            continue;
        }
        // Captures of one session and the next often overlap. An equal stem means the same base
        // and unit CRC, so the first one found is kept and the current capture goes ahead of the
        // history.
        for (OverlayCaptureUnit& u : us)
            if (std::find(seen.begin(), seen.end(), u.stem) == seen.end()) {
                seen.push_back(u.stem);
                units.push_back(std::move(u));
            }
    }
    std::string why;
    std::string work = tag_dir + "/.units-XXXXXX";
    // Without a work folder no unit can be built, so this counts as one failure however many units
    // are waiting. An empty `why` is taken to mean that mkdtemp failed.
    if (!psx::make_private_folders(t.cache_root, tag_dir, &why) || !::mkdtemp(work.data())) {
        ++n.failed;
        if (failure) failure(why.empty() ? "cannot create a work folder in " + tag_dir : why);
        return n;
    }
    for (const OverlayCaptureUnit& u : units) {
        const std::string so = tag_dir + "/" + u.stem + ".so";
        // Both files are required. As the manifest is published last, a run that stopped between
        // the two writes leaves a ".so" alone, and the unit is built again.
        if (fs::exists(so, ec) && fs::exists(tag_dir + "/" + u.stem + ".ranges", ec)) {
            ++n.skipped;
            continue;
        }
        const std::string unit = work + "/" + u.stem + ".cap";
        std::string shard, err;
        // The unit is written under its stem because overlay_compile_capture derives the names of
        // its results from the capture's file name.
        if (psx::atomic_write_file(unit, u.koc1, &err) && overlay_compile_capture(t, unit, tag_dir, &shard, &err)) {
            ++n.ok;
            if (published) published(shard);
        } else {
            ++n.failed;
            if (failure) failure(u.stem + ": " + err);
        }
    }
    // Reached by every path once the folder exists, as the loop above has no early return.
    psx::remove_tree(work, psx::RemovedTree::OverlayUnitsWork, ec);
    return n;
}

}  // namespace codegen_host
