#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

// Who a call from the chat room goes to, as the call screen's query carries it.
struct CallParameters {
    QString callee;
    QString calleeAvatar;
    QString calleeId;
    bool operator==(const CallParameters&) const = default;
};

// The call button is absent for the analyst, the informer and channels.
bool callButtonShown(const ConversationEntity* conv);

// The call screen's location for a new outgoing call of the conversation, and for joining a
// running group call; every value is a query value, escaped.
QString outgoingCallLocation(const QString& conversationId, const CallParameters& parameters);
QString joinCallLocation(const QString& room, const QString& conversationId, const CallParameters& parameters);

// Starts calls from the chat room: the call button (one start at a time), the call-back of a
// missed call and the join of a running group call. Each start first counts the held call lines:
// with three it only says so. The chat room itself makes no call request: it opens the call
// screen, which creates or joins the room and invites. A start that outlives the room pushes
// nothing. UI thread only.
class ChatCallStarter : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;

    struct Setup {
        QString conversationId;
        // The conversation as the state holder lists it now (the channel fallback is not used).
        std::function<std::optional<ConversationEntity>()> conversation;
        std::function<int()> heldLines;
        // The signed-in user's id from the secure store.
        std::function<QCoro::Task<std::optional<QString>>()> ownUserId;
        std::function<void(QString location)> push;
        std::function<void()> showAlreadyInCall;
    };

    explicit ChatCallStarter(Setup setup, QObject* parent = nullptr);

    bool isCallStarting() const { return callStarting_; }

    // The call button's tap: nothing while a start from it is under way.
    QCoro::Task<> autoPickCall();
    // The call button's long press; the desktop offers no transport choice and starts at once.
    QCoro::Task<> showTransportPopup();
    QCoro::Task<> startLkCall();
    QCoro::Task<> joinActiveCall(QString room);

    QCoro::Task<CallParameters> callParameters();

private:
    bool lineCheck();

    Setup setup_;
    bool callStarting_ = false;
};

}  // namespace zorva
