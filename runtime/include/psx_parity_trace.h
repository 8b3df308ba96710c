/* The parity trace (guest control-flow events with watched words and their
 * last writers, frozen at a trigger address) and the device-event trace
 * (every interrupt a device raises). Armed from the environment at
 * start-up; read by the debug server. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PARITY_RING = 131072, DEVICE_TRACE_RING = 1048576, PARITY_WATCH_MAX = 6 };

typedef struct ParityEntry {
    uint64_t seq;
    uint32_t frame, kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[PARITY_WATCH_MAX];
    uint32_t wwpc[PARITY_WATCH_MAX];
    uint64_t wwcy[PARITY_WATCH_MAX];
    uint32_t wwf[PARITY_WATCH_MAX];
    uint32_t wwt[PARITY_WATCH_MAX];
} ParityEntry;

typedef struct DeviceEvent {
    uint64_t seq, cycle;
    uint32_t frame, srcn, detail;
} DeviceEvent;

typedef uint32_t (*ReadWordFn)(void* ctx, uint32_t address);

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off, const uint32_t* watch,
                         int watch_count);
/* The watched thread block, the trigger and the watched words as configured. */
int parity_trace_settings(uint32_t* watched_tcb, uint32_t* trigger, uint32_t* watch, int max);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_reset(void);
void parity_trace_record(unsigned kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ReadWordFn read,
                         void* ctx);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc);
unsigned parity_trace_get(ParityEntry* out, unsigned max);
const char* parity_kind_str(unsigned kind);

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
const char* device_source_str(unsigned source);
void device_trace_note(unsigned source, uint32_t detail);
unsigned device_trace_get(DeviceEvent* out, unsigned max);

/* Start-up: PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER,
 * PSX_PARITY_WATCH and PSX_DEVTRACE. */
void parity_trace_arm_from_env(void);

#ifdef __cplusplus
}
#endif
