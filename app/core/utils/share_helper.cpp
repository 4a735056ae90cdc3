/*
 * Hands text or files to the platform share sheet, anchored at the calling view's rectangle. Both
 * share functions follow the same path: work out the anchor, call the plugin, and log one warning
 * if it is null or reports failure. They return nothing, so a caller cannot tell that sharing
 * failed.
 */
#include "app/core/utils/share_helper.h"

#include "engine/plugins/share_sheet/share_sheet_plugin.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QWidget>

namespace zorva {

namespace {
Q_LOGGING_CATEGORY(lcShare, "zorva.share")  // "[shareText]", "[shareFiles]"
}  // namespace

QRect shareOriginFromContext(const QWidget* view)
{
    // A hidden or zero-sized view has no useful screen position, so the anchor falls back to a
    // small rectangle that is still not empty.
    if (!view || !view->isVisible() || view->size().isEmpty())
        return QRect(0, 0, 1, 1);
    return QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
}

void shareText(const QWidget* view, engine::ShareSheetPlugin* sheet, const QString& text,
               const std::optional<QString>& subject)
{
    // Logged as it stands when `sheet` is null, because the short-circuit then skips the call that
    // could replace it.
    QString error = QStringLiteral("no share sheet");
    if (sheet && sheet->shareText(text, subject.value_or(QString()), shareOriginFromContext(view), &error))
        return;
    qCWarning(lcShare).noquote() << "[shareText] error=" + error;
}

void shareFiles(const QWidget* view, engine::ShareSheetPlugin* sheet, const QStringList& files,
                const std::optional<QString>& text)
{
    QString error = QStringLiteral("no share sheet");
    if (sheet && sheet->shareFiles(files, text.value_or(QString()), shareOriginFromContext(view), &error))
        return;
    qCWarning(lcShare).noquote() << "[shareFiles] error=" + error;
}

}  // namespace zorva
