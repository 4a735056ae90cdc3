#pragma once

#include "app/features/mail/domain/mail_repository.h"
#include "app/features/mail/presentation/mail_attachment_files.h"
#include "app/features/mail/presentation/mail_body_pages.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace zorva {

class Clock;
class HoverIconButton;
class MailAppBar;
class MailBodyView;
class MailChipFlow;

// One message of the mailbox: sender, recipients, date, attachments and the plain-text body
// (never the HTML). Reply, move, mark unread and delete from the bar; an attachment opens with the
// system's application (a program only shows its folder). The message is loaded once; it is
// decoded and its body cut into pages off the UI thread, and the body shows its first page until
// the user asks for all of it (MailBodyView), so a message of megabytes opens at once.
class MailDetailScreen : public QWidget {
    Q_OBJECT
public:
    MailDetailScreen(std::shared_ptr<IMailRepository> repository, std::int64_t uid, QString folder,
                     MailAttachmentFiles files, Clock& clock, QWidget* parent = nullptr);

    enum class Form { Loading, Failed, Loaded };
    Form form() const;
    const std::optional<MailMessageEntity>& message() const { return message_; }
    MailAppBar* appBar() const { return bar_; }
    QPlainTextEdit* bodyView() const;
    MailBodyView* body() const { return body_; }
    MailChipFlow* attachmentChips() const { return chips_; }
    HoverIconButton* replyAction() const { return reply_; }
    HoverIconButton* moveAction() const { return move_; }
    HoverIconButton* unreadAction() const { return unread_; }
    HoverIconButton* deleteAction() const { return delete_; }

    void reply();
    QCoro::Task<> moveMessage();
    QCoro::Task<> markUnread();
    QCoro::Task<> deleteMessage();
    // Downloads the attachment, writes it under the message's directory and opens it; answers the
    // written path (empty when a step failed).
    QCoro::Task<QString> openAttachment(MailAttachmentEntity attachment);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> load();
    void show(const MailMessageEntity& message, MailBodyPages pages);
    void retranslate();
    // The labels and the divider carry colours of their own.
    void recolor();

    std::shared_ptr<IMailRepository> repository_;
    std::int64_t uid_;
    QString folder_;
    MailAttachmentFiles files_;
    Clock& clock_;
    std::optional<MailMessageEntity> message_;
    bool failed_ = false;

    MailAppBar* bar_;
    HoverIconButton* reply_;
    HoverIconButton* move_;
    HoverIconButton* unread_;
    HoverIconButton* delete_;
    QStackedLayout* pages_;
    QWidget* loadingPage_;
    QWidget* failedPage_;
    QWidget* loadedPage_;
    QLabel* from_;
    QLabel* to_;
    QLabel* date_;
    MailChipFlow* chips_;
    MailBodyView* body_;
};

}  // namespace zorva
