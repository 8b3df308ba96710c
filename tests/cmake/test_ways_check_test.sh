#!/usr/bin/env bash
# test_ways_check_test.sh <c++ compiler> <the tests' compile options> <source dir> <test_ways_check.sh>
#                         <its arguments after the rule>...
# For each rule, the check finds each way a test could go past its helper
# (a wait by the clock; a connection to an X server of its own): one object
# per way, compiled with the tests' own options (no optimisation, a section
# for each function, without which a call inside one section has no
# relocation to read), is added to the tree's test objects, and the check must fail
# naming each object and the function in it.
set -euo pipefail
cxx=$1 options=$2 source=$3 script=$4
shift 4
read -r -a options <<<"$options"
args=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  'waits|steady_clock::now|#include <chrono>
bool waited_a_bound(std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() > end; }'
  'waits|sleep_for|#include <chrono>
#include <thread>
void polls_by_the_clock(bool (*done)()) { while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10)); }'
  'waits|usleep|#include <unistd.h>
void polls_with_usleep(bool (*done)()) { for (int i = 0; i < 100 && !done(); ++i) usleep(1000); }'
  'waits|poll|#include <poll.h>
int reply_within_a_second(int fd) { pollfd p{fd, POLLIN, 0}; return poll(&p, 1, 1000); }'
  'waits|condition_variable::wait_for|#include <chrono>
#include <condition_variable>
#include <mutex>
std::mutex m; std::condition_variable cv; bool ready;
bool waits_a_second() { std::unique_lock<std::mutex> l(m); return cv.wait_for(l, std::chrono::seconds(1), [] { return ready; }); }'
  'waits|psx::wait_process|#include "platform/child_process.h"
bool ends_within(psx::ChildProcess& c, int* code) { return psx::wait_process(c, 60000, code); }'
  'waits|SDL_Delay|extern "C" void SDL_Delay(unsigned);
void waits_for_sdl() { SDL_Delay(100); }'
  'x|XOpenDisplay|#include <X11/Xlib.h>
int a_window_of_its_own() { Display* d = XOpenDisplay(nullptr); return d ? XResizeWindow(d, 1, 10, 10) : 0; }'
)
for rule in waits x; do
  objects=() wants=() names=()
  n=0
  for c in "${cases[@]}"; do
    n=$((n + 1))
    [ "${c%%|*}" = "$rule" ] || continue
    rest=${c#*|}
    wants+=("${rest%%|*}")
    names+=("way$n")
    printf '%s\n' "${rest#*|}" >"$work/way$n.cpp"
    "$cxx" -std=c++20 "${options[@]}" -I "$source/runtime" -I "$source/runtime/include" -c "$work/way$n.cpp" \
      -o "$work/way$n.cpp.o"
    objects+=("$work/way$n.cpp.o")
  done
  if out=$("$script" "$rule" "${args[@]}" "${objects[@]}" 2>&1); then
    echo "FAIL: objects that go past the helper pass the $rule check:"; echo "$out"; exit 1
  fi
  for i in "${!wants[@]}"; do
    if ! grep -q "${names[$i]}.cpp.o: .*calls .*${wants[$i]}" <<<"$out"; then
      echo "FAIL: the $rule check does not name ${names[$i]}.cpp.o and ${wants[$i]}:"; echo "$out"; exit 1
    fi
    echo "$rule found: ${wants[$i]} ($(grep "${names[$i]}.cpp.o: " <<<"$out" | sed 's/^ *//' | head -1))"
  done
done
# (The tree as it is passes: the rules' own entries check it.)
