/*
 * Builds the question card, fits it to the window and turns the user's choice into a result. ask()
 * opens the dialog through show() and then waits on result(), while the buttons and the Enter key
 * all end in confirm() or cancel(), which close the overlay with true or false. The message label
 * and its scroll frame exist only for a non-empty message, so layout and recolouring test for them
 * first. Label colours are pushed into palettes on a theme change, whereas the buttons look theirs
 * up at each paint.
 */
#include "app/core/widgets/confirmation_dialog.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/dialog_card.h"
#include "app/core/widgets/sheet_metrics.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

// A dialog button: filled (primary or error colour, white text) or plain text in the primary colour.
class DialogButton : public QAbstractButton {
public:
    DialogButton(const QString& text, bool filled, bool destructive, QWidget* parent)
        : QAbstractButton(parent), filled_(filled), destructive_(destructive)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover colours
        // in paintEvent rely on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        // Has to be the font that paintEvent draws with, or labels would be cut. A text 40 wide
        // gets the minimum of 88, one 100 wide gets 136.
        const QFontMetrics m(AppFonts::inter(14, 600));
        return {std::max(88, m.horizontalAdvance(text()) + 36), SheetMetrics::kDialogButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        const QColor accent = destructive_ ? c.error : c.primary;
        // The half-pixel inset keeps antialiased edges inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = SheetMetrics::kDialogButtonRadius;
        p.setPen(Qt::NoPen);
        if (filled_) {
            // Pressed is tested before hovered, since a button held down is normally under the
            // pointer too.
            p.setBrush(isDown() ? accent.darker(115) : underMouse() ? accent.lighter(110) : accent);
            p.drawRoundedRect(box, r, r);
        } else if (underMouse() || isDown()) {
            p.setBrush(withOpacity(c.textSecondary, isDown() ? 0.18 : 0.1));
            p.drawRoundedRect(box, r, r);
        }
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(accent, 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), r - 1, r - 1);
        }
        p.setPen(filled_ ? QColor(Qt::white) : c.textSecondary);
        p.setFont(AppFonts::inter(14, 600));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool filled_;
    bool destructive_;
};

// The message's frame: as tall as the wrapped message until the window is too short for it, then
// it scrolls, so the buttons below stay on screen.
class MessageScroll : public QScrollArea {
public:
    explicit MessageScroll(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // Lets the label take the width of the viewport, so the text wraps to it and no horizontal
        // bar is needed.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Passes on the label's own answer, so the layout reserves the wrapped height for the width it
    // really gives. Without a widget the height is 0.
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : 0; }
    QSize sizeHint() const override
    {
        const QSize hint = widget() ? widget()->sizeHint() : QSize();
        return {hint.width(), heightForWidth(hint.width())};
    }
    // A zero minimum lets the frame shrink below its message, which the height cap in
    // layoutPanel() depends on.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

ConfirmationDialog* ConfirmationDialog::show(QWidget* anchor, const Spec& spec)
{
    auto* dialog = new ConfirmationDialog(anchor, spec);
    dialog->open();
    // Comes after open() so that Confirm holds the focus once the dialog is up, and Enter then
    // answers yes.
    dialog->confirmButton_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// The spec is taken by value because a coroutine keeps its own copy of such parameters, whereas a
// reference could dangle once the caller moves on.
QCoro::Task<bool> ConfirmationDialog::ask(QWidget* anchor, Spec spec)
{
    ConfirmationDialog* dialog = show(anchor, spec);
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    // A dismissed dialog gives an invalid QVariant and counts as no, just like the explicit false
    // from Cancel.
    co_return answer.isValid() && answer.toBool();
}

ConfirmationDialog::ConfirmationDialog(QWidget* anchor, const Spec& spec) : ModalOverlay(anchor, true)
{
    setObjectName(QStringLiteral("confirmationDialog"));
    auto* card = new DialogCard(panel());
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    const int pad = SheetMetrics::kDialogPadding;
    layout->setContentsMargins(pad, pad - 2, pad, pad - 6);
    layout->setSpacing(10);

    title_ = new QLabel(spec.title, card);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    // Plain text keeps a title or message containing something like <b> from being read as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(AppFonts::inter(17, 600));
    layout->addWidget(title_);

    if (!spec.message.isEmpty()) {
        message_ = new QLabel(spec.message, card);
        message_->setObjectName(QStringLiteral("dialogMessage"));
        message_->setTextFormat(Qt::PlainText);
        message_->setWordWrap(true);
        message_->setFont(AppFonts::inter(14));
        messageScroll_ = new MessageScroll(card);
        messageScroll_->setWidget(message_);
        // The scroll area fills its widget's background; the card shows through instead.
        message_->setAutoFillBackground(false);
        layout->addWidget(messageScroll_);
    }
    // Needs the labels to exist already, as it writes into their palettes.
    recolor();
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Created before Confirm, which also puts Cancel first in the tab order.
    cancelButton_ = new DialogButton(spec.cancelLabel, false, false, card);
    confirmButton_ = new DialogButton(spec.confirmLabel, true, spec.destructive, card);
    cancelButton_->setObjectName(QStringLiteral("dialogCancel"));
    confirmButton_->setObjectName(QStringLiteral("dialogConfirm"));
    buttons->addWidget(cancelButton_);
    buttons->addWidget(confirmButton_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(confirmButton_, &QAbstractButton::clicked, this, [this] { confirm(); });
}

void ConfirmationDialog::recolor()
{
    const auto& c = AppColors::of(this);
    auto paint = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    paint(title_, c.textPrimary);
    if (message_)
        paint(message_, c.textSecondary);
}

// Setting the labels' palettes sends the change event to the labels, not to the dialog, so
// recolor() does not trigger itself.
void ConfirmationDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    ModalOverlay::changeEvent(event);
}

void ConfirmationDialog::layoutPanel()
{
    if (!messageScroll_) {
        placeCentredPanel();
        return;
    }
    // The message gives up what the window lacks, down to a few lines, and scrolls.
    messageScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
    // The first placement runs without a cap to learn the natural height. Were an earlier cap left
    // in place, the message could not grow again after the window is enlarged.
    placeCentredPanel();
    const int excess = panel()->height() - (height() - 2 * SheetMetrics::kTopMargin);
    if (excess > 0) {
        const int fewLines = 3 * message_->fontMetrics().lineSpacing();
        // With a frame of 200 and an excess of 60 the cap becomes 140. With an excess of 180 and a
        // line spacing of 17 it stops at three lines, 51, instead of 20. The panel is then placed
        // again, as its height has changed.
        messageScroll_->setMaximumHeight(std::max(fewLines, messageScroll_->height() - excess));
        placeCentredPanel();
    }
    // Qt's scroll area judges a wrapped message by its preferred shape, not by its height at this
    // width: it gave a message that fits a scroll bar, and the message, wrapped anew beside the
    // bar, no longer fitted. The bar shows only for a message taller than its frame.
    const bool fits = message_->heightForWidth(messageScroll_->width()) <= messageScroll_->height();
    messageScroll_->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Enter cancels only while Cancel has the focus and confirms in any other case. Other keys go on
// to the overlay.
void ConfirmationDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (cancelButton_->hasFocus())
            cancel();
        else
            confirm();
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}

}  // namespace zorva
