#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace zorva {

// The title of a forward target: its name, else the other user's name, else `dialogText`.
QString forwardTargetTitle(const ConversationEntity& conversation, const QString& dialogText);
// The targets whose name (name, else other user's name) contains `query`, case ignored, in order.
std::vector<ConversationEntity> filterForwardTargets(const std::vector<ConversationEntity>& recipients,
                                                     const QString& query);

// The content of the forward picker: "Forward to...", a search field, and the targets; while the
// search is empty the saved-messages row comes first. Each target shows its picture (or a
// gradient circle with its first letter) inside a ring of its accent colour.
class ForwardPickerSheet : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QString conversationId)> onPick;
        std::function<void()> onSaved;
        // The ring colour of a title (or of the id when the title is empty).
        std::function<QColor(QString)> ringColor;
    };

    ForwardPickerSheet(std::vector<ConversationEntity> recipients, Hooks hooks, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    const QString& query() const { return query_; }
    // The rows shown, top first: "saved" for the saved-messages row, else conversation ids.
    QStringList rowKeys() const;

private:
    void rebuild();

    std::vector<ConversationEntity> recipients_;
    Hooks hooks_;
    QString query_;
    QLineEdit* search_;
    QVBoxLayout* rows_;
    QStringList keys_;
};

}  // namespace zorva
