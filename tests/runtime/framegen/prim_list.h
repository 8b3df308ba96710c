// The storage of a primitive list a test built: the programs keep theirs for
// the life of the process.
#pragma once
#include <cstdlib>

#include "framegen/fg_camera.h"

inline void free_prims(FgPrimList* list) {
    std::free(list->prims);
    *list = FgPrimList{};
}
