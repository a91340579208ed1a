#!/usr/bin/env bash
# The intents on the command line against a running Kovi in a sandbox: what
# each command prints on stdout and stderr, and its exit status.
# Usage: cli-end-to-end.sh PATH-TO-KOVI
set -euo pipefail
kovi=$1
sandbox=$(mktemp -d)
chmod 700 "$sandbox"
mkdir -m 700 "$sandbox/root" "$sandbox/runtime"
echo '{"hasOnboardedV1": true}' > "$sandbox/defaults.json"
export KOVI_STORAGE_ROOT="$sandbox/root" KOVI_DEFAULTS_FILE="$sandbox/defaults.json"
export XDG_RUNTIME_DIR="$sandbox/runtime" HOME="$sandbox" QT_QPA_PLATFORM=offscreen
unset KOVI_RUNTIME_DIR

"$kovi" > "$sandbox/kovi.log" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$sandbox"; }
trap cleanup EXIT
# The commands below find this Kovi once its channel listens, and start none
# of their own.
for _ in $(seq 1200); do
  [[ -S "$sandbox/runtime/kovi/kovi.sock" ]] && break
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: Kovi did not start"; cat "$sandbox/kovi.log"; exit 1; }
  sleep 0.1
done

failures=0
# expect STATUS STDOUT STDERR -- ARGS…: runs `kovi ARGS…` and compares.
expect() {
  local status=$1 out=$2 err=$3
  shift 4
  local got_out got_err got_status=0
  got_out=$("$kovi" "$@" 2> "$sandbox/err") || got_status=$?
  got_err=$(cat "$sandbox/err")
  if [[ $got_status != "$status" || $got_out != "$out" || $got_err != "$err" ]]; then
    echo "FAIL: kovi $*"
    echo "  status $got_status (want $status)"
    echo "  stdout [$got_out] (want [$out])"
    echo "  stderr [$got_err] (want [$err])"
    failures=$((failures + 1))
  else
    echo "ok: kovi $*"
  fi
}

# check_saved WHAT JSON TITLE…: the items a save printed with --json, one per
# title in this order, are the store's clips: their id, title, kind, note and
# source as the store holds them.
check_saved() {
  local what=$1 json=$2
  shift 2
  if python3 - "$KOVI_STORAGE_ROOT/ClipModel.sqlite" "$json" "$@" <<'PY'
import json, sqlite3, sys
store, printed, titles = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3:]
assert [item["title"] for item in printed] == titles, [item["title"] for item in printed]
db = sqlite3.connect(store)
for item in printed:
    row = db.execute("SELECT title, kind, note, sourceURL FROM Clip WHERE id = ?", (item["id"].upper(),)).fetchone()
    assert row, "the store has no clip " + item["id"]
    assert (item["title"], item["kind"], item.get("note"), item.get("sourceURL")) == row, (item, row)
PY
  then
    echo "ok: $what --json"
  else
    echo "FAIL: $what --json printed [$json]"; failures=$((failures + 1))
  fi
}

# The usage names every command.
help=$("$kovi" --help)
for verb in add capture save-clipboard check-library; do
  if [[ $help != *"kovi $verb"* ]]; then echo "FAIL: kovi --help does not name $verb"; failures=$((failures + 1)); fi
done
expect 0 "Note saved to Kovi." "" -- save-note --title "Zebra list" "Buy paper"
# The search index takes the new note in on its worker: ask again until it has.
for _ in $(seq 200); do
  found=$("$kovi" search zebra)
  [[ $found == "Found"* ]] && break
done
if [[ $(head -n1 <<< "$found") != "Found 1 in Kovi." || $found != *$'\tZebra list\t'* ]]; then
  echo "FAIL: kovi search zebra printed [$found]"; failures=$((failures + 1))
else
  echo "ok: kovi search zebra"
fi
id=$(sed -n 2p <<< "$found" | cut -f1)
# A save prints what it saved with --json, as the search prints items.
saved=$("$kovi" save-note --json --title "Quince jam" "Boil the quinces")
check_saved "kovi save-note" "$saved" "Quince jam"
for _ in $(seq 200); do
  found=$("$kovi" search quince --json)
  [[ $found == "["*"{"* ]] && break
done
if ! python3 -c 'import json,sys; assert json.loads(sys.argv[1]) == json.loads(sys.argv[2])' "$saved" "$found"; then
  echo "FAIL: kovi save-note --json printed [$saved], kovi search --json [$found]"; failures=$((failures + 1))
else
  echo "ok: kovi save-note --json prints the item as kovi search --json does"
fi
saved=$("$kovi" save-link --json "http://127.0.0.1:9/quinces")
check_saved "kovi save-link" "$saved" "127.0.0.1"
expect 0 "Nothing in Kovi matches “zzqx”." "" -- search zzqx
expect 0 "Tagged 1 item." "" -- add-tags --tag stripes "$id"
expect 1 "" "There was nothing to change." -- add-tags --tag "  " "$id"
expect 1 "" "That collection no longer exists." -- open-collection "x-coredata://nowhere/ClipCollection/p1"
expect 1 "" "That item is no longer in your Kovi library." -- add-tags --tag a 00000000-0000-0000-0000-000000000001
json=$("$kovi" search stripes --json)
if ! python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d[0]["title"]=="Zebra list" and "stripes" in d[0]["tags"]' "$json"; then
  echo "FAIL: kovi search stripes --json printed [$json]"; failures=$((failures + 1))
else
  echo "ok: kovi search stripes --json"
fi
# Every tag is printed, a colour's too, and the colour tags are named as such.
expect 0 "Tagged 1 item." "" -- add-tags --tag red "$id"
json=$("$kovi" search zebra --json)
if ! python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d[0]["tags"]==["stripes","red"] and d[0]["colorTags"]==["red"]' "$json"; then
  echo "FAIL: kovi search zebra --json printed [$json]"; failures=$((failures + 1))
else
  echo "ok: kovi search zebra --json"
fi
# A name that is not there finds nothing and says why; the field's name is no word.
expect 1 "" "No collection is named “Kitchen”." -- search collection:Kitchen
# A 1×1 PNG, and a text file the save intent does not take.
base64 -d > "$sandbox/dot.png" <<< "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="
echo "words" > "$sandbox/words.txt"
expect 0 "Saved to Kovi." "" -- save "$sandbox/dot.png" "$sandbox/words.txt"
# Two saved, in the order given; the file refused is not among them.
cp "$sandbox/dot.png" "$sandbox/second dot.png"
saved=$("$kovi" save --json "$sandbox/second dot.png" "$sandbox/words.txt" "$sandbox/dot.png")
check_saved "kovi save" "$saved" "second dot" "dot"
expect 1 "" "Nothing could be saved." -- save "$sandbox/words.txt"
# Every door that takes files takes the same kinds and fails only when it
# saved nothing, naming what it refused: `kovi add` (handed to the running
# Kovi) and `kovi save` (an intent). A one-page PDF, and files that only look
# like a video and a PDF by their names.
printf '%s\n' '%PDF-1.4' '1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj' \
  '2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj' \
  '3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]>> endobj' \
  'trailer <</Root 1 0 R>>' '%%EOF' > "$sandbox/page.pdf"
echo "no video" > "$sandbox/fake.mp4"
echo "no document" > "$sandbox/fake.pdf"
expect 0 "" "" -- add "$sandbox/dot.png" "$sandbox/page.pdf"
expect 1 "" "kovi: refused $sandbox/fake.mp4: not a video Kovi can read
kovi: refused $sandbox/fake.pdf: not a document Kovi can read" -- add "$sandbox/fake.mp4" "$sandbox/fake.pdf"
expect 0 "" "kovi: refused $sandbox/words.txt: The data isn't a supported image." -- add "$sandbox/words.txt" "$sandbox/dot.png"
expect 0 "Saved to Kovi." "" -- save "$sandbox/page.pdf"
expect 1 "" "Nothing could be saved." -- save "$sandbox/fake.mp4" "$sandbox/fake.pdf"
# The desktop file's actions: Kovi asks in its window; the command ends quietly.
expect 0 "" "" -- search --ask
expect 0 "" "" -- save-note --ask
if "$kovi" search > /dev/null 2>&1; then
  echo "FAIL: kovi search without a query succeeded"; failures=$((failures + 1))
fi

if ((failures)); then
  echo "--- kovi log"; cat "$sandbox/kovi.log"
  exit 1
fi
