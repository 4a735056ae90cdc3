#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace zorva::engine {
class ShareSheetPlugin;
}

namespace zorva {

// The system share sheet, anchored at the calling view. A failure (the desktop has no sheet) is
// logged with the helper's tag and otherwise ignored.
void shareText(const QWidget* view, engine::ShareSheetPlugin* sheet, const QString& text,
               const std::optional<QString>& subject = std::nullopt);
void shareFiles(const QWidget* view, engine::ShareSheetPlugin* sheet, const QStringList& files,
                const std::optional<QString>& text = std::nullopt);
// The view's rectangle in screen coordinates; 0,0 1x1 when it is not laid out on screen.
QRect shareOriginFromContext(const QWidget* view);

}  // namespace zorva
