// The render pass's local view scope (runtime/render_pass/rp_transaction.cpp): outside one.
#include "psx_render_pass.h"

int psx_mod_local_view_scope(void) { return 0; }
