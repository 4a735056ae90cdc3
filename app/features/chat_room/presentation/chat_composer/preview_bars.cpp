/*
 * Builds the strips that show which message is being answered or edited, along with the shortened
 * texts they display. The shared base lays out an optional icon, a title, a body and a close
 * button, and paints the background. Each subclass keeps its message and puts its texts together
 * in retranslate(), which runs once in its constructor and again on every language change. Closing
 * only calls the callback; the bar does not hide or delete itself.
 */
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/features/messenger/presentation/chat_kit/elided_label.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

// A file takes precedence over the content, even when the message has both. The cut is made after
// the clip sign is added, so the sign and its space count towards the limit. The caller passes the
// translated word used for a file without a name.
QString replyPreviewQuote(const MessageEntity& message, const QString& fileText)
{
    const QString text = message.fileUrl
        ? QStringLiteral("📎 ") + (message.fileName ? isolatedName(*message.fileName) : fileText)
        : shownOutsideText(message.content);
    return conventions::truncateQuote(text, ChatMetrics::kPreviewCut);
}

// Looks at the content alone, so a message with just a file gives an empty text.
QString editPreviewText(const MessageEntity& message)
{
    return conventions::truncateQuote(message.content, ChatMetrics::kPreviewCut);
}

// Texts are not set here, because the subclass and its message do not exist yet while the base is
// being built; each subclass constructor calls retranslate() itself.
ComposerPreviewBar::ComposerPreviewBar(std::optional<char32_t> icon, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onCancel_(std::move(onCancel))
{
    auto* row = new QHBoxLayout(this);
    // The wider margin on the reading side keeps the content clear of the accent stripe drawn in
    // paintEvent().
    setMarginsFromReadingStart(row, QMargins(ChatMetrics::kPreviewAccent + 12, 6, 6, 6));
    row->setSpacing(10);
    if (icon)
        row->addWidget(new GlyphIcon(*icon, 20, &AppColorsExtension::primary, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("previewTitle"));
    title_->setFont(AppFonts::inter(ChatMetrics::kPreviewTextPx, 700));
    body_ = new ElidedLabel(this);
    body_->setObjectName(QStringLiteral("previewBody"));
    body_->setFont(AppFonts::inter(ChatMetrics::kPreviewTextPx));
    column->addWidget(title_);
    column->addWidget(body_);
    row->addLayout(column, 1);
    close_ =
        new GlyphButton(ChatGlyphs::close, &AppColorsExtension::textSecondary, ChatMetrics::kPreviewClose, 18, this);
    close_->setObjectName(QStringLiteral("previewClose"));
    connect(close_, &GlyphButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    row->addWidget(close_, 0, Qt::AlignVCenter);
    applyColors();
}

QString ComposerPreviewBar::title() const { return title_->text(); }
QString ComposerPreviewBar::body() const { return body_->text(); }

void ComposerPreviewBar::setTexts(const QString& title, const QString& body)
{
    title_->setText(title);
    body_->setText(body);
}

void ComposerPreviewBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = AppColors::of(this);
    p.fillRect(rect(), c.card);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
    // Starts at y = 1 so that the stripe does not cover the border line painted just before.
    p.fillRect(placedInRow(this, QRect(0, 1, ChatMetrics::kPreviewAccent, height() - 1)), c.primary);
}

// Recolouring changes the palettes of the two labels, not of this widget, so it does not lead back
// here.
void ComposerPreviewBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ComposerPreviewBar::applyColors()
{
    const auto& c = AppColors::of(this);
    QPalette t = title_->palette();
    t.setColor(QPalette::WindowText, c.primary);
    title_->setPalette(t);
    QPalette b = body_->palette();
    b.setColor(QPalette::WindowText, c.textPrimary);
    body_->setPalette(b);
}

ReplyPreviewBar::ReplyPreviewBar(MessageEntity message, std::optional<QString> senderName,
                                 std::function<void()> onCancel, QWidget* parent)
    : ComposerPreviewBar(std::nullopt, std::move(onCancel), parent), message_(std::move(message)),
      senderName_(std::move(senderName))
{
    setObjectName(QStringLiteral("replyPreviewBar"));
    retranslate();
}

// The quote is cut before it is isolated, so shortening cannot remove the end of the isolated run.
// Without a sender name the title is empty, and without localizations the English word stands in.
void ReplyPreviewBar::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString fileText = t ? t->chatFile() : QStringLiteral("File");
    // The quote is one isolated run: in a right-to-left window "Hello." keeps its full stop at its
    // end instead of showing ".Hello".
    setTexts(isolatedName(senderName_.value_or(QString())), isolatedText(replyPreviewQuote(message_, fileText)));
}

EditPreviewBar::EditPreviewBar(MessageEntity message, std::function<void()> onCancel, QWidget* parent)
    : ComposerPreviewBar(ChatGlyphs::edit, std::move(onCancel), parent), message_(std::move(message))
{
    setObjectName(QStringLiteral("editPreviewBar"));
    retranslate();
}

void EditPreviewBar::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    setTexts(t ? t->chatEditing() : QStringLiteral("Editing"), editPreviewText(message_));
}

}  // namespace zorva
