// A start that found no display to open its window on ends with an exit
// origin of its own ("no_display"), said as psx_report_no_display says it; a
// display that went since the start keeps the loss's ("display_lost").
#pragma once

#include "platform/display.h"
#include "psx_fatal.h"

inline void host_report_no_display(const char* why) {
    if (psx_report_no_display(why)) psx_crash_trace_set_exit_origin("no_display");
}
