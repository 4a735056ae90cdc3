/*
 * Shows a green strip that stands for the running call and leads back into it. The constructor
 * lays out icon, status, separator, callee name and button in one row and subscribes to the call
 * service; refresh() then re-reads that service and rewrites texts and visibility. A language
 * change or a new parent runs the same refresh(), so the strip keeps no copy of the call's state
 * beyond its labels. The button and a left click on the strip both end in the open callback.
 */
#include "app/features/calls/presentation/voice_call/return_to_call_banner.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace zorva {

namespace {

constexpr int kHeight = 44;
const QColor kBannerGreen{0x16, 0xA3, 0x4A};

QLabel* whiteLabel(QWidget* parent, int size, int weight)
{
    auto* label = new QLabel(parent);
    // QLabel guesses the format from the text by default; plain text makes a name that looks like
    // markup appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::inter(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The service is kept by reference and has to outlive the banner. The callback may be empty: both
// click paths test it first.
ReturnToCallBanner::ReturnToCallBanner(CallStateService& calls, std::function<void()> open, QWidget* parent)
    : QWidget(parent), calls_(calls), open_(std::move(open))
{
    setObjectName(QStringLiteral("returnToCallBanner"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(new GlyphIcon(call_glyphs::phoneInTalk, 20, QColor(Qt::white), this));
    status_ = whiteLabel(this, 14, 600);
    status_->setObjectName(QStringLiteral("returnToCallStatus"));
    row->addWidget(status_);
    // The separator and the name are widgets of their own, so the row puts them in reading order
    // in either direction; the name gives way to the button when room runs out.
    separator_ = whiteLabel(this, 14, 400);
    separator_->setText(QStringLiteral("·"));
    row->addWidget(separator_);
    callee_ = whiteLabel(this, 14, 400);
    callee_->setObjectName(QStringLiteral("returnToCallCallee"));
    callee_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // An explicit minimum replaces the label's own, which is the width of its text; without it a
    // long name would hold the row open.
    callee_->setMinimumWidth(1);
    row->addWidget(callee_);
    row->addStretch(1);
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("returnToCall"));
    back_->setCursor(Qt::PointingHandCursor);
    back_->setFont(AppFonts::inter(13, 600));
    back_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #15803D; border: none; "
                                        "border-radius: 14px; padding: 5px 16px; }"
                                        "QPushButton:hover { background: #F0FDF4; }"));
    connect(back_, &QPushButton::clicked, this, [this] {
        if (open_)
            open_();
    });
    row->addWidget(back_);
    // Both signals lead to a full re-read, so their order or a repeat makes no difference.
    connect(&calls_, &CallStateService::linesChanged, this, &ReturnToCallBanner::refresh);
    connect(&calls_, &CallStateService::activeRoomChanged, this, &ReturnToCallBanner::refresh);
    refresh();
}

QString ReturnToCallBanner::calleeText() const { return callee_->text(); }

void ReturnToCallBanner::refresh()
{
    // Without translations the texts stay as they were; the next language or parent change tries
    // again.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        status_->setText(t->callInProgress());
        back_->setText(t->voiceReturnToCall());
    }
    const std::optional<CallLine> line = calls_.activeLine();
    const QString callee = line ? line->calleeName.value_or(QString()) : QString();
    // The name stays whole in the tooltip; the strip cuts it to the room it has.
    callee_->setToolTip(callee);
    callee_->setText(callee);
    separator_->setVisible(!callee.isEmpty());
    callee_->setVisible(!callee.isEmpty());
    // Made before its frame takes it: shown by the frame then, never as a window of its own.
    const bool wanted = calls_.lineCount() > 0;
    // Hiding is allowed at any time; showing waits for a parent. The ParentChange event then runs
    // refresh() again.
    if (parentWidget() || !wanted)
        setVisible(wanted);
}

void ReturnToCallBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        refresh();
}

void ReturnToCallBanner::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the strip and released outside does nothing. A click on the button is
    // consumed by the button, so the callback runs once for it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_)
        open_();
    QWidget::mouseReleaseEvent(event);
}

void ReturnToCallBanner::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kBannerGreen); }

}  // namespace zorva
