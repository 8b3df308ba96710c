/* The disc token of savestate slot file names ("_disc%d" for disc > 0). */
#ifndef PSX_SAVESTATE_SCOPE_H
#define PSX_SAVESTATE_SCOPE_H

#ifdef __cplusplus
extern "C" {
#endif

void savestate_set_disc_scope(int disc);
int savestate_disc_scope(void);

#ifdef __cplusplus
}
#endif

#endif
