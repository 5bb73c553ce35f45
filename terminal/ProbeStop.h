#pragma once
// Ctrl-C, a closed terminal or a termination during the probe: the probe
// puts the card's blocks back before the program ends. While a ProbeStop
// lives those signals wait rather than end the program; the probe asks
// requested() between the card's requests, and once it has put the blocks
// back, endAsAsked() ends the program as the signal would have. One
// implementation per platform (linux/, windows/).

#include <memory>

namespace cardterm {

class ProbeStop {
public:
    ProbeStop();
    // A signal that came and was not taken up takes its usual effect here.
    ~ProbeStop();
    ProbeStop(const ProbeStop&) = delete;
    ProbeStop& operator=(const ProbeStop&) = delete;

    // Whether one of the signals has come; does not wait.
    bool requested();
    // Ends the program as the signal that came ends it; returns when none came.
    void endAsAsked();

    class Signals;

private:
    std::unique_ptr<Signals> signals_;
};

} // namespace cardterm
