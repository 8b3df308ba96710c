/* What the overlay loader reports to diagnostics: the guest entry of the
 * overlay-shard call in progress (0 when none). */
#ifndef PSX_OVERLAY_STATUS_H
#define PSX_OVERLAY_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_overlay_inprogress;
uint32_t overlay_loader_get_inprogress(void);

#ifdef __cplusplus
}
#endif

#endif
