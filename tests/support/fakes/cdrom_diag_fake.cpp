// The drive's diagnostics snapshot (cdrom_diag.cpp): all zero.
#include <cstring>

#include "psx_cdrom_diag.h"
#include "sink_record.h"

extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot* record) {
    if (record) std::memset(record, 0, sizeof *record);
}
