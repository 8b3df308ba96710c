/*
 * Builds small PlayStation discs in memory and writes them out for the tests. build_iso lays a
 * file tree out as a cooked image of 2048-byte sectors, and to_raw wraps such an image in
 * 2352-byte sectors of either mode. The results are plain byte vectors with no shared state, so a
 * test may patch one before it goes to write_file. make_chd works on files instead: it runs chdman
 * on a cue sheet, so the cue and the tracks it names must be written first.
 */
#include "disc_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "chd/cd_ecc.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "tests/support/chd_sector.h"

namespace fs = std::filesystem;

namespace disc_test {

namespace {

// Stores v twice in eight bytes, little-endian and then big-endian, as ISO 9660 does for 32-bit
// fields: 18 becomes 12 00 00 00 00 00 00 12 in hex.
void put733(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

// The 16-bit form of the same pairing, in four bytes: 2048 (0x0800) becomes 00 08 08 00.
void put723(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A record is 33 fixed bytes and the id, padded to an even length: SYSTEM.CNF;1 has 12 characters,
// so 45 rounds up to 46. The length is kept in one byte, which limits an id to 221 characters. The
// constant date keeps the image bytes equal from run to run.
Bytes dir_record(const std::string& id, uint32_t lba, uint32_t size, bool dir) {
    const size_t id_len = id.size();
    size_t len = 33 + id_len;
    if (len & 1) ++len;
    Bytes r(len, 0);
    r[0] = uint8_t(len);
    put733(&r[2], lba);
    put733(&r[10], size);
    r[18] = 99, r[19] = 1, r[20] = 1;
    r[25] = dir ? 2 : 0;
    put723(&r[28], 1);
    r[32] = uint8_t(id_len);
    std::memcpy(&r[33], id.data(), id_len);
    return r;
}

// Packs records into whole sectors; a record never crosses a sector end.
Bytes pack_records(const std::vector<Bytes>& records) {
    Bytes out;
    size_t used = 0;
    for (const Bytes& r : records) {
        // With 2040 bytes used, a 46-byte record does not fit: eight zeros fill the sector and the
        // record opens the next one. After an exactly full sector the padding is 0 bytes.
        if (used + r.size() > 2048) {
            out.resize(out.size() + (2048 - used), 0);
            used = 0;
        }
        out.insert(out.end(), r.begin(), r.end());
        used += r.size();
    }
    out.resize((out.size() + 2047) / 2048 * 2048, 0);
    if (out.empty()) out.resize(2048, 0);
    return out;
}

// Two decimal digits in one byte, for 0 to 99: 59 gives 0x59.
uint8_t bcd(uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); }

// Disc addresses run 150 sectors (two seconds) ahead of the LBA, at 75 sectors a second: LBA 16 is
// 166, so minute 0, second 2, frame 16.
void header(uint8_t* s, uint32_t lba, uint8_t mode) {
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = mode;
}

}  // namespace

Bytes build_iso(const std::string& volume_id, const std::vector<IsoFile>& files, uint32_t total_sectors) {
    // Every folder named by a file path ("A/B/NAME" names A and A/B), in
    // order of first appearance, parents before children.
    auto parent_of = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    auto leaf_of = [](const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::vector<std::string> dirs;
    for (const IsoFile& f : files)
        for (size_t slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1)) {
            std::string d = f.path.substr(0, slash);
            if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
        }
    auto index_of = [&](const std::string& d) { return size_t(std::find(dirs.begin(), dirs.end(), d) - dirs.begin()); };
    auto sectors_of = [](size_t bytes) { return uint32_t((bytes + 2047) / 2048); };

    std::vector<uint32_t> flba(files.size(), 0), dlba(dirs.size(), 0), dsize(dirs.size(), 0);
    uint32_t root_lba = 0, root_size = 0;
    // These lambdas capture by reference and read the addresses at the time of the call. That is
    // what lets the same build_dir give placeholder records first and final ones later.
    auto lba_of = [&](const std::string& d) { return d.empty() ? root_lba : dlba[index_of(d)]; };
    auto size_of = [&](const std::string& d) { return d.empty() ? root_size : dsize[index_of(d)]; };
    // Sizes of directory extents depend only on record sizes, so lay out in
    // two passes: first with placeholder LBAs.
    auto build_dir = [&](const std::string& dir) {
        std::vector<Bytes> recs;
        // The ids of one byte, 0 and 1, stand for the folder itself and its parent. The root is
        // its own parent, so both of its records point to the root.
        recs.push_back(dir_record(std::string(1, '\0'), lba_of(dir), size_of(dir), true));
        const std::string up = dir.empty() ? dir : parent_of(dir);
        recs.push_back(dir_record(std::string(1, '\1'), lba_of(up), size_of(up), true));
        for (size_t i = 0; i < dirs.size(); ++i)
            if (parent_of(dirs[i]) == dir) recs.push_back(dir_record(leaf_of(dirs[i]), dlba[i], dsize[i], true));
        for (size_t i = 0; i < files.size(); ++i)
            if (parent_of(files[i].path) == dir)
                {
                // A name that carries its own version (or a bare ';') keeps it.
                const std::string leaf = leaf_of(files[i].path);
                const std::string id = leaf.find(';') == std::string::npos ? leaf + ";1" : leaf;
                recs.push_back(dir_record(id, flba[i], uint32_t(files[i].data.size()), false));
            }
        return pack_records(recs);
    };
    Bytes root = build_dir("");
    std::vector<Bytes> subs;
    for (const std::string& d : dirs) subs.push_back(build_dir(d));
    // The first pass has fixed the extent sizes, so sectors can now be handed out in order from
    // 18: the root, the folders, then the files.
    root_lba = 18;
    root_size = uint32_t(root.size());
    uint32_t next = 18 + sectors_of(root.size());
    for (size_t i = 0; i < dirs.size(); ++i) {
        dlba[i] = next;
        dsize[i] = uint32_t(subs[i].size());
        next += sectors_of(subs[i].size());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        flba[i] = next;
        // An empty file still takes one sector, so its address is not shared with the file after
        // it.
        next += std::max<uint32_t>(1, sectors_of(files[i].data.size()));
    }
    // Run again only now that each address and size is known. The records keep their lengths, so
    // the extents still fit the sectors reserved for them.
    root = build_dir("");
    for (size_t i = 0; i < dirs.size(); ++i) subs[i] = build_dir(dirs[i]);

    // Path tables (little-endian type L, then big-endian type M): the root,
    // then the folders level by level, each after its parent.
    std::vector<std::string> order{""};
    // The list grows while it is walked, which gives level order; indexing stays valid when
    // push_back moves the storage.
    for (size_t at = 0; at < order.size(); ++at)
        for (const std::string& d : dirs)
            if (parent_of(d) == order[at]) order.push_back(d);
    Bytes table_l, table_m;
    for (const std::string& d : order) {
        const std::string id = d.empty() ? std::string(1, '\0') : leaf_of(d);
        // Parents are numbered from 1 by their place in the table, and the root names itself. With
        // folders A and A/B, A has parent 1 and A/B has parent 2.
        const uint16_t parent = uint16_t(
            d.empty() ? 1 : std::find(order.begin(), order.end(), parent_of(d)) - order.begin() + 1);
        const uint32_t lba = lba_of(d);
        Bytes rec(8 + id.size() + (id.size() & 1), 0);
        rec[0] = uint8_t(id.size());
        std::memcpy(&rec[8], id.data(), id.size());
        // Copied before the address and parent are filled in, as only those two fields differ in
        // byte order between the tables.
        Bytes m = rec;
        for (int k = 0; k < 4; ++k) rec[2 + k] = uint8_t(lba >> (8 * k)), m[5 - k] = uint8_t(lba >> (8 * k));
        rec[6] = uint8_t(parent), rec[7] = uint8_t(parent >> 8);
        m[6] = uint8_t(parent >> 8), m[7] = uint8_t(parent);
        table_l.insert(table_l.end(), rec.begin(), rec.end());
        table_m.insert(table_m.end(), m.begin(), m.end());
    }
    const uint32_t table_l_lba = next;
    next += sectors_of(table_l.size());
    const uint32_t table_m_lba = next;
    next += sectors_of(table_m.size());

    // total_sectors can only enlarge the image: a value below what the layout needs is overridden.
    const uint32_t total = std::max(next, total_sectors);
    Bytes img(size_t(total) * 2048, 0);
    uint8_t* pvd = &img[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 8, ' ', 32);
    std::memcpy(pvd + 8, "PLAYSTATION", 11);
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, volume_id.data(), std::min<size_t>(32, volume_id.size()));
    put733(pvd + 80, total);
    put723(pvd + 120, 1);
    put723(pvd + 124, 1);
    put723(pvd + 128, 2048);
    put733(pvd + 132, uint32_t(table_l.size()));
    // Unlike the sizes, each table address is stored in one byte order: L little-endian at 140, M
    // big-endian at 148.
    for (int k = 0; k < 4; ++k) pvd[140 + k] = uint8_t(table_l_lba >> (8 * k)), pvd[151 - k] = uint8_t(table_m_lba >> (8 * k));
    Bytes rr = dir_record(std::string(1, '\0'), 18, root_size, true);
    // 34 bytes is the whole record: 33 and the one-byte id.
    std::memcpy(pvd + 156, rr.data(), 34);
    uint8_t* term = &img[17 * 2048];
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    std::memcpy(&img[18 * 2048], root.data(), root.size());
    for (size_t i = 0; i < dirs.size(); ++i) std::memcpy(&img[size_t(dlba[i]) * 2048], subs[i].data(), subs[i].size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i].data.empty()) std::memcpy(&img[size_t(flba[i]) * 2048], files[i].data.data(), files[i].data.size());
    std::memcpy(&img[size_t(table_l_lba) * 2048], table_l.data(), table_l.size());
    std::memcpy(&img[size_t(table_m_lba) * 2048], table_m.data(), table_m.size());
    return img;
}

namespace {

// Mode 2 Form 1 sectors carry a subheader (data; the last one ends the
// file) before the user data, Mode 1 sectors none.
Bytes to_raw(const Bytes& cooked, uint32_t first_lba, uint8_t mode) {
    // Whole sectors only: a tail shorter than 2048 bytes would be dropped.
    const size_t n = cooked.size() / 2048;
    Bytes raw(n * 2352, 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* s = &raw[i * 2352];
        header(s, first_lba + uint32_t(i), mode);
        // The subheader is stored twice, four bytes apart, so both copies get the same submode.
        if (mode == 2) s[18] = s[22] = i + 1 == n ? 0x89 : 0x08;
        std::memcpy(s + (mode == 2 ? 24 : 16), &cooked[i * 2048], 2048);
        // Comes last, since the checksums cover the bytes set above.
        psx_test::finish_sector(s);
    }
    return raw;
}

}  // namespace

Bytes to_raw_mode2(const Bytes& cooked, uint32_t first_lba) { return to_raw(cooked, first_lba, 2); }

Bytes to_raw_mode1(const Bytes& cooked, uint32_t first_lba) { return to_raw(cooked, first_lba, 1); }

Bytes raw_mode1_sector(uint32_t lba, uint8_t seed) {
    Bytes s(2352, 0);
    header(s.data(), lba, 1);
    // 31 is odd, so two different seeds differ in each byte of user data, and a test can tell the
    // sectors apart.
    for (int i = 0; i < 2048; ++i) s[16 + i] = uint8_t(seed * 31 + i * 7);
    psx_test::finish_sector(s.data());
    return s;
}

Bytes audio_sectors(uint32_t count, uint32_t seed) {
    Bytes a(size_t(count) * 2352);
    // One stereo sample takes four bytes, left then right, each little-endian; a sector holds 588.
    // The seed shifts the phase of both waves.
    for (size_t i = 0; i < a.size() / 4; ++i) {
        const int16_t l = int16_t(9000 * std::sin(double(i + seed) * 0.013));
        const int16_t r = int16_t(7000 * std::sin(double(i * 3 + seed) * 0.007));
        a[i * 4] = uint8_t(l), a[i * 4 + 1] = uint8_t(uint16_t(l) >> 8);
        a[i * 4 + 2] = uint8_t(r), a[i * 4 + 3] = uint8_t(uint16_t(r) >> 8);
    }
    return a;
}

// The address serves as both load address and entry, so the program starts at its first code byte.
// It is not checked here, which lets a test build a header that must be refused.
Bytes psx_exe(const Bytes& code, uint32_t address) {
    Bytes exe(2048, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0x10, address);
    put(0x18, address);
    put(0x1C, uint32_t(code.size()));
    put(0x30, 0x801FFFF0);
    exe.insert(exe.end(), code.begin(), code.end());
    return exe;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_file(const fs::path& p, const Bytes& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void write_text(const fs::path& p, const std::string& s) { write_file(p, text(s)); }

// A file that cannot be opened reads as empty, the same as one with no bytes.
Bytes read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string chdman_path() {
    const char* env = std::getenv("PATH");
    std::string paths = env ? env : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry be tried too; an empty entry gives the bare name, looked up
    // in the current folder.
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        fs::path cand = fs::path(paths.substr(start, end - start)) / "chdman";
        if (::access(cand.c_str(), X_OK) == 0) return cand.string();
        start = end + 1;
    }
    return "";
}

// Check chdman_path first: without chdman the command name here is empty. Empty codecs leave the
// choice to chdman, and -f overwrites an existing CHD.
std::string make_chd(const fs::path& cue, const fs::path& chd, const std::string& codecs) {
    std::string out;
    std::vector<std::string> argv = {chdman_path(), "createcd", "-f", "-i", cue.string(), "-o", chd.string()};
    if (!codecs.empty()) argv.insert(argv.end(), {"-c", codecs});
    const int rc = psx_test::run_process(argv, &out);
    return rc == 0 ? std::string() : ("chdman failed (" + std::to_string(rc) + "): " + out);
}

}  // namespace disc_test
