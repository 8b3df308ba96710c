/* The disc as the CD-ROM controller sees it: an opaque reader handle and
 * sector, track and subchannel queries, with what mods add to the disc
 * (appended data extents, sector patches, replacement CD-audio tracks)
 * merged in. Emulation thread only. */
#ifndef PSX_ISO_H
#define PSX_ISO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IsoHandle IsoHandle; /* a PS1::ISOReader */

IsoHandle* iso_open(const char* path);
void iso_close(IsoHandle* h);

/* 1 when 2048 bytes of user data (len >= 2048) were produced. */
int iso_read_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len);
/* 1 when a 2352-byte raw sector (len >= 2352) was produced. */
int iso_read_raw_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len);
/* 1 when a 12-byte Q block (len >= 12) was produced; *valid receives 1. */
int iso_read_subq(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len, int32_t* valid);

uint32_t iso_sector_count(IsoHandle* h);
uint32_t iso_track_count(IsoHandle* h);
uint32_t iso_track_start_lba(IsoHandle* h, int track);
uint32_t iso_track_pregap_lba(IsoHandle* h, int track);
int iso_track_is_audio(IsoHandle* h, int track);

/* The CD-audio view: mod audio tracks, when a mod supplies them, replace
 * the disc's own (track 1 stays the data track). */
uint32_t iso_cdda_track_count(IsoHandle* h);
uint32_t iso_cdda_track_start_lba(IsoHandle* h, int track);
uint32_t iso_cdda_track_pregap_lba(IsoHandle* h, int track);
int iso_cdda_track_is_audio(IsoHandle* h, int track);
uint32_t iso_cdda_sector_count(IsoHandle* h);
int iso_read_cdda_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
