#pragma once
// Files that must not outlive a run that something ended: while a
// DeletedOnInterruption lives, an end by Ctrl-C, a closed terminal or a
// termination deletes the files given to it first, and the program then ends
// as the signal ends it. It is made before the files, so that no moment is
// left in which one of them is there and unguarded. One implementation per
// platform (linux/, windows/).

#include <memory>
#include <string>

namespace cardterm {

class DeletedOnInterruption {
public:
    DeletedOnInterruption();
    ~DeletedOnInterruption();
    DeletedOnInterruption(const DeletedOnInterruption&) = delete;
    DeletedOnInterruption& operator=(const DeletedOnInterruption&) = delete;

    void add(std::string path);

    class Watch;

private:
    std::unique_ptr<Watch> watch_;
};

} // namespace cardterm
