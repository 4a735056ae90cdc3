#pragma once

#include "app/features/groups/domain/group_roles.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QScrollArea;

namespace zorva {

class Clock;
class GroupMembersModel;
class GroupsBloc;
class GroupsMessenger;
class ImageCache;
class ImagePicker;
class ProgressSpinner;
class ToggleSwitch;

namespace group_widgets {
class ActionTile;

class AvatarView;
class Card;
class PageBar;
class ThemedLabel;
}  // namespace group_widgets

// "/dashboard/messenger/{id}/settings": one group as its members see it, and its administration
// for its managers. It keeps no copy of the group: every rebuild reads the conversation from the
// messenger and the members from the groups' state holder, and every change is an event to one of
// them, which calls the server and reloads. Which controls show follows the who-sees-what table of
// `group_roles`. Switches show only what the state holds; a tap sends the change and the switch
// follows once the state does.
class GroupSettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        ImageCache* images = nullptr;
        std::shared_ptr<ImagePicker> picker;
        // Posts the picked picture (JPEG) and answers its address on the server.
        std::function<QCoro::Task<QString>(QByteArray)> uploadAvatar;
        // Opens the conversation's shared media over `from`; the media row is hidden while unset.
        std::function<void(QWidget* from, QString conversationId)> openSharedMedia;
        Clock* clock = nullptr;
    };

    GroupSettingsScreen(QString conversationId, GroupsMessenger& messenger, GroupsBloc& groups, Services services,
                        QWidget* parent = nullptr);

    QString myRole() const { return myRole_; }
    bool isUploading() const { return uploading_; }
    // Whether the control is on screen (the member rows' manage buttons through `manageableRows`).
    bool showsControl(group_roles::Control control) const;
    QList<int> manageableRows() const;
    QListView* membersView() const { return members_; }
    GroupMembersModel* membersModel() const { return model_; }

    // The actions behind the controls, as a tap runs them.
    void tapMember(int row, bool onManageButton);
    void showChangeRoleSheet(int row);
    void confirmRemoveMember(int row);
    void showAutoDeletePicker();
    void confirmLeaveGroup();
    void confirmDeleteGroup();
    QCoro::Task<> uploadAvatar();
    void editGroupName();
    void editDescription();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void retranslate();
    void setUploading(bool on);
    void resizeMembers();

    QString conversationId_;
    GroupsMessenger& messenger_;
    GroupsBloc& groups_;
    Services services_;
    std::optional<ConversationEntity> conversation_;
    QString myRole_ = QStringLiteral("MEMBER");
    bool uploading_ = false;

    group_widgets::PageBar* bar_;
    QScrollArea* scroll_;
    // Header.
    group_widgets::AvatarView* avatar_;
    ProgressSpinner* spinner_;
    QWidget* cameraBadge_;
    QWidget* nameRow_;
    group_widgets::ThemedLabel* name_;
    QWidget* namePencil_;
    group_widgets::ThemedLabel* countChip_;
    // Description.
    group_widgets::Card* descriptionCard_;
    group_widgets::ThemedLabel* descriptionHeading_;
    group_widgets::ThemedLabel* descriptionText_;
    QWidget* descriptionPencil_;
    QWidget* descriptionPlus_;
    // Members.
    group_widgets::ThemedLabel* membersHeading_;
    QWidget* addMembers_;
    group_widgets::ThemedLabel* addMembersLabel_;
    QListView* members_;
    GroupMembersModel* model_;
    // Media and notifications.
    group_widgets::ActionTile* media_;
    group_widgets::ActionTile* mute_;
    ToggleSwitch* muteSwitch_;
    // Settings.
    group_widgets::Card* settingsCard_;
    group_widgets::ThemedLabel* settingsHeading_;
    group_widgets::ActionTile* adminOnly_;
    ToggleSwitch* adminOnlySwitch_;
    group_widgets::ActionTile* topics_;
    ToggleSwitch* topicsSwitch_;
    group_widgets::ActionTile* autoDelete_;
    // Leave and delete.
    group_widgets::ActionTile* leave_;
    group_widgets::ActionTile* delete_;
};

}  // namespace zorva
