#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QStandardItemModel;

namespace zorva {

// The content of the new-chat sheet: four entries (find a user, create a group, create a channel,
// find a channel), each with a round gradient badge, then the user's direct chats as contacts.
// The contacts are taken once, when the sheet is made.
class NewChatSheet : public QWidget {
    Q_OBJECT
public:
    enum class Entry { NewChat, NewGroup, CreateChannel, FindChannel };

    // `contacts`: the direct conversations, in the state's order (archived ones included).
    explicit NewChatSheet(std::vector<ConversationEntity> contacts, QWidget* parent = nullptr);

    // Every DIRECT conversation of `conversations`, in their order.
    static std::vector<ConversationEntity> contactsOf(const std::vector<ConversationEntity>& conversations);
    // The share of the window's height the sheet opens at.
    double initialHeightFactor() const { return contacts_.empty() ? 0.30 : 0.60; }
    static constexpr double kMaxHeightFactor = 0.85;

    QWidget* entryButton(Entry entry) const;
    QListView* contactList() const { return list_; }
    int contactCount() const { return int(contacts_.size()); }
    void chooseContact(int row);

signals:
    void entryChosen(zorva::NewChatSheet::Entry entry);
    void contactChosen(const QString& conversationId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    std::vector<ConversationEntity> contacts_;
    QList<QWidget*> entries_;
    QLabel* contactsLabel_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
};

// The channel dialog's form: the name (focused) and an optional description of up to three lines.
// Create with a blank name does nothing; otherwise `submitted` carries both texts trimmed.
class CreateChannelForm : public QWidget {
    Q_OBJECT
public:
    explicit CreateChannelForm(QWidget* parent = nullptr);
    ~CreateChannelForm() override;

    QWidget* nameField() const;
    QWidget* descriptionField() const;
    void setName(const QString& name);
    void setDescription(const QString& description);
    void create();

signals:
    void submitted(const QString& name, const QString& description);
    void cancelled();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    class Private;
    std::unique_ptr<Private> d_;
};

}  // namespace zorva
