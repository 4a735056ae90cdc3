#pragma once

#include "app/features/assistant/domain/voice_transcript.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QAbstractListModel>
#include <QPointer>

#include <vector>

namespace zorva {

class AssistantThread;

// The rows of the assistant's feed from the top: the thread's messages (oldest first), the spoken
// lines not stored yet, and the typing row while a turn runs. It follows the thread row by row, so
// one new message adds one row. UI thread.
class AssistantFeedModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { message, pending, typing };
    enum Role { KindRole = Qt::UserRole + 1, KeyRole };

    explicit AssistantFeedModel(const AssistantThread& thread, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    Kind kindAt(int row) const;
    const MessageEntity* messageAt(int row) const;
    const PendingReplica* pendingAt(int row) const;

    int messageCount() const;
    const std::vector<PendingReplica>& pending() const { return pending_; }
    bool isTyping() const { return typing_; }

    void setPending(std::vector<PendingReplica> pending);
    void setTyping(bool typing);

private:
    void onReset();
    void onAppended(int row);
    void onPrepended(int count);

    QPointer<const AssistantThread> thread_;
    int messages_ = 0;
    std::vector<PendingReplica> pending_;
    bool typing_ = false;
};

}  // namespace zorva
