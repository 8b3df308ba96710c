/* Root counters 0-2 (0x1F801100-0x1F80112F): 16-bit counters clocked from the
 * guest clock, the dot clock or the scan-line clock, raising lines 4-6. */
#ifndef PSX_TIMERS_H
#define PSX_TIMERS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TimerChannel {
    uint16_t value;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle_state;
} TimerChannel;

extern uint64_t g_timer_irq_fired[3];

void timers_init(void);
/* Fills the root counters' row of the MMIO device table. */
void timers_mmio_register(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t n);
uint32_t timers_cycles_to_irq(uint32_t mask);

void timers_get_snapshot(uint16_t value[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]);
void timers_set_snapshot(const uint16_t value[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]);
/* 1 when the counters can hold the state: mode bits the counters have
 * (0..12), a toggle of 0 or 1, and a cycle remainder below the clock's
 * divider (a larger one would stand for counts never made). Otherwise 0,
 * and why (the counter, the field and its value) in why when given. */
int timers_snapshot_check(const uint32_t mode[3], const uint32_t toggle[3], const uint32_t frac[3], char* why,
                          size_t why_size);
void timers_get_debug(unsigned i, uint16_t* value, uint16_t* target, uint32_t* mode, uint64_t* irq_events);

#ifdef __cplusplus
}
#endif

#endif
