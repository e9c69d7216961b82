#!/usr/bin/env bash
# The players' installer round trip under Wine, in a fresh prefix:
#   silent install -> the files, shortcut and "Apps & features" values are there ->
#   an upgrade over a running launcher waits for it to close -> silent uninstall ->
#   the prefix's files and user.reg are as before the install (the settings folder kept),
#   and once more with /PURGE (the settings folder gone too).
#   bash scripts/test-windows-installer.sh [STAGE]
# STAGE is a staged package folder (scripts/windows-cross.sh passes the real one); without it a
# stand-in launcher (a console program that stays up for a few seconds when asked) is staged.
# Prints "installer: N passed, M failed" and exits non-zero on a failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/lib/wine.sh
source scripts/lib/windows-installer.sh
source scripts/lib/windows-resources-check.sh
work="$PWD/build-win/installer-test"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"  # the fresh prefix links its user folders here

stage=${1:-}
if [ -z "$stage" ]; then
  stage="$work/stage"
  mkdir -p "$stage/platforms"
  cat >"$work/standin.c" <<'C'
#include <stdlib.h>
#include <windows.h>
/* Stands in for the launcher: with an argument it stays up that many seconds. */
int main(int argc, char** argv) {
  if (argc > 1) Sleep(1000 * atoi(argv[1]));
  return 0;
}
C
  # With the launcher's own resources, as the build gives them (cmake/windows_resources.cmake).
  cmake -DOUT="$work/standin.rc" -DNAME=tarvsd-launcher-packaged -DDESCRIPTION="Tarvesh Drovane launcher" \
    -DVERSION="$(windows_version)" -DMANIFEST=1 -P cmake/windows_resources.cmake || exit 1
  x86_64-w64-mingw32-windres "$work/standin.rc" -O coff -o "$work/standin.res.o" || exit 1
  x86_64-w64-mingw32-gcc -O2 -s -o "$stage/tarvsd-launcher-packaged.exe" "$work/standin.c" "$work/standin.res.o" || exit 1
  echo "stand-in plugin" >"$stage/platforms/qwindows.dll"
fi
setup="$work/TarveshDrovane-windows-x86_64-setup.exe"
windows_installer "$stage" "$setup" || exit 1

passed=0 failed=0
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "installer: ok: $name"
  else
    failed=$((failed + 1))
    echo "installer: FAILED: $name"
  fi
}

check "the launcher's version information and manifest" windows_resources_check \
  "$stage/tarvsd-launcher-packaged.exe" tarvsd-launcher-packaged.exe "$(windows_version)" manifest
check "the installer's version information" windows_resources_check \
  "$setup" TarveshDrovane-windows-x86_64-setup.exe "$(windows_version)"

wine_start "$work/wineprefix" null
drive_c="$WINEPREFIX/drive_c"
user_dir=$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
inst="$user_dir/AppData/Local/Programs/TarveshDrovane"
settings="$user_dir/AppData/Roaming/TarveshDrovane"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TarveshDrovane'

# What the prefix holds, less what Wine itself changes as it runs (its temporary folder, the
# Windows folder, registry timestamps, and Wine's own record of the menu entries it made for
# shortcuts). The server writes user.reg when it ends, so it is ended first.
snapshot() {
  wine_stop
  (cd "$drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | LC_ALL=C sort) >"$1.files"
  # shellcheck disable=SC1003 # backslashes of user.reg's key names, not a quote
  grep -h '^\[' "$WINEPREFIX/user.reg" | grep -v '^\[Software\\\\Wine\\\\' | sed 's/\] [0-9]*$/]/' | LC_ALL=C sort >"$1.keys"
  wine_start "$WINEPREFIX" null
}
reg_value() { wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
wait_gone() {  # the uninstaller runs from a copy of itself and returns at once
  for _ in $(seq 1 120); do
    [ -e "$1" ] || return 0
    sleep 0.5
  done
  return 1
}
same_as() {  # same_as BEFORE AFTER: no file or key of ours left
  if ! diff "$1.files" "$2.files" >"$work/diff.txt" || ! diff "$1.keys" "$2.keys" >>"$work/diff.txt"; then
    cat "$work/diff.txt"
    return 1
  fi
}

# The player's settings exist from an earlier launcher; the installer must not take them.
mkdir -p "$settings" && echo '{}' >"$settings/launcher_config.json"
snapshot "$work/before"

wine "$setup" /S </dev/null >/dev/null 2>&1
check "silent install exits 0" test $? = 0
check "the launcher and its folders are installed" test -f "$inst/tarvsd-launcher-packaged.exe" -a -d "$inst/platforms" -a -f "$inst/uninstall.exe"
check "a Start menu shortcut" test -f "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tarvesh Drovane.lnk"
check "no desktop shortcut unless asked" test ! -e "$user_dir/Desktop/Tarvesh Drovane.lnk"
for value in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString QuietUninstallString; do
  check "Apps & features value $value" test -n "$(reg_value "$value")"
done
check "DisplayVersion is the project's version" test "$(reg_value DisplayVersion)" = "$(windows_version)"
check "QuietUninstallString is silent" grep -q '/S$' <<<"$(reg_value QuietUninstallString)"

# An upgrade while the launcher runs waits for it to end, then replaces it in place.
if [ -z "${1:-}" ]; then
  (cd "$inst" && wine tarvsd-launcher-packaged.exe 6 </dev/null >/dev/null 2>&1) &
  running=$!
  sleep 2
  start=$SECONDS
  wine "$setup" /S </dev/null >/dev/null 2>&1
  rc=$?
  check "an upgrade over a running launcher exits 0" test "$rc" = 0
  check "an upgrade waits for the running launcher" test $((SECONDS - start)) -ge 2
  wait "$running"
fi

# What the launcher leaves beside itself after a self-update goes with the uninstall too.
touch "$inst/tarvsd-launcher-packaged.old.exe"
wine "$inst/uninstall.exe" /S </dev/null >/dev/null 2>&1
check "silent uninstall removes the install folder" wait_gone "$inst"
wine reg query "$key" </dev/null >/dev/null 2>&1
check "the Apps & features entry is gone" test $? != 0
snapshot "$work/after"
check "nothing of ours is left, the settings are kept" same_as "$work/before" "$work/after"

wine "$setup" /S /DESKTOP </dev/null >/dev/null 2>&1
check "/DESKTOP adds the desktop shortcut" test -f "$user_dir/Desktop/Tarvesh Drovane.lnk"
wine "$inst/uninstall.exe" /S /PURGE </dev/null >/dev/null 2>&1
check "silent uninstall with /PURGE" wait_gone "$inst"
check "/PURGE removes the settings" wait_gone "$settings"
rm -rf "$settings"  # the snapshot before held it
snapshot "$work/purged"
grep -v 'TarveshDrovane' "$work/before.files" >"$work/before-purged.files"
cp "$work/before.keys" "$work/before-purged.keys"
check "nothing of ours is left after /PURGE" same_as "$work/before-purged" "$work/purged"

wine_stop

# Signing with a throw-away certificate authority made here: the installer and the program
# signed by scripts/sign-windows.sh verify against that authority alone.
ca="$work/ca"
mkdir -p "$ca"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca/ca.key" -out "$ca/ca.pem" -days 2 \
  -subj "/CN=Throw-away test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$ca/sign.key" -out "$ca/sign.csr" -subj "/CN=Tarvesh Drovane test signer" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n' >"$ca/ext"
openssl x509 -req -in "$ca/sign.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
  -extfile "$ca/ext" -out "$ca/sign.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$ca/sign.key" -in "$ca/sign.pem" -certfile "$ca/ca.pem" \
  -passout pass:test-only -out "$ca/sign.pfx" 2>/dev/null
cp "$setup" "$work/signed-setup.exe"
cp "$stage/tarvsd-launcher-packaged.exe" "$work/signed-launcher.exe"
out=$(bash scripts/sign-windows.sh "$work/signed-setup.exe" 2>&1)
check "unsigned without a certificate, said in one line" test "$(wc -l <<<"$out")" = 1 -a "$(cmp -s "$setup" "$work/signed-setup.exe"; echo $?)" = 0
TARVSD_SIGN_CERT="$ca/sign.pfx" TARVSD_SIGN_PASSWORD=test-only \
  bash scripts/sign-windows.sh "$work/signed-setup.exe" "$work/signed-launcher.exe" >/dev/null
for file in signed-setup.exe signed-launcher.exe; do
  check "$file verifies against the test authority" \
    osslsigncode verify -CAfile "$ca/ca.pem" -in "$work/$file" >"$work/$file.verify" 2>&1
done
echo "installer: $passed passed, $failed failed"
[ "$failed" = 0 ]
