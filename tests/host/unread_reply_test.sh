#!/usr/bin/env bash
# unread_reply_test.sh <objdump> <nm> <program>...
# Once the display is lost, an X call whose reply did not come reads nothing
# of it: Xlib's calls that never look at whether their reply came and then
# read the reply's data (a length taken from whatever their stack held asks
# the dead connection for bytes it never got, and Xlib aborts the process)
# are, for every one that the programs or any library they load use, defined
# by the programs themselves (runtime/platform/display_loss.cpp), so that
# every caller binds to a form that looks. So are Xlib's waits for an event
# (each call of its that reads the connection until an event comes): on a
# connection that went they look again for ever, or take an event from an
# empty queue. Read from the X libraries the programs load (the OpenGL
# vendor library too, which the dispatch loads at run time) and the
# programs' own symbols: a library that comes to use another such call, or a
# new version of Xlib with another, fails here.
set -euo pipefail
objdump=$1
nm=$2
shift 2
found=0
# The X libraries' calls that read a reply's data after a call of _XReply
# whose answer (in %eax) neither of the next two instructions reads (one
# that overwrites it first reads it no more).
unread_calls() {
  "$objdump" -d --no-show-raw-insn "$1" | awk '
    # 1: reads the answer, 2: overwrites it, 0: neither.
    function use(ins, src) {
      if (ins !~ /%[er]ax/) return 0
      if (ins ~ /\tmov[a-z]* +[^,]+,%[er]ax$/) {
        src = ins; sub(/,%[er]ax$/, "", src)
        return src ~ /%[er]ax/ ? 1 : 2
      }
      return 1
    }
    /^[0-9a-f]+ <.*>:$/ { fn = $2; gsub(/[<>:]/, "", fn); sub(/@.*/, "", fn) }
    /call.*<_XReply@/ {
      getline a; getline b
      u = use(a)
      if (u == 2 || (u == 0 && use(b) != 1)) unread[fn] = 1
    }
    /call.*<_XRead(Pad|16|16Pad|32)?@/ { reads[fn] = 1 }
    END { for (f in unread) if (f in reads) print f }' | sort -u
}
# The X libraries' calls that read the connection until an event comes.
event_waits() {
  "$objdump" -d --no-show-raw-insn "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $2; gsub(/[<>:]/, "", fn); sub(/@.*/, "", fn) }
    /call.*<_XReadEvents@/ && fn !~ /^_/ { print fn }' | sort -u
}
# The calls the finder names in each library that has the internal call:
# each that the program or its libraries use must be the program's own.
look() {
  local internal=$1 finder=$2 does=$3 what=$4 seen="" lib f syms
  for lib in $libs; do
    # (Read whole first: a grep that stops early would break the pipe.)
    syms=$("$nm" -D "$lib")
    grep -q " $internal\$\| $internal@" <<<"$syms" || continue
    for f in $("$finder" "$lib"); do
      seen="$seen $f"
      if grep -qx "$f" <<<"$used" && ! grep -qx "$f" <<<"$own"; then
        echo "$program: $f ($lib) $does; define it in runtime/platform/display_loss.cpp"
        found=1
      fi
    done
  done
  echo "$program: $what, looked at:${seen:- none}"
}
vendor=$(/sbin/ldconfig -p | awk '$1 == "libGLX_mesa.so.0" && $NF ~ /^\// {print $NF; exit}')
for program in "$@"; do
  libs=$( (ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// {print $3}'; [ -z "$vendor" ] || echo "$vendor") | sort -u)
  own=$("$nm" -D --defined-only "$program" | awk '$2 == "T" {print $3}' | sort -u)
  used=$( (
    "$nm" -D --undefined-only "$program"
    for lib in $libs; do "$nm" -D --undefined-only "$lib"; done
  ) | awk '{print $NF}' | sed 's/@.*//' | sort -u)
  # look <internal call> <finder> <what it does> <what is looked at>
  look "_XReply" unread_calls "reads past a reply it never looked at" \
    "the X libraries' calls that read past an unread reply"
  look "_XReadEvents" event_waits "waits for an event for ever once the connection went" \
    "the X libraries' waits for an event"
done
exit $found
