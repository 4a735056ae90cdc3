/*
 * Runs the form in which a mail is written: it prefills the fields from the route's arguments or a
 * stored draft, collects files under one size limit, and ends by sending, saving a draft or
 * closing. The slow steps are coroutines on the UI thread that hand reading and encoding to
 * workers. Each one that comes back to the screen holds a QPointer to it and checks that after an
 * await, while the data it needs meanwhile is copied into locals. The flags sending_, closing_ and
 * sent_ keep a second send or question from starting and stop a sent mail from being offered as a
 * draft.
 */
#include "app/features/mail/presentation/mail_compose_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/files/incoming_file_refusal.h"
#include "app/core/files/incoming_files.h"
#include "app/core/router/route_table.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/mail/presentation/mail_app_bar.h"
#include "app/features/mail/presentation/mail_bloc.h"
#include "app/features/mail/presentation/mail_chip_flow.h"
#include "app/features/mail/presentation/mail_folder_bar.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/file_dialogs/file_dialogs_plugin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <stdexcept>

namespace zorva {

namespace m = mail_metrics;

Q_LOGGING_CATEGORY(lcMailCompose, "zorva.mail.compose")

namespace {

// Reads one value of the route's extra map. A missing or null value gives nullopt, while a present
// one of another type throws, so a caller's mistake does not pass for "not given". Any T other
// than QString is read as an integer.
template <typename T> std::optional<T> extraOf(const RouteState& state, const QString& key)
{
    const QVariant value = state.extraValue(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, QString>) {
        if (value.typeId() != QMetaType::QString)
            throw std::invalid_argument("compose extra: a text was expected");
        return value.toString();
    } else {
        // The integer may have been stored in any of these four widths, depending on the caller's
        // type, so all are accepted and widened to 64 bits.
        const int type = value.typeId();
        if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt
            && type != QMetaType::ULongLong)
            throw std::invalid_argument("compose extra: an integer was expected");
        return value.toLongLong();
    }
}

}  // namespace

MailComposeArgs MailComposeArgs::fromRoute(const RouteState& state)
{
    MailComposeArgs args;
    args.replyTo = extraOf<QString>(state, QStringLiteral("replyTo"));
    args.replySubject = extraOf<QString>(state, QStringLiteral("replySubject"));
    args.replyMessageId = extraOf<QString>(state, QStringLiteral("replyMessageId"));
    args.draftUid = extraOf<std::int64_t>(state, QStringLiteral("draftUid"));
    args.draftFolder = extraOf<QString>(state, QStringLiteral("draftFolder"));
    return args;
}

MailComposeScreen::MailComposeScreen(std::shared_ptr<IMailRepository> repository, MailComposeArgs args,
                                     engine::FileDialogsPlugin* fileDialogs, Clock& clock, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), args_(std::move(args)), fileDialogs_(fileDialogs),
      clock_(clock)
{
    setObjectName(QStringLiteral("MailComposeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new MailAppBar(true, this);
    // Back goes through handleClose() and not straight to popMailPage(), so that unsent content is
    // asked about first.
    connect(bar_, &MailAppBar::backRequested, this,
            [this] { startDetached(handleClose(), QStringLiteral("[MailCompose]")); });
    attach_ = new HoverIconButton(m::kClipGlyph, &AppColorsExtension::textSecondary, m::kBarButton);
    attach_->setObjectName(QStringLiteral("attachAction"));
    connect(attach_, &QAbstractButton::clicked, this, &MailComposeScreen::pickFile);
    bar_->addAction(attach_);
    send_ = new HoverIconButton(m::kSendGlyph, &AppColorsExtension::primary, m::kBarButton);
    send_->setObjectName(QStringLiteral("sendAction"));
    connect(send_, &QAbstractButton::clicked, this, [this] { startDetached(send(), QStringLiteral("[MailCompose]")); });
    bar_->addAction(send_);
    auto* sending = new ProgressSpinner(20);
    // send() looks the spinner up by this name and uses the result unchecked, so the name must be
    // the same there.
    sending->setObjectName(QStringLiteral("sendingSpinner"));
    sending->hide();
    bar_->addAction(sending);
    outer->addWidget(bar_);

    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(m::kPagePadding, m::kPagePadding, m::kPagePadding, m::kPagePadding);
    column->setSpacing(10);
    // The label follows the language: the decoration is rebuilt on every theme change too.
    auto field = [form](const char* name, QString (AppLocalizations::*label)() const) {
        // The label is passed as a pointer to a member function, not as text, so each rebuild of
        // the decoration asks the current localization again. Before the screen has one, the label
        // is empty.
        auto* box = new AppTextField(
            [label](const QWidget* w) {
                const AppLocalizations* t = mailTextsOf(w);
                return InputDecoration::fromTheme(themeOf(w), t ? (t->*label)() : QString());
            },
            form);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    to_ = field("toField", &AppLocalizations::mailTo);
    to_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    to_->setText(args_.replyTo.value_or(QString()));
    subject_ = field("subjectField", &AppLocalizations::mailSubject);
    subject_->setText(args_.replySubject.value_or(QString()));
    column->addWidget(to_);
    column->addWidget(subject_);
    chips_ = new MailChipFlow(8, form);
    chips_->setObjectName(QStringLiteral("attachmentChips"));
    chips_->hide();
    column->addWidget(chips_);
    body_ = new QPlainTextEdit(form);
    body_->setObjectName(QStringLiteral("bodyField"));
    body_->setFrameShape(QFrame::NoFrame);
    body_->setFont(AppFonts::inter(15));
    // With the viewport unfilled, the background that paintEvent() draws shows behind the text.
    body_->viewport()->setAutoFillBackground(false);
    column->addWidget(body_, 1);
    outer->addWidget(form, 1);

    retranslate();
    // The reply's prefill is already in the fields here. A draft replaces it once the message has
    // arrived, so the widgets must all exist before this starts.
    if (args_.draftUid)
        startDetached(loadDraft(), QStringLiteral("[MailCompose]"));
}

// Needs args_.draftUid to be set, which the constructor checks. The text arrives first and fills
// the fields, then the files are fetched one after another, and each shows as a chip as soon as it
// is there.
QCoro::Task<> MailComposeScreen::loadDraft()
{
    QPointer<MailComposeScreen> self(this);
    // This copy keeps the repository alive through the awaits even if the screen is closed. The
    // uid and folder are copied for the same reason.
    std::shared_ptr<IMailRepository> repository = repository_;
    const std::int64_t uid = *args_.draftUid;
    const QString folder = args_.draftFolder.value_or(QStringLiteral("INBOX"));
    QList<MailAttachmentEntity> attachments;
    try {
        auto task = repository->getMessage(uid, folder);
        MailMessageEntity draft = co_await std::move(task);
        if (!self)
            co_return;
        to_->setText(draft.to);
        subject_->setText(draft.subject);
        body_->setPlainText(draft.text);
        attachments = draft.attachments;
    } catch (const std::exception&) {
        // The fields keep what they hold.
        co_return;
    }
    // The draft's files come back as they were saved, within the same limit as files picked here.
    for (const MailAttachmentEntity& attachment : attachments) {
        QByteArray bytes;
        try {
            auto task = repository->downloadAttachment(uid, attachment.index, folder);
            QByteArray downloaded = co_await std::move(task);
            bytes = std::move(downloaded);
        } catch (const std::exception& e) {
            qCWarning(lcMailCompose).noquote() << "[MailCompose] a draft's attachment did not load:" << e.what();
            // A file that fails is left out and the next one is tried. Only locals are used on
            // this path, because self has not been checked since the await.
            continue;
        }
        if (!self)
            co_return;
        // The first file that would pass the limit ends the loop, so later ones are not tried even
        // if they are smaller. With 6,000,000 bytes attached, a file of 5,000,000 makes
        // 11,000,000, over 10,485,760, and stops it.
        if (totalBytes() + bytes.size() > kMaxAttachmentBytes) {
            refuseTooLarge();
            break;
        }
        attachments_.append(Attachment{std::move(bytes), attachment.filename});
        rebuildChips();
    }
}

qint64 MailComposeScreen::totalBytes() const
{
    // Summed afresh on each call, so there is no counter to keep in step when files are added or
    // removed. These are the raw sizes, before Base64.
    qint64 total = 0;
    for (const Attachment& a : attachments_)
        total += a.bytes.size();
    return total;
}

// Decides whether handleClose() asks or closes at once. The recipient is not looked at, so an
// address alone does not bring up the question. After a successful send the attached files no
// longer count.
bool MailComposeScreen::hasDraftContent() const
{
    // Attached files are kept with a draft, so they alone are worth asking about.
    return mail_format::hasDraftContent(subject_->text(), body_->toPlainText(), sent_)
        || (!sent_ && !attachments_.isEmpty());
}

// Reads the member list only before its first await and uses locals after it, so the screen may be
// destroyed while the worker encodes. The order of the files is kept.
QCoro::Task<QList<MailOutgoingAttachment>> MailComposeScreen::outgoingAttachments() const
{
    if (attachments_.isEmpty())
        co_return QList<MailOutgoingAttachment>();
    // The worker gets its own (shared) copies: the list may change while it encodes.
    const QList<Attachment> files = attachments_;
    auto encode = [files] {
        QList<MailOutgoingAttachment> outgoing;
        outgoing.reserve(files.size());
        // Base64 turns every 3 bytes into 4 characters, so one file of the full 10,485,760 bytes
        // becomes 13,981,016 characters. The size limit applies to the bytes before this step.
        for (const Attachment& a : files)
            outgoing.append(MailOutgoingAttachment{a.bytes.toBase64(), a.filename});
        return outgoing;
    };
    QList<MailOutgoingAttachment> outgoing = co_await runOffUiThread(std::move(encode));
    co_return outgoing;
}

// Only tells the user. The callers leave the list of attachments as it was.
void MailComposeScreen::refuseTooLarge()
{
    if (const AppLocalizations* t = mailTextsOf(this))
        TransientBar::show(this, t->mailAttachmentsTooLarge(), &AppColorsExtension::error, &clock_);
}

void MailComposeScreen::pickFile()
{
    // Without a dialog plugin the attach button does nothing.
    if (!fileDialogs_)
        return;
    // The dialog answers through a callback, by which time the screen may have been closed.
    QPointer<MailComposeScreen> self(this);
    fileDialogs_->openFiles(engine::FileDialogOptions{}, [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        // The refusal, if any, is on the bar; nothing else waits for the outcome.
        auto attach = [](QPointer<MailComposeScreen> screen, QString path) -> QCoro::Task<> {
            if (screen)
                co_await screen->attachFile(path);
        };
        // Only the first chosen path is attached. The coroutine lambda captures nothing: screen
        // and path are parameters, which are copied into the coroutine's frame. Captures would
        // live in the lambda object, which is gone when this callback returns, possibly before the
        // file has been read.
        startDetached(attach(self, paths.first()), QStringLiteral("[MailCompose]"));
    });
}

QCoro::Task<bool> MailComposeScreen::attachFile(QString path)
{
    QPointer<MailComposeScreen> self(this);
    // The size decides first: a file larger than the room left is refused before anything is read.
    const qint64 room = kMaxAttachmentBytes - totalBytes();
    // The limit passed is what is left, not the whole: with 9,000,000 bytes attached the room is
    // 1,485,760.
    incoming_files::ReadFile read = co_await incoming_files::readAll(path, room, clock_);
    if (!self)
        co_return false;
    if (read.problem == IncomingFileProblem::TooLarge) {
        refuseTooLarge();
        co_return false;
    }
    // Any other problem also leaves no bytes. The refusal text is built from the path and the
    // problem, so the size is passed as 0.
    if (!read.bytes) {
        if (const AppLocalizations* t = mailTextsOf(this))
            TransientBar::show(this, incomingFileRefusal(*t, IncomingFile{path, 0, read.problem}),
                               &AppColorsExtension::error, &clock_);
        co_return false;
    }
    // Another file may have come in while this one was read.
    if (totalBytes() + read.bytes->size() > kMaxAttachmentBytes) {
        // Two files of 6,000,000 bytes attached at the same time both start with the full room of
        // 10,485,760. The first to finish is added, and the second finds 12,000,000 here and is
        // refused.
        refuseTooLarge();
        co_return false;
    }
    // Only the file's name is kept, so the user's folders do not go out with the mail.
    attachments_.append(Attachment{std::move(*read.bytes), QFileInfo(path).fileName()});
    rebuildChips();
    co_return true;
}

// Makes the row of chips match attachments_, and has to follow every change of that list. Each
// chip's handler holds the index its file had when the chip was made. Of three files, removing the
// one at 1 moves the last from 2 to 1, so the old handlers no longer fit and all chips are made
// anew.
void MailComposeScreen::rebuildChips()
{
    chips_->clear();
    for (qsizetype i = 0; i < attachments_.size(); ++i) {
        auto* chip = new MailChip(attachments_[i].filename, m::kCloseGlyph, clock_);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setToolTip(attachments_[i].filename);
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            if (i < attachments_.size())
                attachments_.removeAt(i);
            rebuildChips();
        });
        chips_->addChip(chip);
    }
    // An empty row is hidden so that the form leaves no gap for it.
    chips_->setVisible(!attachments_.isEmpty());
}

// Sends what the fields hold at this moment and then, if the mail continued a draft, removes that
// draft. Success closes the screen; a failure brings the Send button back with all content in
// place.
QCoro::Task<> MailComposeScreen::send()
{
    const QString to = to_->text().trimmed();
    // Without a recipient nothing happens, and neither does a second call while one is under way.
    if (to.isEmpty() || sending_)
        co_return;
    QPointer<MailComposeScreen> self(this);
    // Set before the first await, so a second click during encoding already meets the check above.
    sending_ = true;
    send_->hide();
    bar_->findChild<ProgressSpinner*>(QStringLiteral("sendingSpinner"))->show();
    // What the fields hold when Send is pressed is what goes out.
    const QString subject = subject_->text().trimmed();
    const QString text = body_->toPlainText();
    const std::optional<QString> replyTo = args_.replyMessageId;
    std::shared_ptr<IMailRepository> repository = repository_;
    // Read now: the screen may be gone when the send returns.
    const std::optional<std::int64_t> sentDraftUid = args_.draftUid;
    const QString draftFolder = args_.draftFolder.value_or(QStringLiteral("INBOX"));
    // The mail goes out also when the screen closes meanwhile.
    QCoro::Task<QList<MailOutgoingAttachment>> encoding = outgoingAttachments();
    // The screen is not checked after this await on purpose: from here to the check of self only
    // locals are used, so the mail goes out even if the page is gone.
    QList<MailOutgoingAttachment> outgoing = co_await std::move(encoding);
    QString failure;
    try {
        auto task = repository->sendMessage(to, subject, text, replyTo, std::move(outgoing));
        co_await std::move(task);
    } catch (const std::exception& e) {
        failure = mailFailureText(e);
        // An empty failure means success below, so an exception without a text must be given one.
        if (failure.isEmpty())
            failure = QStringLiteral("error");
    }
    if (failure.isEmpty() && sentDraftUid) {
        // The draft has gone out: it leaves the drafts folder. A failure leaves it there, which
        // loses nothing.
        const std::int64_t draftUid = *sentDraftUid;
        // The mail is already out at this point, so an error in removing the draft is only logged.
        // Reporting it as a failed send would invite sending the mail twice.
        try {
            auto task = repository->deleteMessage(draftUid, draftFolder);
            co_await std::move(task);
        } catch (const std::exception& e) {
            qCWarning(lcMailCompose).noquote() << "[MailCompose] the sent draft stays in its folder:" << e.what();
        }
    }
    if (!self)
        co_return;
    const AppLocalizations* t = mailTextsOf(this);
    if (failure.isEmpty()) {
        // sending_ stays true after success, so this screen cannot send again while it is being
        // closed.
        sent_ = true;
        if (t)
            TransientBar::show(this, t->mailSent(), &AppColorsExtension::primary, &clock_);
        popMailPage(this, QString::fromLatin1(kMailResultChanged));
        co_return;
    }
    // Clearing the flag and swapping spinner and button back allows another try.
    sending_ = false;
    send_->show();
    bar_->findChild<ProgressSpinner*>(QStringLiteral("sendingSpinner"))->hide();
    if (t)
        TransientBar::show(this,
                           mail_format::isSendLimitFailure(failure) ? t->mailSendLimitReached() : t->mailSendFailed(),
                           &AppColorsExtension::error, &clock_);
}

// Serves both the back button and Escape. With nothing worth keeping it closes at once. Otherwise
// the dialog has three outcomes: true saves the draft and closes, false closes without saving, and
// an answer without a value leaves the screen as it was.
QCoro::Task<> MailComposeScreen::handleClose()
{
    if (closing_)
        co_return;
    if (!hasDraftContent()) {
        popMailPage(this);
        co_return;
    }
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        co_return;
    QPointer<MailComposeScreen> self(this);
    // Keeps a second Escape or back click from opening another dialog over this one.
    closing_ = true;
    ConfirmationDialog::Spec spec;
    spec.title = t->mailSaveDraft();
    // The dialog's cancel button is the one that discards, so a false answer means "delete" and
    // not "stay".
    spec.cancelLabel = t->delete_();
    spec.confirmLabel = t->save();
    ConfirmationDialog* dialog = ConfirmationDialog::show(this, spec);
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant answer = co_await closing;
    if (!self)
        co_return;
    // Cleared before the answer is looked at, so that the user can ask to close again after
    // staying or after a failed save.
    closing_ = false;
    if (!answer.isValid())
        co_return;
    if (answer.toBool()) {
        std::shared_ptr<IMailRepository> repository = repository_;
        const QString to = to_->text().trimmed();
        const QString subject = subject_->text().trimmed();
        const QString text = body_->toPlainText();
        // The uid of the draft being continued goes along with the save; for a new mail it is
        // empty.
        const std::optional<std::int64_t> draftUid = args_.draftUid;
        QCoro::Task<QList<MailOutgoingAttachment>> encoding = outgoingAttachments();
        QList<MailOutgoingAttachment> outgoing = co_await std::move(encoding);
        try {
            auto task = repository->saveDraft(to, subject, text, draftUid, std::move(outgoing));
            co_await std::move(task);
        } catch (const std::exception& e) {
            // Closing now would lose what was written: stay, with the reason.
            if (self) {
                const AppLocalizations* tr = mailTextsOf(self);
                // Only an ApiException brings a message of its own to localize. Any other
                // exception is shown as the general error.
                const auto* api = dynamic_cast<const ApiException*>(&e);
                const QString reason =
                    localizedErrorMessage(self, api ? api->message() : QStringLiteral("error.general"));
                if (tr)
                    TransientBar::show(self, tr->errorWithMessage(reason), &AppColorsExtension::error, &self->clock_);
            }
            co_return;
        }
        if (!self)
            co_return;
        if (const AppLocalizations* tr = mailTextsOf(self))
            TransientBar::show(self, tr->mailDraftSaved(), &AppColorsExtension::primary, &self->clock_);
        popMailPage(self, QString::fromLatin1(kMailResultChanged));
        co_return;
    }
    // Discarding makes no call to the repository, so a draft opened from the server is not deleted
    // by it.
    popMailPage(self);
}

// Safe to call at any time after the widgets exist: without a localization it does nothing, and it
// changes labels and hints but never what the user typed.
void MailComposeScreen::retranslate()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    bar_->setTitle(t->mailCompose());
    // This text is looked up in Qt's own QFileDialog translations and stays "Back" when none is
    // loaded.
    bar_->backButton()->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    InputDecoration toDecoration = InputDecoration::fromTheme(themeOf(this), t->mailTo());
    to_->setDecoration(toDecoration);
    InputDecoration subjectDecoration = InputDecoration::fromTheme(themeOf(this), t->mailSubject());
    subject_->setDecoration(subjectDecoration);
    body_->setPlaceholderText(t->mailBody());
}

// The texts come from the localization above the screen, which it meets only once placed.
void MailComposeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
    recolor();
}

// Sets the palette of the body only, not of the screen, so it does not raise another PaletteChange
// here and call itself again.
void MailComposeScreen::recolor()
{
    QPalette palette = body_->palette();
    palette.setColor(QPalette::Text, AppColors::of(this).textPrimary);
    palette.setColor(QPalette::PlaceholderText, AppColors::of(this).textSecondary);
    body_->setPalette(palette);
}

void MailComposeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

void MailComposeScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

// Escape arrives here when the focused child has not used it, and then acts like the back button.
void MailComposeScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        startDetached(handleClose(), QStringLiteral("[MailCompose]"));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorva
