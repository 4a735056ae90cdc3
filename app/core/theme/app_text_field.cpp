/*
 * Draws a single-line input box around a frameless line edit, with a label that moves between the
 * middle and the top of the box. Text and focus live in the inner edit; its text signal and its
 * filtered focus events both lead to animateLabel(), which drives labelFloat_ from 0 to 1 and
 * schedules repaints. Geometry goes one way: relayout() places the suffix and the edit, and
 * paintEvent() lines the label and hint up with wherever the edit ended up. An error adds a line
 * below the box, so it changes the size hint as well as the colours.
 */
#include "app/core/theme/app_text_field.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

namespace zorva {

namespace {
using M = FieldMetrics;
constexpr int kLabelMs = 150;

QFont fieldFont() { return AppFonts::inter(M::kTextSize, 400); }
QFont floatingLabelFont() { return AppFonts::inter(M::kFloatingLabelSize, 400); }
}  // namespace

// Icon, hint and suffix stay empty for the caller to fill in. The icon colour comes from the
// palette the theme carries, because the theme's input decoration has no entry for it.
InputDecoration InputDecoration::fromTheme(const ThemeData& theme, const QString& label)
{
    const auto& in = theme.inputDecoration;
    InputDecoration d;
    d.iconColor = theme.colors.textSecondary;
    d.label = label;
    d.fill = in.fill;
    d.border = in.border;
    d.enabledBorder = in.enabledBorder;
    d.focusedBorder = in.focusedBorder;
    d.errorBorder = in.errorBorder;
    d.focusedErrorBorder = in.focusedErrorBorder;
    d.labelColor = in.labelColor;
    d.hintColor = in.hintColor;
    return d;
}

AppTextField::AppTextField(InputDecoration decoration, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), decoration_(std::move(decoration))
{
    init();
}

// The callback already receives this widget here, before init() has run, so it may rely on the
// QWidget part and the parent but not on a finished field.
AppTextField::AppTextField(std::function<InputDecoration(const QWidget*)> decorate, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), decorate_(std::move(decorate))
{
    decoration_ = decorate_(this);
    init();
}

void AppTextField::init()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
    setCursor(Qt::IBeamCursor);
    edit_->setFrame(false);
    edit_->setFont(fieldFont());
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    QPalette pal = edit_->palette();
    // The edit must not paint a background of its own, or it would cover the rounded fill that
    // paintEvent() draws underneath it.
    pal.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(pal);
    edit_->setAutoFillBackground(false);
    // textChanged also fires for setText(), unlike textEdited, so text set from code lifts the
    // label just as typing does.
    connect(edit_, &QLineEdit::textChanged, this, [this] { animateLabel(); });
    if (QWidget* suffix = decoration_.suffix) {
        // Read before setParent(), which itself hides the widget. Only a suffix that was hidden by
        // an explicit call stays hidden; one that simply has not been shown yet gets shown with
        // the field.
        const bool hiddenOnPurpose =
            suffix->testAttribute(Qt::WA_WState_ExplicitShowHide) && suffix->testAttribute(Qt::WA_WState_Hidden);
        suffix->setParent(this);
        if (!hiddenOnPurpose)
            suffix->show();
    }
    // Set directly rather than through animateLabel(), so a field that starts with an empty label
    // begins in its end state.
    labelFloat_ = isLabelFloating() ? 1 : 0;
    relayout();
}

QString AppTextField::text() const { return edit_->text(); }

void AppTextField::setText(const QString& text) { edit_->setText(text); }

void AppTextField::setErrorText(const std::optional<QString>& error)
{
    // The size hint grows by the error gap and line height while an error is set, and the vertical
    // policy is Fixed, so the parent layout has to be told through updateGeometry().
    error_ = error;
    updateGeometry();
    relayout();
    update();
}

void AppTextField::setDecoration(InputDecoration decoration)
{
    // A guarded pointer, since the old suffix may already have been destroyed elsewhere. A
    // replaced suffix is hidden, not deleted, and is left with its current parent.
    QPointer<QWidget> oldSuffix = decoration_.suffix;
    decoration_ = std::move(decoration);
    if (decoration_.suffix && decoration_.suffix->parentWidget() != this) {
        decoration_.suffix->setParent(this);
        decoration_.suffix->show();
    }
    if (oldSuffix && oldSuffix != decoration_.suffix)
        oldSuffix->hide();
    relayout();
    update();
}

bool AppTextField::isLabelFloating() const
{
    // An empty label counts as floating, which keeps labelFloat_ at 1 from the start and so lets
    // the hint appear on focus without waiting for an animation.
    return edit_->hasFocus() || !edit_->text().isEmpty() || decoration_.label.isEmpty();
}

QSize AppTextField::sizeHint() const
{
    return QSize(M::kPreferredWidth, M::kBoxHeight + (error_ ? M::kErrorGap + M::kErrorHeight : 0));
}

QSize AppTextField::minimumSizeHint() const { return QSize(M::kMinWidth, sizeHint().height()); }

QRect AppTextField::visual(const QRect& logical) const
{
    // Geometry is worked out left to right; a right-to-left field mirrors it, so the icon and
    // the start of the text sit at the right and the suffix at the left.
    return QStyle::visualRect(layoutDirection(), rect(), logical);
}

void AppTextField::relayout()
{
    // Left and right are the logical space kept free on each side of the edit. They are computed
    // as if the field ran left to right, and visual() mirrors the finished rectangles.
    int left = M::kPaddingX + (decoration_.icon ? M::kIconSize + M::kIconGap : 0);
    int right = M::kPaddingX;
    if (decoration_.suffix) {
        // An icon suffix is at most a square of the box; a text suffix (a domain after an
        // address) may take up to half of the field.
        const QSize s =
            decoration_.suffix->sizeHint().boundedTo(QSize(qMax(M::kBoxHeight, width() / 2), M::kBoxHeight));
        decoration_.suffix->setGeometry(visual(
            QRect(width() - M::kSuffixInset - s.width(), (M::kBoxHeight - s.height()) / 2, s.width(), s.height())));
        right = M::kSuffixInset + s.width() + M::kSuffixInset;
    }
    const int editHeight = edit_->sizeHint().height();
    // Without a label the text is centred in the box; with one it starts at a fixed top that
    // leaves room for the floating label. The height is then capped to keep the bottom inset, and
    // the width never drops below zero in a field narrower than its padding and suffix.
    const int top = decoration_.label.isEmpty() ? (M::kBoxHeight - editHeight) / 2 : M::kTextTopWithLabel;
    edit_->setGeometry(visual(QRect(left, top, qMax(0, width() - left - right),
                                    qMin(editHeight, M::kBoxHeight - top - M::kTextBottomInset))));
    edit_->setTextMargins(0, 0, 0, 0);
}

void AppTextField::animateLabel()
{
    const qreal target = isLabelFloating() ? 1 : 0;
    if (labelAnimation_)
        labelAnimation_->stop();
    // The 1 is added on both sides because qFuzzyCompare is unreliable when a value is 0, which is
    // the resting position. A hidden field jumps straight to the target, as there is nobody to see
    // the movement.
    if (qFuzzyCompare(labelFloat_ + 1, target + 1) || !isVisible()) {
        labelFloat_ = target;
        update();
        return;
    }
    if (!labelAnimation_) {
        labelAnimation_ = new QVariantAnimation(this);
        labelAnimation_->setDuration(kLabelMs);
        labelAnimation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(labelAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            labelFloat_ = v.toReal();
            update();
        });
    }
    // Starts from the current position, so losing focus at 0.4 on the way up runs back from 0.4 to
    // 0 instead of jumping to 1 first.
    labelAnimation_->setStartValue(labelFloat_);
    labelAnimation_->setEndValue(target);
    labelAnimation_->start();
}

void AppTextField::resizeEvent(QResizeEvent*) { relayout(); }

void AppTextField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        relayout();
        update();
    }
    // Only fields built with a callback refresh themselves here; a fixed decoration is kept. For
    // those with a callback, the result replaces whatever setDecoration() had put in place, apart
    // from the suffix.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && decorate_) {
        InputDecoration fresh = decorate_(this);
        // The suffix already on screen is carried over, so a callback that creates a new widget or
        // returns none does not displace it.
        fresh.suffix = decoration_.suffix;
        decoration_ = std::move(fresh);
        update();
    }
    QWidget::changeEvent(event);
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt has already moved the focus when these events arrive, so hasFocus() gives the new state
    // in animateLabel(). The event is passed on, since the edit still needs it for its cursor.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        animateLabel();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void AppTextField::mousePressEvent(QMouseEvent* event)
{
    // Presses on the icon, the padding or the error line land on this widget rather than on the
    // edit, and are turned into focus for it.
    edit_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void AppTextField::paintEvent(QPaintEvent*)
{
    const auto& d = decoration_;
    const bool focused = edit_->hasFocus();
    // Error takes precedence over focus. The chosen border's colour is reused below for the icon,
    // the floating label and the error text.
    const FieldBorder& border =
        error_ ? (focused ? d.focusedErrorBorder : d.errorBorder) : (focused ? d.focusedBorder : d.enabledBorder);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), M::kBoxHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(d.fill);
    p.drawRoundedRect(box, border.radius, border.radius);
    if (border.width > 0) {
        // A pen is centred on its path, so the path moves in by half the width to keep the stroke
        // inside the box. With width 1 and radius 12, the inset is 0.5 and the path radius 11.5,
        // which leaves the outer edge at 12.
        const qreal h = border.width / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border.color, border.width));
        p.drawRoundedRect(box.adjusted(h, h, -h, -h), border.radius - h, border.radius - h);
    }
    if (d.icon)
        paintIcon(p,
                  QRectF(visual(QRect(M::kPaddingX, (M::kBoxHeight - M::kIconSize) / 2, M::kIconSize, M::kIconSize))),
                  *d.icon, M::kIconSize, error_ ? border.color : d.iconColor);

    const qreal textLeft = edit_->geometry().left();
    if (!d.label.isEmpty()) {
        // The label slides from the text line up to the top of the box and shrinks to the floating size.
        const qreal t = labelFloat_;
        // Size and top are interpolated with the same t, so at t = 0.5 the label is halfway in
        // both. The resting top uses the current font height, which keeps the label centred for
        // its size.
        const qreal size = M::kTextSize - (M::kTextSize - M::kFloatingLabelSize) * t;
        QFont font = AppFonts::inter(size, 400);
        const QFontMetricsF fm(font);
        const qreal restingTop = (M::kBoxHeight - fm.height()) / 2;
        const qreal floatingTop = M::kFloatingLabelTop;
        const qreal top = restingTop + (floatingTop - restingTop) * t;
        p.setFont(font);
        p.setPen(error_ && t > 0.5 ? border.color : d.labelColor);
        p.drawText(QRectF(textLeft, top, edit_->width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(d.label, Qt::ElideRight, edit_->width()));
    }
    // Waits until the label has practically reached the top, because both are drawn in the text
    // area and would overlap during the slide.
    if (d.hint && focused && edit_->text().isEmpty() && labelFloat_ > 0.99) {
        p.setFont(fieldFont());
        p.setPen(d.hintColor);
        p.drawText(edit_->geometry(), Qt::AlignLeft | Qt::AlignVCenter, *d.hint);
    }
    if (error_) {
        p.setFont(floatingLabelFont());
        p.setPen(border.color);
        // One line, shortened with an ellipsis when a translation runs longer than the field.
        const QRectF line(M::kPaddingX, M::kBoxHeight + M::kErrorGap, width() - 2 * M::kPaddingX, M::kErrorHeight);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(*error_, Qt::ElideRight, line.width()));
    }
}

}  // namespace zorva
