#!/usr/bin/env bash
# tools/test.sh over a tree of its own whose suite is one small entry:
#  - the sanitizer trees' builder runs while ctest does, at idle priority and
#    in the command's own session (a session of its own would get an
#    autogroup, and half the CPU beside the suite); the entry looks at it and
#    fails, and the command then fails with ctest's status and leaves none
#    of the builder's processes running;
#  - a suite that passes while a tree cannot be built fails the command,
#    which says so.
#   test_command_test.sh <source dir>
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# ---- the builder, seen from the suite; then the suite's failure ----------
mkdir -p "$work/a/build"
cat >"$work/look.sh" <<'EOF'
#!/usr/bin/env bash
# look.sh <tree> <out>: finds the builder of that tree (the leader of a group
# of its own that holds BUILD_DIR=<tree>) once it runs the sanitizer script
# (past chrt and ionice), says what it is, and fails the suite.
tree=$1 out=$2
ours() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qx "BUILD_DIR=$tree"; }
while :; do
  leader=
  for pid in $(ps -eo pid=,pgid= | awk '$1 == $2 { print $1 }'); do
    [ "$pid" != $$ ] && ours "$pid" && leader=$pid && break
  done
  [ -n "$leader" ] || { echo "no builder" >"$out"; exit 1; }
  cmd=$(tr '\0' ' ' <"/proc/$leader/cmdline" 2>/dev/null) || cmd=
  # Its session (the stat's 6th field) and scheduling policy (41st; 5 is
  # SCHED_IDLE), read in one look, beside the suite's session.
  stat=$(cat "/proc/$leader/stat" 2>/dev/null) || stat=
  if [ -n "$stat" ] && [[ $cmd == *'tools/sanitize_tests.sh --build-only'* ]]; then
    read -r -a f <<<"${stat##*) }"
    read -r -a me <<<"$(cat /proc/$$/stat | sed 's/.*) //')"
    echo "session ${f[3]} policy ${f[38]} suite ${me[3]} ($cmd)" >"$out"
    exit 1
  fi
  sleep 0.05
done
EOF
chmod +x "$work/look.sh"
printf 'add_test(look "%s" "%s" "%s")\n' "$work/look.sh" "$work/a/build" "$work/a/seen" >"$work/a/build/CTestTestfile.cmake"
status=0
BUILD_DIR=$work/a/build "$root/tools/test.sh" >"$work/a/out" 2>&1 || status=$?
[ "$status" -eq 8 ] || { cat "$work/a/out"; fail "the command ended $status when the suite failed (ctest's status is 8)"; }
seen=$(cat "$work/a/seen" 2>/dev/null || true)
read -r _ builder_sid _ policy _ suite_sid _ <<<"$seen"
[ -n "${suite_sid:-}" ] || fail "the suite found no builder running: $seen"
[ "$policy" = 5 ] || fail "the builder runs with scheduling policy $policy, not at idle priority (SCHED_IDLE, 5): $seen"
[ "$builder_sid" = "$suite_sid" ] || fail "the builder runs in session $builder_sid, the suite in $suite_sid: $seen"
left=$(pgrep -f -- "$work/a/build" || true)
[ -z "$left" ] || { ps -o pid,args -p "$(tr '\n' , <<<"$left" | sed 's/,$//')" || true; fail "the builder's processes still run after the command"; }

# ---- a passing suite and a tree that cannot be built ----------------------
mkdir -p "$work/b/build"
: >"$work/b/build-sanitize"  # a file where the tree's folder goes
printf 'add_test(pass "true")\n' >"$work/b/build/CTestTestfile.cmake"
status=0
BUILD_DIR=$work/b/build "$root/tools/test.sh" >"$work/b/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || { cat "$work/b/out"; fail "the command passed though the sanitizer tree could not be built"; }
grep -q "the sanitizer and fuzz trees did not build" "$work/b/out" || { cat "$work/b/out"; fail "the command does not say the trees did not build"; }
echo "the builder ran at idle priority in the suite's session, stopped with it; a tree that cannot be built fails the command"
