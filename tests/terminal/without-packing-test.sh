#!/bin/bash
# cardimage built without the compression libraries: a packed image (made by
# zstd, gzip and xz themselves) is refused by what it is, with exit status 1
# and nothing left behind, and a plain image is read as ever; --zstd is refused.
#   tests/terminal/without-packing-test.sh CARDIMAGE
set -euo pipefail
cardimage=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/without-packing.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

head -c $((40 * 512)) /dev/urandom >card.raw
"$cardimage" from-raw card.raw card.Kelpt >/dev/null
"$cardimage" info card.Kelpt >/dev/null || fail "a plain image is not read"

for tool in zstd gzip xz; do
  "$tool" -k -q card.Kelpt
  packed=$(ls card.Kelpt.* | grep -v '\.raw$')
  set +e
  "$cardimage" info "$packed" >info.out 2>info.err
  info_status=$?
  "$cardimage" to-raw "$packed" out.raw >/dev/null 2>to-raw.err
  to_raw_status=$?
  set -e
  [[ $info_status == 1 ]] || fail "info of $packed exits $info_status"
  grep -q "compressed image files cannot be read by this build" info.err info.out ||
    fail "info of $packed does not say why: $(cat info.err)"
  [[ $to_raw_status == 1 ]] || fail "to-raw of $packed exits $to_raw_status"
  [[ ! -e out.raw ]] || fail "to-raw of $packed left out.raw behind"
  rm -f "$packed"
done

set +e
"$cardimage" from-raw --zstd card.raw packed.Kelpt.zst >/dev/null 2>zstd.err
status=$?
set -e
[[ $status != 0 ]] || fail "from-raw --zstd is taken"
[[ ! -e packed.Kelpt.zst ]] || fail "from-raw --zstd left a file"
echo "ok: packed images refused by what they are, plain ones read"
