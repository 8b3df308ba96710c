// The GPU's command statistics, upload and read histories and shaded-quad
// capture, and the GTE's state and rings. The GP0 command ring and the GTE
// rings record nothing here, so they answer as empty rings.
#include <algorithm>
#include <vector>

#include "debug_server/reply_text.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_debug_server.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"

namespace {

// The GP0 command ring is not kept: no records, twelve words at most.
constexpr unsigned kGp0RingMaxWords = 12;

// Lists just the opcodes that were seen. One that is absent from the reply has a count of zero.
void cmd_gpu_opcodes(int id, const char*) {
    ReplyText t(4096);
    t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    bool first = true;
    for (int op = 0; op < 256; ++op)
        if (const uint32_t n = gpu_get_opcode_count(op)) t.add("%s\"0x%02X\":%u", t.sep(first), op, n);
    t.add("}}");
    debug_server_send_line(t.c_str());
}

void cmd_gpu_ring_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
        "\"newest_frame\":%u}",
        id, 0ull, 0u, kGp0RingMaxWords, 0u, 0u);
}

// Frame 0 is a valid request; a missing or negative frame is the error. The frame is echoed with
// an empty list.
void cmd_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[]}", id,
                          unsigned(frame), 0, kGp0RingMaxWords);
}

// Builds one row from three getters called with the same index, so they must describe the same
// upload. The count is that of the whole history, even when the list below is cut short.
void cmd_a0_history(int id, const char*) {
    const int count = gpu_get_a0_count();
    ReplyText t(65536);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // Stops once fewer than 500 bytes remain of the 65536 the reply is created with, which leaves
    // room for the closing brackets.
    for (int i = 0; i < count && t.size() < 65036; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        // Everything starts at zero, so a value that a getter does not fill in prints as 0 and not
        // as stack garbage.
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, stack[10] = {}, s2 = 0, a0 = 0, a1 = 0,
                 frame = 0;
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stack);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        t.add(
            "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
            "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%"
            "08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\","
            "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
            i ? "," : "", i, x, y, w, h, fw0, fw1, int(words), func, sp, ra, s1, s2, a0, a1, frame, stack[0], stack[1],
            stack[2], stack[3], stack[4], stack[5], stack[6], stack[7], stack[8], stack[9]);
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// The count is the number of records that can be indexed, and the total is a separate counter. The
// frame of a record comes from a getter of its own, called with the same index.
void cmd_c0_history(int id, const char*) {
    const int count = gpu_get_c0_count();
    ReplyText t(65536);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count,
          (unsigned long long)gpu_get_c0_total());
    // Rows here are shorter than those for uploads, so a reserve of 300 bytes is kept instead of
    // 500.
    for (int i = 0; i < count && t.size() < 65236; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        t.add(
            "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
            i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, int(reads));
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// Only arms the capture and returns at once. The quads are fetched later with get_quads.
void cmd_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    send_ok(id);
}

// Reads the capture through a pointer the GPU code hands out. It is not freed here, and it is not
// kept after the reply is built.
void cmd_get_quads(int id, const char*) {
    const void* buffer = nullptr;
    const int n = gpu_get_shaded_quad_capture(&buffer);
    const GpuShadedQuad* q = static_cast<const GpuShadedQuad*>(buffer);
    ReplyText t(8192);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
    // A null buffer gives an empty list whatever the count says. The vertices are printed as x and
    // y pairs in order, and the mask cuts each colour to the 24 bits that six hex digits show.
    for (int i = 0; q && i < n && t.size() < 7936; ++i)
        t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
              q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2], q[i].y[2], q[i].x[3], q[i].y[3],
              q[i].colour[0] & 0xFFFFFFu, q[i].colour[1] & 0xFFFFFFu, q[i].colour[2] & 0xFFFFFFu,
              q[i].colour[3] & 0xFFFFFFu);
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// Prints the coprocessor's 32 control and 32 data registers straight from the CPU state, without
// stopping or changing it. The state pointer can be null, which is answered as an error.
void cmd_gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu");
    ReplyText t(2048);
    t.add("{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, (unsigned long long)gte_get_exec_count());
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu->cop2c[i]);
    t.add("],\"gte_data\":[");
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", cpu->cop2d[i]);
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// The GTE rings write their entries into a text of the size given; here
// they write none.
std::string gte_entries(int (*dump)(char*, int), size_t size, int* emitted) {
    // The zero fill matters: a dump that writes nothing leaves an empty string, which the callers
    // place between brackets as a valid empty list.
    std::vector<char> text(size, 0);
    *emitted = dump(text.data(), int(size));
    return std::string(text.data());
}

// Keeps a count between 1 and max. With a max of 4096, a request of -5 gives 1 and one of 9999
// gives 4096; a missing key gives the fallback, clamped the same way.
int clamp_count(const char* line, const char* key, int fallback, int max) {
    const int c = json_get_int(line, key, fallback);
    return std::min(c < 2 ? 1 : c, max);
}

// The count does not reach the ring itself. It sets the size of the text, at 720 bytes per entry
// and 256 to spare, so 64 entries give 46336 bytes and the largest request stays under 3 MB.
void cmd_gte_ring_dump(int id, const char* line) {
    const int count = clamp_count(line, "count", 64, 4096);
    int emitted = 0;
    const std::string entries = gte_entries(gte_rtp_ring_dump_json, size_t(count) * 720 + 256, &emitted);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                          (unsigned long long)gte_rtp_ring_total(), emitted, entries.c_str());
}

void cmd_gte_intpl_dump(int id, const char* line) {
    const int count = clamp_count(line, "count", 64, 512);
    // A negative offset is raised to 0 before it is echoed.
    const int offset = std::max(0, json_get_int(line, "offset", 0));
    int emitted = 0;
    const std::string entries = gte_entries(gte_intpl_ring_dump_json, size_t(count) * 420 + 256, &emitted);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
                          (unsigned long long)gte_intpl_ring_total(), emitted, offset, entries.c_str());
}

// Frame rows are allowed 96 bytes, so the default of 120 frames gives 11776 bytes. This reply has
// no total.
void cmd_gte_frame_stats(int id, const char* line) {
    const int frames = clamp_count(line, "frames", 120, 512);
    int emitted = 0;
    const std::string entries = gte_entries(gte_fstat_dump_json, size_t(frames) * 96 + 256, &emitted);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, entries.c_str());
}

// Works like the ring dump with the same 720 bytes per entry, but the lower cap of 256 holds the
// text to 184576 bytes.
void cmd_gte_latch_dump(int id, const char* line) {
    const int count = clamp_count(line, "count", 64, 256);
    int emitted = 0;
    const std::string entries = gte_entries(gte_latch_dump_json, size_t(count) * 720 + 256, &emitted);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
                          (unsigned long long)gte_latch_total(), emitted, entries.c_str());
}

}  // namespace

// A new command needs a row above the null pair; rows placed after it would not be reached by a
// walk that stops there.
extern const DebugCommand kDebugCommandsGpuCapture[] = {
    {"gpu_opcodes", cmd_gpu_opcodes},
    {"gpu_ring_stats", cmd_gpu_ring_stats},
    {"gpu_frame_dump", cmd_gpu_frame_dump},
    {"a0_history", cmd_a0_history},
    {"c0_history", cmd_c0_history},
    {"capture_quads", cmd_capture_quads},
    {"get_quads", cmd_get_quads},
    {"gte_state", cmd_gte_state},
    {"gte_ring_dump", cmd_gte_ring_dump},
    {"gte_intpl_dump", cmd_gte_intpl_dump},
    {"gte_frame_stats", cmd_gte_frame_stats},
    {"gte_latch_dump", cmd_gte_latch_dump},
    {nullptr, nullptr},
};
