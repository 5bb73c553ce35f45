#!/bin/bash
# The include check finds each kind of fault it is there for, in small trees
# made here, and passes a tree that keeps the rules.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# A tree that keeps the rules: a portable header, its platform's file, a
# program above both.
make_tree() {
  rm -rf "$tree"/*
  mkdir -p "$tree"/core/{text,image,card/linux} "$tree"/reader
  echo '#pragma once' > "$tree/core/text/Words.h"
  echo '#include "core/text/Words.h"' > "$tree/core/image/Image.h"
  echo '#include "core/image/Image.h"' > "$tree/core/card/Card.h"
  echo '#include "core/card/Card.h"' > "$tree/core/card/linux/LinuxCard.cpp"
  printf '#include "core/card/Card.h"\n#include "core/text/Words.h"\n' > "$tree/reader/Form.cpp"
}

expect() {
  local want=$1 what=$2 fault=${3:-}
  local out status=0
  out=$(python3 "$check" --root "$tree") || status=$?
  if [[ $want == pass && $status -ne 0 ]]; then
    echo "FAIL: $what: the check refused a tree that keeps the rules:"; echo "$out"; exit 1
  fi
  if [[ $want == fail && ( $status -ne 1 || $out != *"$fault"* ) ]]; then
    echo "FAIL: $what: expected a fault naming \"$fault\", got status $status:"; echo "$out"; exit 1
  fi
  echo "ok: $what"
}

make_tree
expect pass "a tree that keeps the rules"

make_tree
echo '#include "Words.h"' >> "$tree/core/image/Image.h"
expect fail "a bare file name" 'includes "Words.h", which is no path from the source root'

make_tree
echo '#include "core/card/Card.h"' >> "$tree/core/image/Image.h"
expect fail "an include from the layer above" "from a layer above (core/card)"

make_tree
echo '#include "core/card/linux/LinuxCard.cpp"' >> "$tree/reader/Form.cpp"
expect fail "portable code that sees a platform" "private to core/card"

make_tree
mkdir -p "$tree/writer"
echo '#pragma once' > "$tree/writer/Other.h"
echo '#include "writer/Other.h"' >> "$tree/reader/Form.cpp"
expect fail "a program that includes the other" "from a folder beside its own (writer)"
