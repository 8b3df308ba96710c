#!/bin/sh
# Runs a command under an Xvfb of its own. The server picks a free display
# itself (-displayfd), so window tests started in parallel never race for the
# same display number (xvfb-run -a can hand two tests one server, and the
# second loses its display when the first one's server ends).
#   xvfb_session.sh <command> [arguments...]
dir=$(mktemp -d) || exit 1
mkfifo "$dir/ready" || exit 1
# -noreset: without it the server resets whenever its last client leaves
# (a test that looks at the windows and closes its connection), and a
# program connecting in that moment finds no display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/ready" 2>"$dir/log" &
xpid=$!
if ! read -r num < "$dir/ready"; then
    cat "$dir/log" >&2
    kill "$xpid" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
DISPLAY=":$num" "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -rf "$dir"
exit $rc
