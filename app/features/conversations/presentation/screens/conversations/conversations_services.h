#pragma once

#include "app/features/conversations/presentation/screens/conversations/sheet_host.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace zorva {

class CacheService;
class Clock;
class ContactRequestsBloc;
class GroupsBloc;
class ImageCache;
class IMessengerRepository;
class MessengerBloc;
class MessengerPrefsStore;
class ProfileBloc;
class ProfileSource;
class SavedConversationIdCache;

// What the messenger home and its sheets use, handed in by the composition root (or a test).
struct ConversationsServices {
    MessengerBloc* bloc = nullptr;
    // Group administration (deleting a group from the list); none leaves the group as it is.
    GroupsBloc* groups = nullptr;
    // Contact requests shown above the list, to accept or decline; none shows none.
    ContactRequestsBloc* requests = nullptr;
    ProfileBloc* profile = nullptr;  // none: no profile load, no informer row
    // The user's profile on the server (the user-name prompt); none skips the prompt's check.
    ProfileSource* profileSource = nullptr;
    // The home's own store of pins and archive.
    std::shared_ptr<MessengerPrefsStore> prefs;
    CacheService* cache = nullptr;
    SavedConversationIdCache* savedIdCache = nullptr;
    IMessengerRepository* repository = nullptr;
    Clock* clock = nullptr;  // required: the swipes, debounces and ages of the home run on it
    // Avatar pictures; none shows the letter avatars only.
    ImageCache* images = nullptr;
    // The accent colour of a name (avatar rings); the application's rainbow colours when not set.
    std::function<QColor(const QString&)> accent;
    // A balance chip for the app bar; none leaves it out.
    std::function<QWidget*()> makeBalanceChip;
    // The page listing a topic group's topics, shown over the list; its back button calls `back`.
    // None leaves a topic group's topics closed.
    std::function<QWidget*(const QString& conversationId, const QString& title, std::function<void()> back)>
        makeTopicsPage;

    // Sheets and dialogs; what is not set uses the application's own.
    SheetHost sheets;
};

}  // namespace zorva
