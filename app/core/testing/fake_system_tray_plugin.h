#pragma once

#include "engine/plugins/system_tray/system_tray_plugin.h"

#include <QList>
#include <QString>

namespace zorva::testing {

// A tray in memory, for tests: it remembers its icon, tooltip and menu; `refuse` names the call
// ("icon", "tooltip", "menu") that it turns down with the reason `refusal`.
class FakeSystemTrayPlugin final : public engine::SystemTrayPlugin {
public:
    QString icon, toolTip, refuse, refusal = QStringLiteral("refused");
    QList<engine::TrayMenuItem> menu;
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
    bool setContextMenu(const QList<engine::TrayMenuItem>& items, QString* error = nullptr) override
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

}  // namespace zorva::testing
