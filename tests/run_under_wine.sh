#!/bin/sh
# Runs a Windows test program under Wine with its output going to a file, printed when the
# program ends. Wine hands its own standard error to every process it starts on the
# program's behalf (consoles, helper programs, the desktop, a server it had to start); one
# that outlives the program would keep ctest's output pipe open, and ctest waits on that
# pipe until its time-out although every test has passed.
# Usage: run_under_wine.sh <wine> <program.exe> [arguments...]
wine=$1
shift
log=$(mktemp) || exit 2
"$wine" "$@" </dev/null >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit $status
