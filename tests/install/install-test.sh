#!/usr/bin/env bash
# Installs Kovi into a temporary prefix, checks its desktop files, and, on a
# private session bus (XDG_DATA_DIRS names the prefix), calls the GNOME
# Shell search provider while no Kovi runs: the bus must start the installed
# Kovi (through the D-Bus service file's Exec), which then answers, and finds
# a note saved into it. The bus is built from the test bus configuration
# (the second argument) with the prefix's service folder as its only one, so
# that nothing else installed on the machine starts on it. Exit 77 (skipped)
# only when a tool is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
bus_config=$2

for tool in cmake desktop-file-validate dbus-run-session gdbus; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null

share="$prefix/share"
for f in bin/kovi share/applications/kovi.desktop share/icons/hicolor/scalable/apps/kovi.svg \
         share/gnome-shell/search-providers/kovi-search-provider.ini share/krunner/dbusplugins/kovi.desktop \
         share/dbus-1/services/app.kovi.Kovi.service; do
  [[ -e "$prefix/$f" ]] || { echo "FAIL: $f was not installed"; exit 1; }
done
if [[ -e "$build/src/libkovi_clip_torch.so" ]]; then
  [[ -n "$(find "$prefix" -path '*/kovi/libkovi_clip_torch.so')" ]] \
    || { echo "FAIL: the CLIP module was not installed"; exit 1; }
fi
desktop-file-validate "$share/applications/kovi.desktop"
grep -q '^Exec=".*/prefix with space/bin/kovi" %U$' "$share/applications/kovi.desktop" \
  || { echo "FAIL: the desktop file does not run the installed kovi"; grep '^Exec=' "$share/applications/kovi.desktop"; exit 1; }
grep -q '^Exec=".*/bin/kovi" --background$' "$share/dbus-1/services/app.kovi.Kovi.service" \
  || { echo "FAIL: the D-Bus service does not start the installed kovi"; exit 1; }
if command -v update-desktop-database >/dev/null; then
  grep -q '^x-scheme-handler/kovi=.*kovi.desktop' "$share/applications/mimeinfo.cache" \
    || { echo "FAIL: kovi: links are not associated with kovi.desktop"; exit 1; }
fi

# A private library, settings and runtime folder; no display.
mkdir -p "$work/library" "$work/run" "$work/home" "$work/data"
chmod 700 "$work/run"
echo '{"hasOnboardedV1": true}' > "$work/defaults.json"
export KOVI_STORAGE_ROOT="$work/library" KOVI_DEFAULTS_FILE="$work/defaults.json" KOVI_RUNTIME_DIR="$work/run" \
       HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/cache" \
       XDG_DATA_DIRS="$share:/usr/share" QT_QPA_PLATFORM=offscreen
export KOVI_BIN="$prefix/bin/kovi"
sed "s|</busconfig>|  <servicedir>$share/dbus-1/services</servicedir>\n</busconfig>|" "$bus_config" > "$work/bus.conf"

dbus-run-session --config-file="$work/bus.conf" -- bash -euo pipefail -c '
  provider=(gdbus call --session --dest app.kovi.Kovi --object-path /app/kovi/Kovi/SearchProvider --timeout 90)
  stop() {
    pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID app.kovi.Kovi 2>/dev/null \
          | sed -n "s/^(uint32 \([0-9]*\),)$/\1/p")
    if [[ -n "$pid" ]]; then kill "$pid"; for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done; fi
  }
  trap stop EXIT
  if pgrep -u "$(id -u)" -f "^$KOVI_BIN" >/dev/null; then echo "FAIL: a Kovi already runs"; exit 1; fi
  # No Kovi runs: the bus starts the installed one, which answers.
  first=$("${provider[@]}" --method org.gnome.Shell.SearchProvider2.GetInitialResultSet "[\"tram\"]")
  echo "first answer: $first"
  [[ "$first" == "(@as [],)" || "$first" == "([],)" ]] || { echo "FAIL: unexpected answer"; exit 1; }
  # A note saved into the Kovi the bus started is found by the provider.
  "$KOVI_BIN" save-note --title "Tram poster" "a yellow tram in the rain"
  # (Polled until it is found, for up to three minutes on a busy machine.)
  deadline=$((SECONDS + 180))
  while :; do
    found=$("${provider[@]}" --method org.gnome.Shell.SearchProvider2.GetInitialResultSet "[\"tram\"]")
    [[ "$found" != "(@as [],)" || $SECONDS -ge $deadline ]] && break
    sleep 0.2
  done
  echo "after saving a note: $found"
  [[ "$found" == *"/Clip/p"* ]] || { echo "FAIL: the saved note is not found"; exit 1; }
  metas=$("${provider[@]}" --method org.gnome.Shell.SearchProvider2.GetResultMetas "$(echo "$found" | sed "s/^(\(.*\),)$/\1/")")
  echo "$metas" | grep -q "Tram poster" || { echo "FAIL: the result has no title: $metas"; exit 1; }
'
echo "PASS"
