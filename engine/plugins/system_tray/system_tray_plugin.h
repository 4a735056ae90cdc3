#pragma once

#include "engine/plugin_registry.h"

#include <QList>
#include <QObject>
#include <QString>

namespace zorva::engine {

// One entry of the tray's context menu; an entry with an empty key is a separator.
struct TrayMenuItem {
    QString key;
    QString label;
    bool operator==(const TrayMenuItem&) const = default;
};

// The program's icon in the system tray with a tooltip and a context menu. Calls that cannot be
// carried out (no tray on this desktop, an icon that does not load) answer false with a reason.
class SystemTrayPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "system_tray";

    // `iconPath`: a Qt resource (":/..."), an absolute path, or a path in the assets directory.
    virtual bool setIcon(const QString& iconPath, QString* error = nullptr) = 0;
    virtual bool setToolTip(const QString& toolTip, QString* error = nullptr) = 0;
    virtual bool setContextMenu(const QList<TrayMenuItem>& items, QString* error = nullptr) = 0;
    virtual void removeIcon() = 0;
    virtual bool isIconShown() const = 0;

signals:
    void leftButtonPressed();
    void menuItemClicked(const QString& key);
};

void registerSystemTrayPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
