#pragma once

#include "app/features/mail/domain/mail_repository.h"

#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class Clock;
class MailAppBar;

// The passwords that outside mail programs use instead of the account's: the list with the
// settings a mail program needs, creation under a name (the new password is shown once, in a
// sheet, and kept nowhere else) and revocation after a question.
class MailAppPasswordsScreen : public QWidget {
    Q_OBJECT
public:
    MailAppPasswordsScreen(std::shared_ptr<IMailRepository> repository, Clock& clock, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    const QList<MailAppPasswordEntity>& passwords() const { return passwords_; }
    const std::optional<MailAccountEntity>& account() const { return account_; }
    QWidget* addButton() const { return add_; }
    // The rows' widgets, in list order.
    QList<QWidget*> rows() const;
    // The settings card; null when none is shown.
    QWidget* settingsCard() const;

    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> revoke(MailAppPasswordEntity entry);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();
    void showPasswordOnce(const QString& label, const QString& password);

    std::shared_ptr<IMailRepository> repository_;
    Clock& clock_;
    QList<MailAppPasswordEntity> passwords_;
    std::optional<MailAccountEntity> account_;
    bool loading_ = true;

    MailAppBar* bar_;
    QStackedLayout* pages_;
    QWidget* loadingPage_;
    QScrollArea* scroll_;
    QWidget* add_;
};

// Puts a secret on the system clipboard marked so that clipboard managers do not keep it.
void copySecretToClipboard(const QString& secret);

}  // namespace zorva
