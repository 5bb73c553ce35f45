// cardimage's entry on Windows.

#include "core/system/windows/CriticalErrorMode.h"
#include "terminal/Cardimage.h"

int main(int argc, char** argv) {
    card::failCriticalErrorsQuietly();
    return cardterm::runCardimage(argc, argv);
}
