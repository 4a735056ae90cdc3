/*
 * Shows an icon in the system tray and turns clicks on it and on its menu into the plugin's
 * signals. A successful setIcon creates the tray icon; until then setToolTip and setContextMenu
 * are refused, and removeIcon goes back to that state, so tooltip and menu have to be set again
 * afterwards. Relative icon paths are looked up in the registrar's assets directory.
 */
#include "engine/plugins/system_tray/system_tray_plugin.h"

#include "engine/plugins/plugin_failure.h"

#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace zorva::engine {

namespace {

class DesktopSystemTray final : public SystemTrayPlugin {
public:
    explicit DesktopSystemTray(QString assetsDirectory) : assetsDirectory_(std::move(assetsDirectory)) {}

    ~DesktopSystemTray() override { removeIcon(); }

    bool setIcon(const QString& iconPath, QString* error) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return fail(error, QStringLiteral("no system tray on this desktop"));
        const QString path = resolve(iconPath);
        const QIcon icon(path);
        // A QIcon made from a missing file is not null, so the list of sizes is checked too.
        // Failing here leaves an icon already shown as it was.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            return fail(error, QStringLiteral("tray icon cannot be loaded: %1").arg(iconPath));
        ensureIcon()->setIcon(icon);
        tray_->show();
        return true;
    }

    bool setToolTip(const QString& toolTip, QString* error) override
    {
        if (!tray_)
            return fail(error, QStringLiteral("no tray icon"));
        tray_->setToolTip(toolTip);
        return true;
    }

    bool setContextMenu(const QList<TrayMenuItem>& items, QString* error) override
    {
        if (!tray_)
            return fail(error, QStringLiteral("no tray icon"));
        auto menu = std::make_unique<QMenu>();
        for (const TrayMenuItem& item : items) {
            // An empty key marks a separator, and its label is ignored.
            if (item.key.isEmpty()) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(item.label);
            // The key is copied into the handler, because the click comes after items may be gone.
            connect(action, &QAction::triggered, this, [this, key = item.key] { emit menuItemClicked(key); });
        }
        // QSystemTrayIcon does not own its menu. The new one is installed before the assignment
        // below destroys the old, so the tray is not left pointing at a deleted menu.
        tray_->setContextMenu(menu.get());
        menu_ = std::move(menu);
        return true;
    }

    void removeIcon() override
    {
        if (tray_)
            tray_->hide();
        // The tray icon goes first because it still points at the menu.
        tray_.reset();
        menu_.reset();
    }

    bool isIconShown() const override { return tray_ && tray_->isVisible(); }

private:
    QSystemTrayIcon* ensureIcon()
    {
        if (!tray_) {
            tray_ = std::make_unique<QSystemTrayIcon>();
            // Connected only on creation, so later icon changes do not add a second signal per
            // click.
            connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit leftButtonPressed();
            });
        }
        return tray_.get();
    }

    QString resolve(const QString& path) const
    {
        // With assets in "/opt/app", "icons/a.png" becomes "/opt/app/icons/a.png", while ":/a.png"
        // and "/tmp/a.png" stay as they are.
        if (path.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(path) || assetsDirectory_.isEmpty())
            return path;
        return QDir(assetsDirectory_).filePath(path);
    }

    QString assetsDirectory_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace

void registerSystemTrayPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopSystemTray>(registrar->assetsDirectory()));
}

}  // namespace zorva::engine
