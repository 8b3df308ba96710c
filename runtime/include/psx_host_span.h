/* Host timing: one monotonic microsecond clock shared by the diagnostics,
 * spans of host work and one stamp per presented frame, each kept in a
 * lock-free ring. Writers on any thread never wait: a writer that finds its
 * slot busy drops its record, a reader that finds it busy reports it missing. */
#ifndef PSX_HOST_SPAN_H
#define PSX_HOST_SPAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOST_SPAN_RING = 65536,
    HOST_FRAME_STAMP_RING = 131072,
    HOST_SPAN_MIN_US = 50,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16
};

typedef struct HostSpan {
    uint64_t begin;
    uint32_t duration;
    uint32_t frame;
    uint32_t arg;
    uint16_t kind;
    uint16_t emu;
} HostSpan;

/* Starts the span and frame-stamp rings (the debug server does when it
 * starts); until then spans and stamps are dropped, though a stamp still
 * sets the frame that later spans carry. */
void host_timing_record_rings(void);
/* Microseconds since the first reading of this clock in the process. */
uint64_t host_clock_us(void);
/* The same value, as the start of a span. */
uint64_t host_span_begin(void);
/* Records a span of the given kind when at least 50 microseconds passed. */
void host_span_end(int kind, uint64_t begin, int arg);
void host_span_record(unsigned kind, uint64_t begin_us, uint64_t duration_us, uint32_t arg);
uint64_t host_span_total(void);
/* 1 when span n is still held (and copied), else 0. */
int host_span_get(uint64_t n, HostSpan* out);
const char* host_span_kind_name(unsigned kind);

/* One stamp per presented frame: time, two caller values and the process's
 * page-fault and read counters. */
void host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b);
uint64_t host_frame_stamp_total(void);
int host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* t_us, uint32_t* a, uint32_t* b,
                         uint32_t* page_faults, uint32_t* read_kib);

/* A 4,096-slot hot-address table: 16 probes, then the drop counter. */
void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t addr);

/* The host sampler: the slot of a statistical host profiler, which this
 * system does not provide; no sample ever exists. */
typedef struct HostSample {
    uint64_t offset; /* sampled program counter relative to the image base */
    uint32_t frame;
    uint32_t pass;
} HostSample;
enum { HOST_SAMPLER_RING = 1048576 };
int host_sampler_supported(void);
const void* host_sampler_image_base(void);
uint64_t host_sampler_seq(void);
int host_sampler_get(uint64_t n, HostSample* out);

#ifdef __cplusplus
}
#endif

#endif
