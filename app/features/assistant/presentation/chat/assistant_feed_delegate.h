#pragma once

#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/messenger/domain/message_entity.h"

#include <QHash>
#include <QRect>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <optional>

namespace zorva {

class AssistantFeedModel;
class AssistantFileCard;

// Paints the rows of the assistant's feed: bubbles (assistant and system on the left in a neutral
// colour, the user's on the right in the primary container colour, at most 82 % of the width) with
// a file card, the text (links only in the assistant's text), an action bubble and the time; the
// spoken lines not stored yet at 55 % opacity; the typing row. Sizes are measured once per row and
// width. Server and model text is laid out as plain text.
class AssistantFeedDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Hit {
        enum class Kind { none, file, action, link } kind = Kind::none;
        QString value;  // the link
    };
    // Where the feed finds the state of a row's file card (downloading), or null.
    using CardLookup = std::function<const AssistantFileCard*(const QString& messageId)>;

    explicit AssistantFeedDelegate(const AssistantFeedModel& model, QObject* parent = nullptr);

    void setCardLookup(CardLookup lookup) { cards_ = std::move(lookup); }
    // The typing row's text and the spinner's phase (0..1).
    void setTypingText(const QString& text) { typingText_ = text; }
    void setSpinnerPhase(double phase) { phase_ = phase; }
    void clearCache()
    {
        cache_.clear();
        estimates_.clear();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What lies under `pos` (viewport coordinates) in the row of `index` drawn in `rect`.
    Hit hitAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;

    // A selected part of one row's text, from `anchor` to `cursor` (character offsets). The row is
    // named by its message id (or its pending text), so that rows coming and going keep it.
    struct TextSelection {
        QString key;
        int anchor = 0;
        int cursor = 0;
        bool isEmpty() const { return key.isEmpty() || anchor == cursor; }
        int start() const { return std::min(anchor, cursor); }
        int end() const { return std::max(anchor, cursor); }
    };
    // The row's text and its selection key; empty for the typing row.
    QString rowText(int row) const;
    QString rowKey(int row) const;
    // Whether `pos` lies on the row's text.
    bool isOnText(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;
    // The character offset of the row's text nearest to `pos` (above the text: its start, below:
    // its end); -1 for a row without text.
    int cursorAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;
    void setSelection(TextSelection selection) { selection_ = std::move(selection); }
    const TextSelection& selection() const { return selection_; }
    // The selected text; empty when nothing is selected or its row is gone.
    QString selectedText() const;

    // The row parts within the row's rectangle.
    struct Geometry {
        int height = 0;
        bool left = true;
        QRect bubble;
        QRect file;
        QRect text;
        QRect action;
        QRect time;
        int textWidth = 0;
    };
    Geometry geometry(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    // The geometry with the text's height guessed from its length: a long thread is laid out from
    // guesses, and a row is measured when it is first painted (the view then lays out again).
    Geometry estimate(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    Geometry compute(const QStyleOptionViewItem& option, const QModelIndex& index, bool exact) const;
    const AssistantFeedModel& model_;
    CardLookup cards_;
    QString typingText_;
    double phase_ = 0;
    mutable QHash<QString, Geometry> cache_;
    mutable QHash<QString, int> estimates_;
    mutable bool relayoutPending_ = false;
    TextSelection selection_;
};

// Whether a stored message of the thread is the assistant's: "assistantRole" "assistant" or a system
// message.
bool isAssistantMessage(const MessageEntity& message);

}  // namespace zorva
