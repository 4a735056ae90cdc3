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

// A tray in memory, for tests: it remembers its icon, tooltip and menu; `refuse` names the call
// ("icon", "tooltip", "menu") that it turns down with the reason `refusal`.
class FakeSystemTrayPlugin final : public SystemTrayPlugin {
public:
    QString icon, toolTip, refuse, refusal = QStringLiteral("refused");
    QList<TrayMenuItem> menu;
    bool shown = false;

    bool setIcon(const QString& iconPath, QString* error = nullptr) override
    {
        if (refused(QStringLiteral("icon"), error))
            return false;
        icon = iconPath;
        shown = true;
        return true;
    }
    bool setToolTip(const QString& text, QString* error = nullptr) override
    {
        if (refused(QStringLiteral("tooltip"), error))
            return false;
        toolTip = text;
        return true;
    }
    bool setContextMenu(const QList<TrayMenuItem>& items, QString* error = nullptr) override
    {
        if (refused(QStringLiteral("menu"), error))
            return false;
        menu = items;
        return true;
    }
    void removeIcon() override { shown = false; }
    bool isIconShown() const override { return shown; }

private:
    bool refused(const QString& call, QString* error) const
    {
        if (refuse != call)
            return false;
        if (error)
            *error = refusal;
        return true;
    }
};

void registerSystemTrayPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
