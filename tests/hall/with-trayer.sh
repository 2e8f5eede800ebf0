#!/bin/sh
# Runs a command with a system tray on the X display (a bare X server has none): trayer at the bottom right.
# The tray is stopped afterwards and the command's exit status returned.
trayer --edge bottom --align right --widthtype pixel --width 160 --heighttype pixel --height 32 \
  --transparent false --tint 0x2b3a4a --expand false >/dev/null 2>&1 &
tray=$!
# The tray is ready once its window exists: tests look for it when the hall starts.
i=0
while [ $i -lt 50 ] && ! xdotool search --classname trayer >/dev/null 2>&1; do
  sleep 0.1
  i=$((i + 1))
done
"$@"
status=$?
kill "$tray" 2>/dev/null
wait "$tray" 2>/dev/null
exit $status
