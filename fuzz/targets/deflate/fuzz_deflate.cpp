// Raw DEFLATE streams: the first two bytes give the declared output length,
// the rest is the stream. Whatever both decoders accept must come out the
// same from ours and from zlib.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mods/deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t expected = size_t(data[0]) << 8 | data[1];
    const uint8_t* stream = data + 2;
    const size_t n = size - 2;
    std::vector<uint8_t> ours;
    if (!KestruneV4::inflate_raw(stream, n, expected, ours)) return 0;
    if (ours.size() != expected) std::abort();
    std::vector<uint8_t> theirs(expected + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = uInt(n);
    z.next_out = theirs.data();
    z.avail_out = uInt(theirs.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    inflateEnd(&z);
    // zlib refuses some incomplete codes that RFC 1951 leaves open; only a
    // stream both decoders finish is compared.
    if (rc == Z_STREAM_END &&
        (produced != expected || !std::equal(ours.begin(), ours.end(), theirs.begin())))
        std::abort();
    return 0;
}
