/* One record of the PGXP triangle ring: what the GPU's triangle set-up saw
 * for each vertex of a triangle while geometry correction is on. The ring
 * stamps the sequence and the checkpoint flag itself. */
#ifndef PSX_PGXP_TRIANGLE_H
#define PSX_PGXP_TRIANGLE_H

#include <stdint.h>

#pragma pack(push, 1)
typedef struct PgxpTriangleRecord {
    uint64_t seq;        /* written by the ring */
    uint32_t frame;      /* frame counter when the triangle was set up */
    uint32_t packet;     /* guest address of the GP0 packet */
    uint8_t opcode;      /* GP0 command byte */
    uint8_t pass;        /* written by the ring: 1 while a PGXP checkpoint is open */
    uint8_t source[3];   /* per vertex: the precise-vertex lookup's answer */
    uint8_t word_index[3];
    int16_t x[3], y[3];  /* native vertex position */
    uint32_t word[3];    /* raw vertex words */
    int32_t px[3], py[3];  /* precise position, 16.16 fixed point */
    uint16_t depth[3];
    uint16_t pad;
} PgxpTriangleRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PgxpTriangleRecord) == 80, "triangle record is 80 bytes");
#endif

#endif
