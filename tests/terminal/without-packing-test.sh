#!/bin/bash
# cardimage built without the compression libraries: a packed image (made by
# zstd, gzip and xz themselves) is refused by what it is, with exit status 1
# and nothing left behind, and a plain image is read as ever; --zstd, --xz and
# --gzip are refused. Each refusal is exit status 1 and its one line, so that
# a crash or another error does not pass for it.
#   tests/terminal/without-packing-test.sh CARDIMAGE
set -euo pipefail
cardimage=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/without-packing.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_only_line FILE LINE: FILE holds LINE and nothing else.
expect_only_line() { [[ $(cat "$1") == "$2" ]] || fail "$1 is not \"$2\": $(cat "$1")"; }

head -c $((40 * 512)) /dev/urandom >card.raw
"$cardimage" from-raw card.raw card.Kelpt >/dev/null
"$cardimage" info card.Kelpt >/dev/null || fail "a plain image is not read"

for tool in zstd gzip xz; do
  "$tool" -k -q card.Kelpt
  packed=$(ls card.Kelpt.* | grep -v '\.raw$')
  set +e
  "$cardimage" info "$packed" >info.out 2>info.err
  info_status=$?
  "$cardimage" to-raw "$packed" out.raw >to-raw.out 2>to-raw.err
  to_raw_status=$?
  set -e
  [[ $info_status == 1 ]] || fail "info of $packed exits $info_status"
  grep -q "compressed image files cannot be read by this build" info.err info.out ||
    fail "info of $packed does not say why: $(cat info.err)"
  [[ $to_raw_status == 1 ]] || fail "to-raw of $packed exits $to_raw_status"
  expect_only_line to-raw.err "ERROR: compressed image files cannot be read by this build"
  [[ ! -s to-raw.out ]] || fail "to-raw of $packed printed $(cat to-raw.out)"
  [[ ! -e out.raw ]] || fail "to-raw of $packed left out.raw behind"
  rm -f "$packed"
done

for packing in zstd xz gzip; do
  set +e
  "$cardimage" from-raw "--$packing" card.raw packed.Kelpt >from-raw.out 2>from-raw.err
  status=$?
  set -e
  [[ $status == 1 ]] || fail "from-raw --$packing exits $status"
  expect_only_line from-raw.err "ERROR: this build cannot pack images with $packing"
  [[ ! -s from-raw.out ]] || fail "from-raw --$packing printed $(cat from-raw.out)"
  [[ -z $(ls packed.Kelpt* 2>/dev/null) ]] || fail "from-raw --$packing left a file: $(ls packed.Kelpt*)"
done
echo "ok: packed images refused by what they are, plain ones read"
