#!/usr/bin/env bash
# `kovi save-clipboard` on a Wayland desktop while another client has focus:
# a weston compositor (nested in Xvfb, which gives it a seat) holds a PNG
# copied with wl-copy, a window of another program is up, and the running
# Kovi, which has no window there at all, saves the image through wl-paste.
# Then a Kovi on Qt's Wayland platform that finds no wl-paste and no X11
# display saves the next image through a small window of its own that takes
# the focus. Exit 77 (skipped) when no compositor or wl-clipboard is
# installed.
# Usage: wayland-save-clipboard.sh PATH-TO-KOVI
set -euo pipefail
kovi=$1
for tool in weston wl-copy wl-paste xvfb-run; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

sandbox=$(mktemp -d)
chmod 700 "$sandbox"
mkdir -m 700 "$sandbox/root" "$sandbox/runtime"
echo '{"hasOnboardedV1": true}' > "$sandbox/defaults.json"
base64 -d > "$sandbox/copied.png" <<< "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="
base64 -d > "$sandbox/second.png" <<< "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAE0lEQVR4nGMQaPgARAwfGgSACAAqDgYBpCQTYgAAAABJRU5ErkJggg=="
mkdir "$sandbox/bin" # a PATH without wl-paste
export KOVI_STORAGE_ROOT="$sandbox/root" KOVI_DEFAULTS_FILE="$sandbox/defaults.json" HOME="$sandbox" \
       XDG_RUNTIME_DIR="$sandbox/runtime" KOVI="$kovi" SANDBOX="$sandbox"
unset WAYLAND_DISPLAY
trap 'rm -rf "$sandbox"' EXIT

xvfb-run -a -s "-screen 0 800x600x24" bash -euo pipefail -c '
  pids=()
  cleanup() { for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done; }
  trap cleanup EXIT
  # until SECONDS COMMAND…: runs the command until it succeeds, for at most that long.
  until_ok() { local end=$((SECONDS + $1)); shift; until "$@"; do (( SECONDS < end )) || return 1; sleep 0.1; done; }

  weston --backend=x11-backend.so --socket=kovi-test --no-config --idle-time=0 --width=640 --height=480 \
    > "$SANDBOX/weston.log" 2>&1 &
  pids+=($!)
  until_ok 60 test -S "$XDG_RUNTIME_DIR/kovi-test" || { echo "FAIL: weston did not start"; cat "$SANDBOX/weston.log"; exit 1; }
  export WAYLAND_DISPLAY=kovi-test

  offered() { timeout 10 wl-paste --list-types 2>/dev/null | grep -qx image/png; }
  # copy FILE: the image on the clipboard (wl-copy stays behind and serves it).
  copy() {
    until_ok 60 bash -c "timeout 10 wl-copy --type image/png < \"$1\"; $(declare -f offered); offered" \
      || { echo "FAIL: wl-copy did not put $1 on the clipboard"; exit 1; }
  }
  # start_kovi: the Kovi started here (with the environment given) is the one
  # that answers once its channel listens: the commands find it running and
  # start none of their own.
  start_kovi() {
    mkdir -m 700 "$KOVI_RUNTIME_DIR"
    env "$@" "$KOVI" --background >> "$SANDBOX/kovi.log" 2>&1 &
    kovi_pid=$!
    pids+=($kovi_pid)
    until_ok 120 test -S "$KOVI_RUNTIME_DIR/kovi.sock" \
      || { echo "FAIL: Kovi did not start"; cat "$SANDBOX/kovi.log"; exit 1; }
  }
  # save-and-find N: kovi save-clipboard saves, and N pasted images are found.
  save_and_find() {
    local status=0 out found
    out=$(QT_QPA_PLATFORM=offscreen timeout 120 "$KOVI" save-clipboard 2>&1) || status=$?
    echo "kovi save-clipboard: [$out] (status $status)"
    [[ $status == 0 && $out == "Saved to Kovi." ]] || { echo "FAIL: the image was not saved"; cat "$SANDBOX/kovi.log"; exit 1; }
    for _ in $(seq 200); do
      found=$(QT_QPA_PLATFORM=offscreen "$KOVI" search --kind image pasted)
      [[ $found == "Found $1 in Kovi."* ]] && break
    done
    echo "kovi search --kind image pasted: [$found]"
    [[ $found == "Found $1 in Kovi."* ]] || { echo "FAIL: no image clip was saved"; exit 1; }
  }

  copy "$SANDBOX/copied.png"
  # Another client in front.
  if command -v weston-simple-shm > /dev/null; then weston-simple-shm > /dev/null 2>&1 & pids+=($!); fi
  # Kovi, without a window on this display.
  export KOVI_RUNTIME_DIR="$SANDBOX/run-offscreen"
  start_kovi QT_QPA_PLATFORM=offscreen
  save_and_find 1
  kill "$kovi_pid"; wait "$kovi_pid" || true

  # Kovi on Wayland itself, with nothing to read the clipboard but its own window.
  copy "$SANDBOX/second.png"
  export KOVI_RUNTIME_DIR="$SANDBOX/run-wayland"
  start_kovi -u DISPLAY PATH="$SANDBOX/bin" QT_QPA_PLATFORM=wayland
  save_and_find 2
'
echo "PASS"
