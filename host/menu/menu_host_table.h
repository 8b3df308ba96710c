// The host table every menu provider receives when it attaches.
#pragma once
#include "psx_menu_provider.h"

extern PsxMenuHost g_menu_host;
