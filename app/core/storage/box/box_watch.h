#pragma once

#include "app/core/storage/box/box.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace zorva {

// A listener of one box: it gets the list once when it is made, then a fresh list after the box
// changes, until it is destroyed. Writes made in one pass of the event loop (a whole refresh, say)
// arrive as one list on the next pass, so n writes cost one read of the box, not n. UI thread only.
template <class T> class BoxWatch : public QObject {
public:
    using Listener = std::function<void(const QList<T>& items)>;

    BoxWatch(Box& box, std::function<QList<T>()> read, Listener listener)
        : read_(std::move(read)), listener_(std::move(listener))
    {
        connect(&box, &Box::changed, this, [this] {
            if (scheduled_)
                return;
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                deliver();
            });
        });
        deliver();
    }

private:
    void deliver()
    {
        const QList<T> items = read_();
        listener_(items);
    }

    std::function<QList<T>()> read_;
    Listener listener_;
    bool scheduled_ = false;
};

}  // namespace zorva
