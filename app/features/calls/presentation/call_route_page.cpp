#include "app/features/calls/presentation/call_route_page.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

CallRoutePage::CallRoutePage(CallRouteParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), title_(new QLabel(this)), details_(new QLabel(this))
{
    setObjectName(QStringLiteral("CallRoutePage"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    for (QLabel* label : {title_, details_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->setSpacing(12);
    layout->addStretch(2);
    title_->setObjectName(QStringLiteral("callTitle"));
    details_->setObjectName(QStringLiteral("callDetails"));
    title_->setFont(AppFonts::inter(22, 600));
    details_->setFont(AppFonts::inter(13));
    retranslate();
}

void CallRoutePage::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString who = params_.callee.value_or(params_.calleeId.value_or(QString()));
    QString title = params_.incoming ? (t ? t->callHistoryIncoming() : QStringLiteral("Incoming call"))
                                     : (t ? t->callHistoryOutgoing() : QStringLiteral("Outgoing call"));
    if (!who.isEmpty())
        title += QStringLiteral(" · ") + who;
    title_->setText(title);
    QStringList lines;
    auto line = [&lines](const char* key, const std::optional<QString>& value) {
        if (value)
            lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(key), *value);
    };
    line("room", params_.room);
    line("convId", params_.convId);
    line("calleeId", params_.calleeId);
    line("publicCode", params_.publicCode);
    if (params_.e2ee)
        lines << QStringLiteral("e2ee: ✓");
    details_->setText(lines.join(QLatin1Char('\n')));
    const auto& c = AppColors::of(this);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c.textPrimary);
    title_->setPalette(p);
    p.setColor(QPalette::WindowText, c.textSecondary);
    details_->setPalette(p);
}

void CallRoutePage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CallRoutePage::paintEvent(QPaintEvent*)
{
    // A soft accent halo of the room behind the text, as the call screen will have.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppColors::of(this).background);
    const QColor accent = rainbowColorFor(params_.room.value_or(params_.callee.value_or(QStringLiteral("caller"))));
    QRadialGradient glow(QPointF(width() / 2.0, height() * 0.36), 160);
    glow.setColorAt(0, withOpacity(accent, 0.35));
    glow.setColorAt(1, withOpacity(accent, 0));
    p.fillRect(rect(), glow);
}

}  // namespace zorva
