// The on-screen display's messages (host/menu/osd.cpp): dropped. Alone in
// its file: tests that read the messages define it themselves.
#include "host/menu/osd.h"

void host_osd_push(const char*, int) {}
void host_osd_show(const psx::NoticeText&, int) {}
