#pragma once

#include "app/features/chat_room/presentation/chat_bot/bot_markup.h"
#include "app/features/chat_room/presentation/chat_media/chat_media_services.h"
#include "app/features/messenger/domain/messenger_event.h"

#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class Clock;

// The Markdown of a bot answer: selectable, no scroll bars, as tall as its text at the width it
// is given. Link taps go to `onLink` with the target as written.
class BotTextView : public QTextBrowser {
    Q_OBJECT
public:
    BotTextView(const QString& markdown, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Never loads a resource: pictures and local files stay out.
    QVariant loadResource(int type, const QUrl& name) override;

    std::function<void(const QString& href)> onLink;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    QString markdown_;
    bool dark_ = false;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// A card that sends its label back into the conversation.
class ActionCardButton : public QWidget {
    Q_OBJECT
public:
    ActionCardButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    void tap();
    QSize sizeHint() const override { return {240, 46}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString label_;
    std::function<void()> onTap_;
};

// A bot answer: its Markdown text, a player per call recording, then its action cards. A card's
// tap sends the label exactly as written (SendMessage with the conversation and topic), at most
// once per 1500 ms across the whole program.
class AiBotContent : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        QString content;
        QString conversationId;
        std::optional<QString> topicId;
        std::function<void(MessengerEvent)> sink;
        // Opens an outside address (http, https, mailto).
        std::function<void(const QUrl&)> openUrl;
        ChatMediaServices media;
        Clock* clock = nullptr;
        botmarkup::ActionTapThrottle* throttle = nullptr;  // the shared one when null
    };

    explicit AiBotContent(Setup setup, QWidget* parent = nullptr);

    BotTextView* textView() const { return text_; }
    QList<ActionCardButton*> cards() const { return cards_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // A tap on the link target `href` as written in the Markdown. A link whose text is not its
    // target (or that names a deceptive host) opens only after the question.
    void openLink(const QString& href);

private:
    QString shownLinkText(const QUrl& target) const;
    void tapAction(int index);

    Setup setup_;
    botmarkup::BotBody body_;
    BotTextView* text_ = nullptr;
    QList<QWidget*> players_;
    QList<ActionCardButton*> cards_;
};

}  // namespace zorva
