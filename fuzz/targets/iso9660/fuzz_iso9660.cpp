// ISO 9660 walk and the boot check (SYSTEM.CNF's BOOT line, the boot file's
// header): the input is the image from sector 16 on (volume descriptor, then
// directory and file sectors); sectors 0-15 are zeros.
#include <vector>

#include "../fuzz_common.h"
#include "disc/disc_boot_check.h"
#include "disc/iso_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> img(16 * 2048 + size, 0);
    std::copy(data, data + size, img.begin() + 16 * 2048);
    const auto path = fuzz_dir() / "f.iso";
    fuzz_write(path, img.data(), img.size());
    PS1::ISOReader r;
    if (!r.Open(path.string())) return 0;
    for (const auto& e : r.ListFiles("")) {
        if (e.is_directory) r.ListFiles(e.name);
    }
    PS1::ISOFileEntry e;
    r.FindFile("SYSTEM.CNF", e);
    r.FindFile("DATA/FILE.DAT", e);
    static std::vector<uint8_t> buf(64 * 1024);
    r.ReadFile("SYSTEM.CNF", buf.data(), uint32_t(buf.size()));
    r.GetFileSize("\\PSX.EXE");
    r.Close();
    KestruneV4::disc_boot_problem(path.string());
    return 0;
}
