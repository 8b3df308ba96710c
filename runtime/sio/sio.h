/* Serial port 0 (0x1F801040-0x1F80105F): controllers and memory cards in two
 * slots, one byte at a time, with the acknowledge signal and interrupt 7. */
#ifndef PSX_SIO_H
#define PSX_SIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Port section of machine-state snapshots: 549 bytes, packed LE (older
 * layouts of 547, 545 and 537 bytes are read too). */
#define SIO_SNAPSHOT_BYTES 549u

void sio_init(void);
/* Fills the serial port's row of the MMIO device table. */
void sio_mmio_register(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int n);
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_irq(uint32_t mask);
uint32_t sio_get_seq(void);

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);

uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t* out);
int sio_snapshot_validate(const uint8_t* in, uint32_t size);
/* The same check, saying in why (when given) which field holds what the
 * port cannot: its name and value. */
int sio_snapshot_check(const uint8_t* in, uint32_t size, char* why, size_t why_size);
int sio_snapshot_read(const uint8_t* in, uint32_t size);
void sio_snapshot_section_ends(uint32_t out[5]);

/* Memory-card protocol. */
void mc_process_byte(uint8_t b);
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
/* Every I_MASK write (card hand-off diagnostics). */
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

#ifdef __cplusplus
}
#endif

#endif
