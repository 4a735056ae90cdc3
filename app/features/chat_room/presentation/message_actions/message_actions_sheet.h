#pragma once

#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"

#include <QWidget>

#include <functional>

namespace zorva {

// The content of a message's actions sheet: the six reactions (the user's own highlighted), then
// the rows the message allows (Reply, Message info, Edit, Copy, Save, Forward, Delete in red).
class MessageActionsSheet : public QWidget {
    Q_OBJECT
public:
    MessageActionsSheet(const MessageActionsSpec& spec, std::function<void(QString emoji)> onReact,
                        std::function<void(MessageAction)> onAction, QWidget* parent = nullptr);

    // The rows' texts as shown, for tests.
    QStringList rowTexts() const;
};

}  // namespace zorva
