/*
 * Puts call screens and sheets over the router's window. pushScreen and showSheet look up the
 * window first, delete the view if there is none, and otherwise finish once their view has closed.
 * Guarded pointers remember what is open, so popSheet and the resize filter find null after it is
 * destroyed.
 */
#include "app/features/mesh/presentation/global_key_mesh_navigator.h"

#include "app/core/router/app_router.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"

#include <QEvent>
#include <QPalette>
#include <QVBoxLayout>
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
    // One screen at a time: the older page's destruction also finishes the pushScreen call that
    // waits on it.
    if (screen_)
        screen_->deleteLater();
    // A page of its own hides what lies under it: the screen's own backdrop is see-through.
    auto* page = new QWidget(host);
    page->setObjectName(QStringLiteral("meshCallPage"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    page->setPalette(palette);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    page->setGeometry(host->rect());
    // The page is in no layout, so eventFilter resizes it; installing the same filter again does
    // not make it run twice.
    host->installEventFilter(this);
    page->show();
    page->raise();
    screen_ = page;
    Completer<bool> closed;
    connect(page, &QObject::destroyed, this, [closed]() mutable { closed.complete(true); });
    // Deleting the screen alone would leave an empty black page, so the page goes with it.
    connect(screen, &QObject::destroyed, page, &QObject::deleteLater);
    // A call screen asks to go once its end has been shown.
    if (screen->metaObject()->indexOfSignal("closeRequested()") >= 0)
        connect(screen, SIGNAL(closeRequested()), page, SLOT(deleteLater()));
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
    // The parent check ignores resizes of a window that the open page does not sit in.
    if (event->type() == QEvent::Resize && screen_ && watched == screen_->parentWidget())
        screen_->setGeometry(screen_->parentWidget()->rect());
    return QObject::eventFilter(watched, event);
}

}  // namespace zorva
