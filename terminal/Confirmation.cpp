#include "terminal/Confirmation.h"

#include "core/text/ShownText.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <vector>

namespace cardterm {
namespace {

std::string lowerTrimmed(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// The answer on standard input: true only for a "y" or "yes".
bool answeredYes() {
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    const std::string word = lowerTrimmed(answer);
    return word == "y" || word == "yes";
}

} // namespace

bool confirmOverwrite(const std::string& imagePath, const std::string& driveLine) {
    std::fprintf(stderr, "Everything on %s\nis overwritten with %s. Write? [y/N] ", card::withControlsShown(driveLine).c_str(),
                 card::withControlsShown(imagePath).c_str());
    return answeredYes();
}

bool confirmOverwriteAll(const std::string& imagePath, const std::vector<std::string>& driveLines) {
    std::fprintf(stderr, "Everything on each of these %zu cards\n", driveLines.size());
    for (const std::string& line : driveLines) std::fprintf(stderr, "  %s\n", card::withControlsShown(line).c_str());
    std::fprintf(stderr, "is overwritten with %s. Write? [y/N] ", card::withControlsShown(imagePath).c_str());
    return answeredYes();
}

} // namespace cardterm
