// The overlay code loader, its candidates and native-call rings, native
// execution switches, the capture and the background autocompile, and dumps
// of guest RAM pages written since boot (below the diagnostics folder).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug_server/capture_file.h"
#include "debug_server/reply_text.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_debug_server.h"
#include "psx_exceptions.h"
#include "psx_overlay.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_autocompile.h"
#include "psx_overlay_diag.h"

namespace {

char s_text[2097152];

bool has_key(const char* line, const char* key) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) != nullptr;
}

void cmd_overlay_dump(int id, const char* line) {
    char text[32];
    const uint32_t lo =
        json_get_str(line, "lo", text, sizeof text) ? uint32_t(std::strtoul(text, nullptr, 0)) : 0x98000u;
    char dir[512] = "overlays";
    json_get_str(line, "dir", dir, sizeof dir);
    const uint32_t pages = 32 * dirty_ram_get_bitmap_word_count();
    const uint8_t* ram = memory_get_ram_ptr();
    auto dirty = [](uint32_t page) { return (dirty_ram_get_bitmap_word(page / 32) >> (page % 32)) & 1u; };
    ReplyText t(65536);
    t.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    bool first = true;
    for (uint32_t page = lo / 4096; ram && page < pages;) {
        if (!dirty(page)) {
            ++page;
            continue;
        }
        const uint32_t start = page;
        while (page < pages && dirty(page)) ++page;
        const uint32_t size = (page - start) * 4096;
        const uint32_t crc = crc32_compute(ram + size_t(start) * 4096, size);
        char name[16], path[540];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        std::snprintf(path, sizeof path, "%s/%s", dir, name);
        // A file that cannot be written (a refused folder name, a full
        // disk) turns the answer into the refusal, naming the first one.
        std::FILE* f = debug_capture_open(path);
        const bool written = f && std::fwrite(ram + size_t(start) * 4096, 1, size, f) == size;
        if (f) std::fclose(f);
        if (!written) {
            char why[640];
            std::snprintf(why, sizeof why,
                          "overlay_dump: cannot write %s (a relative folder below the diagnostics folder, without "
                          "\"..\")",
                          path);
            return send_error(id, why);
        }
        if (t.size() < 65000)
            t.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", t.sep(first),
                  start * 4096, size, crc, name);
    }
    t.add("]}\n");
    debug_server_send_line(t.c_str());
}

void cmd_overlay_loader_status(int id, const char*) {
    int active = 0, region_n = 0, regions_count = 0, file_found = 0;
    int32_t valid = 0;
    char cache_dir[512] = {}, game_id[64] = {};
    uint32_t regions[8] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &valid, &region_n, cache_dir, sizeof cache_dir, game_id, sizeof game_id, regions,
                              8, &regions_count, &last_crc, &file_found);
    char dir_esc[1100], msg_esc[1100], id_esc[200];
    json_escape(cache_dir, dir_esc, sizeof dir_esc);
    json_escape(overlay_loader_last_msg(), msg_esc, sizeof msg_esc);
    json_escape(game_id, id_esc, sizeof id_esc);
    ReplyText t(4096);
    t.add(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, active, int(valid), region_n, last_crc, file_found, dir_esc, id_esc, msg_esc);
    OverlayLoaderSwitches sw{};
    overlay_loader_get_switches(&sw);
    t.add(",\"switches\":{\"native_exec\":%d,\"diff_mode\":%d,\"diff_addr\":\"0x%08X\",\"native_blocks\":%d,"
          "\"irq_suppress\":%d,\"irq_ratelimit\":%u,\"irq_budget\":%u,\"irq_no_cdrom\":%d,\"irq_defer_cdrom\":%d,"
          "\"irq_post_pump\":%d,\"unit_irq_defer\":%d,\"fp_log\":%d}",
          sw.native_exec, sw.diff_mode, sw.diff_addr, sw.native_blocks, sw.irq_suppress, sw.irq_ratelimit, sw.irq_budget,
          sw.irq_no_cdrom, sw.irq_defer_cdrom, sw.irq_post_pump, sw.unit_irq_defer, sw.fp_log);
    if (regions_count > 0) {
        t.add(",\"checked\":[");
        for (int i = 0; i < std::min(regions_count, 8); ++i) t.add("%s\"%08X\"", i ? "," : "", regions[i]);
        t.add("]");
    }
    int32_t ndlls = 0, ndlls_again = 0;
    uint32_t invalidations = 0, no_manifest = 0, last_pc = 0, last_addr = 0, last_size = 0, revalidations = 0;
    uint64_t disp_native = 0, disp_interp = 0, stale = 0;
    overlay_loader_get_counters(&ndlls, &invalidations, &no_manifest, &disp_native, &disp_interp, &stale, &last_pc,
                                &last_addr, &last_size, &ndlls_again, &revalidations);
    t.add(
        ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":\"0x%"
        "08X\","
        "\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        region_n, unsigned(ndlls), invalidations, revalidations, no_manifest, (unsigned long long)disp_native,
        (unsigned long long)disp_interp, (unsigned long long)stale, last_pc, last_addr, last_size);
    int32_t r_valid = 0, cand_n = 0, r_ndlls = 0;
    uint32_t selfmod = 0, r_crc = 0, rehashes = 0, rehash_miss = 0, crc_again = 0;
    overlay_loader_get_reload_debug(&r_valid, &selfmod, &cand_n, &r_ndlls, &r_crc, &rehashes, &rehash_miss, &crc_again);
    t.add(
        ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,\"segment_alias_interp\":%llu,"
        "\"segment_native\":%llu",
        int(r_valid), selfmod, uint32_t(cand_n), uint32_t(r_ndlls), r_crc, rehashes, rehash_miss, crc_again,
        (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
        (unsigned long long)overlay_loader_pair_aliases(), (unsigned long long)overlay_loader_segment_alias_interp(),
        (unsigned long long)overlay_loader_segment_native());
    uint64_t need_irq = 0, need_defer = 0, skip_none = 0, skip_sr = 0, skip_cooldown = 0, skip_nested = 0;
    psx_interrupt_delivery_diag(&need_irq, &need_defer, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
    t.add(
        ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
        (unsigned long long)need_defer, (unsigned long long)need_irq, (unsigned long long)skip_none,
        (unsigned long long)skip_sr, (unsigned long long)skip_cooldown, (unsigned long long)skip_nested);
    uint64_t ci_unit = 0, ci_supp = 0, ci_none = 0, ci_sr = 0, ci_deliv = 0, ci_enter = 0;
    overlay_loader_get_ci_skip_diag(&ci_unit, &ci_supp, &ci_none, &ci_sr, &ci_deliv, &ci_enter);
    t.add(
        ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,"
        "\"ci_enter\":%llu,\"call_unit_depth\":%d",
        (unsigned long long)ci_unit, (unsigned long long)ci_supp, (unsigned long long)ci_none,
        (unsigned long long)ci_sr, (unsigned long long)ci_deliv, (unsigned long long)ci_enter,
        overlay_loader_call_unit_depth());
    int pending = 0, warmed = 0;
    overlay_loader_warm_counts(&pending, &warmed);
    t.add(",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld}\n", long(warmed), long(pending));
    debug_server_send_line(t.c_str());
}

void cmd_overlay_candidates(int id, const char* line) {
    const int lazy = json_get_int(line, "lazy", 0);
    s_text[0] = 0;
    if (!has_key(line, "pc"))
        overlay_loader_dump_candidates(s_text, 65536);
    else if (lazy == 0)
        overlay_loader_dump_candidates_at(json_get_hex(line, "pc", 0), s_text, 65536);
    else
        overlay_loader_dump_lazy_at(json_get_hex(line, "pc", 0), s_text, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, s_text[0] ? s_text : "null");
}

void cmd_overlay_static_entries(int id, const char*) {
    send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void cmd_overlay_native_ring(int id, const char*) {
    s_text[0] = 0;
    const int n = overlay_loader_dump_native_ring(s_text, int(sizeof s_text));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, n > 0 ? s_text : "null");
}

void cmd_overlay_irq_suppress_on(int id, const char*) {
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void cmd_overlay_irq_suppress_off(int id, const char*) {
    uint64_t was = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &was);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          (unsigned long long)was);
}

void cmd_overlay_irq_ratelimit(int id, const char* line) {
    const int n = std::max(1, json_get_int(line, "n", 1));
    overlay_loader_set_irq_suppress(1, uint32_t(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void cmd_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) return send_error(id, "missing mode (conservative|normal)");
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void cmd_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void cmd_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void cmd_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void cmd_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void cmd_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_overlay_shadow_dump(int id, const char*) {
    static char text[262144];
    overlay_loader_dump_shadow(text, int(sizeof text));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id, text);
}

void cmd_overlay_shadow_detail(int id, const char*) {
    static char text[8192];
    overlay_loader_dump_shadow_detail(text, int(sizeof text));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id, text);
}

void cmd_overlay_fp_dump(int id, const char* line) {
    char path[512] = "overlay_fp.json";
    json_get_str(line, "path", path, sizeof path);
    // The loader writes into the file the diagnostics folder opened, so it
    // writes nowhere else.
    std::FILE* f = debug_capture_open(path);
    if (!f)
        return send_error(id, "overlay_fp_dump: path refused (a relative name below the diagnostics folder, "
                              "without \"..\") or not writable");
    const int entries = overlay_loader_write_fp_stream(f);
    if (entries < 0) return send_error(id, "overlay_fp_dump: the file could not be written");
    char esc[1100];
    json_escape(path, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, entries);
}

void cmd_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    if (has_key(line, "addr")) overlay_loader_native_block_add(json_get_hex(line, "addr", 0));
    uint32_t list[64];
    const int count = overlay_loader_native_block_list(list, 64);
    ReplyText t(1200);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
          (unsigned long long)overlay_loader_native_block_hits());
    for (int i = 0; i < std::min(count, 64); ++i) t.add("%s\"0x%08X\"", i ? "," : "", list[i]);
    t.add("]}\n");
    debug_server_send_line(t.c_str());
}

void cmd_overlay_cps_probe(int id, const char* line) {
    if (has_key(line, "addr")) overlay_loader_cps_probe_set(json_get_hex(line, "addr", 0) & 0x1FFFFFFFu);
    uint32_t pc = 0, found = 0, in_range = 0;
    uint64_t count = 0;
    int32_t ci = -1, nrange = 0, matched = 0, outcome = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &ci, &nrange, &matched, &outcome, &in_range);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
        id, pc, (unsigned long long)count, found, ci, nrange, int(in_range), matched, outcome);
}

void cmd_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, int(overlay_capture_count()));
}

void cmd_autocompile_status(int id, const char*) {
    int32_t enabled = 0, triggers = 0, futile = 0;
    uint64_t pressure = 0;
    uint32_t backoff = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int32_t active = 0, write_state = 0, job = 0, pending = 0;
    uint32_t job_attempts = 0, provider_attempts = 0;
    overlay_autocapture_get_gates(&active, &write_state, &job, &job_attempts, &pending, &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096] = "{}";
    if (autocompile_status_json(compile, sizeof compile) <= 0) std::snprintf(compile, sizeof compile, "{}");
    const int wedged = enabled && since > 30000 ? 1 : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{"
        "\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
        "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
        "\"provider_attempts\":%u},\"compile\":%s}\n",
        id, int(enabled), unsigned(triggers), unsigned(futile), backoff, (unsigned long long)pressure,
        (unsigned long long)overlay_autocapture_last_insns_delta(), wedged, overlay_autocapture_gate_name(),
        (unsigned long long)since, int(active), int(write_state), int(job), job_attempts, int(pending),
        provider_attempts, compile);
}

void cmd_autocompile_run(int id, const char*) {
    const int started = autocompile_configured() && !autocompile_busy() ? autocompile_request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started ? 1 : 0, "gcc");
}

}  // namespace

extern const DebugCommand kDebugCommandsOverlay[] = {
    {"overlay_dump", cmd_overlay_dump},
    {"overlay_loader_status", cmd_overlay_loader_status},
    {"overlay_candidates", cmd_overlay_candidates},
    {"overlay_static_entries", cmd_overlay_static_entries},
    {"overlay_native_ring", cmd_overlay_native_ring},
    {"overlay_irq_suppress_on", cmd_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", cmd_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", cmd_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", cmd_overlay_native_event_granularity},
    {"overlay_diff_on", cmd_overlay_diff_on},
    {"overlay_diff_off", cmd_overlay_diff_off},
    {"overlay_shadow_dump", cmd_overlay_shadow_dump},
    {"overlay_shadow_detail", cmd_overlay_shadow_detail},
    {"overlay_fp_dump", cmd_overlay_fp_dump},
    {"overlay_native_on", cmd_overlay_native_on},
    {"overlay_native_off", cmd_overlay_native_off},
    {"overlay_native_block", cmd_overlay_native_block},
    {"overlay_cps_probe", cmd_overlay_cps_probe},
    {"overlay_capture_dump", cmd_overlay_capture_dump},
    {"autocompile_status", cmd_autocompile_status},
    {"autocompile_run", cmd_autocompile_run},
    {"overlay_rescan", cmd_overlay_rescan},
    {nullptr, nullptr},
};
