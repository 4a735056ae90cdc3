#pragma once

#include "app/core/theme/hover_button.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace zorva {

class ChatRoomController;

// The bottom line of a channel for a member who cannot post: a subscriber sees a bell, "You are
// subscribed" and an Unsubscribe button; anybody else one full-width Subscribe button. Owners and
// admins get the ordinary input bar instead (the room chooses, see canPost).
class ChannelComposer : public QWidget {
    Q_OBJECT
public:
    enum class Bar { Subscribed, Subscribe };

    ChannelComposer(std::function<void()> onSubscribe, std::function<void()> onUnsubscribe, QWidget* parent = nullptr);

    // Chooses the bar by the user's role in the channel.
    void setRole(const std::optional<QString>& myRole);
    Bar bar() const { return bar_; }
    QWidget* subscribeButton() const { return subscribe_; }
    QWidget* unsubscribeButton() const { return unsubscribe_; }

    // SUBSCRIBER gives the subscribed bar; any other role, or none, the subscribe button.
    static Bar barFor(const std::optional<QString>& myRole);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QStackedLayout* pages_;
    QWidget* subscribedPage_;
    QLabel* subscribedLabel_;
    HoverButton* unsubscribe_;
    HoverButton* subscribe_;
    Bar bar_ = Bar::Subscribe;
};

// What subscribing from the room needs. `screen` is the room: once it is gone nothing is touched.
struct ChannelSubscribeSetup {
    QPointer<QWidget> screen;
    QString channelId;
    std::function<QCoro::Task<>(QString channelId)> subscribe;
    std::function<void()> reload;
    std::function<void(QString text)> showError;
};

// Subscribes, then reloads the conversation list; a failure shows its own text.
QCoro::Task<> subscribeChannel(ChannelSubscribeSetup setup);

// Loads the channel's details when the conversation list lacks the room's conversation and keeps
// them as the room's fallback conversation. Failures are silent.
void fetchChannelFallbackIfNeeded(ChatRoomController& room);

}  // namespace zorva
