/*
 * Centres an icon and a label between two stretches and paints one colour behind them. The text
 * comes from retranslate(), which runs at the end of the constructor, once text_ exists, and again
 * on a language change. The widget does not follow the connection itself; showing and hiding it is
 * up to its owner.
 */
#include "app/features/chat_room/presentation/chat_header/connectivity_banner.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zorva {

namespace {
const QColor kDarkRed{0xB7, 0x1C, 0x1C};
}

ConnectivityBanner::ConnectivityBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectivityBanner"));
    setFixedHeight(ChatMetrics::kBannerHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(new GlyphIcon(ChatGlyphs::wifiOff, 18, QColor(Qt::white), this));
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(AppFonts::inter(13, 500));
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    text_->setPalette(pal);
    row->addWidget(text_);
    row->addStretch();
    retranslate();
}

QString ConnectivityBanner::text() const { return text_->text(); }

// Fills the whole widget, so the bar's colour does not depend on the theme.
void ConnectivityBanner::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kDarkRed); }

void ConnectivityBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// When no localizations are found for this widget the label keeps its text, which is empty right
// after construction.
void ConnectivityBanner::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this))
        text_->setText(t->connectionUnstable());
}

}  // namespace zorva
