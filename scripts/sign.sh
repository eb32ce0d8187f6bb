#!/usr/bin/env bash
# Signs one Windows program in place (Authenticode, SHA-256, time-stamped when a server is
# given) with the release's code-signing certificate. Without a certificate it changes nothing:
# the build calls it for every program it packs, and scripts/release.sh says when the files
# are unsigned. Usage: scripts/sign.sh FILE
#   CORVANE_SIGN_CERT           the certificate with its private key (.pfx / .p12)
#   CORVANE_SIGN_PASSWORD_FILE  a file holding the certificate's password (optional)
#   CORVANE_SIGN_TOOL           osslsigncode (default) or signtool
#   CORVANE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
set -euo pipefail
file="${1:?usage: sign.sh FILE}"
cert="${CORVANE_SIGN_CERT:-}"
[ -n "$cert" ] || exit 0
[ -f "$cert" ] || { echo "sign.sh: the certificate $cert does not exist" >&2; exit 1; }
password_file="${CORVANE_SIGN_PASSWORD_FILE:-}"
if [ -n "$password_file" ] && [ ! -f "$password_file" ]; then
  echo "sign.sh: the password file $password_file does not exist" >&2
  exit 1
fi
tool="${CORVANE_SIGN_TOOL:-osslsigncode}"
timestamp="${CORVANE_SIGN_TIMESTAMP_URL:-}"
case "$tool" in
  osslsigncode)
    command -v osslsigncode >/dev/null 2>&1 || { echo "sign.sh: osslsigncode is missing (scripts/setup.sh installs it)" >&2; exit 1; }
    args=(sign -pkcs12 "$cert" -h sha256 -n Corvane -i "https://${CORVANE_SERVICE_HOST:-corvane.com}/")
    [ -n "$password_file" ] && args+=(-readpass "$password_file")
    [ -n "$timestamp" ] && args+=(-ts "$timestamp")
    signed="$file.signing"
    rm -f "$signed"
    osslsigncode "${args[@]}" -in "$file" -out "$signed" >/dev/null
    mv -f "$signed" "$file"
    ;;
  signtool|signtool.exe)
    args=(sign /f "$cert" /fd sha256 /d Corvane)
    [ -n "$password_file" ] && args+=(/p "$(cat "$password_file")")
    [ -n "$timestamp" ] && args+=(/tr "$timestamp" /td sha256)
    "$tool" "${args[@]}" "$file"
    ;;
  *)
    echo "sign.sh: unknown signing tool '$tool' (osslsigncode or signtool)" >&2
    exit 1
    ;;
esac
echo "signed: $file"
