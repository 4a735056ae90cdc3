#pragma once

#include <QObject>

namespace zorva {

// Lets a caller abandon requests it started: every request carrying the token is aborted when the
// token is cancelled (it fails with the Cancel kind), and a request sent with a cancelled token
// fails at once without reaching the network. Cancelling is final. UI thread only.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return cancelled_; }
    void cancel()
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

}  // namespace zorva
