#!/usr/bin/env bash
# Installs arrpc (MIT), an independent implementation of the Discord client's local IPC
# end, into the given folder for the interoperability test. Never fails the build: without
# Node.js, npm or the registry the test is skipped and says why.
set -u
dest="$1"
version="3.5.0"
if grep -qs "\"version\": \"$version\"" "$dest/node_modules/arrpc/package.json"; then
  exit 0
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js or npm not found: the arrpc interoperability test will be skipped"
  exit 0
fi
mkdir -p "$dest"
if ! timeout 180 npm install --prefix "$dest" --no-audit --no-fund --loglevel=error "arrpc@$version" </dev/null; then
  echo "npm could not install arrpc@$version (registry unreachable?): the arrpc interoperability test will be skipped"
fi
exit 0
