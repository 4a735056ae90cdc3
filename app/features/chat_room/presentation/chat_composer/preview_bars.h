#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace zorva {

class GlyphButton;
class ElidedLabel;

// The second line of the reply bar: "📎 " and the file name (or `fileText`) for a file message,
// else the content; cut to 60 units and "...".
QString replyPreviewQuote(const MessageEntity& message, const QString& fileText);
// The edited message's content cut to 60 units and "...".
QString editPreviewText(const MessageEntity& message);

// A bar above the composer naming the message a reply or an edit refers to: an accent stripe, an
// optional icon, a bold title in the primary colour, one line of the message, and a close button.
class ComposerPreviewBar : public QWidget {
    Q_OBJECT
public:
    ComposerPreviewBar(std::optional<char32_t> icon, std::function<void()> onCancel, QWidget* parent = nullptr);

    QString title() const;
    QString body() const;
    GlyphButton* closeButton() const { return close_; }

protected:
    void setTexts(const QString& title, const QString& body);
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void retranslate() = 0;

private:
    void applyColors();

    ElidedLabel* title_;
    ElidedLabel* body_;
    GlyphButton* close_;
    std::function<void()> onCancel_;
};

// Which message the next message replies to.
class ReplyPreviewBar final : public ComposerPreviewBar {
    Q_OBJECT
public:
    ReplyPreviewBar(MessageEntity message, std::optional<QString> senderName, std::function<void()> onCancel,
                    QWidget* parent = nullptr);

protected:
    void retranslate() override;

private:
    MessageEntity message_;
    std::optional<QString> senderName_;
};

// Which own message is being edited.
class EditPreviewBar final : public ComposerPreviewBar {
    Q_OBJECT
public:
    EditPreviewBar(MessageEntity message, std::function<void()> onCancel, QWidget* parent = nullptr);

protected:
    void retranslate() override;

private:
    MessageEntity message_;
};

}  // namespace zorva
