#pragma once

#include "app/core/bloc/bloc.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace zorva {

class CallInviteFeed;

struct CallInviteReceived {
    QJsonObject payload;
    bool operator==(const CallInviteReceived&) const = default;
};
// The user answered or declined the invite, or it went stale.
struct DismissCallInvite {
    bool operator==(const DismissCallInvite&) const = default;
};
// A call was answered or ended somewhere: its invite, when it is the pending one, goes.
struct CallInviteSettled {
    QString roomName;
    bool operator==(const CallInviteSettled&) const = default;
};
struct CallInviteSessionReset {
    bool operator==(const CallInviteSessionReset&) const = default;
};

using CallInviteEvent = std::variant<CallInviteReceived, DismissCallInvite, CallInviteSettled, CallInviteSessionReset>;

struct CallInviteState {
    // The invite the incoming-call sheet offers; none when nobody is calling.
    std::optional<QJsonObject> pendingInvite;
    bool operator==(const CallInviteState&) const = default;
};

// The pending call invitation of the signed-in frame. The invitation cards in the chats belong to
// the messenger: `dismissed` tells whoever keeps them that the invite is over. UI thread only.
class CallInviteBloc : public Bloc<CallInviteEvent, CallInviteState> {
    Q_OBJECT
public:
    explicit CallInviteBloc(CallInviteFeed& feed, QObject* parent = nullptr);

signals:
    void dismissed();
};

}  // namespace zorva
