// Runtime event ring recording from the layers below the ring's library.
#ifndef PSX_CORE_EVENT_NOTE_H
#define PSX_CORE_EVENT_NOTE_H

#include "psx_event_ring.h"

inline void psx_event_note(int kind, int detail, uint32_t aux = 0) { event_ring_record_aux(kind, detail, int(aux)); }

#endif
