#!/usr/bin/env bash
# test_ways_check.sh <rule> <nm> <readelf> <c++filt> <source dir> <build dir> [<extra object>...]
#
# The tests reach some things one way only, through a helper of their own.
# This reads the compiled objects of every test source (each object below
# the build's tests/ folder whose source lies in the source's tests/
# folder) and fails naming each function that goes another way (directly,
# or through a function of its object that does: the library's inline
# templates among them; the calls read from the object's relocations), but
# for the helper's own object and the rule's exceptions. Extra objects are
# read as test objects (the check's own test). The rules:
#   waits  The tests wait one way (tests/support/patience.h): by the
#          progress of the program they wait for, never by the clock alone.
#          No test function reads a clock to wait by it, sleeps, or waits
#          with a time-out itself.
#   x      A test's own connections to an X server are opened through
#          psx_test::open_x_display (tests/support/x11_windows.h), whose
#          errors (a window the program replaced) are the test's to see and
#          never end the test process.
set -euo pipefail
rule=$1 nm=$2 readelf=$3 cxxfilt=$4 source=$(realpath "$5") build=$(realpath "$6")
shift 6
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# forbidden: what goes the other way, as nm and readelf name it
# (demangled). barrier: what calls it for another purpose (its callers are
# not reached through it). allowed: the exceptions, "<object (an extended
# regular expression, against the object's path and a unity object's
# sources)>|<function>|<what it calls>|<reason>", one line each; an
# exception of one object or source that it no longer needs fails the
# check.
case $rule in
waits)
  # The C library's and the kernel's calls, the C++ library's clocks and
  # timed waits, SDL's, and the platform layer's own timed waits for a
  # child. (The time of day alone, time(), stamps a file or a report; a
  # file's clock only sets a file's time.)
  forbidden='std::chrono::_V2::(steady|system)_clock::now\(\)|clock_gettime|gettimeofday|ftime|timespec_get'
  forbidden+='|nanosleep|clock_nanosleep|usleep|sleep|std::this_thread::__sleep_for\(.*\)'
  forbidden+='|poll|ppoll|__poll_chk|select|pselect|pselect6|epoll_wait|epoll_pwait|sigtimedwait|alarm|setitimer|timer_create|timerfd_settime'
  forbidden+='|pthread_cond_timedwait|pthread_cond_clockwait|sem_timedwait|sem_clockwait|pthread_timedjoin_np|pthread_clockjoin_np'
  forbidden+='|pthread_mutex_timedlock|pthread_mutex_clocklock|std::__atomic_futex_unsigned_base::_M_futex_wait_until.*'
  forbidden+='|SDL_Delay|SDL_GetTicks|SDL_GetTicks64|SDL_GetPerformanceCounter|SDL_WaitEventTimeout'
  forbidden+='|psx::wait_process\(.*\)|psx::run_process\(.*\)'
  barrier='std::filesystem::__file_clock::now\(\)'
  allowed=(
    'shutdown_test\.cpp|psx_test::XDisplayProxy::accept_loop\(\)|poll|the proxy waits for its clients (and its own end) with no time-out'
    'child_process_test\.cpp|ChildProcess_.*_Test::TestBody\(\)|psx::wait_process\(.*\)|the platform layer'"'"'s own time-outs, under test'
    'child_process_test\.cpp|ChildProcess_.*_Test::TestBody\(\)|psx::run_process\(.*\)|the platform layer'"'"'s own time-outs, under test'
    'server_test\.cpp|DebugServer_IdleConnectionsNeverDelayARealRequest_Test::TestBody\(\)|std::chrono::_V2::steady_clock::now\(\)|the server'"'"'s read time-out is a rule in time: the request comes before the idle clients'"'"' time-outs would have run out one after another (half their sum)'
    'tests/host/input/|push_key\(.*\)|SDL_GetTicks|an event stamped with the time SDL stamps its keyboard'"'"'s with: no wait'
    'window_program_hooks\.cpp|\(anonymous namespace\)::now_ms\(\)|clock_gettime|inside the program under test, the player'"'"'s own timing: a key held for its length, a frame of the hook'"'"'s own length'
    'window_program_hooks\.cpp|\(anonymous namespace\)::sleep_ms\(long\)|clock_nanosleep|inside the program under test, the player'"'"'s own timing: a key held for its length, a frame of the hook'"'"'s own length'
    'play_preload\.c|.*|clock_gettime|inside the program under test, the game'"'"'s own slow hook: a frame of the hook'"'"'s own length'
    'play_preload\.c|.*|clock_nanosleep|inside the program under test, the game'"'"'s own slow hook and the thread that plugs its controller in again as SDL'"'"'s controllers come up: no wait of the test'"'"'s'
  )
  helper=$build/tests/support/CMakeFiles/psx_test_patience.dir/patience.cpp.o
  fault_text="These test functions wait by the clock, not by the program's progress: wait through tests/support/patience.h (psx_test::wait_until, wait_for, wait_exit, wait_readable, stays; pause_for for a pause that decides nothing; host_test::run_program, wait_program, stop_program; psx_test::run_process, run_to_end, finish):"
  pass_text="No test function outside tests/support/patience.cpp reads a clock, sleeps or waits with a time-out itself."
  ;;
x)
  forbidden='XOpenDisplay'
  barrier='$^'
  allowed=(
    '.*|psx_test::open_x_display\(char const\*\)|XOpenDisplay|the door itself'
    'x_door_test\.cpp|TestXDoor_AnErrorOnAnotherConnectionReachesItsHandler_Test::TestBody\(\)|XOpenDisplay|a connection not the test'"'"'s, whose errors the door leaves to the handler that was there'
  )
  helper=
  fault_text="These test functions connect to an X server past psx_test::open_x_display (tests/support/x11_windows.h), where an X error about a window the program replaced would end the test process:"
  pass_text="Every X connection of the tests is opened through psx_test::open_x_display."
  ;;
*)
  echo "test_ways_check: no rule named $rule"
  exit 2
  ;;
esac

objects=()
while IFS= read -r o; do
  [ -n "$helper" ] && [ "$o" = "$helper" ] && continue
  rel=${o#"$build"/}
  folder=${rel%%/CMakeFiles/*}
  inner=${rel#*/CMakeFiles/*.dir/}
  inner=${inner%.o}
  src=$(realpath -m "$source/$folder/${inner//__/..}")
  # (An object left from a source that moved or went is no test's.)
  if [[ $o == */Unity/*.cxx.o ]]; then
    [ -f "${o%.o}" ] || continue
  else
    [ -f "$src" ] || continue
  fi
  case $src in "$source"/tests/*) objects+=("$o") ;; esac
done < <(find "$build/tests" -path '*/CMakeFiles/*.dir/*' -name '*.o' | sort)
objects+=("$@")

# Where an object is, as the exceptions name it: its path below the tree,
# with a unity object's sources.
where_of() {
  local o=$1 where=${1#"$build"/} members
  if [[ $o == */Unity/*.cxx.o ]] && [ -f "${o%.o}" ]; then
    members=$(sed -n 's|^#include "\(.*\)"$|\1|p' "${o%.o}" | sed "s|^$source/||" | paste -sd ' ' -)
    where="$where ($members)"
  fi
  echo "$where"
}
if [ "${#objects[@]}" -eq 0 ]; then
  echo "no test object found below $build/tests (build the tree first)"
  exit 1
fi

# The objects with a forbidden call, from their undefined symbols.
mapfile -t flagged < <("$nm" -A -u -C "${objects[@]}" 2>/dev/null | grep -E " U ($forbidden)\$" | sed 's/:.*//' | sort -u || true)

# In each, the functions that reach a forbidden call through the calls of
# their object (readelf's relocations, function by function), but through
# an exception.
allowed_lines=$(printf '%s\n' "${allowed[@]}")
faults=()
used=()
for o in "${flagged[@]}"; do
  where=$(where_of "$o")
  while IFS=$'\t' read -r kind fn hop via; do
    if [ "$kind" = allowed ]; then
      used+=("$hop")
      continue
    fi
    faults+=("$where: $fn calls $hop$([ "$hop" = "$via" ] || echo " ($via)")")
  done < <({ "$readelf" -SW "$o"; echo @@SYMBOLS; "$readelf" -sW "$o"; echo @@RELOCATIONS; "$readelf" -rW "$o"; } |
             awk -f "$here/hex.awk" -f "$here/object_calls.awk" | sort -u >"$work/edges"
           cut -f1 "$work/edges" >"$work/names"
           cut -f2 "$work/edges" >>"$work/names"
           sort -u "$work/names" -o "$work/names"
           "$cxxfilt" <"$work/names" | paste "$work/names" - >"$work/map"
           WHERE="$where" FORBIDDEN="^($forbidden)\$" BARRIER="^($barrier)\$" ALLOWED="$allowed_lines" awk -F '\t' '
    function own_name(f,    i, c, depth, cut, name) {
      # The function'"'"'s qualified name: before its parameters, after a
      # return type (both at the outer level of any template brackets).
      depth = 0; cut = length(f)
      for (i = 1; i <= length(f); i++) {
        c = substr(f, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == "(" && depth == 0) { cut = i - 1; break }
      }
      name = substr(f, 1, cut)
      depth = 0
      for (i = length(name); i >= 1; i--) {
        c = substr(name, i, 1)
        if (c == ">") depth++
        else if (c == "<") depth--
        else if (c == " " && depth == 0) return substr(name, i + 1)
      }
      return name
    }
    # The exception that lets f call seed, or "".
    function exception(f, seed,    i, parts) {
      for (i = 1; i <= n_allowed; i++) {
        split(allowed_entry[i], parts, "|")
        if (where ~ parts[1] && f ~ ("^(.*[ :])?" parts[2] "$") && seed ~ ("^(" parts[3] ")$")) return allowed_entry[i]
      }
      return ""
    }
    BEGIN { where = ENVIRON["WHERE"]; forbidden = ENVIRON["FORBIDDEN"]; barrier = ENVIRON["BARRIER"]; n_allowed = split(ENVIRON["ALLOWED"], allowed_entry, "\n") }
    FNR == NR { shown[$1] = $2; next }
    {
      f = shown[$1]; t = shown[$2]
      fns[f] = 1
      calls[f, ++count[f]] = t
    }
    END {
      for (changed = 1; changed;) {
        changed = 0
        for (f in fns) {
          if (f in via) continue
          for (i = 1; i <= count[f]; i++) {
            t = calls[f, i]
            seed = ""
            if (t ~ barrier) continue
            if (t ~ forbidden) seed = t
            else if ((t in via) && t != f) seed = via[t]
            if (seed == "") continue
            e = exception(f, seed)
            if (e != "") { excused[e] = 1; continue }
            via[f] = seed; hop[f] = t; changed = 1
            break
          }
        }
      }
      for (e in excused) print "allowed\t-\t" e "\t-"
      for (f in via) {
        if (own_name(f) ~ /^(std|__gnu_cxx)::/) continue
        print "fault\t" f "\t" own_name(hop[f]) "\t" via[f]
      }
    }' "$work/map" "$work/edges" | sort -u)
done

echo "$rule: ${#objects[@]} test objects read, ${#flagged[@]} with a call of the rule's"
for entry in "${allowed[@]}"; do
  IFS='|' read -r a_where a_fn a_via reason <<<"$entry"
  echo "allowed: $a_fn calls $a_via ($a_where): $reason"
  found=""
  for u in "${used[@]+"${used[@]}"}"; do [ "$u" = "$entry" ] && found=1; done
  # (Only where its object was read: a tree that builds only some tests,
  # as the sanitizer's does, may not have it.)
  if [ -z "$found" ] && [ "$a_where" != ".*" ]; then
    for o in "${objects[@]}"; do
      if [[ $(where_of "$o") =~ $a_where ]]; then
        faults+=("allowed, but no longer called: $a_fn calls $a_via (take it off the list)")
        break
      fi
    done
  fi
done
if [ "${#faults[@]}" -gt 0 ]; then
  echo "$fault_text"
  printf '  %s\n' "${faults[@]}"
  exit 1
fi
echo "$pass_text"
