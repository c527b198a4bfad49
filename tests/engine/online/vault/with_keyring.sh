#!/bin/sh
# Runs the keyring steps of test_online (given as $1) against a real Secret
# Service: a private session bus, a gnome-keyring unlocked for the test, and
# one temporary home shared by the two steps, each its own process.
set -eu
test_binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export ZELVIK_TEST_KEYRING=1
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- sh -c '
  eval "$(printf zelvik-test | gnome-keyring-daemon --unlock --components=secrets)"
  "$0" --gtest_filter=SecretServiceVault.KeepsTheKeyInTheKeyringAndOnlyItsIdOnDisk &&
  "$0" --gtest_filter=SecretServiceVault.ASecondProcessReadsTheSessionBack
' "$test_binary"
