# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine: the seam's tests, the Windows
# launcher's tests and package check, and the Windows demo. Each uses a Wine prefix of its own.
#   wine_start PREFIX [null|x11]   makes the prefix once (wineboot) with the given graphics
#                                  driver (null: windows without a display, for the tests;
#                                  x11: real windows on $DISPLAY), then starts its server and
#                                  Wine's own services with their output detached, so no
#                                  program started later hands them a pipe to hold
#   wine_stop                      ends every Wine process of the prefix
# A caller reading a test's output through a pipe would otherwise wait for a Wine process
# that outlived the test (the server, a console, the desktop).

wine_start() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
  local driver=${2:-null}
  if [ ! -f "$WINEPREFIX/.tarvsd-ready-$driver" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init </dev/null >/dev/null 2>&1
    if [ "$driver" = null ]; then
      # Wine's display-less driver: windows exist and take messages without an X server.
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    fi
    wineserver -k </dev/null >/dev/null 2>&1 || true  # the desktop process picks the driver when it starts
    wineserver -w </dev/null >/dev/null 2>&1 || true  # gone before the persistent one below starts
    touch "$WINEPREFIX/.tarvsd-ready-$driver"
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true  # may be running already
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}

# wine_windows_path PATH: the Windows name (Z:\...) of a path of this machine.
wine_windows_path() {
  winepath -w "$1" 2>/dev/null
}
