/* The present image ring: 120-row RGB565 thumbnails of the last 600 presented
 * images, tagged with their frame and a sequence number, for the debug
 * server's present-image commands. Freezing keeps a captured moment. */
#ifndef PSX_PRESENT_IMAGE_RING_H
#define PSX_PRESENT_IMAGE_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PRESENT_IMAGE_RING_ENTRIES = 600, PRESENT_IMAGE_RING_ROWS = 120, PRESENT_IMAGE_RING_MAX_W = 720 };

/* Thumbnail width for 120 rows; 0 when either size is 0 or less. */
int present_image_ring_thumb_w(int src_w, int src_h);
/* 1 when a push now would be stored (prepares the ring on first use). */
int present_image_ring_accepting(void);
/* A ready-sized thumbnail: 120 rows of `width` pixels, 4 bytes each (red,
 * green, blue, ignored); row r at byte offset r * step, or (119 - r) * step
 * with flip. */
void present_image_ring_push(int frame, const uint8_t* pixels, int width, int step, int flip);
/* A full image (0xAARRGGBB words), box-averaged down to 120 rows. */
void present_image_ring_push_argb(int frame, const uint32_t* pixels, int src_w, int src_h, int row_pixels);
void present_image_ring_set_frozen(int on);
int present_image_ring_frozen(void);
int present_image_ring_span(int* lowest, int* highest, int* count);
int present_image_ring_sequence_span(int* lowest, int* highest);
/* A newly allocated 24-bit RGB copy (width x 120) the caller frees with
 * free(); 0 when no valid entry matches. */
int present_image_ring_get_rgb(int frame, uint8_t** out, int* width, int* height);
int present_image_ring_get_sequence_rgb(int sequence, uint8_t** out, int* width, int* height, int* frame);

#ifdef __cplusplus
}
#endif

#endif
