// Frame generation's planner arithmetic and its guards: how many present
// slots a real frame spans, how many generated frames fit the time left, when
// the next one is due; a circuit breaker with exponential back-off, a
// generated-frame cost estimator with an over-budget throttle, a ceiling on
// generated frames per real frame, and the guest pacing note. Pure; any
// thread (each record is used by one thread at a time).
#pragma once
#include <cstdint>

int fg_slots(double period_s, double refresh_hz);
double fg_plan_hz(double period_s, double refresh_hz);
int fg_plan(double period_s, double plan_hz, double real_cost_s, double gen_cost_s, double margin, int ceiling);
double fg_step_s(double period_s, double refresh_hz, int n);
uint64_t fg_next_due(uint64_t due_ns, uint64_t now_ns, uint64_t step_ns);
double fg_clock_phase(uint64_t elapsed_ns, uint64_t step_ns, uint64_t period_ns);

struct FgBreaker {
    double open_until;   // generation is allowed from this time on
    double backoff;      // current back-off, 0 before the first trip
    double backoff_end;  // end of the last back-off
    double min_s, max_s, window_s;
    int32_t trips;
    const char* reason;
};
void fg_breaker_init(FgBreaker* b, double min_s, double max_s, double window_s);
int fg_breaker_trip(FgBreaker* b, double now_s, const char* reason);
bool fg_breaker_open(const FgBreaker* b, double now_s);

struct FgCost {
    double estimate;  // seconds; 0 = none
    int32_t accepted, cold_skipped, throttles, cold_left, throttled;
    double over_since;  // -1 = not over budget
    double throttled_since;
    double backoff, min_backoff, max_backoff;
    int32_t clamp;  // samples limited to four times the estimate
};
void fg_cost_init(FgCost* c, double min_backoff_s, double max_backoff_s);
void fg_cost_cold(FgCost* c, int n);
void fg_cost_add(FgCost* c, double sample_s, double budget_s);
double fg_cost_estimate(FgCost* c, double now_s, double budget_s);

struct FgCeiling {
    int32_t current, max;
    double last_change;
    double interval_s;
};
void fg_ceiling_init(FgCeiling* c, int max, double interval_s);
void fg_ceiling_trip(FgCeiling* c, int failed_n, double now_s);
int fg_ceiling_get(FgCeiling* c, double now_s);

struct FgPace {
    double expected;
    int32_t started;
};
bool fg_pace_note(FgPace* p, double now_s, double step_s, double tolerance_s);
