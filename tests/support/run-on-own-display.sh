#!/usr/bin/env bash
# Runs a command under an X server of its own (1280x800, 24 bits, no TCP). Xvfb picks a free
# display number itself and reports it (-displayfd), so that servers started at the same time
# never race for one number, as several `xvfb-run -a` can.
set -euo pipefail

folder=$(mktemp -d)
server=
command=
finish() {
  for process in $command $server; do
    kill "$process" 2>/dev/null || true
    wait "$process" 2>/dev/null || true
  done
  rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" 2>"$folder/log" &
server=$!

# The number arrives, ended by a newline, once the server accepts clients.
until [ "$(wc -l <"$folder/display")" -ge 1 ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$folder/log" >&2
    exit 1
  fi
  sleep 0.05
done

# In the background, so that a stop signal ends the command and the server at once.
DISPLAY=":$(tr -d '\n' <"$folder/display")" "$@" &
command=$!
status=0
wait "$command" || status=$?
command=
exit "$status"
