#pragma once

#include "app/features/messenger/domain/user_search_entity.h"

#include <QWidget>

#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class GroupsBloc;
class GroupsMessenger;
class ImageCache;

namespace group_widgets {
class Chip;
class FilledButton;
class PageBar;
class ThemedLabel;
class UserPickRow;
}  // namespace group_widgets

// "/dashboard/messenger/create-group": a new group in two steps on one page. First the user finds
// people (the shared user search, sent at once from two characters on) and picks at least one;
// then names the group. The picked users keep the order they were picked in, each once. When the
// group exists the page gives way to its chat; the new id is then forgotten, so the page opened
// again does not follow it a second time.
class CreateGroupScreen : public QWidget {
    Q_OBJECT
public:
    CreateGroupScreen(GroupsMessenger& messenger, GroupsBloc& groups, ImageCache* images, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QLineEdit* nameField() const { return name_; }
    bool isNameStep() const { return nameStep_; }
    const std::vector<UserSearchEntity>& selection() const { return selected_; }
    QList<group_widgets::UserPickRow*> resultRows() const;
    QList<group_widgets::Chip*> chips() const;
    // The text shown instead of results; empty while results or nothing show.
    QString resultsMessage() const;
    group_widgets::FilledButton* nextButton() const { return next_; }
    group_widgets::FilledButton* createButton() const { return create_; }

    void toggleUser(const UserSearchEntity& user);
    void goToNameStep();
    void createGroup();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void rebuildResults();
    void rebuildChips();
    void onGroupsState();
    void refreshButtons();

    GroupsMessenger& messenger_;
    GroupsBloc& groups_;
    ImageCache* images_;
    std::vector<UserSearchEntity> selected_;
    bool nameStep_ = false;
    std::optional<QString> seenNewConversation_;
    group_widgets::PageBar* bar_;
    QStackedWidget* steps_;
    // Step 1.
    QWidget* chipsBox_;
    QLineEdit* search_;
    group_widgets::ThemedLabel* message_;
    QVBoxLayout* results_;
    group_widgets::FilledButton* next_;
    // Step 2.
    QLineEdit* name_;
    group_widgets::ThemedLabel* count_;
    QWidget* nameChipsBox_;
    group_widgets::FilledButton* create_;
};

}  // namespace zorva
