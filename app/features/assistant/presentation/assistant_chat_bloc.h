#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace zorva {

class AssistantChatApi;
class AssistantMessageFeed;
class AssistantToolsExecutor;

// The thread's messages, oldest first. Only AssistantChatBloc writes; views follow its signals.
class AssistantThread : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<MessageEntity>& messages() const { return messages_; }
    bool contains(const QString& messageId) const { return ids_.contains(messageId); }
    void reset(std::vector<MessageEntity> messages);
    void append(MessageEntity message);
    // Older messages (oldest first) put before the others; those already held are left out.
    // Returns how many were added.
    int prepend(std::vector<MessageEntity> older);

signals:
    void messagesReset();
    void messageAppended(int row);
    void messagesPrepended(int count);

private:
    std::vector<MessageEntity> messages_;
    QSet<QString> ids_;
};

enum class AssistantChatStatus { initial, loading, ready, sending, error };

// "AssistantChatStatus.loading", ...
QString toString(AssistantChatStatus status);

// The thread as the assistant screen shows it. The messages themselves live in the holder's
// AssistantThread; the state carries the revision of that list.
struct AssistantChatState {
    AssistantChatStatus status = AssistantChatStatus::initial;
    std::optional<QString> conversationId;
    std::uint64_t messagesRevision = 0;
    std::optional<QString> error;

    struct Change {
        std::optional<AssistantChatStatus> status{};
        std::optional<QString> conversationId{};
        std::optional<std::uint64_t> messagesRevision{};
        std::optional<QString> error{};
    };
    // Keeps what the change does not give, but the error: a copy without one clears it.
    AssistantChatState copyWith(Change change) const;
    bool operator==(const AssistantChatState&) const = default;
};

struct AssistantChatStarted {
    bool operator==(const AssistantChatStarted&) const = default;
};
struct AssistantChatTextSent {
    QString text;
    bool operator==(const AssistantChatTextSent&) const = default;
};
// A message of the realtime connection; added by the holder itself.
struct AssistantChatSocketMessage {
    MessageEntity message;
    bool operator==(const AssistantChatSocketMessage&) const = default;
};
// The user reached the top of the thread: the next older page, when the server has one.
struct AssistantChatOlderRequested {
    bool operator==(const AssistantChatOlderRequested&) const = default;
};
using AssistantChatEvent =
    std::variant<AssistantChatStarted, AssistantChatTextSent, AssistantChatSocketMessage, AssistantChatOlderRequested>;

// One page of a conversation's messages, oldest first, and the cursor of the page before it (none
// at the thread's start).
struct AssistantHistoryPage {
    std::vector<MessageEntity> messages;
    std::optional<QString> nextCursor;
};

// The assistant's text thread: loads its history, appends the thread's new messages from the
// realtime connection (each once, none of other conversations), and runs a typed text as a turn in
// which the server's model may ask the client to run tools, with at most 6 follow-up requests.
// Neither the text nor the reply is added here: both come back as messages of the thread.
class AssistantChatBloc : public Bloc<AssistantChatEvent, AssistantChatState> {
    Q_OBJECT
public:
    static constexpr int kMaxFollowUps = 6;

    using Instructions = std::function<QString()>;
    // A page of a conversation's messages: the newest without a cursor, else the page the cursor
    // names.
    using HistoryLoader =
        std::function<QCoro::Task<AssistantHistoryPage>(QString conversationId, std::optional<QString> cursor)>;

    AssistantChatBloc(AssistantChatApi& api, AssistantToolsExecutor& executor, Instructions instructions,
                      HistoryLoader history, AssistantMessageFeed& feed, QObject* parent = nullptr);

    const AssistantThread& thread() const { return thread_; }
    // Whether the server holds messages older than the thread's first.
    bool hasOlderMessages() const { return olderCursor_.has_value(); }

private:
    QCoro::Task<> onStarted(const AssistantChatStarted& e);
    QCoro::Task<> onTextSent(const AssistantChatTextSent& e);
    QCoro::Task<> onSocketMessage(const AssistantChatSocketMessage& e);
    QCoro::Task<> onOlderRequested(const AssistantChatOlderRequested& e);

    AssistantChatApi& api_;
    AssistantToolsExecutor& executor_;
    Instructions instructions_;
    HistoryLoader history_;
    AssistantThread thread_;
    std::uint64_t revision_ = 0;
    std::optional<QString> olderCursor_;
    bool loadingOlder_ = false;
    // Counts the loads of the newest page: an older page asked for before a reload is dropped.
    int loads_ = 0;
};

}  // namespace zorva
