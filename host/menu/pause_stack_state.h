// The pause-reason stack itself: reasons bottom first, the refuse probe and
// a generation that every push and pop moves (what a waiting loop watches).
#pragma once
#include <condition_variable>
#include <mutex>

namespace hpause {

extern std::mutex g_mu;
extern std::condition_variable g_cv;
extern int s_pause_depth;
extern const char* s_pause_reason[8];
extern int (*s_refuse)();
extern unsigned s_generation;

}  // namespace hpause
