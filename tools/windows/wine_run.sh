#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: CTest's CMAKE_CROSSCOMPILING_EMULATOR.
# The Wine prefix is WINEPREFIX (the tests set one in the build tree); it is made on first use,
# once even when several tests start together, and put into Windows 10 mode, which Qt 6 needs.
# ZAVLO_WINE_DLL_DIRS (Unix folders, colon-separated) are where Windows looks for the DLLs.
set -euo pipefail
: "${WINEPREFIX:?the Wine prefix to use}"
export WINEPREFIX
# No Mono or Gecko installers (nothing here needs .NET or a browser engine), no debug chatter.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.zavlo-ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    touch "$WINEPREFIX/.zavlo-ready"
  fi
) 9>"$WINEPREFIX.lock"

if [ -n "${ZAVLO_WINE_DLL_DIRS:-}" ]; then
  path=""
  IFS=: read -ra dirs <<<"$ZAVLO_WINE_DLL_DIRS"
  for dir in "${dirs[@]}"; do path+="${path:+;}Z:${dir//\//\\}"; done
  export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
fi
exec "$wine" "$@"
