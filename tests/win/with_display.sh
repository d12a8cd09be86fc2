#!/bin/sh
# Runs a Wine suite on the display the whole Wine session was started with,
# when there is one. Wine binds its desktop process to the first display it
# sees; a new X server per suite leaves that process talking to a server that
# has gone, and programs of the same Wine server then stall while it is
# replaced. Without a session display each suite gets an X server of its own.
if [ -n "${BILLING_WINE_DISPLAY:-}" ]; then
  DISPLAY="$BILLING_WINE_DISPLAY" exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
