#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace zorva {

class GroupsBloc;
class GroupsMessenger;
class ImageCache;

namespace group_widgets {
class PageBar;
class ThemedLabel;
class UserPickRow;
}  // namespace group_widgets

// "/dashboard/messenger/{id}/add-members": finds users through the shared search (at once, from two
// characters on) and adds the picked ones to the group in one go. People already in the group are
// not listed; a pick stays picked across searches and is sent even when no longer listed. Adding
// closes the page at once, without waiting for the server.
class AddGroupMembersScreen : public QWidget {
    Q_OBJECT
public:
    AddGroupMembersScreen(QString conversationId, GroupsMessenger& messenger, GroupsBloc& groups, ImageCache* images,
                          QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QList<group_widgets::UserPickRow*> resultRows() const;
    const QStringList& selection() const { return selected_; }
    QWidget* addAction() const { return action_; }
    void toggle(const QString& userId);
    void add();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QString conversationId_;
    GroupsMessenger& messenger_;
    GroupsBloc& groups_;
    ImageCache* images_;
    QStringList selected_;
    group_widgets::PageBar* bar_;
    QWidget* action_;
    QLineEdit* search_;
    group_widgets::ThemedLabel* count_;
    QVBoxLayout* rows_;
};

}  // namespace zorva
