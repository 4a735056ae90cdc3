#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

// A box of list entries opened at start-up ("notes_cache", "calendar_cache"). A box that cannot
// be opened is deleted and opened again empty; a second failure reaches the caller.
class SimpleListCache {
public:
    explicit SimpleListCache(QString boxName);

    const QString& boxName() const { return boxName_; }
    QCoro::Task<> init();

private:
    QString boxName_;
};

}  // namespace zorva
