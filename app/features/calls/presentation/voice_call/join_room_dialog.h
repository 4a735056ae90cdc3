#pragma once

#include "app/features/calls/data/calls_remote_data_source.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorva {

// The public room's join dialog: who invites (avatar letter, name), the room's title, and a
// password field when the room has one. "Enter" (or Enter in the field) accepts with the field's
// text; it is not closed by clicking outside. Outside text is shown as plain text.
class JoinRoomDialog : public QDialog {
    Q_OBJECT
public:
    explicit JoinRoomDialog(std::optional<PublicRoomInfo> info, QWidget* parent = nullptr);

    // The entered password; empty without a password field.
    QString password() const;
    // The letter of the avatar: the creator name's first, upper case, "?" without a name.
    static QString avatarLetter(const std::optional<QString>& creatorName);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    std::optional<PublicRoomInfo> info_;
    QLabel* avatar_;
    QLabel* creator_;
    QLabel* invites_;
    QLabel* title_;
    QLabel* protected_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* cancel_;
    QPushButton* enter_;
};

// The guest-name dialog: the name a guest joins under; "Enter" does nothing while the trimmed
// name is empty.
class GuestNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit GuestNameDialog(std::optional<QString> creatorName, QWidget* parent = nullptr);

    QString name() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void tryAccept();

    QLabel* title_;
    QLabel* creator_;
    QLineEdit* name_;
    QPushButton* cancel_;
    QPushButton* enter_;
};

}  // namespace zorva
