/* CD-ROM controller and overlay-capture entry points that DMA channel 3
 * calls. Their owners provide them; until they are built, weak recording
 * stand-ins (psx_device_sinks) answer. */
#ifndef PSX_CDROM_PEER_H
#define PSX_CDROM_PEER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int cdrom_get_setloc_lba(void);
/* Fills the controller's diagnostic record (at most `size` bytes). */
void cdrom_debug_snapshot(void* record, uint32_t size);

void overlay_capture_before_dma(uint32_t ram_address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t ram_address, uint32_t bytes, const void* host);

#ifdef __cplusplus
}
#endif

#endif
