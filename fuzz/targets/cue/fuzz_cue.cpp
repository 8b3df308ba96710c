// Cue sheet text: parser, path resolution, reader layout and reads.
#include <cstring>
#include <vector>

#include "../fuzz_common.h"
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

// Each input is written as a cue sheet beside three track files made on the first call, then
// parsed, resolved and opened as a disc. The track files stay between calls; the sheet is
// overwritten.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir = fuzz_dir();
    static bool ready = false;
    if (!ready) {
        // Files the sheets may name: a raw track, a cooked one, an odd size.
        std::vector<uint8_t> raw(2352 * 20, 0);
        // Each sector gets the sync pattern 00, ten FF, 00, and mode 2 at byte 15.
        for (size_t i = 0; i < raw.size(); i += 2352) {
            std::memset(&raw[i + 1], 0xFF, 10);
            raw[i + 15] = 2;
        }
        fuzz_write(dir / "a.bin", raw.data(), raw.size());
        fuzz_write(dir / "B.BIN", raw.data(), 2048 * 7);
        fuzz_write(dir / "c.img", raw.data(), 5000);
        ready = true;
    }
    const auto cue = dir / "f.cue";
    fuzz_write(cue, data, size);
    KestruneV4::CueSheet sheet = KestruneV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    KestruneV4::DiscPathResolution r = KestruneV4::resolve_disc_path(cue);
    (void)r;
    PS1::ISOReader reader;
    if (reader.Open(cue.string())) {
        uint8_t buf[2352];
        const uint32_t n = reader.GetSectorCount();
        // Covers both ends, the middle, and two addresses past the end; with n at 0, n - 1 would
        // wrap, so 0 stands in.
        for (uint32_t lba : {0u, 1u, 16u, n / 2, n ? n - 1 : 0u, n, 0xFFFFFFFFu}) {
            reader.ReadSector(lba, buf);
            reader.ReadRawSector(lba, buf);
        }
        for (int t = 0; t < 100; ++t) (void)reader.TrackStartLBA(t);
    }
    bool raw = false;
    PS1::ISOReader::FirstFileIsRaw(cue.string(), &raw);
    return 0;
}
