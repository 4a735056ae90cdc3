/*
 * Shows a mail body as read-only, selectable text, the first page at once and the rest when asked
 * for. setBody() keeps the text with its pages, which must have been cut from that very text;
 * showAll() then starts appendNextPage(), which adds one page per turn of the event loop. `shown_`
 * is both the number of pages on screen and the index of the next one.
 */
#include "app/features/mail/presentation/mail_body_view.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>

namespace zorva {

namespace m = mail_metrics;

MailBodyView::MailBodyView(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("mailBody"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(AppFonts::inter(15));
    text_->viewport()->setAutoFillBackground(false);
    column->addWidget(text_, 1);

    footer_ = new QWidget(this);
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(0, m::kBodyFooterPadding, 0, m::kBodyFooterPadding);
    row->setSpacing(m::kBodyFooterGap);
    note_ = new QLabel(footer_);
    note_->setObjectName(QStringLiteral("mailBodyCutNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(AppFonts::inter(m::kSmallSize + 1));
    row->addWidget(note_, 1);
    showAll_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600, footer_);
    showAll_->setObjectName(QStringLiteral("mailShowAll"));
    connect(showAll_, &QAbstractButton::clicked, this, &MailBodyView::showAll);
    row->addWidget(showAll_, 0, Qt::AlignVCenter);
    footer_->hide();
    column->addWidget(footer_);
    retranslate();
}

void MailBodyView::setBody(QString text, MailBodyPages pages)
{
    body_ = std::move(text);
    pages_ = std::move(pages);
    // An append still queued for the former body finds `paging_` off and returns, so it adds
    // nothing to the new one.
    paging_ = false;
    shown_ = 1;
    text_->setPlainText(pages_.page(body_, 0).toString());
    footer_->setVisible(pages_.count() > 1);
    showAll_->setEnabled(true);
}

void MailBodyView::showAll()
{
    if (paging_ || shown_ >= pages_.count())
        return;
    paging_ = true;
    showAll_->setEnabled(false);
    appendNextPage();
}

void MailBodyView::appendNextPage()
{
    if (!paging_)
        return;
    // A cursor of its own: the reader's place and selection stay where they are.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    // Pages leave out the line break they end at, so a new block puts it back.
    end.insertBlock();
    end.insertText(pages_.page(body_, shown_).toString());
    ++shown_;
    if (shown_ >= pages_.count()) {
        paging_ = false;
        footer_->hide();
        return;
    }
    // Queued rather than called directly, so painting and input get their turn between pages of a
    // long body. Qt drops the pending call if the widget is destroyed first.
    QMetaObject::invokeMethod(this, &MailBodyView::appendNextPage, Qt::QueuedConnection);
}

void MailBodyView::retranslate()
{
    const AppLocalizations* t = mailTextsOf(this);
    note_->setText(t->mailBodyCut());
    showAll_->setText(t->mailShowAll());
}

void MailBodyView::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    // Starts from the current palette, so the roles not set here keep their colors.
    QPalette palette = text_->palette();
    palette.setColor(QPalette::Text, c.textPrimary);
    palette.setColor(QPalette::Base, c.background);
    text_->setPalette(palette);
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::WindowText, c.textSecondary);
    note_->setPalette(notePalette);
}

}  // namespace zorva
