// CHD files: header, map, metadata and hunks, then the disc reader on top.
#include <vector>

#include "../fuzz_common.h"
#include "chd/chd_reader.h"
#include "disc/iso_reader.h"

// Each input becomes one scratch file that is opened twice, through the CHD library and then
// through the disc reader, even if the first open failed. The caps of 64 keep a header that claims
// a huge count from stalling the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_dir() / "f.chd";
    fuzz_write(path, data, size);
    chd_file* f = nullptr;
    std::string msg;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &f, &msg) == CHDERR_NONE) {
        const chd_header* h = chd_get_header(f);
        std::vector<uint8_t> hunk(h->hunkbytes);
        for (uint32_t i = 0; i < h->totalhunks && i < 64; ++i) chd_read(f, i, hunk.data());
        char meta[256];
        for (uint32_t i = 0; i < 8; ++i) chd_get_metadata(f, 0, i, meta, sizeof meta, nullptr, nullptr, nullptr);
        chd_close(f);
    }
    PS1::ISOReader r;
    if (r.Open(path.string())) {
        // Sized for a raw sector, the larger of the two reads.
        uint8_t buf[2352];
        for (uint32_t lba = 0; lba < r.GetSectorCount() && lba < 64; ++lba) {
            r.ReadSector(lba, buf);
            r.ReadRawSector(lba, buf);
        }
        PS1::ISOFileEntry e;
        r.FindFile("SYSTEM.CNF", e);
    }
    return 0;
}
