/*
 * Draws a full-window overlay with a card that slides up from the bottom edge and turns a click on
 * one of two round buttons into a declined or accepted signal. The static open call builds the
 * sheet, places it and starts an animation whose progress lives in shown_. That one value drives
 * both the card's position in place() and the dimming in paintEvent(), so the two move together.
 * Closing goes through dismiss(), which emits closed before the button handlers emit their answer.
 */
#include "app/features/conversations/presentation/shell/incoming_call_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zorva {

namespace {

constexpr char32_t kCallGlyph = 0xE0B0;
constexpr char32_t kCallEndGlyph = 0xE0B1;
const QColor kAcceptGreen{0x22, 0xC5, 0x5E};
constexpr int kRiseMs = 220;
constexpr qreal kScrimOpacity = 0.45;

}  // namespace

// ---- CallAnswerButton ---------------------------------------------------------------------------

CallAnswerButton::CallAnswerButton(char32_t glyph, bool accept, QWidget* parent)
    : HoverButton(parent), glyph_(glyph), accept_(accept)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kDiameter, kDiameter);
}

QSize CallAnswerButton::sizeHint() const { return {kDiameter, kDiameter}; }

void CallAnswerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Accept keeps one fixed green in every theme, while Decline takes the current theme's error
    // colour at each paint.
    QColor fill = accept_ ? kAcceptGreen : AppColors::of(this).error;
    if (isDown())
        fill = fill.darker(120);
    else if (isHovered())
        fill = fill.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    // The focus ring lies inside the disc: an inset of 4 in a 64-pixel button gives a 56-pixel
    // circle, stroked 2 pixels wide.
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(Qt::white, 0.8), 2));
        p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }
    // The pen has to be set again here, because it is either NoPen, which would draw no text, or
    // the translucent pen of the focus ring.
    p.setPen(Qt::white);
    p.setFont(AppFonts::icons(30));
    p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
}

// ---- IncomingCallSheet --------------------------------------------------------------------------

IncomingCallSheet* IncomingCallSheet::open(QWidget* anchor, const QString& callerName)
{
    auto* sheet = new IncomingCallSheet(anchor->window(), callerName);
    // With shown_ still 0 this puts the card just below the window, so the first paint does not
    // flash it in its final place.
    sheet->place();
    sheet->show();
    sheet->raise();
    sheet->accept_->setFocus();
    // A child of a hidden window stays invisible even after show(). There the rise is skipped and
    // the card goes straight to its final position, ready for when the window appears.
    if (sheet->isVisible()) {
        sheet->rise_->start();
    } else {
        sheet->shown_ = 1;
        sheet->place();
    }
    return sheet;
}

IncomingCallSheet::IncomingCallSheet(QWidget* window, const QString& callerName)
    : QWidget(window), callerName_(callerName), rise_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("incomingCallSheet"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("incomingCallCard"));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(32, 28, 32, 32);
    column->setSpacing(0);

    icon_ = new GlyphIcon(kCallGlyph, 48, ThemedColor(&AppColorsExtension::primary), card_);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    heading_ = new QLabel(card_);
    heading_->setFont(AppFonts::inter(14, 500));
    heading_->setAlignment(Qt::AlignCenter);
    column->addWidget(heading_);
    column->addSpacing(6);

    name_ = new QLabel(card_);
    name_->setObjectName(QStringLiteral("incomingCallCaller"));
    // The name is text from outside, so markup in it, such as <b>Ann</b>, appears literally
    // instead of being rendered.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(AppFonts::inter(22, 700));
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    name_->setText(isolatedName(callerName));
    column->addWidget(name_);
    column->addSpacing(28);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Builds one button with its label and stores both through the reference parameters. Each call
    // puts a stretch before its cell and one more follows the last, so equal stretches surround
    // the two cells.
    auto answer = [&](CallAnswerButton*& button, QLabel*& label, char32_t glyph, bool accept) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(8);
        button = new CallAnswerButton(glyph, accept, card_);
        label = new QLabel(card_);
        label->setFont(AppFonts::inter(12, 500));
        label->setAlignment(Qt::AlignCenter);
        cell->addWidget(button, 0, Qt::AlignHCenter);
        cell->addWidget(label, 0, Qt::AlignHCenter);
        row->addStretch(1);
        row->addLayout(cell);
    };
    answer(decline_, declineLabel_, kCallEndGlyph, false);
    answer(accept_, acceptLabel_, kCallGlyph, true);
    row->addStretch(1);
    column->addLayout(row);

    // The sheet goes first; what the answer opens comes up above the frame, not under the sheet.
    connect(decline_, &QAbstractButton::clicked, this, [this] {
        dismiss();
        emit declined();
    });
    connect(accept_, &QAbstractButton::clicked, this, [this] {
        dismiss();
        emit accepted();
    });

    rise_->setDuration(kRiseMs);
    rise_->setEasingCurve(QEasingCurve::OutCubic);
    rise_->setStartValue(0.0);
    rise_->setEndValue(1.0);
    // Besides moving the card, each step needs a repaint of the whole sheet, since the backdrop's
    // opacity also follows shown_.
    connect(rise_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toReal();
        place();
        update();
    });
    connect(&ThemeController::of(this), &ThemeController::colorsChanged, this, [this] {
        retranslate();
        update();
    });
    // A child widget does not follow its parent's size by itself, so the sheet watches the window
    // for resizes.
    window->installEventFilter(this);
    // Runs last because it writes to the labels and buttons created above.
    retranslate();
}

// Reapplies colours as well as texts, so theme and language changes share this path. Without
// localizations the texts stay as they were, but the colours are still updated.
void IncomingCallSheet::retranslate()
{
    const AppColorsExtension& colors = AppColors::of(this);
    QPalette secondary = heading_->palette();
    secondary.setColor(QPalette::WindowText, colors.textSecondary);
    heading_->setPalette(secondary);
    declineLabel_->setPalette(secondary);
    acceptLabel_->setPalette(secondary);
    QPalette primary = name_->palette();
    primary.setColor(QPalette::WindowText, colors.textPrimary);
    name_->setPalette(primary);
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        heading_->setText(t->dashboardIncomingCall());
        declineLabel_->setText(t->dashboardDecline());
        acceptLabel_->setText(t->dashboardAccept());
        decline_->setAccessibleName(t->dashboardDecline());
        accept_->setAccessibleName(t->dashboardAccept());
    }
}

void IncomingCallSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Computes the geometry afresh from the window size and shown_, so it can be called at any time,
// even in the middle of the rise. In a 900 by 640 window a card 300 high is 560 wide at x 170,
// with its top at 640, 490 and 340 for shown_ 0, 0.5 and 1.
void IncomingCallSheet::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    setGeometry(window->rect());
    const int width = std::min(kMaxWidth, window->width());
    card_->setFixedWidth(width);
    const int height = card_->sizeHint().height();
    card_->resize(width, height);
    const int top = window->height() - int(std::round(height * shown_));
    card_->move((window->width() - width) / 2, top);
}

bool IncomingCallSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

// The backdrop takes every click so nothing behind the sheet reacts, and none closes it.
void IncomingCallSheet::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Escape must not dismiss the call either: only an answer or the caller hanging up does.
void IncomingCallSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepting the event also keeps Escape from travelling on to the parent window.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IncomingCallSheet::dismiss()
{
    if (closed_)
        return;
    // Set before anything is emitted, so a slot on closed that calls dismiss() again returns at
    // once and closed is emitted only once.
    closed_ = true;
    rise_->stop();
    hide();
    emit closed();
    // Deletion waits for the event loop because the caller may be a button's clicked handler,
    // which still emits declined or accepted from this object. A slot on closed must not delete
    // the sheet directly for the same reason.
    deleteLater();
}

void IncomingCallSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dimming grows with the rise: halfway up its opacity is 0.225, at the end 0.45.
    p.fillRect(rect(), withOpacity(Qt::black, kScrimOpacity * shown_));
    const QRectF box = QRectF(card_->geometry());
    const qreal r = kCornerRadius;
    QPainterPath path;
    // The outline starts and ends one pixel below the card, which keeps the bottom border line
    // outside the window. The arcs round only the top corners, running clockwise from 180 to 90
    // degrees and then from 90 to 0.
    path.moveTo(box.left(), box.bottom() + 1);
    path.lineTo(box.left(), box.top() + r);
    path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(box.right() - r, box.top());
    path.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(box.right(), box.bottom() + 1);
    path.closeSubpath();
    const AppColorsExtension& colors = AppColors::of(this);
    p.fillPath(path, colors.card);
    p.strokePath(path, QPen(withOpacity(colors.border, 0.6), 1));
}

}  // namespace zorva
