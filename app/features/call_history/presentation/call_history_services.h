#pragma once

#include "app/features/call_history/domain/call_history_merge.h"
#include "app/features/call_history/presentation/recording_download.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace zorva::engine {
class UrlLauncherPlugin;
}

namespace zorva {

class CallHistoryCacheService;
class CallHistoryRemoteDataSource;
class Clock;
class MeshCallHistoryRepository;
class CallRecordingPlayer;

// What the call history's screens are given by the app: their stores and server calls, the parts
// of other features they show or call (the messenger's conversations, the call lines, the wallet's
// chip, the group-call banner), and the platform's clipboard, share sheet, player and downloads.
// Unset callbacks leave their part out.
struct CallHistoryServices {
    CallHistoryRemoteDataSource* remote = nullptr;
    CallHistoryCacheService* cache = nullptr;
    MeshCallHistoryRepository* mesh = nullptr;
    Clock* clock = nullptr;
    // What mesh rows learn about their peers.
    MeshPeerDirectory peers;
    // The first direct conversation with this user, from the messenger's current state.
    std::function<std::optional<QString>(const QString& userId)> directConversationId;
    // The signed-in user's id, from the messenger's current state.
    std::function<std::optional<QString>()> currentUserId;
    // The direct conversation with a user, created or returned by the server: its id.
    std::function<QCoro::Task<QString>(QString userId)> createConversation;
    // "call_invite" in the conversation for the room, without waiting.
    std::function<void(const QString& conversationId, const QString& roomName)> sendCallInvite;
    // Whether one more call line may be opened.
    std::function<bool()> canAddLine;
    std::function<QWidget*()> makeBalanceChip;
    std::function<QWidget*()> makeGroupCallBanner;
    std::function<CallRecordingPlayer*(QObject* parent)> makePlayer;
    std::function<void(const QString& text)> copyText;
    std::function<void(const QWidget* anchor, const QString& text, const std::optional<QString>& subject)> shareText;
    // Asks where to keep the downloaded file `path` (offering `name`), copies it there and says so.
    std::function<void(const QWidget* anchor, const QString& path, const QString& name)> saveFile;
    // The picture at an avatar address once it is loaded; a null image until then.
    std::function<QImage(const QString& url)> avatar;
    // Calls `repaint` (while `context` lives) whenever more avatar pictures have loaded.
    std::function<void(QObject* context, std::function<void()> repaint)> watchAvatars;
    // Calls `refresh` (while `context` lives) whenever a call may have left a new item in the
    // server's history.
    std::function<void(QObject* context, std::function<void()> refresh)> watchCallEnds;
    RecordingDownloads downloads;
    // The public web base URL: meeting links start with it.
    QString publicWebBase;
    engine::UrlLauncherPlugin* launcher = nullptr;
};

}  // namespace zorva
