/* The netplay interface. These programs carry no netplay library: every
 * query answers that netplay is off. */
#ifndef PSX_NETPLAY_H
#define PSX_NETPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);
/* The netplay snapshot poll of the interrupt check: nothing to do. */
struct CPUState;
void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
