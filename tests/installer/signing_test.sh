#!/usr/bin/env bash
# scripts/sign.sh against the real osslsigncode: without a certificate it leaves a program as it
# is; with one (a throw-away self-signed code-signing certificate whose password is read from a
# file) the program carries an Authenticode signature that verifies against that certificate.
# Usage: signing_test.sh <sign.sh> <a Windows program> <scratch folder>
set -euo pipefail
sign="$1" program="$2" work="$3"
command -v osslsigncode >/dev/null 2>&1 || { echo "osslsigncode is missing (scripts/setup.sh installs it)"; exit 1; }
rm -rf "$work" && mkdir -p "$work"
cp "$program" "$work/unsigned.exe"
cp "$program" "$work/signed.exe"

env -u CORVANE_SIGN_CERT "$sign" "$work/unsigned.exe"
cmp -s "$program" "$work/unsigned.exe" || { echo "FAIL: sign.sh changed a program without a certificate"; exit 1; }
if osslsigncode verify -in "$work/unsigned.exe" >/dev/null 2>&1; then
  echo "FAIL: the program under test is signed already"; exit 1
fi

printf 'Kennwort 密码\n' > "$work/password.txt"
openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -nodes \
  -subj "/CN=Corvane test signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" -passout "file:$work/password.txt"
CORVANE_SIGN_CERT="$work/cert.p12" CORVANE_SIGN_PASSWORD_FILE="$work/password.txt" "$sign" "$work/signed.exe"
osslsigncode verify -in "$work/signed.exe" -CAfile "$work/cert.pem" > "$work/verify.txt" 2>&1 \
  || { cat "$work/verify.txt"; echo "FAIL: the signature does not verify"; exit 1; }
grep -q "Corvane test signing" "$work/verify.txt" || { cat "$work/verify.txt"; echo "FAIL: signed by someone else"; exit 1; }

# A wrong password fails the signing and leaves the program as it was.
printf 'wrong\n' > "$work/wrong.txt"
cp "$program" "$work/refused.exe"
if CORVANE_SIGN_CERT="$work/cert.p12" CORVANE_SIGN_PASSWORD_FILE="$work/wrong.txt" "$sign" "$work/refused.exe" 2>/dev/null; then
  echo "FAIL: signing with a wrong password succeeded"; exit 1
fi
cmp -s "$program" "$work/refused.exe" || { echo "FAIL: a failed signing changed the program"; exit 1; }
echo "1 passed, 0 failed: signed and verified, unsigned left alone"
