#!/bin/sh
# Runs a command with an accessibility bus on the session bus it is started on (dbus-run-session), the way a
# desktop with a screen reader has one, and Qt's bridge on. A scratch home keeps services the windows start
# on that bus (the keyring) away from real files.
HOME=$(mktemp -d /tmp/lh-atspi-home-XXXXXX)
export HOME
"${LH_ATSPI_BUS_LAUNCHER:-/usr/libexec/at-spi-bus-launcher}" --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill $launcher 2>/dev/null; rm -rf "$HOME"' EXIT
# The bus is usable once the launcher owns its name.
for _ in $(seq 1 50); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON
"$@"
