#pragma once

#include "app/features/chat_room/presentation/chat_header/chat_header_model.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class ChatSearch;
class ElidedLabel;
class GlyphButton;
class PresenceLabel;

// The round picture of the chat header: a ring, and inside it the saved-messages bookmark, the
// analyst's sparkle, the informer's radar, or the conversation's picture over a tinted circle
// with a group, channel or letter fallback.
class ChatHeaderAvatar : public QWidget {
    Q_OBJECT
public:
    explicit ChatHeaderAvatar(QWidget* parent = nullptr);
    void setInfo(const ChatHeaderInfo& info);
    // The decoded picture; a null pixmap (none, or one that failed) shows the fallback.
    void setPicture(const QPixmap& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatHeaderInfo info_;
    QPixmap picture_;
};

// The chat room's app bar. Normal mode: back, the header (picture and lines; a tap opens the
// conversation's settings or the other user's profile), then the transport badge, search, the
// call button and the menu. Search mode: close, the search field and, while there are matches,
// the counter with the older and newer arrows. The badge, the call button and the presence line
// are slots the room fills.
class ChatAppBar : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> onBack;
        std::function<void(QString location)> navigate;
        std::function<void(QString value, bool isMuted)> onMenuAction;
        // Every change of the search field.
        std::function<void(QString text)> onSearchText;
    };

    ChatAppBar(std::optional<QString> topicTitle, ChatSearch& search, Hooks hooks, QWidget* parent = nullptr);

    // The conversation as the state holds it now (none while unknown).
    void setConversation(const std::optional<ConversationEntity>& conversation);
    const ChatHeaderInfo& info() const { return info_; }

    void setBadge(QWidget* badge);
    void setCallButton(QWidget* button);
    // The presence line under the title of a direct chat; the bar owns it. Once it has a text it
    // stands in for the conversation's status text, so one status shows under the name.
    void setPresenceLine(PresenceLabel* line);
    void setPicture(const QPixmap& picture);

    // The header's lines as shown, for tests.
    QStringList lines() const;
    bool isSearchMode() const;
    QLineEdit* searchField() const { return searchField_; }
    GlyphButton* menuButton() const { return menu_; }
    QWidget* header() const { return header_; }
    QLabel* counter() const { return counter_; }
    GlyphButton* olderButton() const { return older_; }
    GlyphButton* newerButton() const { return newer_; }

    // Opens the menu and answers the chosen value (none when dismissed); tests pick without a menu.
    void openMenu();
    void tapHeader();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void render();
    void renderSearch();
    void applyColors();
    void updateStatusLine();

    std::optional<QString> topicTitle_;
    ChatSearch& search_;
    Hooks hooks_;
    std::optional<ConversationEntity> conversation_;
    ChatHeaderInfo info_;

    QStackedLayout* modes_;
    // Normal mode.
    GlyphButton* back_;
    QWidget* header_;
    ChatHeaderAvatar* avatar_;
    ElidedLabel* mainLine_;
    ElidedLabel* secondLine_;
    ElidedLabel* statusLine_;
    QVBoxLayout* linesLayout_;
    QPointer<PresenceLabel> presence_;
    QHBoxLayout* actions_;
    QPointer<QWidget> badge_;
    QPointer<QWidget> callButton_;
    GlyphButton* searchButton_;
    GlyphButton* menu_;
    // Search mode.
    GlyphButton* closeSearch_;
    QLineEdit* searchField_;
    QLabel* counter_;
    GlyphButton* older_;
    GlyphButton* newer_;
};

}  // namespace zorva
