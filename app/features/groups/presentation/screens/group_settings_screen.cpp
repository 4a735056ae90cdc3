/*
 * Builds a scrolling settings page for one group conversation and keeps it in step with two
 * sources: the messenger, which holds the conversation with its role and mute state, and the bloc,
 * which holds the member list. The constructor creates the widgets once; a change signal from
 * either source runs rebuild, which refreshes the cached conversation and role and writes texts,
 * switch values and visibility again. Taps on the avatar, name, description and member rows arrive
 * through one event filter, while the tiles use button signals. Edits go out as bloc events or
 * messenger calls, so a new value appears on the page when the source reports it back. Sheets
 * answer later through a signal or an awaited result, so their handlers keep ids and copies
 * instead of rows or references.
 */
#include "app/features/groups/presentation/screens/group_settings_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/platform/image_picker.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/toggle_switch.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/presentation/widgets/group_members_model.h"
#include "app/features/groups/presentation/widgets/group_sheets.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
namespace icons = groups_icons;
using namespace group_widgets;
using group_roles::Control;

namespace {

// Handled failures of the avatar change are logged under this category, so Qt's logging rules can
// switch them by this name.
Q_LOGGING_CATEGORY(lcGroupSettings, "zorva.groups.settings")

const QColor kOrange(0xFF, 0x98, 0x00);

// A small glyph that reacts to nothing itself: the taps belong to what it sits on.
GlyphIcon* decoration(char32_t glyph, int size, const ThemedColor& color, QWidget* parent, const QString& name)
{
    auto* icon = new GlyphIcon(glyph, size, color, parent);
    icon->setObjectName(name);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

// The switch is a child of the tile and sits in its trailing slot. It handles its own clicks, so a
// tile that should toggle as a whole also needs its clicked signal connected to the switch's
// click().
ToggleSwitch* switchIn(ActionTile* tile, const QString& name)
{
    auto* toggle = new ToggleSwitch(tile);
    toggle->setObjectName(name);
    tile->setTrailing(toggle);
    return toggle;
}

// Shows `value` without sending anything.
void showValue(ToggleSwitch* toggle, bool value)
{
    // setChecked emits toggled when the value changes, and the blocker holds that back until the
    // end of this function. The handlers in this screen listen to clicked, which setChecked does
    // not emit, so refreshing a switch cannot start a request.
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(value);
}

// The tiles of one card, with a thin rule between them.
Card* cardOf(QWidget* parent, std::initializer_list<QWidget*> rows)
{
    auto* card = new Card(parent);
    // Adding a row to the card's layout makes the card its parent, so callers may create the tiles
    // with a different parent first. The order of the list is the order from top to bottom.
    for (QWidget* row : rows)
        card->column()->addWidget(row);
    return card;
}

// The camera badge on a manager's avatar: a primary disc ringed in the card colour.
class CameraBadge : public QWidget {
public:
    explicit CameraBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cameraBadge"));
        setFixedSize(30, 30);
        // The badge lies over the avatar box's corner. Being transparent to the mouse, it lets a
        // tap there reach the box, where the event filter is installed.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read from the theme on each paint instead of being stored, so a repaint after a theme
        // change picks up the new colours.
        const AppColorsExtension& c = AppColors::of(this);
        p.setPen(QPen(c.card, 2));
        p.setBrush(c.primary);
        // A 2 px pen is centred on the outline, 1 px to each side. Shrinking the 30 px rectangle
        // by 1 px per edge gives a 28 px ellipse whose ring reaches exactly 30 px; without the
        // inset the ring would be cut off at the widget's edges.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintIcon(p, QRectF(rect()), groups_icons::camera, 16, Qt::white);
    }
};

}  // namespace

// The messenger and the bloc are held by reference and not owned, so both must outlive the screen.
// The services are moved into the member, so the body has to read services_ and not the parameter,
// which is already moved from.
GroupSettingsScreen::GroupSettingsScreen(QString conversationId, GroupsMessenger& messenger, GroupsBloc& groups,
                                         Services services, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), messenger_(messenger), groups_(groups),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("GroupSettingsScreen"));
    // bar_ is handed over here and dereferenced in retranslate, so this has to run before the call
    // at the end of the constructor.
    QVBoxLayout* col = pageColumn(this, bar_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so the word-wrapped name and description break
    // again when the window is resized.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    body->setSpacing(m::kCardGap);
    scroll_->setWidget(content);
    col->addWidget(scroll_, 1);

    // 1. Header.
    auto* header = new Card(content);
    header->column()->setContentsMargins(m::kCardPadding, 20, m::kCardPadding, 20);
    header->column()->setSpacing(10);
    // The box has no layout: the avatar, spinner and badge overlap and are placed by hand.
    // Siblings created later are stacked higher, so the badge stays above the picture. The filter
    // sits on the box because rebuild hides the avatar during an upload, while the box remains.
    auto* avatarBox = new QWidget(header);
    avatarBox->setObjectName(QStringLiteral("groupAvatar"));
    avatarBox->setFixedSize(m::kHeaderAvatar, m::kHeaderAvatar);
    avatarBox->installEventFilter(this);
    avatar_ = new AvatarView(m::kHeaderAvatar, services_.images, avatarBox);
    spinner_ = new ProgressSpinner(32, avatarBox);
    spinner_->setObjectName(QStringLiteral("avatarSpinner"));
    // Centres the 32 px spinner by splitting the remaining space in two; a 100 px box would place
    // it at 34, 34. If the spinner size changes, both terms must change with it.
    spinner_->move((m::kHeaderAvatar - 32) / 2, (m::kHeaderAvatar - 32) / 2);
    spinner_->hide();
    auto* badge = new CameraBadge(avatarBox);
    // Subtracting the badge's own 30 px puts it flush with the bottom right corner of the box.
    badge->move(m::kHeaderAvatar - 30, m::kHeaderAvatar - 30);
    cameraBadge_ = badge;
    header->column()->addWidget(avatarBox, 0, Qt::AlignHCenter);
    nameRow_ = new QWidget(header);
    nameRow_->setObjectName(QStringLiteral("groupNameRow"));
    nameRow_->installEventFilter(this);
    auto* nameLine = new QHBoxLayout(nameRow_);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(6);
    name_ = new ThemedLabel({}, 22, 700, &AppColorsExtension::textPrimary, nameRow_);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    // The release has to land on nameRow_, the object that eventFilter compares with. The label
    // would otherwise be the widget under the pointer.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    namePencil_ = decoration(icons::edit, 18, &AppColorsExtension::primary, nameRow_, QStringLiteral("namePencil"));
    // The stretches on both sides keep the name and its pencil together in the middle. When
    // rebuild hides the pencil, the name is centred alone.
    nameLine->addStretch();
    nameLine->addWidget(name_);
    nameLine->addWidget(namePencil_);
    nameLine->addStretch();
    header->column()->addWidget(nameRow_);
    countChip_ = new ThemedLabel({}, 13, 600, &AppColorsExtension::primary, header);
    countChip_->setObjectName(QStringLiteral("participantsChip"));
    countChip_->setContentsMargins(12, 4, 12, 4);
    header->column()->addWidget(countChip_, 0, Qt::AlignHCenter);
    body->addWidget(header);

    // 2. Description.
    descriptionCard_ = new Card(content);
    descriptionCard_->setObjectName(QStringLiteral("descriptionCard"));
    // The whole card is the tap target, so the heading, text and glyphs in it are made transparent
    // to the mouse.
    descriptionCard_->installEventFilter(this);
    descriptionCard_->column()->setContentsMargins(m::kCardPadding, 14, m::kCardPadding, 14);
    descriptionCard_->column()->setSpacing(8);
    auto* descriptionTop = new QHBoxLayout;
    descriptionTop->setSpacing(8);
    descriptionTop->addWidget(decoration(icons::info, 20, &AppColorsExtension::primary, descriptionCard_, {}));
    descriptionHeading_ = new ThemedLabel({}, 15, 600, &AppColorsExtension::textPrimary, descriptionCard_);
    descriptionHeading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    descriptionTop->addWidget(descriptionHeading_, 1);
    descriptionPencil_ = decoration(icons::edit, 18, &AppColorsExtension::primary, descriptionCard_,
                                    QStringLiteral("descriptionPencil"));
    descriptionPlus_ =
        decoration(icons::add, 20, &AppColorsExtension::primary, descriptionCard_, QStringLiteral("descriptionPlus"));
    descriptionTop->addWidget(descriptionPencil_);
    descriptionTop->addWidget(descriptionPlus_);
    descriptionCard_->column()->addLayout(descriptionTop);
    descriptionText_ = new ThemedLabel({}, 14, 400, &AppColorsExtension::textSecondary, descriptionCard_);
    descriptionText_->setObjectName(QStringLiteral("descriptionText"));
    descriptionText_->setWordWrap(true);
    descriptionText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    descriptionCard_->column()->addWidget(descriptionText_);
    body->addWidget(descriptionCard_);

    // 3. Members.
    auto* membersCard = new Card(content);
    auto* membersTop = new QHBoxLayout;
    membersTop->setContentsMargins(m::kCardPadding, 6, m::kCardPadding, 6);
    membersTop->setSpacing(8);  // the heading's icon does not touch its text
    membersTop->addWidget(decoration(icons::people, 20, &AppColorsExtension::primary, membersCard, {}));
    membersHeading_ = new ThemedLabel({}, 15, 600, &AppColorsExtension::textPrimary, membersCard);
    membersHeading_->setObjectName(QStringLiteral("membersHeading"));
    membersTop->addWidget(membersHeading_, 1);
    auto* add = new GlyphToolButton(icons::personAdd, &AppColorsExtension::primary, 20, membersCard);
    add->setObjectName(QStringLiteral("addMembersButton"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setCursor(Qt::PointingHandCursor);
    // The id is escaped before it goes into the route, so that a character such as a slash in it
    // cannot split the path into more segments.
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId_)
                            + QStringLiteral("/add-members"));
    });
    addMembers_ = add;
    membersTop->addWidget(add);
    membersCard->column()->addLayout(membersTop);
    members_ = new QListView(membersCard);
    members_->setObjectName(QStringLiteral("membersList"));
    members_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the size for the rest. This holds only while the
    // delegate gives all rows the same height, which resizeMembers also relies on.
    members_->setUniformItemSizes(true);
    members_->setMouseTracking(true);
    members_->setSelectionMode(QAbstractItemView::NoSelection);
    members_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    members_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    members_->viewport()->setAutoFillBackground(false);
    members_->setAutoFillBackground(false);
    members_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    model_ = new GroupMembersModel(this);
    members_->setModel(model_);
    // A view does not take ownership of its delegate or its model, so each gets a parent: the list
    // for the delegate, the screen for the model.
    members_->setItemDelegate(new GroupMemberDelegate(services_.images, members_));
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // not see the taps on rows.
    members_->viewport()->installEventFilter(this);
    membersCard->column()->addWidget(members_);
    body->addWidget(membersCard);

    // 4. Media and notifications.
    media_ = new ActionTile(icons::perm_media, &AppColorsExtension::primary, content);
    media_->setObjectName(QStringLiteral("mediaTile"));
    media_->setChevron(true);
    // openSharedMedia is an optional callback. rebuild hides the tile when it is empty, and the
    // check here keeps a click from calling an empty function.
    connect(media_, &QAbstractButton::clicked, this, [this] {
        if (services_.openSharedMedia)
            services_.openSharedMedia(this, conversationId_);
    });
    mute_ = new ActionTile(icons::volumeUp, &AppColorsExtension::primary, content);
    mute_->setObjectName(QStringLiteral("muteTile"));
    muteSwitch_ = switchIn(mute_, QStringLiteral("muteSwitch"));
    // By the time clicked arrives the switch has already flipped, so it is first put back to the
    // last known value and then the request goes out. If mute is off and the user taps, on is
    // true, the switch shows off again, and it moves when rebuild reads the new state. A refused
    // request therefore leaves no false position behind.
    connect(muteSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        showValue(muteSwitch_, conversation_ && conversation_->isMuted);
        if (on)
            messenger_.mute(conversationId_);
        else
            messenger_.unmute(conversationId_);
    });
    // A tap anywhere on the tile becomes a click on the switch, so both ways run the same handler.
    // A click made on the switch is consumed there and does not reach the tile, which would flip
    // it a second time.
    connect(mute_, &QAbstractButton::clicked, muteSwitch_, &QAbstractButton::click);
    body->addWidget(cardOf(content, {media_, mute_}));

    // 5. Settings.
    settingsCard_ = new Card(content);
    settingsCard_->setObjectName(QStringLiteral("settingsCard"));
    auto* settingsTop = new QHBoxLayout;
    settingsTop->setContentsMargins(m::kCardPadding, 6, m::kCardPadding, 2);
    settingsTop->setSpacing(8);
    settingsTop->addWidget(decoration(icons::settings, 20, &AppColorsExtension::primary, settingsCard_, {}));
    settingsHeading_ = new ThemedLabel({}, 15, 600, &AppColorsExtension::textPrimary, settingsCard_);
    settingsTop->addWidget(settingsHeading_, 1);
    settingsCard_->column()->addLayout(settingsTop);
    adminOnly_ = new ActionTile(icons::shield, &AppColorsExtension::primary, settingsCard_);
    adminOnly_->setObjectName(QStringLiteral("adminOnlyTile"));
    adminOnlySwitch_ = switchIn(adminOnly_, QStringLiteral("adminOnlySwitch"));
    topics_ = new ActionTile(icons::topic, &AppColorsExtension::primary, settingsCard_);
    topics_->setObjectName(QStringLiteral("topicsTile"));
    topicsSwitch_ = switchIn(topics_, QStringLiteral("topicsSwitch"));
    // This switch is backed by the conversation's slowMode field, both when it is read here and in
    // rebuild and when it is sent. As with mute, the old value is shown until the bloc's change
    // comes back.
    connect(adminOnlySwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        showValue(adminOnlySwitch_, conversation_ && conversation_->slowMode);
        groups_.add(UpdateGroupSettings{.conversationId = conversationId_, .slowMode = on});
    });
    connect(topicsSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        showValue(topicsSwitch_, conversation_ && conversation_->topicsEnabled);
        // Only the named field is given a value; the others in the event keep their defaults. Each
        // switch thus sends its own setting and not a snapshot of the rest, which might be out of
        // date.
        groups_.add(UpdateGroupSettings{.conversationId = conversationId_, .topicsEnabled = on});
    });
    connect(adminOnly_, &QAbstractButton::clicked, adminOnlySwitch_, &QAbstractButton::click);
    connect(topics_, &QAbstractButton::clicked, topicsSwitch_, &QAbstractButton::click);
    autoDelete_ = new ActionTile(icons::timer, &AppColorsExtension::primary, settingsCard_);
    autoDelete_->setObjectName(QStringLiteral("autoDeleteTile"));
    autoDelete_->setChevron(true);
    connect(autoDelete_, &QAbstractButton::clicked, this, [this] { showAutoDeletePicker(); });
    for (QWidget* tile :
         {static_cast<QWidget*>(adminOnly_), static_cast<QWidget*>(topics_), static_cast<QWidget*>(autoDelete_)})
        settingsCard_->column()->addWidget(tile);
    body->addWidget(settingsCard_);

    // 6. Leave and delete.
    leave_ = new ActionTile(icons::exit, kOrange, content);
    leave_->setObjectName(QStringLiteral("leaveTile"));
    leave_->setTitleColor(kOrange);
    connect(leave_, &QAbstractButton::clicked, this, [this] { confirmLeaveGroup(); });
    delete_ = new ActionTile(icons::deleteIcon, &AppColorsExtension::error, content);
    delete_->setObjectName(QStringLiteral("deleteTile"));
    delete_->setTitleColor(&AppColorsExtension::error);
    connect(delete_, &QAbstractButton::clicked, this, [this] { confirmDeleteGroup(); });
    body->addWidget(cardOf(content, {leave_, delete_}));
    body->addStretch(1);

    // Both sources lead to the same full rebuild, without checking which group changed, so rebuild
    // must stay cheap and repeatable. With this as context object the connections end when the
    // screen is destroyed.
    connect(&messenger_, &GroupsMessenger::changed, this, [this] { rebuild(); });
    connect(&groups_, &BlocBase::stateChanged, this, [this] { rebuild(); });
    // Sent after the connections are made, so the resulting state change cannot be missed, and
    // after the widgets exist, because rebuild touches nearly all of them.
    groups_.add(LoadGroupMembers{conversationId_});
    // Last, because it sets texts on widgets from every section above and then runs the first
    // rebuild. Until the members arrive, that rebuild shows a count of 0.
    retranslate();
}

// Answers from the widgets themselves and not from the role table, so it reports what the page
// really shows after the latest rebuild.
bool GroupSettingsScreen::showsControl(Control control) const
{
    // isVisibleTo asks whether the widget would be visible if the content widget were, so the
    // answer is right even before the screen is shown. It also notices a hidden parent between the
    // two, such as a card around a tile.
    const auto visible = [this](const QWidget* w) { return w && !w->isHidden() && w->isVisibleTo(scroll_->widget()); };
    switch (control) {
    case Control::AvatarChange: return visible(cameraBadge_);
    case Control::NameChange: return visible(namePencil_);
    case Control::DescriptionChange: return visible(descriptionPencil_) || visible(descriptionPlus_);
    case Control::AddMembers: return visible(addMembers_);
    // Managing has no widget of its own, since the button is drawn inside the rows. It counts as
    // shown when at least one row is manageable.
    case Control::ManageMembers: return !manageableRows().isEmpty();
    case Control::SettingsCard: return visible(settingsCard_);
    case Control::MediaAndMute: return visible(mute_);
    case Control::LeaveGroup: return visible(leave_);
    case Control::DeleteGroup: return visible(delete_);
    }
    // Reached only with a value outside the listed cases. The switch has no default, so a compiler
    // that checks enum switches can point at a control added later.
    return false;
}

QList<int> GroupSettingsScreen::manageableRows() const
{
    QList<int> rows;
    for (int i = 0; i < model_->rowCount(); ++i)
        if (model_->isManageable(i))
            rows << i;
    return rows;
}

// Sets the texts that depend on the language alone and leaves those that also depend on data to
// rebuild. Without localizations it returns early, and the labels stay as they were until a later
// LanguageChange calls it again.
void GroupSettingsScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->title()->setText(t->groupInfo());
    media_->setTitle(t->groupMediaAndFiles());
    mute_->setTitle(t->muteNotifications());
    settingsHeading_->setText(t->groupSettingsTitle());
    adminOnly_->setTitle(t->messengerAdminOnly());
    adminOnly_->setSubtitle(t->messengerAdminOnlyDesc());
    topics_->setTitle(t->messengerTopics());
    topics_->setSubtitle(t->messengerTopicsDesc());
    autoDelete_->setTitle(t->messengerAutoDelete());
    leave_->setTitle(t->leaveGroup());
    delete_->setTitle(t->deleteGroup());
    // addMembers_ is stored under a more general type without setText. The cast is valid because
    // the constructor puts a GlyphToolButton there and nothing here replaces it.
    static_cast<QToolButton*>(addMembers_)->setText(t->addMembers());
    rebuild();
}

// Can run at any time and any number of times: it rereads both sources and derives each value from
// scratch, so no caller has to say what changed. Switches are written through showValue to keep
// this one-way.
void GroupSettingsScreen::rebuild()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The cached copy is what the switch handlers and the editors read between rebuilds. It may be
    // absent, for instance when the messenger does not know the id, so each use below has a
    // fallback: empty text, off, or 0 days.
    conversation_ = messenger_.conversation(conversationId_);
    myRole_ = group_roles::effectiveRole(conversation_ ? conversation_->myRole : std::nullopt);
    // One role table decides on glyphs, cursors and cards here and on taps in eventFilter, so a
    // control that looks editable and one that reacts follow the same rule.
    const auto shows = [this](Control c) { return group_roles::shows(myRole_, c); };
    const auto& all = groups_.state().groupMembers;
    const auto found = all.find(conversationId_);
    // A group whose members are not loaded has no entry and counts as an empty list. The vector is
    // copied because the state is read-only, and the copy is later moved into the model.
    std::vector<GroupMemberEntity> members = found != all.end() ? found->second : std::vector<GroupMemberEntity>{};
    // Taken now because the vector is moved into the model further down, after which its size says
    // nothing. The heading and the chip both use this number.
    const int count = int(members.size());

    // Header.
    const QString name = conversation_ ? conversation_->name.value_or(QString()) : QString();
    avatar_->set(conversation_ ? conversation_->avatarUrl.value_or(QString()) : QString(), {}, icons::group);
    // The picture and the spinner swap places according to uploading_. As the flag is a member, a
    // rebuild caused by some other change during an upload keeps the spinner.
    avatar_->setVisible(!uploading_);
    spinner_->setVisible(uploading_);
    cameraBadge_->setVisible(shows(Control::AvatarChange));
    avatar_->parentWidget()->setCursor(shows(Control::AvatarChange) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    name_->setText(isolatedName(name));
    namePencil_->setVisible(shows(Control::NameChange));
    nameRow_->setCursor(shows(Control::NameChange) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    countChip_->setText(t->participantsCount(count));

    // Description.
    const QString description = conversation_ ? conversation_->description.value_or(QString()) : QString();
    const bool manager = shows(Control::DescriptionChange);
    // Three outcomes: with text, the text is shown and managers get a pencil; without text,
    // managers see an invitation to add one and a plus; without text, other roles see a plain
    // notice. Pencil and plus are never shown together.
    if (!description.isEmpty()) {
        descriptionHeading_->setText(t->groupDescription());
        descriptionText_->setText(description);
        descriptionText_->show();
        descriptionPencil_->setVisible(manager);
        descriptionPlus_->hide();
    } else {
        descriptionHeading_->setText(manager ? t->groupAddDescription() : t->groupNoDescription());
        descriptionText_->hide();
        descriptionPencil_->hide();
        descriptionPlus_->setVisible(manager);
    }
    descriptionCard_->setCursor(manager ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // Members.
    membersHeading_->setText(t->groupMembers(count));
    addMembers_->setVisible(shows(Control::AddMembers));
    // The role and the user's own id go in with the members, since the model is later asked which
    // rows are manageable and which one is the user. The height is recalculated only when set
    // returns true, which spares a relayout on the other rebuilds.
    if (model_->set(std::move(members), myRole_, messenger_.currentUserId()))
        resizeMembers();

    // Media and notifications.
    media_->setVisible(bool(services_.openSharedMedia));
    const bool muted = conversation_ && conversation_->isMuted;
    mute_->setGlyph(muted ? icons::volumeOff : icons::volumeUp);
    mute_->setSubtitle(muted ? t->muted() : QString());
    showValue(muteSwitch_, muted);

    // Settings.
    settingsCard_->setVisible(shows(Control::SettingsCard));
    showValue(adminOnlySwitch_, conversation_ && conversation_->slowMode);
    showValue(topicsSwitch_, conversation_ && conversation_->topicsEnabled);
    // A missing value and 0 both mean off. With 7 stored the subtitle takes the text for 7 days;
    // with nothing stored it takes the off text.
    const int days = conversation_ ? conversation_->autoDeleteDays.value_or(0) : 0;
    autoDelete_->setSubtitle(days == 0 ? t->messengerAutoDeleteOff() : t->messengerAutoDeleteDays(days));

    leave_->setVisible(shows(Control::LeaveGroup));
    delete_->setVisible(shows(Control::DeleteGroup));
}

// An empty list gives height 0. The list's own scroll bars are switched off, so
// m::kMemberRowHeight has to match the height the delegate uses: a smaller number would cut off
// the last rows and a larger one would leave a gap.
void GroupSettingsScreen::resizeMembers()
{
    // The card grows with the list, so the page scrolls as one; the view still paints only the
    // rows in sight.
    members_->setFixedHeight(model_->rowCount() * m::kMemberRowHeight);
}

void GroupSettingsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void GroupSettingsScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
}

// Acts on the release of the left button and passes other events on. The role is asked again at
// each tap, because the filters stay installed for all roles and rebuild changes only the glyphs
// and the cursor.
bool GroupSettingsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    if (watched == members_->viewport()) {
        const QModelIndex index = members_->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            // The button is painted by the delegate and is no widget, so the tap is tested against
            // the rectangle the delegate computes. The layout direction goes in so that the area
            // can follow a right-to-left layout.
            const QRect manage =
                GroupMemberDelegate::manageButtonRect(members_->visualRect(index), members_->layoutDirection());
            tapMember(index.row(), manage.contains(mouse->position().toPoint()));
        }
        // Also returned for a tap that hits no row. The list never sees a left release, so its own
        // clicked signal must not be relied on.
        return true;
    }
    // The badge's parent is the avatar box, which has no member of its own. Moving the badge to a
    // different parent would break this comparison.
    if (watched == cameraBadge_->parentWidget() && group_roles::shows(myRole_, Control::AvatarChange)) {
        startDetached(uploadAvatar(), QStringLiteral("[GroupSettings] avatar"));
        return true;
    }
    if (watched == nameRow_ && group_roles::shows(myRole_, Control::NameChange)) {
        editGroupName();
        return true;
    }
    if (watched == descriptionCard_ && group_roles::shows(myRole_, Control::DescriptionChange)) {
        editDescription();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The order of the checks matters. The manage button wins when the row is manageable; a tap on
// that area in another row falls through and counts as a tap on the row. The user's own row does
// nothing, and the rest open a profile.
void GroupSettingsScreen::tapMember(int row, bool onManageButton)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    if (onManageButton && model_->isManageable(row)) {
        showChangeRoleSheet(row);
        return;
    }
    if (model_->isMe(row))
        return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(QStringLiteral("/dashboard/user/") + escapePathSegment(model_->member(row).userId));
}

void GroupSettingsScreen::showChangeRoleSheet(int row)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || row < 0 || row >= model_->rowCount() || !model_->isManageable(row))
        return;
    // A copy, because the sheet stays open while rebuild may replace the model's members. A
    // reference would then point into the old list.
    const GroupMemberEntity member = model_->member(row);
    std::vector<group_sheets::Option> options;
    // The choices and their order depend on the user's role and on the member's. The last number
    // of each option is what the closing handler switches on: 0 for admin, 1 for member, 2 for
    // removal.
    for (const group_roles::RoleOption option : group_roles::roleSheetOptions(myRole_, member.role)) {
        switch (option) {
        case group_roles::RoleOption::MakeAdmin:
            options.push_back({icons::shield, roleColor(GroupMemberEntity::kAdmin), t->groupRoleAdmin(),
                               group_roles::kAdminDescription, false, false, QStringLiteral("makeAdmin"), 0});
            break;
        case group_roles::RoleOption::MakeMember:
            options.push_back({icons::person, roleColor(GroupMemberEntity::kMember), t->groupRoleMember(),
                               group_roles::kMemberDescription, false, false, QStringLiteral("makeMember"), 1});
            break;
        case group_roles::RoleOption::Remove:
            options.push_back({icons::personRemove,
                               &AppColorsExtension::error,
                               t->removeMember(),
                               {},
                               true,
                               false,
                               QStringLiteral("removeMember"),
                               2});
            break;
        }
    }
    BottomSheet* sheet = group_sheets::showOptions(this, 0, &AppColorsExtension::primary,
                                                   group_roles::memberSheetName(member), t->changeRole(), options);
    sheet->setObjectName(QStringLiteral("roleSheet"));
    QPointer<GroupSettingsScreen> self(this);
    connect(sheet, &ModalOverlay::closed, this, [this, self, member](const QVariant& choice) {
        // An invalid value means the sheet was closed without a choice. It has to be caught first,
        // because toInt would turn it into 0, which is the code for making the member an admin.
        if (!self || !choice.isValid())
            return;
        switch (choice.toInt()) {
        case 0: groups_.add(ChangeGroupRole{conversationId_, member.userId, GroupMemberEntity::kAdmin}); break;
        case 1: groups_.add(ChangeGroupRole{conversationId_, member.userId, GroupMemberEntity::kMember}); break;
        default: {
            // The list may have changed while the sheet was open, so the row is looked up again by
            // user id. Someone tapped in row 3 may now be in row 2; if they are gone, the loop
            // ends and no confirmation opens.
            for (int i = 0; i < model_->rowCount(); ++i)
                if (model_->member(i).userId == member.userId) {
                    confirmRemoveMember(i);
                    return;
                }
        }
        }
    });
}

void GroupSettingsScreen::confirmRemoveMember(int row)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || row < 0 || row >= model_->rowCount())
        return;
    // The id is kept for the handler instead of the row, which could belong to another person by
    // the time the answer comes.
    const QString userId = model_->member(row).userId;
    BottomSheet* sheet = group_sheets::showConfirm(
        this, icons::personRemove, &AppColorsExtension::error, t->removeMember(),
        t->removeMemberConfirm(group_roles::memberSheetName(model_->member(row))), t->cancel(), t->delete_());
    sheet->setObjectName(QStringLiteral("removeSheet"));
    // A sheet closed without an answer carries an invalid value, and toBool gives false for it, so
    // dismissing counts as cancelling.
    connect(sheet, &ModalOverlay::closed, this, [this, userId](const QVariant& yes) {
        if (yes.toBool())
            groups_.add(RemoveGroupMember{conversationId_, userId});
    });
}

void GroupSettingsScreen::showAutoDeletePicker()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The last number of each entry is both the choice's value and the number of days: the handler
    // sends it as it is, with 0 for off. A new period needs only its entry here, with the days in
    // that place.
    std::vector<group_sheets::Option> options{{icons::timer,
                                               &AppColorsExtension::primary,
                                               t->messengerAutoDeleteOff(),
                                               {},
                                               false,
                                               true,
                                               QStringLiteral("autoDelete0"),
                                               0},
                                              {icons::timer,
                                               &AppColorsExtension::primary,
                                               t->messengerAutoDelete7d(),
                                               {},
                                               false,
                                               true,
                                               QStringLiteral("autoDelete7"),
                                               7},
                                              {icons::timer,
                                               &AppColorsExtension::primary,
                                               t->messengerAutoDelete30d(),
                                               {},
                                               false,
                                               true,
                                               QStringLiteral("autoDelete30"),
                                               30},
                                              {icons::timer,
                                               &AppColorsExtension::primary,
                                               t->messengerAutoDelete90d(),
                                               {},
                                               false,
                                               true,
                                               QStringLiteral("autoDelete90"),
                                               90}};
    BottomSheet* sheet = group_sheets::showOptions(this, icons::timer, &AppColorsExtension::primary,
                                                   t->messengerAutoDelete(), {}, options);
    sheet->setObjectName(QStringLiteral("autoDeleteSheet"));
    connect(sheet, &ModalOverlay::closed, this, [this](const QVariant& days) {
        // Validity has to be tested instead of the number. Dismissing the sheet gives an invalid
        // value whose toInt is 0, the same as off, and would switch auto-delete off without being
        // asked.
        if (days.isValid())
            groups_.add(UpdateGroupSettings{.conversationId = conversationId_, .autoDeleteDays = days.toInt()});
    });
}

void GroupSettingsScreen::confirmLeaveGroup()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    BottomSheet* sheet = group_sheets::showConfirm(this, icons::exit, kOrange, t->leaveGroup(), t->leaveGroupConfirm(),
                                                   t->cancel(), t->leaveGroup());
    sheet->setObjectName(QStringLiteral("leaveSheet"));
    connect(sheet, &ModalOverlay::closed, this, [this](const QVariant& yes) {
        if (!yes.toBool())
            return;
        // The event takes its copy of the id before the navigation, which may take this screen
        // away. Nothing in the handler touches the screen after go.
        groups_.add(LeaveGroup{conversationId_});
        // The home opens at once; a refused leave leaves the group in the list.
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QStringLiteral("/dashboard/messenger"));
    });
}

void GroupSettingsScreen::confirmDeleteGroup()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    BottomSheet* sheet =
        group_sheets::showConfirm(this, icons::deleteIcon, &AppColorsExtension::error, t->deleteGroup(),
                                  t->deleteGroupConfirm(), t->cancel(), t->deleteGroup());
    sheet->setObjectName(QStringLiteral("deleteSheet"));
    // Works in the same order as leaving: the event is queued first, then the messenger home opens
    // without waiting for the result.
    connect(sheet, &ModalOverlay::closed, this, [this](const QVariant& yes) {
        if (!yes.toBool())
            return;
        groups_.add(DeleteGroup{conversationId_});
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QStringLiteral("/dashboard/messenger"));
    });
}

// Goes through rebuild instead of switching the two widgets directly, so the flag and what is
// shown cannot drift apart.
void GroupSettingsScreen::setUploading(bool on)
{
    uploading_ = on;
    rebuild();
}

// Runs in stages with a wait between them: choose a source, pick a file, shrink it off the UI
// thread, upload it, send the new address to the bloc. The screen can be destroyed during any
// wait, so self is tested before the members are used again.
QCoro::Task<> GroupSettingsScreen::uploadAvatar()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    QPointer<GroupSettingsScreen> self(this);
    // Both texts are copied before the first wait because they are needed after it, when t may no
    // longer be valid. For the same reason the success message looks the localizations up anew.
    const QString title = t->groupPhotoTitle();
    const QString filterLabel = t->fileFilterImages();
    // A camera that is not there is said so on its choice rather than ending the change in silence.
    const bool camera = services_.picker && services_.picker->hasCamera();
    BottomSheet* sheet = group_sheets::showSourcePicker(this, title, t->groupCamera(), t->groupGallery(),
                                                        camera ? QString() : t->cameraNotFound());
    sheet->setObjectName(QStringLiteral("sourceSheet"));
    const QVariant source = co_await sheet->result();
    if (!self || !source.isValid() || !services_.picker)
        co_return;
    // The sheet's choice 0 is the camera and any other value the gallery, matching the order in
    // which the two labels are passed.
    const ImageSource from = source.toInt() == 0 ? ImageSource::Camera : ImageSource::Gallery;
    std::optional<QString> path;
    try {
        QCoro::Task<std::optional<QString>> picking = services_.picker->pickImagePath(from, title, filterLabel);
        path = co_await picking;
    } catch (const std::exception& caught) {
        // A picker that cannot serve (no camera) ends the change without a word.
        logHandled(lcGroupSettings, QStringLiteral("[GroupSettings] no picture picked"), caught);
        co_return;
    }
    // No path means that the user backed out of the picker. That is not a failure, so no message
    // is shown and the spinner has not started yet.
    if (!self || !path)
        co_return;
    // From here on, each path on which the screen still exists must reach setUploading(false) at
    // the end. The early exits below are therefore limited to a destroyed screen, and other
    // problems are thrown into the catch.
    setUploading(true);
    QString failure;
    try {
        // The lambda takes the path by value, so the worker thread uses nothing that belongs to
        // the screen or to this coroutine.
        auto shrink = [file = *path] { return ImagePicker::shrinkToJpeg(file, QSize(512, 512), 80); };
        const std::optional<PickedImage> picked = co_await runOffUiThread(shrink);
        // A camera photo was only the way to the JPEG sent.
        if (from == ImageSource::Camera)
            QFile::remove(*path);
        if (!picked)
            throw std::runtime_error("the file is not a picture this app can read");
        if (!self)
            co_return;
        if (!services_.uploadAvatar)
            throw std::runtime_error("uploads are not available");
        const QString url = co_await services_.uploadAvatar(picked->jpeg);
        if (!self)
            co_return;
        // Sends the address and leaves the picture alone; the new avatar appears when a later
        // rebuild reads it from the conversation.
        groups_.add(UpdateGroupInfo{.conversationId = conversationId_, .avatarUrl = url});
        if (const AppLocalizations* now = AppLocalizations::of(this))
            TransientBar::show(this, now->groupAvatarUpdated(), &AppColorsExtension::success, services_.clock);
    } catch (const std::exception& caught) {
        // The log keeps the details; the reader gets the failure in words.
        failure = actionFailureMessage(caught);
        logHandled(lcGroupSettings, QStringLiteral("[GroupSettings] avatar not changed"), caught);
    }
    // The wait that failed may also have outlasted the screen, so the test is repeated after the
    // catch, before the message and the spinner are touched.
    if (!self)
        co_return;
    // failure stays empty on the successful path, so this bar and the success bar do not both
    // appear.
    if (!failure.isEmpty())
        TransientBar::show(this, localizedErrorMessage(this, failure), &AppColorsExtension::error, services_.clock);
    setUploading(false);
}

void GroupSettingsScreen::editGroupName()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const QString current = conversation_ ? conversation_->name.value_or(QString()) : QString();
    BottomSheet* sheet = group_sheets::showTextEditor(this, icons::group, t->groupNameTitle(), t->groupEnterName(),
                                                      current, false, t->cancel(), t->save());
    sheet->setObjectName(QStringLiteral("nameSheet"));
    connect(sheet, &ModalOverlay::closed, this, [this, current](const QVariant& text) {
        if (!text.isValid())
            return;
        // Trimmed before both tests, so a name of only spaces is dropped like an empty one, and
        // "Team" edited to " Team " sends nothing. The comparison is with the name as it was when
        // the sheet opened, not with one that arrived since.
        const QString name = text.toString().trimmed();
        if (!name.isEmpty() && name != current)
            groups_.add(UpdateGroupInfo{.conversationId = conversationId_, .name = name});
    });
}

// Differs from the name editor in that an empty result is accepted: it is how a description is
// removed, after which rebuild shows the placeholder heading. Text of only spaces is trimmed to
// the same empty value. Validity alone separates saving from dismissing.
void GroupSettingsScreen::editDescription()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const QString current = conversation_ ? conversation_->description.value_or(QString()) : QString();
    BottomSheet* sheet =
        group_sheets::showTextEditor(this, icons::description, t->groupDescriptionTitle(), t->groupEnterDescription(),
                                     current, true, t->cancel(), t->save());
    sheet->setObjectName(QStringLiteral("descriptionSheet"));
    connect(sheet, &ModalOverlay::closed, this, [this](const QVariant& text) {
        // Sent as it is, also unchanged or empty.
        if (text.isValid())
            groups_.add(UpdateGroupInfo{.conversationId = conversationId_, .description = text.toString().trimmed()});
    });
}

}  // namespace zorva
