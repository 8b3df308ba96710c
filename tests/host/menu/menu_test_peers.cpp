// What the menu tests stand in for: the program's shutdown and a counter of
// the pause loops' presentation resets.
#include <atomic>

std::atomic<int> g_test_shutdowns{0};
std::atomic<int> g_test_session_resets{0};

void shutdown_runtime() { ++g_test_shutdowns; }
void present_session_reset() { ++g_test_session_resets; }

