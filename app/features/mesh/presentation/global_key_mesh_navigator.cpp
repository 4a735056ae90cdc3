#include "app/features/mesh/presentation/global_key_mesh_navigator.h"

#include "app/core/router/app_router.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"

#include <QEvent>
#include <QWidget>

namespace zorva {

GlobalKeyMeshNavigator::GlobalKeyMeshNavigator(AppRouter* router, QObject* parent) : QObject(parent), router_(router) {}

QWidget* GlobalKeyMeshNavigator::window() const
{
    if (!router_ || !router_->isStarted() || !router_->view())
        return nullptr;
    return router_->view()->window();
}

QCoro::Task<> GlobalKeyMeshNavigator::pushScreen(QWidget* screen)
{
    QWidget* host = window();
    if (!host) {
        delete screen;
        co_return;
    }
    if (screen_)
        screen_->deleteLater();
    screen->setParent(host);
    screen->setGeometry(host->rect());
    host->installEventFilter(this);
    screen->show();
    screen->raise();
    screen_ = screen;
    Completer<bool> closed;
    connect(screen, &QObject::destroyed, this, [closed]() mutable { closed.complete(true); });
    // A call screen asks to go once its end has been shown.
    if (screen->metaObject()->indexOfSignal("closeRequested()") >= 0)
        connect(screen, SIGNAL(closeRequested()), screen, SLOT(deleteLater()));
    co_await closed.wait();
}

QCoro::Task<> GlobalKeyMeshNavigator::showSheet(QWidget* sheet)
{
    QWidget* host = window();
    if (!host) {
        delete sheet;
        co_return;
    }
    BottomSheet::Options options;
    options.dismissible = false;
    options.showHandle = false;
    BottomSheet* shown = BottomSheet::show(router_->view(), sheet, options);
    sheet_ = shown;
    co_await shown->result();
}

void GlobalKeyMeshNavigator::popSheet()
{
    if (sheet_ && !sheet_->isClosing())
        sheet_->close();
}

bool GlobalKeyMeshNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && screen_ && watched == screen_->parentWidget())
        screen_->setGeometry(screen_->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}

}  // namespace zorva
