/*
 * Sets SIGPIPE to ignored only while its action is still the default, so repeated calls change
 * nothing.
 */
#include "platform/broken_pipe.h"

#include <csignal>

void psx_ignore_broken_pipes() {
    struct sigaction now {};
    if (::sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO)) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
