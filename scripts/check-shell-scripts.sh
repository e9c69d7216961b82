#!/usr/bin/env bash
# Lints every shell script of the project with shellcheck (settings in .shellcheckrc at the
# root): scripts/, tests/ and tools/.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
# The scripts source their libraries by paths from the root.
cd "$root"
if ! command -v shellcheck >/dev/null; then
  echo "shellcheck is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi
mapfile -t scripts < <(find scripts tests tools -name node_modules -prune -o -name '*.sh' -type f -print | sort)
shellcheck "${scripts[@]}"
echo "${#scripts[@]} shell scripts pass shellcheck"
