#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace zorva {

class IMessengerRepository;
class SavedConversationIdCache;

// The "Saved Messages" entry of the messenger home: opens the user's saved-messages conversation.
// With a cached id it goes there at once and renews the cache in the background; without one it
// asks the server (which creates the conversation on first use), caches the id, then goes there.
// A tap while an open is in progress does nothing. The row itself is drawn by the home's list.
class SavedPinnedTile : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Replaces the current location.
        std::function<void(const QString& location)> replace;
        // The failure message ("Couldn't open Saved Messages").
        std::function<void()> showOpenError;
    };

    SavedPinnedTile(SavedConversationIdCache* cache, IMessengerRepository* repository, Actions actions,
                    QObject* parent = nullptr);

    bool isOpening() const { return opening_; }
    // A tap: starts an open unless one is running.
    void open();

private:
    QCoro::Task<> run();
    QCoro::Task<> refreshCache();

    SavedConversationIdCache* cache_;
    IMessengerRepository* repository_;
    Actions actions_;
    bool opening_ = false;
};

}  // namespace zorva
