#pragma once

#include "app/features/mail/domain/mail_repository.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QPlainTextEdit;

namespace zorva::engine {
class FileDialogsPlugin;
}

namespace zorva {

class AppTextField;
class Clock;
class HoverIconButton;
class MailAppBar;
class MailChipFlow;
struct RouteState;

// What the compose screen is opened with: a reply's prefill, or a stored draft to continue.
struct MailComposeArgs {
    std::optional<QString> replyTo;
    std::optional<QString> replySubject;
    std::optional<QString> replyMessageId;
    std::optional<std::int64_t> draftUid;
    std::optional<QString> draftFolder;

    // From the route's extra map; a present value of the wrong type throws std::invalid_argument.
    static MailComposeArgs fromRoute(const RouteState& state);
};

// Writes one message: recipient, subject, body and attached files (10,485,760 bytes in all). Send
// goes once at a time; leaving with unsent text asks whether to keep it as a draft on the server,
// and a draft that could not be saved keeps the screen open with its content.
class MailComposeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxAttachmentBytes = 10 * 1024 * 1024;

    struct Attachment {
        QByteArray bytes;
        QString filename;
    };

    MailComposeScreen(std::shared_ptr<IMailRepository> repository, MailComposeArgs args,
                      engine::FileDialogsPlugin* fileDialogs, Clock& clock, QWidget* parent = nullptr);

    AppTextField* toField() const { return to_; }
    AppTextField* subjectField() const { return subject_; }
    QPlainTextEdit* bodyField() const { return body_; }
    MailAppBar* appBar() const { return bar_; }
    HoverIconButton* sendAction() const { return send_; }
    HoverIconButton* attachAction() const { return attach_; }
    const QList<Attachment>& attachments() const { return attachments_; }
    bool isSending() const { return sending_; }
    qint64 totalBytes() const;
    bool hasDraftContent() const;

    // Opens the file dialog and attaches the chosen file if the total allows it.
    void pickFile();
    // Attaches the file at `path` when it is a regular file: its size is checked before anything
    // is read, and it is read off the UI thread. False when refused (the bar says why).
    QCoro::Task<bool> attachFile(QString path);
    QCoro::Task<> send();
    // A back request: closes at once, or asks "Save draft?" first.
    QCoro::Task<> handleClose();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> loadDraft();
    void retranslate();
    void recolor();
    void rebuildChips();
    void refuseTooLarge();
    // The attachments as the server takes them, encoded on a worker: Base64 of 10 MB takes longer
    // than a frame.
    QCoro::Task<QList<MailOutgoingAttachment>> outgoingAttachments() const;

    std::shared_ptr<IMailRepository> repository_;
    MailComposeArgs args_;
    engine::FileDialogsPlugin* fileDialogs_;
    Clock& clock_;
    QList<Attachment> attachments_;
    bool sending_ = false;
    bool sent_ = false;
    bool closing_ = false;

    MailAppBar* bar_;
    HoverIconButton* attach_;
    HoverIconButton* send_;
    AppTextField* to_;
    AppTextField* subject_;
    MailChipFlow* chips_;
    QPlainTextEdit* body_;
};

}  // namespace zorva
