/* The guest's console output: every byte the guest writes to the debug byte
 * port (0x1F802080) or to the data register of the serial console in
 * expansion region 2 (0x1F802002). The bus still drops those writes; the
 * bytes are only recorded, in a 64 KiB ring, and handed to an optional sink
 * (the headless runner's --tty file). The console's status register
 * (0x1F802000) reads "transmitter ready" and never "byte received", so the
 * console's write loop always gets its bytes out. */
#ifndef PSX_GUEST_TTY_H
#define PSX_GUEST_TTY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxGuestTtySink)(uint8_t byte, void* context);

/* Called by the bus for each console byte. */
void psx_guest_tty_put(uint8_t byte);
/* Copies the last min(len, total, 65536) bytes, oldest first; stores the
 * running total in *total when given. Returns the number copied. */
size_t psx_guest_tty_snapshot(uint8_t* buf, size_t len, uint64_t* total);

#ifdef __cplusplus
}
#endif

#endif
