#pragma once

#include "app/core/widgets/modal_overlay.h"
#include "app/features/calls/data/calls_remote_data_source.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorva {

// The public room's join dialog, a card in the window like the other questions of the call: who
// invites (avatar letter, name), the room's title, and a password field when the room has one.
// "Enter", the one filled button (or Enter in the field), closes it with the field's text (empty
// without a field); "Cancel" and Escape close it without a result; a click outside keeps it.
// Outside text is shown as plain text.
class JoinRoomDialog : public ModalOverlay {
    Q_OBJECT
public:
    static JoinRoomDialog* show(QWidget* anchor, std::optional<PublicRoomInfo> info);

    // The entered password; empty without a password field.
    QString password() const;
    QPushButton* enterButton() const { return enter_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The letter of the avatar: the creator name's first, upper case, "?" without a name.
    static QString avatarLetter(const std::optional<QString>& creatorName);

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    JoinRoomDialog(QWidget* anchor, std::optional<PublicRoomInfo> info);
    void retranslate();
    void enter();

    std::optional<PublicRoomInfo> info_;
    QWidget* card_;
    QLabel* avatar_;
    QLabel* creator_;
    QLabel* invites_;
    QLabel* title_;
    QLabel* protected_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* cancel_;
    QPushButton* enter_;
};

// The guest-name dialog, a card in the window: the name a guest joins under. "Enter" does nothing
// while the trimmed name is empty; it closes the dialog with the name, "Cancel" and Escape without.
class GuestNameDialog : public ModalOverlay {
    Q_OBJECT
public:
    static GuestNameDialog* show(QWidget* anchor, std::optional<QString> creatorName);

    QString name() const;
    QLineEdit* nameField() const { return name_; }

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    GuestNameDialog(QWidget* anchor, std::optional<QString> creatorName);
    void retranslate();
    void tryAccept();

    QWidget* card_;
    QLabel* title_;
    QLabel* creator_;
    QLineEdit* name_;
    QPushButton* cancel_;
    QPushButton* enter_;
};

}  // namespace zorva
