/*
 * Turns an analyst seam into one line of text and paints it in a rounded pill. `lineFor` walks the
 * steps, takes each count text from `labelFor` and ends with the time; `paintPill` draws any ready
 * line. Those three are static and work from their arguments, so they need no instance of this
 * widget. The widget itself keeps only the seam: `sizeHint` and `paintEvent` each build the line
 * anew from it and the current localizations.
 */
#include "app/features/chat_room/presentation/widgets/analyst_seam_widget.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/l10n/app_localizations.h"

#include <QPainter>

#include <cmath>

namespace zorva {

AnalystSeamWidget::AnalystSeamWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("analystSeam"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AnalystSeamWidget::setSeam(const AnalystSeam& seam)
{
    seam_ = seam;
    update();
}

QString AnalystSeamWidget::labelFor(const SeamStep& step, const AppLocalizations* t)
{
    // Without localizations the bare number is returned, so a count of 3 reads "3" whatever the
    // kind.
    const qint64 n = step.count;
    if (!t)
        return QString::number(n);
    if (step.kind == QLatin1String("search"))
        return t->analystSeamSearches(n);
    if (step.kind == QLatin1String("file"))
        return t->analystSeamFiles(n);
    if (step.kind == QLatin1String("cmd"))
        return t->analystSeamCommands(n);
    if (step.kind == QLatin1String("image"))
        return t->analystSeamImages(n);
    // A kind not matched above still gets a count here, just as it keeps the gear mark in
    // `lineFor`; a new kind needs a branch in both.
    return t->analystSeamOther(n);
}

QString AnalystSeamWidget::lineFor(const AnalystSeam& seam, const AppLocalizations* t)
{
    QStringList parts;
    for (const SeamStep& step : seam.steps) {
        QString mark = QStringLiteral("⚙️");
        if (step.kind == QLatin1String("search"))
            mark = QStringLiteral("🔍");
        else if (step.kind == QLatin1String("file"))
            mark = QStringLiteral("📄");
        else if (step.kind == QLatin1String("cmd"))
            mark = QStringLiteral("💻");
        else if (step.kind == QLatin1String("image"))
            mark = QStringLiteral("🎨");
        parts << mark + QLatin1Char(' ') + labelFor(step, t);
    }
    // std::llround rounds halves away from zero: 499 ms is 0 s, 500 ms is 1 s.
    const qint64 seconds = qint64(std::llround(double(seam.durationMs) / 1000.0));
    // The time is added even when there are no steps, so the line is never empty.
    parts << QStringLiteral("⏱ ")
            + (t ? t->analystSeamDurationSeconds(seconds) : QString::number(seconds) + QLatin1Char('s'));
    return parts.join(QStringLiteral(" · "));
}

void AnalystSeamWidget::paintPill(QPainter& p, const QRectF& box, const QString& line, const QWidget* themed)
{
    const auto& c = AppColors::of(themed);
    // The painter belongs to the caller, so its pen, brush, font and hints are put back at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.card, 0.5));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(c.textSecondary);
    p.setFont(AppFonts::inter(11.5));
    // The 12 px inset on each side is the 24 that `sizeHint` adds to the text width; change both
    // together, or a pill at its hinted width cuts its text short.
    const QRectF text = box.adjusted(12, 0, -12, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(line, Qt::ElideRight, int(text.width())));
    p.restore();
}

QSize AnalystSeamWidget::sizeHint() const
{
    // Must be the font `paintPill` sets, or the measured width no longer fits the painted line.
    const QFontMetrics fm(AppFonts::inter(11.5));
    return {fm.horizontalAdvance(lineFor(seam_, AppLocalizations::of(this))) + 24, kHeight};
}

void AnalystSeamWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPill(p, QRectF(rect()), lineFor(seam_, AppLocalizations::of(this)), this);
}

}  // namespace zorva
