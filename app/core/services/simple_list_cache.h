#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

class BoxStore;

// A box of list entries opened at start-up ("notes_cache", "calendar_cache"). A box that cannot
// be opened is deleted and opened again empty; a second failure reaches the caller.
class SimpleListCache {
public:
    SimpleListCache(BoxStore& boxes, QString boxName);

    const QString& boxName() const { return boxName_; }
    QCoro::Task<> init();
    // Empties the box (a sign-out's clean-up); the box stays open.
    void clear();

private:
    BoxStore& boxes_;
    QString boxName_;
};

}  // namespace zorva
