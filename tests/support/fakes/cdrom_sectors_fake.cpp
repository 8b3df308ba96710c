// The drive's data FIFO as DMA channel 3 reads it (cdrom_sectors.cpp), fed from the log.
#include "psx_cdrom.h"
#include "sink_record.h"

extern "C" {
int cdrom_dma_ready(void) { return !peer_sink_log().cd_data.empty(); }
uint32_t cdrom_dma_read(void) { return peer_sink_pop(peer_sink_log().cd_data); }
uint32_t cdrom_dma_sector_word_count(void) { return peer_sink_log().cd_sector_words; }
}
