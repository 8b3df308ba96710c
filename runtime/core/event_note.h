// Runtime event ring recording from the layers below the ring's library.
// The reference is weak so that the core and the interrupt controller do not
// link the debug library: programs that carry the ring (every program with a
// device that records) fill it, others skip the call.
#ifndef PSX_CORE_EVENT_NOTE_H
#define PSX_CORE_EVENT_NOTE_H

#include "psx_event_ring.h"

extern "C" void event_ring_record_aux(int kind, int detail, int aux) __attribute__((weak));

inline void psx_event_note(int kind, int detail, uint32_t aux = 0) {
    if (event_ring_record_aux) event_ring_record_aux(kind, detail, int(aux));
}

#endif
