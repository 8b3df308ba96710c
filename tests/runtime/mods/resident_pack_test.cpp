// Resident packs: preparing on a test disc, reuse and rejection of the disc
// cache, the pack file reader against damaged files, pruning, the queries,
// the read-event ring and the JSON reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "mods/host_sha256.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "mods/runtime_mods.h"
#include "psx_checksum.h"
#include "psx_mod_memory.h"
#include "psx_mod_plugin.h"
#include "psx_resident.h"
#include "runtime/disc/disc_fixtures.h"
#include "tests/runtime/mods/mod_tree.h"
#include "tests/support/fuzz_replay.h"

// The declaration must keep C linkage to match the fuzz entry point; the corpus test near the end
// passes it to the replay helper.
extern "C" int fuzz_resident_pack_one(const uint8_t* data, size_t size);

using namespace KestruneV4;
using namespace KestruneV4::resident;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Looks the name up in a snapshot of the counters. A name that is not in the snapshot reads as 0,
// so a test can take a baseline before the counter has ever been raised.
uint64_t counter(const char* name) {
    const char* names[128];
    uint64_t values[128], vblanks[128];
    const int n = psx_mod_counters_snapshot(names, values, vblanks, 128, nullptr);
    // The second bound keeps the loop inside the arrays if the snapshot reports more counters than
    // the 128 slots given to it.
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0) return values[i];
    return 0;
}

std::string hex_of(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    // 64 hex digits for the 32 digest bytes, plus the terminator.
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

// Repeatable content that differs by seed: seed 1 gives 1, 8, 15 and so on, wrapping at 256.
// Different seeds matter because equal contents would be merged into one blob.
disc_test::Bytes pattern(size_t n, uint8_t seed) {
    disc_test::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Sets or, with a null value, unsets an environment variable for the lifetime of the object, then
// restores what was there. Nested guards on one variable unwind correctly because locals are
// destroyed in reverse order.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set to an empty string; old is empty in
    // both cases.
    bool had;
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // The text is copied before setenv runs, since the pointer from getenv may not survive a
        // change to the environment.
        if (had) old = v;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvGuard() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// A disc with three files (two of them identical), a committed plan, and
// the cache in the test folder.
struct Disc {
    // Member order matters: cache is built from t, and env from cache. On destruction env goes
    // first, so the variable is restored before the test tree is torn down.
    modtest::Tree t;
    disc_test::Bytes a = pattern(5000, 1), c = pattern(2048, 9);
    fs::path cache = t.dir.path / "cache";
    EnvGuard env{"PSX_RESIDENT_CACHE", cache.c_str()};
    Disc() {
        // The image has to be in place before the commit below, which is given the same path.
        disc_test::write_file(
            t.disc, disc_test::build_iso("GAME", {{"SYSTEM.CNF", disc_test::text("BOOT = x\n")},
                                                  {"DATA/A.BIN", a},
                                                  {"DATA/B.BIN", a},
                                                  {"C.BIN", c}},
                                         60));
        t.add("p", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n");
        std::string err;
        EXPECT_TRUE(t.start(&err)) << err;
        EXPECT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
        // The pack cache is used only with a committed plan, which shows as a non-empty
        // fingerprint; without one the cache tests would see uncached packs.
        EXPECT_FALSE(mod_runtime_fingerprint().empty());
    }
};

// Rounds up to whole 2048-byte sectors with zero fill: 5000 gives (5000 + 2047) / 2048 = 3
// sectors, so 6144 bytes, while 2048 stays as it is. The digest in a file spec is compared with
// the padded contents, not the bare file.
std::vector<uint8_t> padded(const disc_test::Bytes& b) {
    std::vector<uint8_t> out(b.begin(), b.end());
    out.resize((out.size() + 2047) / 2048 * 2048);
    return out;
}

// Emits two blobs for each file: kind 1 is the first 16 bytes with a tag, kind 2 the whole input
// without one. If the first emit fails the second is skipped and 0 is returned. The input must
// hold at least 16 bytes.
int derive_head_and_copy(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t size, int, void*) {
    const uint8_t tag[16] = {'h', 'e', 'a', 'd'};
    return psx_resident_emit(sink, file, 1, tag, bytes, 16) && psx_resident_emit(sink, file, 2, nullptr, bytes, size);
}

// File 1 emits a blob in the name of file 0, which the library refuses. File 0 has no predecessor
// and names itself, so it passes and the failure is reported for the second file.
int derive_for_previous(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t, int, void*) {
    return psx_resident_emit(sink, file ? file - 1 : 0, 1, nullptr, bytes, 4);
}

// Fields not set here stay zero: no derive callback and strict off. The spec only points at the
// file array and the strings, so these must outlive its use.
PSXResidentSpec spec_of(const PSXResidentFileSpec* files, uint32_t count, const char* format = "fmt") {
    PSXResidentSpec s{};
    s.size = sizeof s;
    s.title = "title";
    s.format = format;
    s.files = files;
    s.file_count = count;
    return s;
}

// Cuts the state text out of the status report by searching for the exact start of the record, so
// it depends on the field order title, format, state. Returns an empty string when there is no
// such record. The reference is to a static that the next call overwrites.
const std::string& state_of(const char* title, const char* format) {
    static std::string found;
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), uint32_t(buf.size())), 1);
    const std::string json = buf.data();
    const std::string head = "{\"title\":\"" + std::string(title) + "\",\"format\":\"" + format + "\",\"state\":\"";
    const size_t at = json.find(head);
    found = at == std::string::npos ? "" : json.substr(at + head.size(), json.find('"', at + head.size()) - at - head.size());
    return found;
}

}  // namespace

TEST(ResidentPack, PrepareBuildsThenVerifiesFromTheCacheAndRebuildsADamagedFile) {
    Disc d;
    // The upper-case digest has a valid length and so passes the request check; it can only fail
    // the comparison with the file.
    const std::string a_hex = hex_of(padded(d.a)), upper(64, 'A');
    // The second path has a leading slash and lower-case letters yet finds DATA/B.BIN. The entries
    // with size 0 are accepted although the files are 5000 and 2048 bytes long, so 0 does not pin
    // a size.
    const PSXResidentFileSpec files[] = {{"DATA/A.BIN", 5000, a_hex.c_str()},
                                         {"/data/b.bin", 0, nullptr},
                                         {"C.BIN", 0, upper.c_str()}};
    PSXResidentSpec spec = spec_of(files, 3);
    spec.derive = derive_head_and_copy;
    // Counters keep running across prepares, so the test compares differences from these baselines
    // instead of absolute values.
    const uint64_t prepared = counter("resident.prepared"), verified = counter("resident.verified"),
                   rejected = counter("resident.cache_rejected");

    PSXResidentPack* pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state_of("title", "fmt"), "prepared");
    EXPECT_EQ(counter("resident.prepared"), prepared + 1);
    ASSERT_EQ(psx_resident_file_count(pack), 3u);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 1u) << "matches its digest";
    EXPECT_EQ(psx_resident_file_stock(pack, 1), 0u) << "no digest given";
    EXPECT_EQ(psx_resident_file_stock(pack, 2), 0u) << "an upper-case digest never matches";
    // Files 1 and 2 both count as modified: one has no digest to match and the other has one that
    // cannot match.
    EXPECT_EQ(psx_resident_modified_files(pack), 2u);
    uint32_t size = 0, pad = 0;
    const uint8_t* a = psx_resident_file(pack, 0, &size, &pad);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(pad, 6144u);
    EXPECT_EQ(std::memcmp(a, d.a.data(), 5000), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(psx_resident_file(pack, 1, nullptr, nullptr), a) << "identical files share one blob";
    uint32_t lba = 0, disc_size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("C.BIN", &lba, &disc_size), 1);
    EXPECT_EQ(psx_resident_file_lba(pack, 2), lba);
    // Derived: a 16-byte head and a copy of the file (which shares its blob).
    ASSERT_EQ(psx_resident_derived_count(pack), 6u);
    // The start value 9 is not a valid file index here, so the check on file proves that the call
    // wrote it.
    uint32_t file = 9, kind = 0, dsize = 0;
    uint8_t tag[16];
    // Blobs are numbered in the order they were emitted, two for each file: 0 and 1 belong to file
    // 0, 2 and 3 to file 1, 4 and 5 to file 2. Index 5 is therefore the full copy of C.BIN.
    const uint8_t* copy = psx_resident_derived(pack, 5, &file, &kind, tag, &dsize);
    EXPECT_EQ(file, 2u);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(dsize, 2048u);
    EXPECT_EQ(copy, psx_resident_file(pack, 2, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(tag, std::string(16, '\0').data(), 16), 0) << "a null tag is 16 zero bytes";
    const fs::path cached = d.cache / "title" / "";
    ASSERT_TRUE(fs::is_directory(cached));
    int packs = 0;
    fs::path pack_file;
    // Counts the cache entries and remembers the path, which is needed further down to damage that
    // very file.
    for (const auto& e : fs::directory_iterator(cached)) {
        ++packs;
        pack_file = e.path();
    }
    EXPECT_EQ(packs, 1);
    EXPECT_THAT(pack_file.filename().string(), ::testing::StartsWith("fmt-"));

    // Again: reused from the cache, with the same contents.
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state_of("title", "fmt"), "verified");
    EXPECT_EQ(counter("resident.verified"), verified + 1);
    EXPECT_EQ(psx_resident_derived_count(pack), 6u);
    EXPECT_EQ(std::memcmp(psx_resident_file(pack, 0, nullptr, nullptr), d.a.data(), 5000), 0);

    // One byte of the blob area changed: refused, counted, rebuilt.
    {
        // Opening for both reading and writing keeps the existing contents; an output-only stream
        // would truncate the file. The inner scope closes the stream, so the changed byte is on
        // disk before the next prepare reads it.
        std::fstream f(pack_file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-100, std::ios::end);
        f.put('\x7F');
    }
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(state_of("title", "fmt"), "prepared");
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    pack = psx_resident_prepare(&spec);
    EXPECT_EQ(state_of("title", "fmt"), "verified") << "the rebuilt file replaced the damaged one";

    // The reports: one record per pair, the pack's numbers.
    std::vector<char> buf(4096);
    ASSERT_EQ(psx_resident_status_json(buf.data(), uint32_t(buf.size())), 1);
    EXPECT_THAT(std::string(buf.data()), HasSubstr("\"files\":3,\"modified\":2,\"derived\":6"));
    // The length excludes the terminator, so a buffer of len bytes is one too small and len + 1 is
    // the smallest that works.
    const size_t len = std::strlen(buf.data());
    EXPECT_EQ(psx_resident_status_json(buf.data(), uint32_t(len)), 0) << "no room for the terminator";
    EXPECT_EQ(psx_resident_status_json(buf.data(), uint32_t(len + 1)), 1);
}

// A bad request must be turned away before a status record exists, unlike a valid request that
// fails later and is reported with the state "failed".
TEST(ResidentPack, InvalidRequestsAreRefusedAndRecordNothing) {
    Disc d;
    const PSXResidentFileSpec good[] = {{"C.BIN", 0, nullptr}};
    const PSXResidentFileSpec short_digest[] = {{"C.BIN", 0, "abc"}};
    const PSXResidentFileSpec empty_path[] = {{"", 0, nullptr}};
    struct Case {
        PSXResidentSpec spec;
        const char* why;
    };
    // Starts each case from a valid spec and changes one thing, so a refusal can be put down to
    // that change. The base format contains a dot, which a format may have and a title may not.
    auto with = [&](auto change) {
        PSXResidentSpec s = spec_of(good, 1, "ok.fmt-1_x");
        change(s);
        return s;
    };
    const Case cases[] = {
        {with([](PSXResidentSpec& s) { s.size = 71; }), "size 71"},
        {with([](PSXResidentSpec& s) { s.title = "a.b"; }), "dot in title"},
        {with([](PSXResidentSpec& s) { s.title = "a/b"; }), "slash in title"},
        {with([](PSXResidentSpec& s) { s.title = ""; }), "empty title"},
        {with([](PSXResidentSpec& s) { s.format = "a b"; }), "space in format"},
        {with([](PSXResidentSpec& s) { s.file_count = 0; }), "no files"},
        {with([](PSXResidentSpec& s) { s.strict = 2; }), "strict 2"},
        {with([&](PSXResidentSpec& s) { s.files = short_digest; }), "digest of 3 characters"},
        {with([&](PSXResidentSpec& s) { s.files = empty_path; }), "empty path"},
    };
    const uint64_t before = counter("resident.invalid_spec");
    std::vector<char> status(1 << 16);
    psx_resident_status_json(status.data(), uint32_t(status.size()));
    // The report may already hold records from earlier prepares, so the test compares it before
    // and after instead of expecting it to be empty.
    const std::string report = status.data();
    for (const Case& c : cases) EXPECT_EQ(psx_resident_prepare(&c.spec), nullptr) << c.why;
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    // Nine cases plus the null request: each refusal must raise the counter once, so it grows by
    // 10.
    EXPECT_EQ(counter("resident.invalid_spec"), before + std::size(cases) + 1);
    psx_resident_status_json(status.data(), uint32_t(status.size()));
    EXPECT_EQ(report, status.data()) << "no status record was created";
    // The control case: the unchanged base spec must succeed, otherwise the refusals above would
    // prove nothing.
    const PSXResidentSpec ok = with([](PSXResidentSpec&) {});
    EXPECT_NE(psx_resident_prepare(&ok), nullptr) << "letters, digits, dots, hyphens and underscores";
}

TEST(ResidentPack, FailuresNameTheFileAndTheCacheDegradesToMemory) {
    Disc d;
    // A well-formed digest that C.BIN does not have. It passes the request check, so the failure
    // comes from comparing the contents.
    const std::string wrong = std::string(64, '0');
    const PSXResidentFileSpec strict_files[] = {{"C.BIN", 0, wrong.c_str()}};
    PSXResidentSpec s = spec_of(strict_files, 1, "strict");
    s.strict = 1;
    const uint64_t failed = counter("resident.prepare_failed");
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(state_of("title", "strict"), "failed");
    EXPECT_EQ(counter("resident.prepare_failed"), failed + 1);
    std::vector<char> buf(1 << 16);
    psx_resident_status_json(buf.data(), uint32_t(buf.size()));
    EXPECT_THAT(std::string(buf.data()), HasSubstr("C.BIN: differs from the original disc"));
    s.strict = 0;
    EXPECT_NE(psx_resident_prepare(&s), nullptr) << "not strict: the file counts as modified";

    const PSXResidentFileSpec missing[] = {{"NOPE.BIN", 0, nullptr}};
    PSXResidentSpec m = spec_of(missing, 1, "missing");
    EXPECT_EQ(psx_resident_prepare(&m), nullptr);
    psx_resident_status_json(buf.data(), uint32_t(buf.size()));
    EXPECT_THAT(std::string(buf.data()), HasSubstr("NOPE.BIN: not found on the disc"));

    // C.BIN comes first so that its own derive step succeeds; the error then has to name
    // DATA/A.BIN, the file being processed when the wrong index was emitted.
    const PSXResidentFileSpec two[] = {{"C.BIN", 0, nullptr}, {"DATA/A.BIN", 0, nullptr}};
    PSXResidentSpec bad_derive = spec_of(two, 2, "derive");
    bad_derive.derive = derive_for_previous;
    EXPECT_EQ(psx_resident_prepare(&bad_derive), nullptr);
    psx_resident_status_json(buf.data(), uint32_t(buf.size()));
    EXPECT_THAT(std::string(buf.data()), HasSubstr("DATA/A.BIN: derived blob names another file"));

    // No cache folder anywhere: the pack lives in memory only.
    EnvGuard e1("PSX_RESIDENT_CACHE", nullptr), e2("LOCALAPPDATA", nullptr), e3("XDG_CACHE_HOME", nullptr),
        e4("HOME", nullptr);
    // Having no directory to write to counts as a failed cache write, although the prepare itself
    // succeeds and returns a usable pack.
    const uint64_t write_failed = counter("resident.cache_write_failed");
    PSXResidentSpec mem = spec_of(two, 2, "mem");
    EXPECT_NE(psx_resident_prepare(&mem), nullptr);
    EXPECT_EQ(state_of("title", "mem"), "prepared (memory only: no cache directory)");
    EXPECT_EQ(counter("resident.cache_write_failed"), write_failed + 1);

    // Without a committed plan the cache is not used at all.
    state().committed = ModResolution{};
    // The fingerprint follows the committed resolution, so clearing that empties it. The cache
    // variables are still unset here, yet the state names the missing plan: that reason takes
    // precedence over the missing directory.
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
    EXPECT_NE(psx_resident_prepare(&mem), nullptr);
    EXPECT_EQ(state_of("title", "mem"), "prepared (uncached: no mod plan)");
}

namespace {

// A small valid pack in memory: two files, one derived blob.
struct MemoryPack {
    // The pack is put together by hand, without a disc or a cache folder, and bytes holds its file
    // image: the head followed by the blob area. Tests alter copies of bytes and feed them to
    // parse.
    PSXResidentPack pack;
    Key key{};
    std::vector<uint8_t> bytes;
    MemoryPack() {
        key.fill(0x42);
        PSXResidentSink sink;
        sink.pack = &pack;
        sink.file_count = 2;
        const std::vector<uint8_t> f0(2048, 1), f1(4096, 2);
        // The numbers are first sector, real size, padded size, stock flag and blob index. File 0
        // starts at sector 100 and file 1 at sector 50, out of order on purpose so that the sector
        // index has something to sort.
        pack.files.push_back({100, 2000, 2048, 1, add_blob(sink, f0.data(), 2048)});
        pack.files.push_back({50, 4096, 4096, 0, add_blob(sink, f1.data(), 4096)});
        PSXResidentPack::DerivedRec d;
        d.file = 1;
        d.blob = add_blob(sink, "xyz", 3);
        pack.derived.push_back(d);
        // Has to run once the file list is complete, as it orders the files by first sector.
        index_lba(pack);
        bytes = pack_head(pack, key);
        bytes.insert(bytes.end(), pack.data.begin(), pack.data.end());
    }
    // Reads b through a range callback, as if it were a file, and checks it against this object's
    // own key and the file count the caller expects.
    bool parse(const std::vector<uint8_t>& b, uint32_t files = 2) const {
        PSXResidentPack out;
        auto source = [&](uint64_t off, uint64_t len, uint8_t* dst) {
            // The offset is tested first so that the subtraction cannot wrap below zero, and the
            // length is compared with what remains because off + len could overflow.
            if (off > b.size() || len > b.size() - off) return false;
            std::memcpy(dst, b.data() + off, size_t(len));
            return true;
        };
        return parse_pack(source, b.size(), key, files, out);
    }
};

// Rewrites the head checksum after a change, so that the later checks run.
void reseal(std::vector<uint8_t>& b, size_t head) {
    // The checksum covers the first head bytes and is stored directly behind them, so b must hold
    // at least head + 32 bytes.
    const auto sum = sha(b.data(), head);
    std::memcpy(b.data() + head, sum.data(), 32);
}

// Writes the low byte first: 0x12345678 becomes 78 56 34 12.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(ResidentPackFile, TheReaderRefusesEveryDamagedOrForeignFile) {
    MemoryPack m;
    ASSERT_TRUE(m.parse(m.bytes));
    // A fixed part of 64 bytes, two file records of 20, one derived record of 28 and three blob
    // records of 48, 276 in all. The file records start at 64, the derived record at 104 and the
    // blob records at 132; the checksum follows at 276.
    const size_t head = 64 + 2 * 20 + 28 + 3 * 48;
    struct Case {
        const char* what;
        // Cases that call reseal keep the checksum valid, so only the field check can refuse them.
        // The values sit just outside the rules: blob 3 of 0 to 2, file 2 of 0 to 1. The sector
        // case also lowers the real size to 10, so that it still fits within the padded 2047.
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"one byte longer", [](auto& b) { b.push_back(0); }},
        {"one byte shorter", [](auto& b) { b.pop_back(); }},
        {"63 bytes", [](auto& b) { b.resize(63); }},
        {"64 bytes", [](auto& b) { b.resize(64); }},
        {"a byte of the head", [&](auto& b) { b[head - 5] ^= 1; }},
        {"a byte of the blob area", [](auto& b) { b.back() ^= 1; }},
        {"version 2", [&](auto& b) { b[8] = 2; }},
        {"huge derived count", [&](auto& b) { put_u32(b, 16, 0xFFFFFFFFu); }},
        {"blob past the area", [&](auto& b) { put_u32(b, 64 + 40 + 28 + 96, 0x7FFFFFF0u), reseal(b, head); }},
        {"file names a missing blob", [&](auto& b) { put_u32(b, 64 + 16, 3), reseal(b, head); }},
        {"padded size not whole sectors",
         [&](auto& b) { put_u32(b, 64 + 8, 2047), put_u32(b, 64 + 4, 10), reseal(b, head); }},
        {"derived names a missing file", [&](auto& b) { put_u32(b, 64 + 40, 2), reseal(b, head); }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one change cannot hide another.
        std::vector<uint8_t> b = m.bytes;
        c.change(b);
        EXPECT_FALSE(m.parse(b)) << c.what;
    }
    EXPECT_FALSE(m.parse(m.bytes, 3)) << "another request's file count";
    MemoryPack other;
    other.key.fill(0x43);
    EXPECT_FALSE(other.parse(m.bytes)) << "another key";
}

TEST(ResidentPackFile, BlobsDeduplicateAndAlign) {
    MemoryPack m;
    EXPECT_EQ(m.pack.blobs.size(), 3u);
    for (const auto& b : m.pack.blobs) EXPECT_EQ(b.offset % 16, 0u);
    PSXResidentSink sink;
    sink.pack = &m.pack;
    // A new sink knows no blobs. Without filling its hash table from the pack, add_blob would not
    // recognise the repeated content and would store it a second time.
    for (uint32_t i = 0; i < m.pack.blobs.size(); ++i) sink.by_hash[m.pack.blobs[i].sha256] = i;
    const std::vector<uint8_t> again(2048, 1);
    EXPECT_EQ(add_blob(sink, again.data(), 2048), 0u) << "stored once";
    EXPECT_EQ(m.pack.lba_index, (std::vector<uint32_t>{1, 0})) << "ordered by first sector";
    // Only file 1 was added with a stock flag of 0.
    EXPECT_EQ(m.pack.modified, 1u);
}

TEST(ResidentPackFile, PruneKeepsTheNewestOfTheFormat) {
    disc_test::TempDir dir;
    const fs::path current = dir.path / "fmt-current.pack";
    std::ofstream(current) << "x";
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 4; ++i) {
        const fs::path p = dir.path / ("fmt-" + std::to_string(i) + ".pack");
        std::ofstream(p) << "x";
        // Ages run from 10 hours for fmt-0 down to 7 for fmt-3, which makes fmt-3 the newest of
        // the four. The time is set after the stream has closed, since a later write would replace
        // it.
        fs::last_write_time(p, now - std::chrono::hours(10 - i));
    }
    std::ofstream(dir.path / "other-0.pack") << "x";
    std::ofstream(dir.path / "fmt-9.pack.123.tmp") << "x";
    // The limit of 1 does not include the current pack, so two packs of this format remain. Files
    // of another format and names that do not end in .pack are left alone.
    prune(current, "fmt", 1);
    EXPECT_TRUE(fs::exists(current));
    EXPECT_TRUE(fs::exists(dir.path / "fmt-3.pack")) << "the newest older pack";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(dir.path / ("fmt-" + std::to_string(i) + ".pack")));
    EXPECT_TRUE(fs::exists(dir.path / "other-0.pack"));
    EXPECT_TRUE(fs::exists(dir.path / "fmt-9.pack.123.tmp"));
}

TEST(ResidentQueries, FindLbaServesWholeFilesAndNothingPastThem) {
    MemoryPack m;
    PSXResidentPack& p = m.pack;
    uint32_t file = 77;
    EXPECT_EQ(psx_resident_find_lba(&p, 49, 1, &file), nullptr) << "before the first file";
    // A miss leaves the output untouched, so the start value 77 is still there.
    EXPECT_EQ(file, 77u);
    const uint8_t* f0 = psx_resident_file(&p, 0, nullptr, nullptr);
    // The limit is the padded size, not the real one: file 0 has 2000 bytes but serves 2048, and
    // one byte more is refused.
    EXPECT_EQ(psx_resident_find_lba(&p, 100, 2048, &file), f0);
    EXPECT_EQ(file, 0u);
    EXPECT_EQ(psx_resident_find_lba(&p, 100, 2049, nullptr), nullptr);
    EXPECT_EQ(psx_resident_find_lba(&p, 101, 0, nullptr), f0 + 2048) << "just past its end";
    EXPECT_EQ(psx_resident_find_lba(&p, 102, 0, nullptr), nullptr);
    // Sector 51 is one sector into file 1, so the pointer is 2048 bytes in and exactly 2048 of its
    // 4096 bytes remain.
    EXPECT_EQ(psx_resident_find_lba(&p, 51, 2048, &file), psx_resident_file(&p, 1, nullptr, nullptr) + 2048);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(psx_resident_find_lba(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(psx_resident_file(&p, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(psx_resident_derived(&p, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(ResidentQueries, EventRingKeepsTheLastEventsAndReportsThem) {
    std::vector<char> buf(1 << 20);
    // The last argument caps the number of entries, so 0 gives the empty list.
    ASSERT_EQ(psx_resident_events_json(buf.data(), uint32_t(buf.size()), 0, ~0ull, 0), 1);
    const std::string empty = buf.data();
    EXPECT_THAT(empty, HasSubstr("\"capacity\":8192,\"entries\":[]}"));
    // Covers two special cases of the operation name: an empty one is reported as "?", and the tab
    // in the next one has to be escaped for the JSON to stay valid.
    psx_resident_record("", 1, 2, 3, 1);
    psx_resident_record("read\t", -1, 5, 2048, 0);
    ASSERT_EQ(psx_resident_events_json(buf.data(), uint32_t(buf.size()), 0, ~0ull, 2), 1);
    const std::string two = buf.data();
    EXPECT_THAT(two, HasSubstr("\"op\":\"?\",\"file\":1,\"lba\":2,\"bytes\":3,\"served\":1},{"));
    EXPECT_THAT(two, HasSubstr("\"op\":\"read\\u0009\",\"file\":-1,\"lba\":5,\"bytes\":2048,\"served\":0}]}"));
    // As many events as the ring holds, so both earlier ones are pushed out. The request for
    // 100000 below then yields 8192 entries.
    for (int i = 0; i < 8192; ++i) psx_resident_record("x", i, 0, 0, 0);
    ASSERT_EQ(psx_resident_events_json(buf.data(), uint32_t(buf.size()), 0, ~0ull, 100000), 1);
    const std::string all = buf.data();
    EXPECT_THAT(all, ::testing::Not(HasSubstr("\"op\":\"read")));
    size_t n = 0;
    // Each entry opens with its seq field, so counting that text counts the entries.
    for (size_t at = all.find("{\"seq\""); at != std::string::npos; at = all.find("{\"seq\"", at + 1)) ++n;
    EXPECT_EQ(n, 8192u);
    EXPECT_EQ(psx_resident_events_json(buf.data(), 10, 0, ~0ull, 1), 0);
}

TEST(FuzzCorpus, ResidentPack) { psx_test::replay_fuzz_corpus("resident_pack", fuzz_resident_pack_one); }

TEST(HostSha256, TheHostServiceIsUnavailableAndShaGivesTheStandardDigest) {
    uint8_t out[32];
    // The host service reports failure here, so the digests below show that sha works without it.
    EXPECT_FALSE(host_sha256_bytes("abc", 3, out));
    const auto empty = sha("", 0);
    char hex[65];
    psx_sha256_hex(empty.data(), hex);
    EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const auto abc = sha("abc", 3);
    psx_sha256_hex(abc.data(), hex);
    EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
