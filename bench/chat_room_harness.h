#pragma once

// The open chat room as the route builds it (screen, header, list, composer) over a rig's state
// holder, and a watch on what its list paints: what the chat room benchmarks share.

#include "app/core/testing/dev_server.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace zorva::bench {

// The room in a window of its own.
struct Room {
    std::unique_ptr<QWidget> host;
    ChatRoomScreen* screen = nullptr;
    ChatListView* list = nullptr;

    Room(testing::MessengerRig& rig, Clock& clock, const QString& conversationId)
    {
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        ThemeController::attach(host.get(), ThemeMode::Light);
        (new LocalizationScope(host.get()))->setLocale(QStringLiteral("en"));
        ChatRoomController::Services room{*rig.bloc, rig.source, clock};
        ChatRoomArgs args;
        args.id = conversationId;
        screen = new ChatRoomScreen(args, ChatRoomScreen::Services{room});
        ChatRoomParts::install(*screen, ChatRoomParts::Services{rig.repo});
        column->addWidget(screen);
        host->show();
        list = screen->findChild<ChatListView*>();
    }
    int rows() const { return list->model()->rowCount(); }
};

// Paints of the list, with the time of the last one (ms since the epoch) and the rows it showed.
struct PaintWatch : QObject {
    qint64 lastPaintMs = 0;
    int rowsAtLastPaint = 0;
    int paints = 0;
    const Room& room;
    explicit PaintWatch(const Room& r) : room(r) { room.list->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPaintMs = QDateTime::currentMSecsSinceEpoch();
            rowsAtLastPaint = room.rows();
        }
        return false;
    }
};

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms = 300)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Has the dev server send `count` messages from another user into `conversationId`, `perSecond` a
// second, over the socket. The control request waits in an event loop of its own, so the room keeps
// taking messages; the answer holds "firstEmitAt" and "lastEmitAt" (seconds since the epoch).
inline QJsonObject sendBurst(testing::DevServer& server, const QString& userId, const QString& conversationId,
                             int count, int perSecond)
{
    return server
        .request("POST", QStringLiteral("/__test__/messenger/burst"),
                 QJsonObject{{"userId", userId},
                             {"conversationId", conversationId},
                             {"senderId", "u-other"},
                             {"count", count},
                             {"perSecond", perSecond}},
                 {}, 120000)
        .json();
}

}  // namespace zorva::bench
