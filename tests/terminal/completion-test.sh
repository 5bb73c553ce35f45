#!/bin/bash
# cardimage's bash completion (terminal/linux/cardimage-completion.bash):
# sourced, it completes the commands, each command's long options (the same
# as the command's own --help lists, so that neither drifts from the other),
# files for IMAGE and RAW, and for DRIVE the letters `cardimage list` prints,
# here a stand-in's on PATH.
#   tests/terminal/completion-test.sh CARDIMAGE COMPLETION
set -euo pipefail
cardimage=$(realpath "$1")
completion=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
# source in a function would hide `complete`'s effect from no one: plain source.
source "$completion"
[[ $(complete -p cardimage) == "complete -F _cardimage cardimage" ]] || fail "no completion set for cardimage"

# completes WORD...: what the completion offers for the last word, one line.
completes() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _cardimage
    echo "${COMPREPLY[*]}"
}
expect() { # expect WANTED WORD...
    local wanted=$1 got
    shift
    got=$(completes "$@")
    [[ $got == "$wanted" ]] || fail "'$*' completes to '$got', not '$wanted'"
}

expect "write" cardimage w
expect "dump" cardimage d
expect "to-raw" cardimage t
expect "verify" cardimage help v

for command in list info dump write verify probe copy to-raw from-raw; do
    offered=$(completes cardimage "$command" -- | tr ' ' '\n' | sort)
    helped=$("$cardimage" "$command" --help | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u)
    [[ $offered == "$helped" ]] || fail "$command: the completion offers $(echo $offered), its help lists $(echo $helped)"
done

# Files for IMAGE and RAW, drives for DRIVE, wherever the options stand.
touch card.Kelpt card.raw "with space.Kelpt"
mkdir bin
printf '#!/bin/sh\nprintf "E: sdb, 15.9 GB\\nF: sdc, 2.0 GB\\n"\n' >bin/cardimage
chmod +x bin/cardimage
PATH=$work/bin:$PATH
expect "card.Kelpt card.raw" cardimage write card
expect "with space.Kelpt" cardimage info with
expect "E F" cardimage write card.Kelpt ""
expect "E F" cardimage write --yes card.Kelpt E ""
expect "F" cardimage verify card.Kelpt F
expect "E F" cardimage dump --zstd ""
expect "card.Kelpt card.raw" cardimage dump E card
expect "card.raw" cardimage from-raw card.r
expect "E F" cardimage copy ""
expect "E F" cardimage copy --blocks 3446 E ""
expect "card.Kelpt" cardimage copy --image card.K
expect "" cardimage list ""
echo "completion: all checks passed"
