#pragma once

#include "app/features/mail/domain/mail_repository.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class AppTextField;
class Clock;
class ClockTimer;
class LinkTextButton;
class LoadingButton;
class ProgressSpinner;
class SecureStorageService;
class TextBlock;

// Lets a user without a mailbox choose the local part of an address and create it, or put the
// choice off. Each change of the field asks the server about the trimmed, lower-cased candidate
// after 400 ms of quiet (3 characters at least); only an answer for the field's current candidate
// is shown, so "Create address" always stands for the name in the field. After a creation or
// "Later" it goes on to `nextLocation()`.
class MailAddressSetupScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinLength = 3;
    static constexpr int kDebounceMs = 400;

    MailAddressSetupScreen(std::shared_ptr<IMailRepository> repository, std::shared_ptr<SecureStorageService> secure,
                           Clock& clock, std::function<QString()> nextLocation, QWidget* parent = nullptr);
    ~MailAddressSetupScreen() override;

    AppTextField* field() const { return field_; }
    LoadingButton* createButton() const { return create_; }
    LinkTextButton* laterButton() const { return later_; }
    // The status line's text; empty when there is none.
    QString statusText() const;
    const std::optional<QString>& status() const { return status_; }
    bool isChecking() const { return inFlight_ > 0; }
    bool canCreate() const;

    QCoro::Task<> create();
    QCoro::Task<> later();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onChanged();
    QCoro::Task<> check(QString candidate);
    QString candidate() const;
    void render();
    void goNext();

    std::shared_ptr<IMailRepository> repository_;
    std::shared_ptr<SecureStorageService> secure_;
    Clock& clock_;
    std::function<QString()> nextLocation_;
    std::unique_ptr<ClockTimer> timer_;
    std::optional<QString> status_;
    int inFlight_ = 0;
    bool creating_ = false;
    QString echoed_;

    TextBlock* title_;
    TextBlock* body_;
    AppTextField* field_;
    ProgressSpinner* checking_;
    TextBlock* statusLine_;
    LoadingButton* create_;
    LinkTextButton* later_;
};

}  // namespace zorva
