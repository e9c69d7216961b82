#!/usr/bin/env bash
# Signs Windows programs, DLLs and the installer with Authenticode (osslsigncode), in place.
#   TARVSD_SIGN_CERT=release.pfx TARVSD_SIGN_PASSWORD=... [TARVSD_SIGN_TIMESTAMP_URL=https://...] \
#     bash scripts/sign-windows.sh FILE...
# The certificate is a PKCS#12 file given through the environment; its password is handed to
# osslsigncode through a private file, never on a command line. With a timestamp URL, every
# signature is timestamped (RFC 3161), so it stays valid after the certificate expires.
# Without a certificate it says in one line that it did not sign and exits 0.
set -euo pipefail
if [ -z "${TARVSD_SIGN_CERT:-}" ]; then
  echo "signing: not signed (no certificate: set TARVSD_SIGN_CERT and TARVSD_SIGN_PASSWORD)"
  exit 0
fi
[ -f "$TARVSD_SIGN_CERT" ] || { echo "signing: the certificate $TARVSD_SIGN_CERT does not exist" >&2; exit 1; }
pass=$(mktemp)
trap 'rm -f "$pass" "$pass.signed"' EXIT
chmod 600 "$pass"
printf '%s' "${TARVSD_SIGN_PASSWORD:-}" >"$pass"
timestamp=()
[ -z "${TARVSD_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TARVSD_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  osslsigncode sign -pkcs12 "$TARVSD_SIGN_CERT" -readpass "$pass" -h sha256 \
    -n "Tarvesh Drovane" "${timestamp[@]}" -in "$file" -out "$pass.signed" >/dev/null
  mv "$pass.signed" "$file"
  echo "signing: signed $(basename "$file")${timestamp:+ (timestamped)}"
done
