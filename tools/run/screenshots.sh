#!/usr/bin/env bash
# Saves a screenshot of the X display into DIR whenever what it shows has changed, checking
# once a second, until killed. Usage: screenshots.sh DIR
set -uo pipefail
dir=$1
latest=$(mktemp --suffix=.png)
trap 'rm -f "$latest"' EXIT
last_sum=
count=0
while true; do
  # Without date and time chunks, equal pictures give equal files.
  if import -silent -window root -define png:exclude-chunks=date,time "$latest" 2>/dev/null; then
    sum=$(md5sum <"$latest")
    if [ "$sum" != "$last_sum" ]; then
      count=$((count + 1))
      cp "$latest" "$(printf '%s/%03d-%s.png' "$dir" "$count" "$(date +%H%M%S)")"
      last_sum=$sum
    fi
  fi
  sleep 1
done
