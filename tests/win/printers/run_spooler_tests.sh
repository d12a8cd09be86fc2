#!/usr/bin/env bash
# Runs the Windows spooler tests under Wine against a private CUPS server:
# its own folder, a unix socket only (no port), and queues whose backend
# writes every job it prints to one file, which the tests read back.
#
# The tests get a Wine prefix of their own (kept between runs): Wine brings
# the CUPS queues into the prefix's registry whenever a process loads its
# spooler library, and removes those that process cannot see, so a test in
# the shared prefix without this server would delete the queues under us.
# Usage: run_spooler_tests.sh PROGRAM WINE WORK_FOLDER PRIVATE_PREFIX
set -euo pipefail
program=$1
wine=$2
work=$3
prefix=$4

rm -rf "$work"
mkdir -p "$work"/{spool,tmp,cache,state,home,jobs,bin/backend}

# The server's own programs, plus a backend of ours that keeps the bytes.
for part in /usr/lib/cups/*; do
  [ "$(basename "$part")" = backend ] || ln -s "$part" "$work/bin/"
done
cat >"$work/bin/backend/sink" <<'SINK'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct sink "Unknown" "Receipt sink"'; exit 0; fi
folder=${DEVICE_URI#sink:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$folder/job-$1.part"
mv "$folder/job-$1.part" "$folder/job-$1.bin"
SINK
chmod 700 "$work/bin/backend/sink"  # owner-only: the server runs it as root

cat >"$work/cupsd.conf" <<CONF
Listen $work/cups.sock
Browsing Off
WebInterface No
LogLevel warn
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$work/cups-files.conf" <<CONF
ServerRoot $work
ServerBin $work/bin
RequestRoot $work/spool
TempDir $work/tmp
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/error_log
AccessLog $work/access_log
PageLog $work/page_log
CONF

/usr/sbin/cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" &
cupsd=$!
stop() { kill "$cupsd" 2>/dev/null || true; wait "$cupsd" 2>/dev/null || true; }
trap stop EXIT
for _ in $(seq 100); do
  [ -S "$work/cups.sock" ] && break
  sleep 0.05
done

# libcups in this script and inside Wine talks to this server only.
export CUPS_SERVER="$work/cups.sock"
export HOME="$work/home"
unset LPDEST PRINTER
for queue in Receipt80 Kitchen Kassen-Drücker; do
  lpadmin -p "$queue" -E -v "sink:$work/jobs"
done
lpadmin -d Receipt80

shared_prefix=${WINEPREFIX:-}
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.initialised" ]; then
  rm -rf "$prefix"
  if [ -n "$shared_prefix" ] && [ -f "$shared_prefix/.initialised" ]; then
    cp -a "$shared_prefix" "$prefix"
  else
    mkdir -p "$prefix"
    wineboot -i >/dev/null 2>&1 </dev/null
  fi
  # Never the real home folder: Wine links these to it when no XDG folders exist.
  for user in "$prefix"/drive_c/users/*; do
    for folder in Desktop Documents Downloads Music Pictures Videos Templates; do
      if [ -L "$user/$folder" ]; then rm "$user/$folder" && mkdir "$user/$folder"; fi
    done
  done
  touch "$prefix/.initialised"
fi
stop_all() { wineserver -k >/dev/null 2>&1 || true; stop; }
trap stop_all EXIT

export BILLING_TEST_JOBS_DIR="Z:${work//\//\\}\\jobs"
"$wine" "$program"
