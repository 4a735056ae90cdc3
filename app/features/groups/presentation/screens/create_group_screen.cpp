/*
 * Creates a group in two steps held in one stack: picking people from the shared search, then
 * naming the group. The picks live in selected_, and toggleUser() is the one place that changes
 * them, after which the result rows, chips and buttons are redrawn. Creation is handed to the
 * groups bloc as an event, so its outcome arrives later through onGroupsState(), which opens the
 * new conversation. Both the messenger and the bloc are shared objects held by reference and must
 * outlive the page.
 */
#include "app/features/groups/presentation/screens/create_group_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/utils/url_escape.h"
#include "app/features/groups/domain/group_roles.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/presentation/widgets/flow_layout.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
namespace icons = groups_icons;
using namespace group_widgets;

namespace {

QString displayName(const UserSearchEntity& user) { return group_roles::joinedName(user.firstName, user.lastName); }

// Takes the first text available: the joined name, then the username, then the id. A user without
// a name but with the username "sam" gets a chip reading "sam".
QString chipName(const UserSearchEntity& user)
{
    const QString name = displayName(user);
    if (!name.isEmpty())
        return name;
    return user.username ? *user.username : user.id;
}

QLineEdit* plainField(QWidget* parent, const QString& objectName)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setFont(AppFonts::inter(15));
    field->setMinimumHeight(44);
    field->setClearButtonEnabled(false);
    return field;
}

// Empties a layout, stretches included. Widgets are deleted later and not at once, because the row
// or chip whose click led here is among them.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

}  // namespace

// Starts with the conversation id the bloc already holds, so the result of an earlier creation
// isn't taken for this page's own.
CreateGroupScreen::CreateGroupScreen(GroupsMessenger& messenger, GroupsBloc& groups, ImageCache* images,
                                     QWidget* parent)
    : QWidget(parent), messenger_(messenger), groups_(groups), images_(images),
      seenNewConversation_(groups.state().newConversationId)
{
    setObjectName(QStringLiteral("CreateGroupScreen"));
    QVBoxLayout* col = pageColumn(this, bar_);
    // Page 0 is picking and page 1 is naming; goToNameStep() switches by that number.
    steps_ = new QStackedWidget(this);
    col->addWidget(steps_, 1);

    // Step 1: pick participants.
    auto* pick = new QWidget(steps_);
    auto* pickCol = new QVBoxLayout(pick);
    pickCol->setContentsMargins(0, 0, 0, m::kPagePadding);
    pickCol->setSpacing(8);
    chipsBox_ = new QWidget(pick);
    // Made without a parent; setLayout() then gives it to the box, which owns it from there on.
    chipsBox_->setLayout(new FlowLayout(nullptr, 8));
    chipsBox_->layout()->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    chipsBox_->hide();
    pickCol->addWidget(chipsBox_);
    search_ = plainField(pick, QStringLiteral("groupSearch"));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    searchRow->addWidget(search_);
    pickCol->addLayout(searchRow);
    message_ = new ThemedLabel({}, 15, 400, &AppColorsExtension::textSecondary, pick);
    message_->setObjectName(QStringLiteral("resultsMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->hide();
    pickCol->addWidget(message_);
    auto* scroll = new QScrollArea(pick);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    results_ = new QVBoxLayout(list);
    results_->setContentsMargins(0, 0, 0, 0);
    results_->setSpacing(0);
    // Keeps short lists at the top. Clearing the list removes this stretch too, so
    // rebuildResults() adds a new one at its end.
    results_->addStretch();
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    pickCol->addWidget(scroll, 1);
    next_ = new FilledButton(&AppColorsExtension::primary, pick);
    next_->setObjectName(QStringLiteral("nextButton"));
    auto* nextRow = new QHBoxLayout;
    nextRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    nextRow->addWidget(next_);
    pickCol->addLayout(nextRow);
    steps_->addWidget(pick);

    // Step 2: name the group.
    auto* naming = new QWidget(steps_);
    auto* nameCol = new QVBoxLayout(naming);
    nameCol->setContentsMargins(m::kPagePadding, 8, m::kPagePadding, m::kPagePadding);
    nameCol->setSpacing(12);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    auto* groupIcon = new GlyphIcon(icons::group, 32, Qt::white, naming);
    groupIcon->setFixedSize(64, 64);
    groupIcon->setObjectName(QStringLiteral("groupIcon"));
    groupIcon->setAutoFillBackground(false);
    nameRow->addWidget(groupIcon);
    name_ = plainField(naming, QStringLiteral("groupNameField"));
    name_->setFrame(false);
    nameRow->addWidget(name_, 1);
    nameCol->addLayout(nameRow);
    count_ = new ThemedLabel({}, 14, 600, &AppColorsExtension::textSecondary, naming);
    nameCol->addWidget(count_);
    nameChipsBox_ = new QWidget(naming);
    nameChipsBox_->setLayout(new FlowLayout(nullptr, 8));
    nameCol->addWidget(nameChipsBox_);
    nameCol->addStretch(1);
    create_ = new FilledButton(&AppColorsExtension::primary, naming);
    create_->setObjectName(QStringLiteral("createButton"));
    nameCol->addWidget(create_);
    steps_->addWidget(naming);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Sent at once and as typed: the shared search takes two characters or more.
        if (text.size() >= 2)
            messenger_.searchUsers(text);
        // Redraws at once, before an answer to the new text has arrived, so that the message for
        // no results follows the length of the text. The answer causes another redraw through the
        // messenger's signal below.
        rebuildResults();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] { goToNameStep(); });
    connect(name_, &QLineEdit::textChanged, this, [this] { refreshButtons(); });
    connect(create_, &QAbstractButton::clicked, this, [this] { createGroup(); });
    connect(&messenger_, &GroupsMessenger::changed, this, [this] { rebuildResults(); });
    // The bloc reports both progress and the new conversation this way; createGroup() itself gets
    // no answer.
    connect(&groups_, &BlocBase::stateChanged, this, [this] { onGroupsState(); });
    // Also serves as the first fill of texts, rows, chips and buttons, so it has to come after all
    // of them are made.
    retranslate();
}

// Reads the rows back from the layout; the trailing stretch has no widget and is skipped by the
// cast.
QList<UserPickRow*> CreateGroupScreen::resultRows() const
{
    QList<UserPickRow*> rows;
    for (int i = 0; i < results_->count(); ++i)
        if (auto* row = qobject_cast<UserPickRow*>(results_->itemAt(i)->widget()))
            rows << row;
    return rows;
}

// Both steps have their own set of chips for the same picks; this returns the set of the step
// being shown.
QList<Chip*> CreateGroupScreen::chips() const
{
    QList<Chip*> found;
    QLayout* layout = (nameStep_ ? nameChipsBox_ : chipsBox_)->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* chip = qobject_cast<Chip*>(layout->itemAt(i)->widget()))
            found << chip;
    return found;
}

// isVisible() also depends on the parents, so the result is empty on the naming step or before the
// window is shown.
QString CreateGroupScreen::resultsMessage() const { return message_->isVisible() ? message_->text() : QString(); }

// Sets every text on the page, and picks the title by step, which is why goToNameStep() calls it
// as well.
void CreateGroupScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->title()->setText(nameStep_ ? t->groupName() : t->selectParticipants());
    search_->setPlaceholderText(t->search());
    name_->setPlaceholderText(t->enterGroupName());
    rebuildResults();
    rebuildChips();
    refreshButtons();
}

void CreateGroupScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CreateGroupScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
    // The step is tested because the icon exists from the start and would be found on the picking
    // step too.
    if (nameStep_) {
        // The group icon's circle, under the glyph.
        if (auto* icon = findChild<GlyphIcon*>(QStringLiteral("groupIcon"))) {
            // The icon lies inside nested widgets, so its corner is converted to this page's
            // coordinates before the circle is painted beneath it.
            const QRect box(icon->mapTo(this, QPoint(0, 0)), icon->size());
            paintAvatar(p, box, {}, {}, this, 0);
        }
    }
}

// Replaces the rows with what the shared search holds now, each marked as picked or not.
void CreateGroupScreen::rebuildResults()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const std::vector<UserSearchEntity> found = messenger_.searchResults();
    clearLayout(results_);
    // The message needs a search text of at least two characters, the length from which a search
    // is sent. With "a" typed and nothing found, the list is simply blank.
    const bool noResults = found.empty() && search_->text().size() >= 2;
    message_->setText(noResults ? t->groupNoResults() : QString());
    message_->setVisible(noResults);
    if (!noResults) {
        for (const UserSearchEntity& user : found) {
            auto* row = new UserPickRow(images_, results_->parentWidget());
            const QString name = displayName(user);
            // Compared by id, because each search delivers new objects for the same person.
            const bool picked = std::any_of(selected_.begin(), selected_.end(),
                                            [&](const UserSearchEntity& s) { return s.id == user.id; });
            row->set(user.avatarUrl.value_or(QString()), initialOf(name),
                     name.isEmpty() ? user.username.value_or(QString()) : name, user.username.value_or(QString()),
                     picked);
            // The slot keeps its own copy of the user, as the list it came from is local to this
            // call.
            connect(row, &QAbstractButton::clicked, this, [this, user] { toggleUser(user); });
            results_->addWidget(row);
        }
    }
    results_->addStretch();
}

// Fills the boxes of both steps together, so the naming step is up to date before it is opened.
// Only the chips of the picking step get a close action; the others receive an empty function.
void CreateGroupScreen::rebuildChips()
{
    for (QWidget* box : {chipsBox_, nameChipsBox_}) {
        clearLayout(box->layout());
        const bool closable = box == chipsBox_;
        for (const UserSearchEntity& user : selected_) {
            std::function<void()> onClose;
            if (closable)
                onClose = [this, user] { toggleUser(user); };
            box->layout()->addWidget(new Chip(chipName(user), onClose, box));
        }
    }
    chipsBox_->setVisible(!selected_.empty());
    if (const AppLocalizations* t = AppLocalizations::of(this))
        count_->setText(t->selectedCount(int(selected_.size())));
}

void CreateGroupScreen::refreshButtons()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    next_->setVisible(!selected_.empty());
    next_->setText(t->onboardingNext() + QStringLiteral(" (") + t->selectedCount(int(selected_.size()))
                   + QStringLiteral(")"));
    create_->setText(t->createGroup());
    // Uses the same trimmed test as createGroup(): a name of three spaces leaves the button
    // disabled.
    create_->setEnabled(!name_->text().trimmed().isEmpty());
    // The flag belongs to the shared bloc, so other work it does while this page is open shows
    // here as well.
    create_->setBusy(groups_.state().isLoading);
}

// Removes the user if already picked and adds them at the end otherwise, so the chips keep the
// order of picking. The argument must not refer to an element of selected_, since erasing moves
// the elements while its id is still being compared; the callers here pass their own copies.
void CreateGroupScreen::toggleUser(const UserSearchEntity& user)
{
    const auto sameId = [&](const UserSearchEntity& s) { return s.id == user.id; };
    if (std::any_of(selected_.begin(), selected_.end(), sameId))
        selected_.erase(std::remove_if(selected_.begin(), selected_.end(), sameId), selected_.end());
    else
        selected_.push_back(user);
    rebuildResults();
    rebuildChips();
    refreshButtons();
}

void CreateGroupScreen::goToNameStep()
{
    if (selected_.empty())
        return;
    // Set before retranslate(), which chooses the title by it. The update() at the end repaints
    // the page for the icon's circle, which is drawn only on this step.
    nameStep_ = true;
    steps_->setCurrentIndex(1);
    retranslate();
    name_->setFocus();
    update();
}

void CreateGroupScreen::createGroup()
{
    const QString name = name_->text().trimmed();
    // Checked here as well as on the buttons, so a direct call can't send a group without a name
    // or without people.
    if (name.isEmpty() || selected_.empty())
        return;
    QStringList ids;
    for (const UserSearchEntity& user : selected_)
        ids << user.id;
    groups_.add(CreateGroup{name, ids});
}

// Runs on every change of the bloc, most of which may have nothing to do with a new group, so it
// compares the id with the last one seen. From none to "g7" counts as an arrival; a second state
// with "g7" doesn't.
void CreateGroupScreen::onGroupsState()
{
    refreshButtons();
    const std::optional<QString> id = groups_.state().newConversationId;
    const bool arrived = id && id != seenNewConversation_;
    // Stored before the clearing event goes out, so that a state change caused by that event is
    // compared with the current id.
    seenNewConversation_ = id;
    if (!arrived)
        return;
    // Clears the id in the bloc so that it isn't left for a later page. The route below uses the
    // local copy, which this doesn't affect.
    groups_.add(ClearNewGroupConversation{});
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(QStringLiteral("/dashboard/messenger/") + escapePathSegment(*id));
}

}  // namespace zorva
