#include "app/core/desktop_tray/desktop_tray_service.h"

#include "engine/plugins/system_tray/system_tray_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QLoggingCategory>

#include <stdexcept>

// The icons are compiled into a static library: naming the resource keeps it in every program that
// links the library, not only in the app library that holds the library whole.
static void registerTrayResources() { Q_INIT_RESOURCE(tray); }

Q_LOGGING_CATEGORY(lcDesktopTray, "zorva.desktop_tray")

namespace zorva {

namespace {

const QString kTooltip = QString::fromUtf8("Zorva ID");

// Turns a refused tray call into the failure that ends the set-up sequence.
void check(bool ok, const QString& error)
{
    if (!ok)
        throw std::runtime_error(error.toStdString());
}

}  // namespace

DesktopTrayService::DesktopTrayService(engine::SystemTrayPlugin* tray, engine::WindowManagerPlugin& window)
    : tray_(tray), window_(window), texts_{QStringLiteral("Open Zorva ID"), QStringLiteral("Quit"),
                                           [](int count) { return QStringLiteral("%1 unread").arg(count); }}
{
}

QList<engine::TrayMenuItem> DesktopTrayService::menu() const
{
    return {{QString::fromLatin1(kOpenKey), texts_.open},
            {QString(), QString()},
            {QString::fromLatin1(kQuitKey), texts_.quit}};
}

void DesktopTrayService::setTexts(Texts texts)
{
    texts_ = std::move(texts);
    if (!ready_)
        return;
    // Fire-and-forget like the unread switch: a tray that refuses keeps its previous texts.
    tray_->setContextMenu(menu());
    onUnreadCountChanged(unread_);
}

QString DesktopTrayService::assetResource(const char* asset)
{
    static const bool registered = (registerTrayResources(), true);
    Q_UNUSED(registered);
    return QString::fromUtf8(":/") + QLatin1String(asset);
}

QCoro::Task<> DesktopTrayService::initialize()
{
    try {
        if (!tray_)
            throw std::runtime_error("no system tray plugin");
        QString error;
        check(tray_->setIcon(assetResource(kIdleIcon), &error), error);
        check(tray_->setToolTip(kTooltip, &error), error);
        check(tray_->setContextMenu(menu(), &error), error);
        connect(tray_, &engine::SystemTrayPlugin::leftButtonPressed, this, &DesktopTrayService::showAndFocus,
                Qt::UniqueConnection);
        connect(tray_, &engine::SystemTrayPlugin::menuItemClicked, this, &DesktopTrayService::onMenuItem,
                Qt::UniqueConnection);
        if (!listening_) {
            connect(this, &DesktopTrayService::unreadCountChanged, this, &DesktopTrayService::onUnreadCountChanged);
            listening_ = true;
        }
        ready_ = true;
    } catch (const std::exception& e) {
        qCDebug(lcDesktopTray).noquote() << "[DesktopTray] tray unavailable — removing icon: "
                + QString::fromUtf8(e.what());
        if (tray_)
            tray_->removeIcon();
    }
    co_return;
}

void DesktopTrayService::setUnreadCount(int count)
{
    if (count == unread_)
        return;
    unread_ = count;
    emit unreadCountChanged(count);
}

void DesktopTrayService::onUnreadCountChanged(int count)
{
    // Both calls are fire-and-forget: a tray that refuses one keeps its previous look.
    if (count < 1) {
        tray_->setIcon(assetResource(kIdleIcon));
        tray_->setToolTip(kTooltip);
    } else {
        tray_->setIcon(assetResource(kUnreadIcon));
        tray_->setToolTip(kTooltip + QStringLiteral(" — ") + texts_.unread(count));
    }
}

void DesktopTrayService::showAndFocus()
{
    window_.show();
    window_.focus();
}

void DesktopTrayService::onMenuItem(const QString& key)
{
    if (key == QLatin1String(kOpenKey))
        showAndFocus();
    else if (key == QLatin1String(kQuitKey))
        window_.destroy();
}

}  // namespace zorva
