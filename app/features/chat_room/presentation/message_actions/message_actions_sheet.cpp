/*
 * Lays out the actions sheet from a finished spec: an optional row of emoji buttons with a
 * divider, then one row for each action in the spec's order. It decides nothing about what is
 * allowed and does not close itself; a click only passes the emoji or action to the callback given
 * at construction. Either callback may be empty, and the click then does nothing.
 */
#include "app/features/chat_room/presentation/message_actions/message_actions_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace {

// One reaction: the emoji in a 44 px circle, tinted when it is already the user's.
class EmojiButton final : public QAbstractButton {
public:
    // The "own" property repeats `own_` where code outside this file can read it, as the class
    // itself is local to the file.
    EmojiButton(const QString& emoji, bool own, QWidget* parent) : QAbstractButton(parent), own_(own)
    {
        setText(emoji);
        setFixedSize(ChatMetrics::kEmojiCircle, ChatMetrics::kEmojiCircle);
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt repaints the button when the pointer enters or leaves, which the
        // hover tint in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setProperty("own", own);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        p.setPen(Qt::NoPen);
        // The own tint wins over the hover tint, so an own reaction looks the same under the
        // pointer.
        if (own_)
            p.setBrush(withOpacity(c.primary, 0.2));
        else if (underMouse() || isDown())
            p.setBrush(withOpacity(c.textSecondary, 0.12));
        else
            p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()));
        QFont f = font();
        f.setPixelSize(ChatMetrics::kEmojiPx);
        p.setFont(f);
        p.setPen(c.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool own_;
};

// The 1 px line sits at y 4 of 9, which leaves 4 px free above and below it.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(0, 4, width(), 1), AppColors::of(this).border);
    }
};

}  // namespace

MessageActionsSheet::MessageActionsSheet(const MessageActionsSpec& spec, std::function<void(QString)> onReact,
                                         std::function<void(MessageAction)> onAction, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("messageActionsSheet"));
    // Texts are looked up from the parent when there is one. `t` may be null, and the rows then
    // have empty texts but still work.
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    if (spec.emojis) {
        auto* emojis = new QHBoxLayout;
        emojis->setContentsMargins(16, 4, 16, 4);
        emojis->setSpacing(4);
        for (const QString& emoji : kReactionEmojis) {
            // The match is on the exact string, so a heart stored without its U+FE0F selector
            // would not be marked as own.
            auto* button = new EmojiButton(emoji, spec.ownReactions.contains(emoji), this);
            connect(button, &QAbstractButton::clicked, this, [onReact, emoji] {
                if (onReact)
                    onReact(emoji);
            });
            emojis->addWidget(button);
            // A stretch follows each button and the last one is taken out again below. Six emojis
            // thus have five equal gaps, with the outer two flush with the margins.
            emojis->addStretch();
        }
        emojis->takeAt(emojis->count() - 1);
        column->addLayout(emojis);
        column->addWidget(new Divider(this));
    }
    for (const MessageAction action : spec.rows) {
        char32_t glyph = 0;
        QString text;
        // There is no default branch, so a compiler that warns about unhandled enum values can
        // point here when MessageAction grows.
        switch (action) {
        case MessageAction::Retry:
            glyph = ChatGlyphs::refresh;
            text = t ? t->chatMessageRetry() : QString();
            break;
        case MessageAction::Reply:
            glyph = ChatGlyphs::reply;
            text = t ? t->chatReply() : QString();
            break;
        case MessageAction::Info:
            glyph = ChatGlyphs::info;
            text = t ? t->messageInfo() : QString();
            break;
        case MessageAction::Edit:
            glyph = ChatGlyphs::edit;
            text = t ? t->chatEdit() : QString();
            break;
        case MessageAction::Copy:
            glyph = ChatGlyphs::copy;
            text = t ? t->chatCopy() : QString();
            break;
        case MessageAction::Save:
            glyph = ChatGlyphs::save;
            text = t ? t->chatSaveMedia() : QString();
            break;
        case MessageAction::Forward:
            glyph = ChatGlyphs::forward;
            text = t ? t->chatForward() : QString();
            break;
        case MessageAction::Delete:
            glyph = ChatGlyphs::deleteIcon;
            text = t ? t->delete_() : QString();
            break;
        }
        // Only Delete sets the third argument, which marks the row as the destructive one.
        auto* row = new SheetRow(glyph, text, action == MessageAction::Delete, this);
        connect(row, &SheetRow::clicked, this, [onAction, action] {
            if (onAction)
                onAction(action);
        });
        column->addWidget(row);
    }
}

// Child order is the order of creation, which is why the texts come out as the spec lists them.
QStringList MessageActionsSheet::rowTexts() const
{
    QStringList out;
    for (const SheetRow* row : findChildren<SheetRow*>())
        out << row->text();
    return out;
}

}  // namespace zorva
