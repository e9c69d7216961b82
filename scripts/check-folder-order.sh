#!/usr/bin/env bash
# Fails when a source folder includes a folder above its own. The order, lowest first, is
# the picture of the code: the OS seam, the core and the shared pieces, the features, the
# window, the flows and the program. A new folder must be given its place here.
set -u
src=${1:-$(dirname "$0")/../src}
order=(platform core net archive game art servers favourites patch module character presence market updates diagnostics
       window flows app)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [ -z "${rank[$name]+x}" ]; then
    echo "src/$name has no place in the folder order (scripts/check-folder-order.sh)"
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)/.*@\1@' <<<"$text")
    [ -n "${rank[$target]+x}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$name]}" ]; then
      echo "${file#"$src"/}:$line: $name includes $target, which stands above it"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$dir")
done
[ $status -eq 0 ] && echo "every folder includes only folders below its own"
exit $status
