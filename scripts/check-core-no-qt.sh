#!/usr/bin/env bash
# Fails when a file of the GUI-free folders includes a Qt header.
set -u
src=${1:-$(dirname "$0")/../src}
dirs="platform core net archive game art servers favourites patch module character presence market updates diagnostics"
hits=""
for d in $dirs; do
  [ -d "$src/$d" ] || continue
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]+|Qt[A-Za-z]*/[^>"]*|q[a-z_]+\.h)[>"]' "$src/$d" || true)
  [ -n "$found" ] && hits="$hits$found"$'\n'
done
if [ -n "$hits" ]; then
  echo "Qt headers included in GUI-free code:"
  printf '%s' "$hits"
  exit 1
fi
echo "no Qt includes in the core folders"
