/*
 * Shows one received mail and carries out the actions on it: reply, move, mark unread, delete and
 * open an attachment. The constructor starts loading at once; a stacked layout shows a spinner
 * until the message arrives or the load fails. The stored message_ is what the titles and labels
 * are written from and what a reply needs, so the action buttons stay hidden until it is set.
 * Move, mark unread and delete close the page with a result naming what changed. Work that
 * outlives an await uses local copies and a QPointer before it touches the screen again.
 */
#include "app/features/mail/presentation/mail_detail_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/reader_numbers.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/mail/presentation/mail_app_bar.h"
#include "app/features/mail/presentation/mail_body_view.h"
#include "app/features/mail/presentation/mail_chip_flow.h"
#include "app/features/mail/presentation/mail_folder_bar.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_html_text.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = mail_metrics;

namespace {

// Plain text is set explicitly because QLabel by default guesses the format, and a From or To line
// written by the sender could then be rendered as markup.
QLabel* plainLabel(int size, int weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(AppFonts::inter(size, weight));
    return label;
}

// One row of the move sheet: the folder's glyph and name; a click closes the sheet with its path.
class MoveRow : public QAbstractButton {
public:
    MoveRow(char32_t glyph, const QString& name, QWidget* parent) : QAbstractButton(parent), glyph_(glyph)
    {
        setText(name);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the highlight in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(48);
    }

protected:
    // Draws icon and label by hand, mirrored for right-to-left. In a row 400 wide the icon spans
    // 16 to 40 and the label 56 to 384; mirrored, the icon spans 356 to 380 and the label 16 to
    // 344.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const AppColorsExtension& c = AppColors::of(this);
        if (underMouse() || hasFocus())
            p.fillRect(rect(), withOpacity(c.primary, 0.08));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect icon(rtl ? width() - 44 : 16, 0, 24, height());
        p.setFont(AppFonts::icons(22));
        p.setPen(c.textSecondary);
        // The glyph is one code point. As UTF-16 it may need two units, which fromUcs4 takes care
        // of.
        p.drawText(icon, Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
        p.setFont(AppFonts::inter(15, 500));
        p.setPen(c.textPrimary);
        const QRect label = rtl ? QRect(16, 0, width() - 72, height()) : QRect(56, 0, width() - 72, height());
        p.drawText(label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, label.width()));
    }

private:
    char32_t glyph_;
};

}  // namespace

MailDetailScreen::MailDetailScreen(std::shared_ptr<IMailRepository> repository, std::int64_t uid, QString folder,
                                   MailAttachmentFiles files, Clock& clock, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), uid_(uid), folder_(std::move(folder)),
      files_(std::move(files)), clock_(clock)
{
    setObjectName(QStringLiteral("MailDetailScreen"));
    // Lets the screen itself hold the focus, so that keyPressEvent() gets Escape even when no
    // child has it.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new MailAppBar(true, this);
    connect(bar_, &MailAppBar::backRequested, this, [this] { popMailPage(this); });
    auto action = [this](char32_t glyph, const char* name) {
        auto* button = new HoverIconButton(glyph, &AppColorsExtension::textSecondary, m::kBarButton);
        button->setObjectName(QString::fromLatin1(name));
        // Hidden until show(), so that no action can be started before its message is there.
        button->hide();
        bar_->addAction(button);
        return button;
    };
    reply_ = action(m::kReplyGlyph, "replyAction");
    move_ = action(m::kMoveGlyph, "moveAction");
    unread_ = action(m::kUnreadGlyph, "unreadAction");
    delete_ = action(m::kDeleteGlyph, "deleteAction");
    connect(reply_, &QAbstractButton::clicked, this, &MailDetailScreen::reply);
    connect(move_, &QAbstractButton::clicked, this,
            [this] { startDetached(moveMessage(), QStringLiteral("[MailDetail]")); });
    connect(unread_, &QAbstractButton::clicked, this,
            [this] { startDetached(markUnread(), QStringLiteral("[MailDetail]")); });
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { startDetached(deleteMessage(), QStringLiteral("[MailDetail]")); });
    outer->addWidget(bar_);

    auto* content = new QWidget(this);
    pages_ = new QStackedLayout(content);
    outer->addWidget(content, 1);

    // The pages are made without a parent; adding them to the stacked layout gives them one. The
    // first page added becomes the current one, so the spinner is what shows at the start.
    loadingPage_ = new QWidget;
    auto* loading = new QVBoxLayout(loadingPage_);
    loading->addWidget(new ProgressSpinner(32), 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage_);

    failedPage_ = new QWidget;
    auto* failed = new QVBoxLayout(failedPage_);
    failed->addWidget(new GlyphIcon(m::kCloudOffGlyph, 40, &AppColorsExtension::textSecondary), 0, Qt::AlignCenter);
    pages_->addWidget(failedPage_);

    loadedPage_ = new QWidget;
    auto* column = new QVBoxLayout(loadedPage_);
    column->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, 0);
    column->setSpacing(6);
    from_ = plainLabel(16, 700, loadedPage_);
    from_->setObjectName(QStringLiteral("fromLabel"));
    to_ = plainLabel(13, 400, loadedPage_);
    to_->setObjectName(QStringLiteral("toLabel"));
    date_ = plainLabel(12, 400, loadedPage_);
    date_->setObjectName(QStringLiteral("dateLabel"));
    column->addWidget(from_);
    column->addWidget(to_);
    column->addWidget(date_);
    chips_ = new MailChipFlow(8, loadedPage_);
    chips_->setObjectName(QStringLiteral("attachmentChips"));
    column->addSpacing(4);
    column->addWidget(chips_);
    auto* divider = new QFrame(loadedPage_);
    // recolor() finds the line by this name.
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedHeight(1);
    // The line is nothing but its filled background, which takes the palette's Window colour set
    // in recolor().
    divider->setAutoFillBackground(true);
    column->addSpacing(6);
    column->addWidget(divider);
    body_ = new MailBodyView(loadedPage_);
    column->addWidget(body_, 1);
    pages_->addWidget(loadedPage_);

    retranslate();
    // Comes last because the coroutine starts running inside this call, and its outcome uses the
    // pages and labels made above.
    startDetached(load(), QStringLiteral("[MailDetail]"));
}

QPlainTextEdit* MailDetailScreen::bodyView() const { return body_->textView(); }

// A message that is held decides first, so failed_ matters only while there is none.
MailDetailScreen::Form MailDetailScreen::form() const
{
    if (message_)
        return Form::Loaded;
    return failed_ ? Form::Failed : Form::Loading;
}

// Fetches the message, then has its body prepared on a worker, and only then touches the widgets.
// An exception from either step leads to the failed page.
QCoro::Task<> MailDetailScreen::load()
{
    QPointer<MailDetailScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    try {
        auto task = repository->getMessage(uid_, folder_);
        MailMessageEntity message = co_await std::move(task);
        // A message with only an HTML body shows that body's text; the HTML itself is never
        // rendered (nothing in it may load or run) nor kept, a big one would only hold memory.
        std::optional<QString> html = std::move(message.html);
        message.html.reset();
        // Reading the HTML and cutting a body of megabytes into pages are passes over all of it:
        // not on the UI thread.
        auto cut = [text = message.text, html = std::move(html)] {
            QString body = mailBodyText(text, html);
            MailBodyPages pages = MailBodyPages::of(body);
            return std::make_pair(std::move(body), std::move(pages));
        };
        // The message lives in the coroutine's frame, so it survives this wait without the screen.
        // One check of self after both awaits is enough, as nothing between them uses a member.
        std::pair<QString, MailBodyPages> body = co_await runOffUiThread(std::move(cut));
        if (!self)
            co_return;
        // The pages were cut from exactly this string, so the two must be handed on together. The
        // text kept in message_ is therefore the one shown, also when it came from HTML.
        message.text = std::move(body.first);
        show(message, std::move(body.second));
    } catch (const std::exception&) {
        if (!self)
            co_return;
        failed_ = true;
        pages_->setCurrentWidget(failedPage_);
    }
}

void MailDetailScreen::show(const MailMessageEntity& message, MailBodyPages pages)
{
    // Stored first: form() answers Loaded from here on, and the retranslate() at the end reads the
    // subject, names and date from it.
    message_ = message;
    for (HoverIconButton* button : {reply_, move_, unread_, delete_})
        button->show();
    chips_->clear();
    for (const MailAttachmentEntity& attachment : message.attachments) {
        // The sender names the file: no control may show "invoicehs.pdf" for "invoice\u202Efdp.sh".
        auto* chip = new MailChip(isolatedName(attachment.filename), m::kAttachmentGlyph, clock_);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setToolTip(isolatedName(attachment.filename));
        // The attachment is captured by value, because the message passed in does not outlive the
        // load while the chip can be clicked much later.
        connect(chip, &QAbstractButton::clicked, this, [this, attachment] {
            auto open = [](QPointer<MailDetailScreen> self, MailAttachmentEntity attachment) -> QCoro::Task<> {
                if (!self)
                    co_return;
                // The lambda captures nothing and gets the screen and the attachment as
                // parameters, which live in the coroutine's frame until the download ends. The
                // path that comes back is not needed here.
                auto opening = self->openAttachment(attachment);
                co_await std::move(opening);
            };
            startDetached(open(this, attachment), QStringLiteral("[MailDetail]"));
        });
        chips_->addChip(chip);
    }
    chips_->setVisible(!message.attachments.isEmpty());
    // The body gets the text with its pages before its page is made current, so the page never
    // appears without its content.
    body_->setBody(message.text, std::move(pages));
    pages_->setCurrentWidget(loadedPage_);
    // Fills in the title, From, To and date, which were skipped as long as there was no message.
    retranslate();
}

// Writes every text that depends on the language, the message's header included, so a language
// change needs no new load. It is also called before the screen has a localization or a message,
// and then does only what is possible.
void MailDetailScreen::retranslate()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    reply_->setToolTip(t->mailReply());
    move_->setToolTip(t->mailMoveTo());
    unread_->setToolTip(t->mailMarkUnread());
    delete_->setToolTip(t->mailDelete());
    bar_->backButton()->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    body_->retranslate();
    if (!message_) {
        bar_->setTitle({});
        return;
    }
    // Subject, From and To are the sender's words too, so they pass through isolatedName() like
    // the file names.
    bar_->setTitle(isolatedName(message_->subject));
    from_->setText(isolatedName(message_->from));
    to_->setText(t->mailTo() + QStringLiteral(": ") + isolatedName(message_->to));
    // A message without recipients (a server that names none) shows no empty "To:".
    to_->setVisible(!message_->to.trimmed().isEmpty());
    // The date is formatted first and its digits are then adapted to the reader's language.
    date_->setText(readerDigits(mail_format::fullDate(message_->date), languageCodeOf(this)));
}

// The texts come from the localization above the screen, which it meets only once placed.
void MailDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
    recolor();
}

void MailDetailScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolor();
    QWidget::changeEvent(event);
}

// Changes a single colour role in a copy of each child's palette and leaves the other roles as
// they are. The screen's own palette is not set, so this does not raise a new PaletteChange on it.
void MailDetailScreen::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    for (QLabel* label : {from_, to_, date_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == from_ ? c.textPrimary : c.textSecondary);
        label->setPalette(palette);
    }
    if (auto* divider = findChild<QFrame*>(QStringLiteral("divider"))) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, c.border);
        divider->setPalette(palette);
    }
    body_->recolor();
}

void MailDetailScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// Unlike in the compose screen, Escape closes at once, since there is nothing typed here to lose.
void MailDetailScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        popMailPage(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MailDetailScreen::reply()
{
    Navigator* navigator = Navigator::of(this);
    if (!message_ || !navigator)
        return;
    // These keys and types are the ones MailComposeArgs::fromRoute() reads, and a wrong type would
    // make it throw. A message without an id gives a null QVariant, which is read there as "not
    // given".
    QVariantMap extra{
        {QStringLiteral("replyTo"), mail_format::extractAddress(message_->from)},
        {QStringLiteral("replySubject"), mail_format::replySubject(message_->subject)},
        {QStringLiteral("replyMessageId"), message_->messageId ? QVariant(*message_->messageId) : QVariant()}};
    navigator->push(QString::fromLatin1(routes::kMailCompose), extra);
}

// Asks for the folders, lets the user choose one in a bottom sheet, and then moves the message. If
// the folders cannot be loaded, no sheet opens and the page stays as it is.
QCoro::Task<> MailDetailScreen::moveMessage()
{
    QPointer<MailDetailScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    // Folder and uid are copied now, since they are used again after awaits during which the
    // screen may be closed.
    const QString folder = folder_;
    const std::int64_t uid = uid_;
    QList<MailFolderEntity> folders;
    try {
        auto task = repository->getFolders();
        QList<MailFolderEntity> loaded = co_await std::move(task);
        folders = std::move(loaded);
    } catch (const std::exception&) {
        co_return;
    }
    // The folder the message is already in is not offered. If it was the only one, the list
    // becomes empty and no sheet is shown.
    folders.removeIf([&folder](const MailFolderEntity& f) { return f.path == folder; });
    const AppLocalizations* t = self ? mailTextsOf(self) : nullptr;
    if (!self || !t || folders.isEmpty())
        co_return;

    // Made only after the checks above, because it has no parent yet that would delete it on an
    // early return.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("moveSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);
    auto* heading = plainLabel(17, 700, content);
    heading->setText(t->mailMoveTo());
    heading->setContentsMargins(16, 0, 16, 8);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(self).textPrimary);
    heading->setPalette(palette);
    column->addWidget(heading);
    for (const MailFolderEntity& target : folders) {
        auto* row = new MoveRow(mail_format::folderGlyph(target), mail_format::folderDisplayName(target, *t), content);
        row->setObjectName(QStringLiteral("moveRow"));
        // The row keeps its own copy of the path. With the sheet's content as context, the
        // connection ends when that content is destroyed.
        connect(row, &QAbstractButton::clicked, content, [content, path = target.path] {
            if (BottomSheet* sheet = BottomSheet::of(content))
                sheet->close(QVariant(path));
        });
        column->addWidget(row);
    }
    BottomSheet* sheet = BottomSheet::show(self, content);
    QCoro::Task<QVariant> closing = sheet->result();
    const QVariant choice = co_await closing;
    // A sheet closed without choosing a row gives no valid value, and the message stays where it
    // is.
    if (!self || !choice.isValid())
        co_return;
    const QString target = choice.toString();
    try {
        auto task = repository->moveMessage(uid, folder, target);
        co_await std::move(task);
    } catch (const std::exception&) {
        if (self)
            TransientBar::show(self, mailTextsOf(self)->error(), &AppColorsExtension::error, &self->clock_);
        co_return;
    }
    if (!self)
        co_return;
    TransientBar::show(self, mailTextsOf(self)->mailMoved(), &AppColorsExtension::primary, &self->clock_);
    // Moving and deleting report the same result, because in both cases the message has left the
    // folder it was opened from.
    popMailPage(self, QString::fromLatin1(kMailResultRemoved));
}

// Closes the page only when the server has accepted the change. On failure the page stays open
// without a message.
QCoro::Task<> MailDetailScreen::markUnread()
{
    QPointer<MailDetailScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    try {
        auto task = repository->setSeen(uid_, false, folder_);
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return;
    }
    if (self)
        popMailPage(self, QString::fromLatin1(kMailResultUnread));
}

// Deletes without asking first. The page closes only on success; after a failure it stays open and
// the button can be used again.
QCoro::Task<> MailDetailScreen::deleteMessage()
{
    QPointer<MailDetailScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    try {
        auto task = repository->deleteMessage(uid_, folder_);
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return;
    }
    if (self)
        popMailPage(self, QString::fromLatin1(kMailResultRemoved));
}

// Downloads the file, writes it through files_ and opens it. Returns the written path, or an empty
// string when the download or the writing failed.
QCoro::Task<QString> MailDetailScreen::openAttachment(MailAttachmentEntity attachment)
{
    std::shared_ptr<IMailRepository> repository = repository_;
    // After the download only locals are used, so the file is still written and opened if the page
    // was closed meanwhile.
    const MailAttachmentFiles files = files_;
    const std::int64_t uid = uid_;
    QByteArray bytes;
    try {
        auto task = repository->downloadAttachment(uid, attachment.index, folder_);
        QByteArray downloaded = co_await std::move(task);
        bytes = std::move(downloaded);
    } catch (const std::exception&) {
        co_return QString();
    }
    // The name comes from the sender and is passed on unchanged, together with the uid. An empty
    // path means nothing was written, so nothing is opened.
    const QString path = files.write(uid, attachment.filename, bytes);
    if (!path.isEmpty())
        files.open(path);
    co_return path;
}

}  // namespace zorva
