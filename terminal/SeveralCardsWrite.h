#pragma once
// cardimage write IMAGE E F G: one image onto several cards at once. Every
// card is named and checked before one question names them all; the image is
// read, and unpacked, once, and each card is written and read back in a
// thread of its own at its own pace. A card that fails fails alone; the exit
// status is success only when every card holds the image.

#include "terminal/CommandLine.h"
#include "terminal/TerminalDisks.h"

namespace cardterm {

int runWriteOnSeveral(TerminalDisks& disks, const Invocation& invocation);

// cardimage verify IMAGE E F: each card compared with one reading of the
// image, each in a thread of its own, nothing asked and nothing written; the
// exit status is success only when every card holds the image.
int runVerifyOnSeveral(TerminalDisks& disks, const Invocation& invocation);

} // namespace cardterm
