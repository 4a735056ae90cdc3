#pragma once

#include <QObject>

namespace zorva {

// Whether the server answers, as the app's own traffic shows it: any answer, whatever its status,
// says it does; a request or a realtime connection that found nobody says it does not. Nothing is
// probed here: the traffic that already runs (calls, the realtime connection's retries) is the probe.
// Starts as reachable, so a start without traffic shows nothing. UI thread only.
class ServerReachability : public QObject {
    Q_OBJECT
public:
    explicit ServerReachability(QObject* parent = nullptr) : QObject(parent) {}

    bool isReachable() const { return reachable_; }
    void reportAnswer() { set(true); }
    void reportNoAnswer() { set(false); }

signals:
    // Only on a change.
    void reachabilityChanged(bool reachable);

private:
    void set(bool reachable)
    {
        if (reachable == reachable_)
            return;
        reachable_ = reachable;
        emit reachabilityChanged(reachable);
    }

    bool reachable_ = true;
};

}  // namespace zorva
