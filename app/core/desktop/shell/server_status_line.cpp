/*
 * Turns reachability changes into one of three states, and that state into a label text, a
 * background colour and the widget's visibility. follow() picks the state, present() stores it,
 * and retranslate() and paintEvent() read it back. A one-shot timer from the clock ends the
 * back-again state.
 */
#include "app/core/desktop/shell/server_status_line.h"

#include "app/core/desktop/shell/shell_metrics.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/server_reachability.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zorva {

ServerStatusLine::ServerStatusLine(ServerReachability& reachability, Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock)
{
    setObjectName(QStringLiteral("ServerStatusLine"));
    setFixedHeight(ShellMetrics::kStatusLineHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ShellMetrics::kTitleLeadingGap, 0, ShellMetrics::kTitleLeadingGap, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    row->addWidget(label_);
    // A signal sent before this connection is missed, so the constructor also asks for the current
    // state below.
    connect(&reachability, &ServerReachability::reachabilityChanged, this, &ServerStatusLine::follow);
    setVisible(false);
    if (!reachability.isReachable())
        present(Shown::Unreachable);
}

ServerStatusLine::~ServerStatusLine() = default;

QString ServerStatusLine::text() const { return label_->text(); }

void ServerStatusLine::follow(bool reachable)
{
    if (!reachable) {
        present(Shown::Unreachable);
        return;
    }
    // "Back" only answers a "gone" the user saw.
    if (shown_ == Shown::Unreachable)
        present(Shown::BackAgain);
}

void ServerStatusLine::present(Shown what)
{
    // Lets go of a pending hide before the new state: it was meant for the earlier back-again
    // message, not for an outage that follows within its four seconds.
    hideTimer_.reset();
    // Set before retranslate(), which picks the text from it.
    shown_ = what;
    retranslate();
    setVisible(what != Shown::Nothing);
    if (what != Shown::BackAgain)
        return;
    // Becomes null when the widget is destroyed, so a late timer call does nothing.
    QPointer<ServerStatusLine> self(this);
    hideTimer_ = clock_.startTimer(ShellMetrics::kBackAgainShownFor, false, [self] {
        if (self)
            self->present(Shown::Nothing);
    });
}

void ServerStatusLine::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        label_->clear();
        return;
    }
    switch (shown_) {
    case Shown::Nothing: label_->clear(); break;
    case Shown::Unreachable: label_->setText(t->shellServerUnreachable()); break;
    case Shown::BackAgain: label_->setText(t->shellServerBack()); break;
    }
    // White is set again on each run, so a palette change cannot leave the text in a theme colour
    // over the coloured bar.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);
    update();
}

void ServerStatusLine::paintEvent(QPaintEvent*)
{
    const AppColorsExtension& c = AppColors::of(this);
    QPainter p(this);
    // The error colour also covers Nothing, but present() hides the widget in that state.
    p.fillRect(rect(), shown_ == Shown::BackAgain ? c.success : c.error);
}

void ServerStatusLine::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
