#pragma once

namespace zorva {

// The sound of an incoming call while the question whether to answer it is on screen. `start` while
// it rings and `stop` while it is silent change nothing; `stop` silences it at once.
class IncomingCallRing {
public:
    virtual ~IncomingCallRing() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace zorva
