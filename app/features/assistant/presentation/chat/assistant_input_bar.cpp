/*
 * Builds a row with an attach button, a spinner that takes its place, a text field that grows with
 * its lines, and a send button. Each edit passes through onTextChanged, which puts off saving the
 * draft, fits the height and refreshes the send button. send() hands out the trimmed text and then
 * empties both the field and the stored draft. The draft storage is optional, and without it
 * nothing is restored or saved.
 */
#include "app/features/assistant/presentation/chat/assistant_input_bar.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/assistant/data/assistant_draft_storage.h"
#include "app/features/assistant/presentation/assistant_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace zorva {

namespace m = assistant_metrics;

namespace {

// The input's text area, inset by the same margin on every side. The text field's own hint keeps a
// margin at the left only, so in a right-to-left language it touched the field's right edge; with
// the margin around the text area instead of inside its document, hint and text start alike.
class InputField final : public QPlainTextEdit {
public:
    explicit InputField(QWidget* parent) : QPlainTextEdit(parent)
    {
        // The inset comes from the viewport margins below, so the document's own margin must be 0
        // or the text would be inset twice.
        document()->setDocumentMargin(0);
        // The margin shows the field's own colour, so the hint sits inside the field a user sees.
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
        setViewportMargins(m::kInputTextMargin, m::kInputTextMargin, m::kInputTextMargin, m::kInputTextMargin);
    }
};

}  // namespace

AssistantInputBar::AssistantInputBar(AssistantDraftStorage* drafts, Clock& clock, QWidget* parent)
    : QWidget(parent), drafts_(drafts), clock_(clock),
      attach_(new HoverIconButton(m::kAttachGlyph, &AppColorsExtension::textSecondary, m::kInputButton, this)),
      spinner_(new ProgressSpinner(20, this)), field_(new InputField(this)),
      send_(new HoverIconButton(m::kSendGlyph, &AppColorsExtension::primary, m::kInputButton, this))
{
    setObjectName(QStringLiteral("assistantInputBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    attach_->setObjectName(QStringLiteral("assistantAttach"));
    send_->setObjectName(QStringLiteral("assistantSend"));
    field_->setObjectName(QStringLiteral("assistantField"));
    field_->setTabChangesFocus(true);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setFrameShape(QFrame::NoFrame);
    spinner_->hide();
    // Bottom alignment keeps the buttons beside the last line when the field grows taller.
    row->addWidget(attach_, 0, Qt::AlignBottom);
    row->addWidget(spinner_, 0, Qt::AlignBottom);
    row->addWidget(field_, 1);
    row->addWidget(send_, 0, Qt::AlignBottom);

    if (drafts_) {
        // Restored before textChanged is connected, so that loading a draft does not schedule
        // saving it again. The height and the send button are brought up to date by hand at the
        // end of the constructor for the same reason.
        if (const std::optional<QString> draft = drafts_->read())
            field_->setPlainText(*draft);
    }
    connect(field_, &QPlainTextEdit::textChanged, this, &AssistantInputBar::onTextChanged);
    connect(send_, &QAbstractButton::clicked, this, &AssistantInputBar::send);
    connect(attach_, &QAbstractButton::clicked, this, &AssistantInputBar::attachRequested);
    retranslate();
    fitHeight();
    refreshSend();
}

AssistantInputBar::~AssistantInputBar() = default;

void AssistantInputBar::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations the texts stay as they are; changeEvent tries again when the bar gets
    // another parent or the language changes.
    if (!t)
        return;
    attach_->setToolTip(t->assistantAttachFile());
    field_->setPlaceholderText(t->assistantChatHint());
}

void AssistantInputBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
}

QString AssistantInputBar::text() const { return field_->toPlainText(); }

void AssistantInputBar::setText(const QString& text) { field_->setPlainText(text); }

void AssistantInputBar::setSendEnabled(bool enabled)
{
    enabled_ = enabled;
    refreshSend();
}

void AssistantInputBar::setAttaching(bool attaching)
{
    attaching_ = attaching;
    attach_->setVisible(!attaching);
    spinner_->setVisible(attaching);
}

// Text made of blanks and line breaks alone counts as empty, as it does in send().
bool AssistantInputBar::canSend() const { return enabled_ && !text().trimmed().isEmpty(); }

void AssistantInputBar::refreshSend() { send_->setEnabled(canSend()); }

void AssistantInputBar::onTextChanged()
{
    // The previous timer is let go on each edit, so the delay starts over from the latest one.
    draftTimer_.reset();
    if (drafts_) {
        const QString text = field_->toPlainText();
        // The callback captures the storage and a copy of the text instead of the bar, so the
        // storage has to outlive a timer that can still fire.
        AssistantDraftStorage* drafts = drafts_;
        draftTimer_ = clock_.startTimer(std::chrono::milliseconds(m::kDraftDelayMs), false,
                                        [drafts, text] { drafts->save(text); });
    }
    fitHeight();
    refreshSend();
}

void AssistantInputBar::send()
{
    const QString text = field_->toPlainText().trimmed();
    // Checked here as well, so the rule does not rest on the button being disabled.
    if (text.isEmpty() || !enabled_)
        return;
    // Emitted before the field is cleared, so whatever a directly connected slot puts into the
    // field is wiped by the lines below.
    emit sent(text);
    // With signals blocked, clear() does not reach onTextChanged, which would schedule saving an
    // empty draft. The height and the send button must then be refreshed by hand.
    field_->blockSignals(true);
    field_->clear();
    field_->blockSignals(false);
    // The waiting save holds the text just sent, so its timer is let go before the storage is
    // cleared; a later save would bring that text back as a draft.
    draftTimer_.reset();
    if (drafts_)
        drafts_->clear();
    fitHeight();
    refreshSend();
}

void AssistantInputBar::fitHeight()
{
    const QFontMetrics metrics(field_->font());
    int lines = 0;
    // The floor of 40 keeps the wrapping width usable while the viewport is still narrower than
    // that.
    const int width = qMax(40, field_->viewport()->width());
    for (QTextBlock block = field_->document()->begin(); block.isValid(); block = block.next()) {
        // Each paragraph is measured wrapped at that width, and an empty one is measured as a
        // blank so that it still takes a line. Two paragraphs wrapping to 1 and 3 lines give 4.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                  block.text().isEmpty() ? QStringLiteral(" ") : block.text());
        lines += qMax(1, bounds.height() / qMax(1, metrics.lineSpacing()));
    }
    // Beyond kInputMaxLines the field stops growing and its vertical scroll bar takes over.
    lines = qBound(1, lines, m::kInputMaxLines);
    // The viewport margins set in InputField are not part of contentsMargins(), so the top and
    // bottom ones are added separately.
    const int margins = int(field_->document()->documentMargin() * 2) + field_->contentsMargins().top()
        + field_->contentsMargins().bottom() + 2 * m::kInputTextMargin;
    field_->setFixedHeight(lines * metrics.lineSpacing() + margins + 4);
}

}  // namespace zorva
