/*
 * Shows the composer's text field with its attach, record and send buttons, and reports user
 * actions through hooks; a hook that is not set is skipped. The field edits a document passed in
 * from outside: changes of that document set the writing direction and, through its layout, the
 * height of the field. Return and pasted files are caught before the field handles them and go to
 * the hooks. The round button switches between voice and video on a tap and reports the start and
 * end of a long press, while setRecording() swaps the field for a recording line.
 */
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVariantAnimation>

namespace zorva {

namespace {

// A small filled circle in the error colour: the recording mark.
class RecordingDot final : public QWidget {
public:
    explicit RecordingDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(ChatMetrics::kRecordingDot, ChatMetrics::kRecordingDot);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::of(this).error);
        p.drawEllipse(QRectF(rect()));
    }
};

// The composer's text field: pasted or dropped files (and pictures) go to the attachments through
// the bar's hooks; whatever else is pasted (text) is inserted as text.
class ComposerField final : public QPlainTextEdit {
public:
    ComposerField(const InputBar::Hooks& hooks, QWidget* parent) : QPlainTextEdit(parent), hooks_(hooks) {}

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        // Decides whether a drop is accepted and whether pasting is offered; data without text,
        // such as a dragged picture, depends on the hook's answer alone.
        return (hooks_.holdsFiles && hooks_.holdsFiles(source)) || QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // onFiles answers whether it took the data. On false, or with no hook, the data goes into
        // the text in the normal way.
        if (hooks_.onFiles && hooks_.onFiles(source))
            return;
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    const InputBar::Hooks& hooks_;
};

// The direction the composer's text is laid out in: that of its first letter with a direction, so
// a Latin message reads left to right and an Arabic one right to left whatever the interface
// language; with no such letter (empty, digits, emoji) the interface's own direction.
void followTextDirection(QPlainTextEdit* field)
{
    Qt::LayoutDirection direction = field->layoutDirection();
    const QString text = field->document()->toPlainText();
    // Digits, spaces and punctuation have no strong direction and are passed over: "12 abc" is
    // decided by a, so it reads left to right even in a right-to-left interface.
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL) {
            direction = Qt::LeftToRight;
            break;
        }
        if (d == QChar::DirR || d == QChar::DirAL) {
            direction = Qt::RightToLeft;
            break;
        }
    }
    QTextOption option = field->document()->defaultTextOption();
    // This runs after each change of the text; leaving early spares the document a new layout
    // while the direction stays the same.
    if (option.textDirection() == direction)
        return;
    option.setTextDirection(direction);
    // The plain-text layout does not mirror a leading alignment by itself: the text starts at the
    // edge its direction reads from.
    option.setAlignment(Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    field->document()->setDefaultTextOption(option);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
HoldButton::HoldButton(Clock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), fadeAnimation_(new QVariantAnimation(this))
{
    setFixedSize(ChatMetrics::kIconButton, ChatMetrics::kIconButton);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    fadeAnimation_->setDuration(ChatMetrics::kHoldFadeMs);
    fadeAnimation_->setStartValue(0.0);
    fadeAnimation_->setEndValue(1.0);
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fade_ = v.toReal();
        update();
    });
}

QSize HoldButton::sizeHint() const { return {ChatMetrics::kIconButton, ChatMetrics::kIconButton}; }

// Recording outranks the mode: the stop glyph shows for voice and video alike, and the mode glyph
// returns afterwards.
char32_t HoldButton::currentGlyph() const
{
    if (recording_)
        return ChatGlyphs::stop;
    return voiceMode_ ? ChatGlyphs::mic : ChatGlyphs::videocam;
}

QColor HoldButton::colorOf(char32_t glyph) const
{
    const auto& c = AppColors::of(this);
    if (glyph == ChatGlyphs::stop)
        return c.error;
    if (glyph == ChatGlyphs::videocam)
        return c.primary;
    return c.textSecondary;
}

// Called after the state has changed, with the glyph from before: callers read currentGlyph()
// first, then switch. If both are the same there is nothing to fade.
void HoldButton::crossFadeFrom(char32_t previous)
{
    if (previous == currentGlyph())
        return;
    fadingFrom_ = previous;
    fade_ = 0;
    // start() has no effect on a running animation, so it is stopped first; otherwise a second
    // change within the fade would carry on with the old progress.
    fadeAnimation_->stop();
    fadeAnimation_->start();
    update();
}

void HoldButton::setRecording(bool recording)
{
    if (recording_ == recording)
        return;
    const char32_t before = currentGlyph();
    recording_ = recording;
    crossFadeFrom(before);
}

void HoldButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    longPressing_ = false;
    // The press is decided later: if the timer fires first it is a long press, if the release
    // comes first the timer is dropped and it can be a tap.
    longPressTimer_ = clock_.startTimer(std::chrono::milliseconds(ChatMetrics::kLongPressMs), false, [this] {
        longPressing_ = true;
        emit longPressStarted();
    });
    update();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    longPressTimer_.reset();
    // A long press that has begun ends wherever the pointer is let go, so the stop hook is reached
    // even outside the button.
    if (longPressing_) {
        longPressing_ = false;
        emit longPressEnded();
    } else if (!recording_ && rect().contains(event->position().toPoint())) {
        // A tap counts inside the button and outside a recording; it switches voice to video or
        // back. Long presses leave the mode alone, so the start and stop hooks of one press belong
        // to the same mode.
        const char32_t before = currentGlyph();
        voiceMode_ = !voiceMode_;
        crossFadeFrom(before);
        emit tapped();
    }
    update();
}

void HoldButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void HoldButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void HoldButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || pressed_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppColors::of(this).textSecondary, pressed_ ? 0.22 : 0.12));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QRectF box(rect());
    const char32_t glyph = currentGlyph();
    // During a fade both glyphs are drawn with opposite opacity: at fade_ 0.25 the old one has
    // 0.75 and the new one 0.25. When fade_ reaches 1 the new glyph alone is drawn.
    if (fadingFrom_ && fade_ < 1) {
        p.setOpacity(1 - fade_);
        paintIcon(p, box, fadingFrom_, ChatMetrics::kIconGlyph, colorOf(fadingFrom_));
        p.setOpacity(fade_);
    }
    paintIcon(p, box, glyph, ChatMetrics::kIconGlyph, colorOf(glyph));
}

// ---------------------------------------------------------------------------------------------
InputBar::InputBar(QTextDocument* document, Hooks hooks, Clock& clock, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("composerInputBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ChatMetrics::kBarPaddingH, ChatMetrics::kBarPaddingV, ChatMetrics::kBarPaddingH,
                            ChatMetrics::kBarPaddingV);
    row->setSpacing(4);

    attach_ = new GlyphButton(ChatGlyphs::attachFile, &AppColorsExtension::textSecondary, ChatMetrics::kIconButton,
                              ChatMetrics::kIconGlyph, this);
    attach_->setObjectName(QStringLiteral("attach"));
    connect(attach_, &GlyphButton::clicked, this, [this] {
        if (hooks_.onAttach)
            hooks_.onAttach();
    });
    row->addWidget(attach_, 0, Qt::AlignBottom);

    // Takes hooks_, the member, since the argument hooks has been moved from and the field keeps a
    // reference.
    field_ = new ComposerField(hooks_, this);
    setFocusProxy(field_);
    field_->setObjectName(QStringLiteral("composerField"));
    // The document is set first: the margin, size and change connections below go to
    // field_->document(), which would otherwise be the field's own default document.
    field_->setDocument(document);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field_->setFont(AppFonts::inter(ChatMetrics::kFieldFontPx));
    field_->setTabChangesFocus(true);
    field_->viewport()->setAutoFillBackground(false);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    field_->document()->setDocumentMargin(0);
    field_->setContentsMargins(0, ChatMetrics::kFieldPaddingV, 0, ChatMetrics::kFieldPaddingV);
    // Lets handleKey() see Return before the field would insert a line break.
    field_->installEventFilter(this);
    connect(field_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateFieldHeight(); });
    // field_ is the context object, so the connection ends with the field even if the document
    // lives on.
    connect(field_->document(), &QTextDocument::contentsChanged, field_, [this] { followTextDirection(field_); });
    followTextDirection(field_);
    row->addWidget(field_, 1, Qt::AlignVCenter);

    recordingLine_ = new QWidget(this);
    auto* recordingRow = new QHBoxLayout(recordingLine_);
    recordingRow->setContentsMargins(8, 0, 0, 0);
    recordingRow->setSpacing(8);
    recordingRow->addWidget(new RecordingDot(recordingLine_));
    recordingText_ = new QLabel(recordingLine_);
    recordingText_->setObjectName(QStringLiteral("recordingText"));
    recordingText_->setFont(AppFonts::inter(ChatMetrics::kFieldFontPx));
    recordingRow->addWidget(recordingText_, 1);
    recordingLine_->hide();
    row->addWidget(recordingLine_, 1, Qt::AlignVCenter);

    hold_ = new HoldButton(clock, this);
    hold_->setObjectName(QStringLiteral("hold"));
    connect(hold_, &HoldButton::longPressStarted, this, [this] {
        const auto& hook = hold_->voiceMode() ? hooks_.onVoiceStart : hooks_.onVideoStart;
        if (hook)
            hook();
    });
    connect(hold_, &HoldButton::longPressEnded, this, [this] {
        const auto& hook = hold_->voiceMode() ? hooks_.onVoiceStop : hooks_.onVideoStop;
        if (hook)
            hook();
    });
    row->addWidget(hold_, 0, Qt::AlignBottom);

    send_ = new GlyphButton(ChatGlyphs::send, &AppColorsExtension::primary, ChatMetrics::kSendButton,
                            ChatMetrics::kIconGlyph, this);
    send_->setObjectName(QStringLiteral("send"));
    connect(send_, &GlyphButton::clicked, this, [this] {
        if (hooks_.onSend)
            hooks_.onSend();
    });
    row->addWidget(send_, 0, Qt::AlignBottom);

    // Both need the finished children: retranslate() writes to the field and the label and sets
    // their colours, updateFieldHeight() gives the field its first height before any size signal.
    retranslate();
    updateFieldHeight();
}

bool InputBar::voiceMode() const { return hold_->voiceMode(); }

// The hold button stays visible, because letting it go is what reports the end of the press; field
// and send button make room for the recording line.
void InputBar::setRecording(bool recording)
{
    if (recording_ == recording)
        return;
    recording_ = recording;
    attach_->setEnabled(!recording);
    field_->setVisible(!recording);
    recordingLine_->setVisible(recording);
    send_->setVisible(!recording);
    hold_->setRecording(recording);
}

// Returns true when the key is used up, which keeps the field from handling it too. Return and the
// keypad's Enter both send; with Control or Meta they insert a line break.
bool InputBar::handleKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Shift and Alt are not looked at: only Control or Meta turn Enter into a line break.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (hooks_.onSend)
            hooks_.onSend();
        return true;
    }
    QTextCursor cursor = field_->textCursor();
    cursor.insertText(QStringLiteral("\n"));
    field_->setTextCursor(cursor);
    return true;
}

void InputBar::moveCaretToEnd()
{
    QTextCursor cursor = field_->textCursor();
    cursor.movePosition(QTextCursor::End);
    field_->setTextCursor(cursor);
}

bool InputBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void InputBar::updateFieldHeight()
{
    // The plain-text layout measures its document in lines (wrapped lines included).
    const int lines = int(field_->document()->documentLayout()->documentSize().height());
    // Beyond the maximum the field stops growing and its scroll bar takes over; an empty document
    // still gets the minimum height.
    const int shown = std::clamp(lines, ChatMetrics::kFieldMinLines, ChatMetrics::kFieldMaxLines);
    const int lineHeight = QFontMetrics(field_->font()).lineSpacing();
    // For instance, with a line spacing of 20, a padding of 10 and a button height of 48, one line
    // asks for 40 and gets 48; the spare 28 become 14 above and 14 below.
    const int height = std::max(shown * lineHeight + 2 * ChatMetrics::kFieldPaddingV, ChatMetrics::kIconButton);
    // The spare height is split above and below, so one line sits level with the buttons.
    const int top = (height - shown * lineHeight) / 2;
    // The bottom margin takes the remainder, so an odd spare height of 29 splits into 14 and 15
    // and the sum still fits.
    field_->setContentsMargins(0, top, 0, height - shown * lineHeight - top);
    field_->setFixedHeight(height);
}

void InputBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = AppColors::of(this);
    p.fillRect(rect(), c.card);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

void InputBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // A text without a directed letter follows the interface, so the field has to be checked again
    // when that changes.
    if (event->type() == QEvent::LayoutDirectionChange)
        followTextDirection(field_);
    QWidget::changeEvent(event);
    // applyColors() sets the palettes of the children and not of the bar, so it does not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void InputBar::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    field_->setPlaceholderText(t->chatMessageHint());
    recordingText_->setText(t->chatRecording());
    applyColors();
}

void InputBar::applyColors()
{
    const auto& c = AppColors::of(this);
    // Starts from the current palette, so the roles not named here keep their colours.
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, c.textPrimary);
    pal.setColor(QPalette::PlaceholderText, c.textSecondary);
    field_->setPalette(pal);
    QPalette rec = recordingText_->palette();
    rec.setColor(QPalette::WindowText, c.error);
    recordingText_->setPalette(rec);
}

}  // namespace zorva
