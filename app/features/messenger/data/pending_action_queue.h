#pragma once

#include "app/core/utils/ordered_json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

namespace zorva {

class Box;
class BoxStore;

// One action that changes what the server keeps ("delete_message", "edit_message",
// "react_message", "mark_read", "call_ended"), waiting for the server's answer.
struct PendingAction {
    QString id;     // the client's action id, sent as "clientActionId"
    QString event;  // the outbound event's name
    // The event's keys and text values in their wire order, without "clientActionId".
    QList<QPair<QString, QString>> fields;

    bool operator==(const PendingAction&) const = default;

    QString field(const QString& key) const;
    // The event's payload as it goes out: its fields, then "clientActionId".
    OrderedJson payload() const;
};

// The messenger's state-changing actions that the server has not answered yet, kept in the box
// "pending_actions" so that neither a rebuilt socket nor a restart loses one. Actions are kept in
// the order they were made and handed out in that order; an action leaves the queue only when the
// server answers it (or when a later action makes it pointless). Until `init` has opened the box
// the queue keeps nothing and answers empty. An unreadable entry is left in the box and skipped.
// UI thread only.
class PendingActionQueue {
public:
    static constexpr const char* kBoxName = "pending_actions";

    explicit PendingActionQueue(BoxStore& boxes);

    // Opens the box; a box that cannot be opened is deleted and opened again empty.
    void init();
    bool isOpen() const { return box_ != nullptr; }

    // Stores a new action (written to disk before this returns) and answers its id.
    QString enqueue(const QString& event, QList<QPair<QString, QString>> fields);
    // The stored actions, oldest first.
    std::vector<PendingAction> all() const;
    bool isEmpty() const;
    void remove(const QString& actionId);
    // Drops every stored action `drop` picks; answers how many.
    int removeIf(const std::function<bool(const PendingAction&)>& drop);
    void clearAll();

private:
    struct Entry {
        QString key;
        PendingAction action;
    };
    std::vector<Entry> entries() const;

    BoxStore& boxes_;
    Box* box_ = nullptr;
    quint64 nextSequence_ = 1;
};

}  // namespace zorva
