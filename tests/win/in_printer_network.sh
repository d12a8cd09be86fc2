#!/bin/sh
# Runs a Wine suite inside a network namespace of its own, where 10.77.0.1 on
# the loopback device is the receipt printer's private address; nothing of it
# touches the machine's own network. Wine opens sockets in its server, so the
# suite gets a server of its own inside the namespace, on a copy of the
# shared prefix (made once, kept beside it).
# Usage: in_printer_network.sh PRIVATE_PREFIX COMMAND...
set -eu
if [ "${BILLING_PRINTER_NETNS:-}" != inside ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "network namespaces are not available (needs root): skipped" >&2
    exit 77
  fi
  BILLING_PRINTER_NETNS=inside exec unshare -n "$0" "$@"
fi
prefix=$1
shift
ip link set lo up
ip addr add 10.77.0.1/32 dev lo

shared=${WINEPREFIX:?WINEPREFIX names the shared prefix}
if [ ! -f "$prefix/.initialised" ]; then
  rm -rf "$prefix"
  cp -a "$shared" "$prefix"
fi
export WINEPREFIX="$prefix"
stop() { wineserver -k >/dev/null 2>&1 || true; }
trap stop EXIT
wineserver -p
# Wine's own services start with the first program and keep its output open.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
"$@"
