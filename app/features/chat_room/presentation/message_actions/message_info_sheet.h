#pragma once

#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"

#include <QWidget>

namespace zorva {

// The details of an own message: "Read by" with each reader (latest first) and the time read,
// then "Reactions" with each reaction and who gave it; a placeholder line when a section is empty.
class MessageInfoSheet : public QWidget {
    Q_OBJECT
public:
    explicit MessageInfoSheet(const MessageInfoData& info, QWidget* parent = nullptr);

    // The rows' texts, top to bottom, for tests.
    QStringList rowTexts() const { return rows_; }

private:
    QStringList rows_;
};

}  // namespace zorva
