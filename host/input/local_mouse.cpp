/*
 * Decides when the game window may take the mouse and what the plugin hears about it. Callers pass
 * fresh facts to update() first, then feed in events through control() and motion(), and sample()
 * lets the plugin replace the right stick. A left press starts capture, and release() ends it and
 * tells the plugin with a kind 0 event. Event times are checked against the last update and the
 * last accepted event, so late or reordered input ends the capture instead of moving the aim. With
 * both persistent_ and across_ set, some interruptions only suspend it.
 */
#include "host/input/local_mouse.h"

#include <cmath>
#include <cstdio>

namespace psx {

namespace {
// 250 ms in nanoseconds, used both as the longest gap between two updates and as the greatest age
// of an event.
constexpr uint64_t kStaleNs = 250ull * 1000000ull;
}

// A second policy is refused until clear() has run. The struct is copied, and the plugin's event
// callback already gets a kind 0 event before this returns.
bool LocalMousePolicy::install(const PSXModMousePolicy* p) {
    if (!p || installed() || p->struct_size != 32 || p->hold_mode > 2 || !p->allowed || !p->event || !p->sample) {
        std::fprintf(stderr,
                     "kestrune: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is "
                     "already registered)\n",
                     p ? p->struct_size : 0u, 32u);
        return false;
    }
    policy_ = *p;
    release();
    return true;
}

// With connected and analog at 0, capture_allowed() fails until an update brings new facts.
void LocalMousePolicy::reset() {
    release();
    host_.connected = 0;
    host_.analog = 0;
}

// Hands the mouse back without going through release(), so the plugin gets no closing event. The
// user pointer and the host callbacks stay set for the next install.
void LocalMousePolicy::clear() {
    if (captured_ && capture) capture(user, false);
    policy_ = {};
    host_ = {};
    last_update_ = last_event_ = valid_from_ = 0;
    has_update_ = has_event_ = captured_ = hold_key_down_ = hold_latch_ = left_down_ = captured_by_press_ =
        hold_active_ = bound_notice_ = failed_notice_ = persistent_ = across_ = suspended_ = false;
}

// Takes only 0 or 1 and needs an installed policy. The release comes first, so no capture carries
// on under changed rules.
bool LocalMousePolicy::persistent_capture(unsigned on) {
    if (on > 1 || !installed()) return false;
    release();
    persistent_ = on != 0;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(unsigned on) {
    if (on > 1 || !installed()) return false;
    release();
    across_ = on != 0;
    return true;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t t, double dx, double dy) {
    if (!installed()) return;
    const PSXModMouseEvent e{32, kind, t, dx, dy};
    policy_.event(&e);
}

uint32_t LocalMousePolicy::hold_control() const {
    return policy_.hold_mode == 1 ? uint32_t(MOUSE_RIGHT) : policy_.hold_mode == 2 ? uint32_t(MOUSE_LEFT_ALT) : 0u;
}

bool LocalMousePolicy::capture_allowed() const {
    return installed() && host_.live && host_.focused && host_.connected && host_.analog;
}

// Three levels build on each other: capture_allowed() covers window and pad, this adds an idle
// stick and Start, and allowed() asks the plugin last, only once the rest holds.
bool LocalMousePolicy::conditions() const {
    return capture_allowed() && !host_.stick_deflected && !host_.start_pressed;
}

bool LocalMousePolicy::allowed() const { return conditions() && policy_.allowed(host_.pad_word) != 0; }

// The kind 0 event goes out even if nothing was captured. left_down_ and captured_by_press_ are
// left alone, so the button's later release can still be matched to its press.
void LocalMousePolicy::release() {
    if (captured_ && capture) capture(user, false);
    suspended_ = false;
    valid_from_ = last_update_;
    has_event_ = captured_ = hold_active_ = false;
    // A hold key that is down now must come up before it can start another hold.
    hold_latch_ = hold_key_down_;
    dispatch(0, 0, 0, 0);
}

// Ends the aiming but keeps the mouse captured. Repeated calls move valid_from_ on, yet only the
// first one sends the kind 0 event.
void LocalMousePolicy::suspend(uint64_t from) {
    valid_from_ = from;
    has_event_ = hold_active_ = false;
    hold_latch_ = hold_key_down_;
    if (!suspended_) dispatch(0, 0, 0, 0);
    suspended_ = true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    // A 300 ms gap counts as a jump, as does a clock that went backwards; the unsigned difference
    // alone would not tell the two apart.
    const bool jump = has_update_ && (now - last_update_ > kStaleNs || now < last_update_);
    last_update_ = now;
    has_update_ = true;
    host_ = host;
    const bool persistent_case = captured_ && persistent_ && across_ && capture_allowed() && !host_.stick_deflected;
    if (persistent_case) {
        if (jump || host_.start_pressed) {
            suspend(now);
        } else if (policy_.allowed(host_.pad_word) == 0) {
            suspend(last_update_);
        } else if (suspended_) {
            // Resuming starts from now, so motion stamped during the suspension is not replayed
            // into the game.
            valid_from_ = now;
            has_event_ = false;
            suspended_ = false;
        }
    } else if (captured_ && (jump || !allowed())) {
        release();
    }
    if (hold_control() && host_.hold_bound) {
        if (!bound_notice_ && notice) notice(user, "Mouse hold disabled: control is bound to P1");
        bound_notice_ = true;
        if (captured_ && !hold_latch_) {
            // The latch keeps the hold off, even if the binding goes away, until a release of the
            // control is reported.
            hold_latch_ = true;
            if (hold_active_) {
                hold_active_ = false;
                dispatch(4, 0, 0, 0);
                if (now > last_event_) last_event_ = now;
            }
        }
    } else {
        bound_notice_ = false;
    }
}

// Accepts a time that is not in the future, at most 250 ms old, and not before valid_from_ or the
// last accepted event; equal times pass. With now at 1000 ms, a stamp of 740 ms is 260 ms old and
// ends the capture.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (t <= now && now - t <= kStaleNs && t >= valid_from_ && (!has_event_ || t >= last_event_)) {
        last_event_ = t;
        has_event_ = true;
        return true;
    }
    release();
    return false;
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, uint32_t c, bool pressed, bool repeat) {
    // The same test as valid_time(), but without recording the time or releasing.
    const bool stale = !(t <= now && now - t <= kStaleNs && t >= valid_from_ && (!has_event_ || t >= last_event_));
    if (c == MOUSE_LEFT && !pressed) {
        left_down_ = false;
        // The release is reported as consumed exactly when the press that began the capture was.
        const bool result = captured_by_press_;
        captured_by_press_ = false;
        if (persistent_ && captured_ && (allowed() || (across_ && conditions()))) {
            valid_time(t, now);
            return result;
        }
        // Asked before release(), which calls into the plugin and could change its answer.
        const bool was_allowed = allowed();
        if (captured_ || result) release();
        // release() set valid_from_ to the last update. With that at 1000 ms and this event at
        // 990, moving it back to 990 lets a queued press from 995 still count.
        if (!stale && was_allowed) valid_from_ = t;
        return result;
    }
    if (c == MOUSE_LEFT && pressed) {
        if (repeat || left_down_) return false;
        left_down_ = true;
        if (captured_ || !capture_allowed()) return false;
        if (host_.stick_deflected || host_.start_pressed || !allowed()) return false;
        if (stale) {
            release();
            return false;
        }
        last_event_ = t;
        has_event_ = true;
        if (suppress) suppress(user, MOUSE_LEFT);
        captured_by_press_ = true;
        if (capture && capture(user, true)) {
            captured_ = true;
            hold_latch_ = hold_key_down_;
            dispatch(1, t, 0, 0);
            return true;
        }
        // After a failed capture, relative mode is switched off again and the press still counts
        // as consumed. The notice appears once until clear().
        if (capture) capture(user, false);
        reset();
        captured_by_press_ = false;
        if (!failed_notice_ && notice) notice(user, "Mouse capture failed; native controls remain active");
        failed_notice_ = true;
        return true;
    }
    if (c != 0 && c == hold_control()) {
        if (!pressed) {
            hold_key_down_ = false;
            hold_latch_ = false;
            // A stale release still ends the hold, so it cannot stick; last_event_ then moves to
            // the last update instead of the event's own time.
            if (captured_ && hold_active_) {
                hold_active_ = false;
                dispatch(4, 0, 0, 0);
                const uint64_t at = stale ? last_update_ : t;
                if (at > last_event_) last_event_ = at;
            }
            return false;
        }
        const bool was_up = !hold_key_down_;
        hold_key_down_ = true;
        if (captured_ && allowed() && !repeat && was_up && !host_.hold_bound && !hold_latch_) {
            if (!valid_time(t, now)) return false;
            hold_active_ = true;
            dispatch(3, t, 0, 0);
        }
        return false;
    }
    if (c == MOUSE_ESCAPE && pressed && captured_) {
        if (suppress) suppress(user, MOUSE_ESCAPE);
        release();
        return true;
    }
    return false;
}

// Makes up for a button release that never arrived as an event, given the polled button state.
void LocalMousePolicy::sync_left(uint64_t now, bool held) {
    if (left_down_ && !held) control(now, now, MOUSE_LEFT, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (allowed()) {
        // Leftover motion from before a resume is dropped here, because valid_time() would answer
        // it by ending the capture.
        if (across_ && t < valid_from_) return;
        if (std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= 1e9 && std::fabs(dy) <= 1e9) {
            if (!valid_time(t, now)) return;
            // Zero motion has already refreshed last_event_ but is not worth an event.
            if (dx == 0 && dy == 0) return;
            dispatch(2, t, dx, dy);
        } else {
            release();
        }
    } else if (persistent_ && across_ && capture_allowed() && !host_.stick_deflected) {
        suspend(last_update_);
    } else {
        release();
    }
}

// x and y change only when the plugin answers with valid at 1, so the native stick values stand
// otherwise. A malformed answer ends the capture.
void LocalMousePolicy::sample(uint64_t now, uint8_t& x, uint8_t& y) {
    if (!captured_) return;
    if (allowed()) {
        PSXModMouseSample s{16, 0, 128, 128};
        policy_.sample(now, &s);
        if (s.struct_size == 16 && s.valid <= 1 && s.x < 256 && s.y < 256) {
            if (s.valid == 1) x = uint8_t(s.x), y = uint8_t(s.y);
        } else {
            release();
        }
    } else if (!(persistent_ && across_ && capture_allowed() && !host_.stick_deflected)) {
        release();
    }
}

}  // namespace psx
