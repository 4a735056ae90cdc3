#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace zorva {

// What leaving or deleting a channel from its chat room needs. `screen` is the room: once it is
// gone, nothing after the server call touches the view.
struct ChannelMembershipSetup {
    QPointer<QWidget> screen;
    QString channelId;
    // Asks a yes/no question; true only for an explicit yes.
    std::function<QCoro::Task<bool>(QString title, QString message, QString confirm, QString cancel)> ask;
    std::function<QCoro::Task<>(QString channelId)> unsubscribe;
    std::function<QCoro::Task<>(QString channelId)> deleteChannel;
    // Reloads the conversation list.
    std::function<void()> reload;
    // Leaves the room when the router can go back.
    std::function<void()> leave;
    // The failure's text in the reader's words, on the error colour.
    std::function<void(QString text)> showError;
};

// What a failed channel call reports: the server's message, or the failure's own text; the room
// shows it through the table, so a sentence the services are known to answer reads in the
// reader's language and any other as it came.
QString channelFailureText(const std::exception& error);

// Asks, then unsubscribes from the channel, reloads the list and leaves the room. A failure keeps
// the room open and shows the failure's text.
QCoro::Task<> confirmUnsubscribeChannel(ChannelMembershipSetup setup);
// Asks, then deletes the channel, reloads the list and leaves the room.
QCoro::Task<> confirmDeleteChannel(ChannelMembershipSetup setup);

}  // namespace zorva
