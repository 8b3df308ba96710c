#!/usr/bin/env bash
# keys_way_in_check_test.sh <c++ compiler> <nm> <the check>
# The check finds a new way keys reach the game: an object that reads the
# key state or a controller's buttons and makes the game's pad of them
# without the press latch fails it, named, and so does one that drains the
# window's events without telling the latch of them; the same objects
# through the latch pass.
set -euo pipefail
cxx=$1 nm=$2 check=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
decls='#include <cstdint>
struct HostGamepad;
void host_keyboard_state(bool out[512]);
bool host_pad_button(HostGamepad* gp, int button);
uint16_t psx_keybinds_pad_word(const bool keys[512], unsigned player);
void sio_set_pad_state_slot(int slot, uint16_t word);
void press_latch_add_keys(bool keys[512], uint32_t mods);
struct HostInputEvent { int kind; };
bool host_poll_event(HostInputEvent* out);
void press_latch_host_takes(const HostInputEvent& e);
void answer(const HostInputEvent& e);'
cat >"$work/past.cpp" <<CPP
$decls
void f() { bool k[512]; host_keyboard_state(k); sio_set_pad_state_slot(0, psx_keybinds_pad_word(k, 1)); }
CPP
cat >"$work/pad.cpp" <<CPP
$decls
void f(HostGamepad* gp) { sio_set_pad_state_slot(0, host_pad_button(gp, 0) ? 0xBFFF : 0xFFFF); }
CPP
cat >"$work/through.cpp" <<CPP
$decls
void f() { bool k[512]; host_keyboard_state(k); press_latch_add_keys(k, 0); sio_set_pad_state_slot(0, psx_keybinds_pad_word(k, 1)); }
CPP
cat >"$work/drain.cpp" <<CPP
$decls
void f() { HostInputEvent e; while (host_poll_event(&e)) answer(e); }
CPP
cat >"$work/told.cpp" <<CPP
$decls
void f() { HostInputEvent e; while (host_poll_event(&e)) { press_latch_host_takes(e); answer(e); } }
CPP
for n in past pad through drain told; do "$cxx" -std=c++20 -O2 -c "$work/$n.cpp" -o "$work/$n.cpp.o"; done
mkdir "$work/tree"
if out=$("$check" "$nm" "$work/tree" "$work/past.cpp.o" "$work/pad.cpp.o" "$work/through.cpp.o" "$work/drain.cpp.o" "$work/told.cpp.o" 2>&1); then
  echo "FAIL: objects past the latch pass the check:"; echo "$out"; exit 1
fi
for n in past pad; do
  grep -q "$n.cpp.o reads the devices" <<<"$out" || { echo "FAIL: $n.cpp.o not named:"; echo "$out"; exit 1; }
done
grep -q "drain.cpp.o drains the window's events" <<<"$out" || { echo "FAIL: drain.cpp.o not named:"; echo "$out"; exit 1; }
for n in through told; do
  if grep -q "$n.cpp.o" <<<"$out"; then echo "FAIL: $n.cpp.o, through the latch, is named:"; echo "$out"; exit 1; fi
done
echo "$out"
