#!/bin/sh
# Runs a command with an unlocked keyring on the session bus it is started on (dbus-run-session), in a
# scratch home so no real keyring is touched.
HOME=$(mktemp -d /tmp/lh-keyring-home-XXXXXX)
export HOME
trap 'rm -rf "$HOME"' EXIT
printf 'lanternhall-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
"$@"
