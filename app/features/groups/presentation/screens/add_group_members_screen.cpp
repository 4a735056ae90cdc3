/*
 * Lets the user search for people, pick several and add them to a group. Typing sends a search to
 * the messenger; when the messenger or the groups' state reports a change, or a row is clicked,
 * the whole list is rebuilt from the current results, the known members and the selection. The
 * selection is kept as user ids apart from the rows, so it survives both rebuilds and new
 * searches. Confirming posts one event to the groups' state holder and closes the page.
 */
#include "app/features/groups/presentation/screens/add_group_members_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/features/groups/domain/group_roles.h"
#include "app/features/groups/domain/groups_bloc.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
using namespace group_widgets;

AddGroupMembersScreen::AddGroupMembersScreen(QString conversationId, GroupsMessenger& messenger, GroupsBloc& groups,
                                             ImageCache* images, QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), messenger_(messenger), groups_(groups),
      images_(images)
{
    setObjectName(QStringLiteral("AddGroupMembersScreen"));
    // This has to come first: it sets up `bar_`, which the button below takes as its parent.
    QVBoxLayout* col = pageColumn(this, bar_);
    auto* action = new QPushButton(bar_);
    action->setObjectName(QStringLiteral("addAction"));
    action->setFlat(true);
    action->setCursor(Qt::PointingHandCursor);
    action->setFont(AppFonts::inter(15, 700));
    connect(action, &QPushButton::clicked, this, [this] { add(); });
    action_ = action;
    bar_->actions()->addWidget(action);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("memberSearch"));
    search_->setFont(AppFonts::inter(15));
    search_->setMinimumHeight(44);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 8);
    searchRow->addWidget(search_);
    col->addLayout(searchRow);
    count_ = new ThemedLabel({}, 14, 700, &AppColorsExtension::primary, this);
    count_->setObjectName(QStringLiteral("selectedCount"));
    count_->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 4);
    col->addWidget(count_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Leaves the viewport unpainted so that the background drawn in paintEvent shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Shorter text sends no search and leaves the rows as they are: deleting from "an" to "a"
        // keeps what was last found.
        if (text.size() >= 2)
            messenger_.searchUsers(text);
    });
    connect(&messenger_, &GroupsMessenger::changed, this, [this] { rebuild(); });
    // The member list may arrive or change while the page is open, and people who have become
    // members then have to leave the results.
    connect(&groups_, &BlocBase::stateChanged, this, [this] { rebuild(); });
    rebuild();
    search_->setFocus();
}

QList<UserPickRow*> AddGroupMembersScreen::resultRows() const
{
    QList<UserPickRow*> rows;
    // The layout also holds the closing stretch, which has no widget; the cast gives null for it
    // and it is skipped.
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* row = qobject_cast<UserPickRow*>(rows_->itemAt(i)->widget()))
            rows << row;
    return rows;
}

void AddGroupMembersScreen::toggle(const QString& userId)
{
    // removeOne reports whether the id was there, so one call both tests and removes. An id is
    // therefore held at most once, in order of picking: with a and b selected, two clicks on a
    // give b, a.
    if (!selected_.removeOne(userId))
        selected_.append(userId);
    rebuild();
}

// Does not wait for the server: the event is posted and the page closes at once, so the outcome
// has to be shown elsewhere. An empty selection does nothing, and without a navigator the page
// stays open.
void AddGroupMembersScreen::add()
{
    if (selected_.isEmpty())
        return;
    groups_.add(AddGroupMembers{conversationId_, selected_});
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

void AddGroupMembersScreen::rebuild()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations there is no text to show, so the page stays as it is until a later
    // rebuild.
    if (!t)
        return;
    bar_->title()->setText(t->addMembers());
    static_cast<QPushButton*>(action_)->setText(t->addMembers());
    action_->setVisible(!selected_.isEmpty());
    search_->setPlaceholderText(t->search());
    count_->setText(t->selectedCount(selected_.size()));
    count_->setVisible(!selected_.isEmpty());

    // Holds the ids of current members, who are left out of the results. If this group's members
    // are not loaded yet the set is empty and nobody is left out; the state change that brings
    // them rebuilds the list.
    QSet<QString> inGroup;
    const auto& all = groups_.state().groupMembers;
    if (const auto found = all.find(conversationId_); found != all.end())
        for (const GroupMemberEntity& member : found->second)
            inGroup.insert(member.userId);
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // A rebuild can start from the click of one of these very rows, through toggle(). Deleting
        // the row directly would destroy it while its signal is still running, so it goes later,
        // from the event loop.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // The layout gives up ownership of an item it hands out, and deleting the item does not
        // delete its widget.
        delete item;
    }
    for (const UserSearchEntity& user : messenger_.searchResults()) {
        if (inGroup.contains(user.id))
            continue;
        const QString name = group_roles::joinedName(user.firstName, user.lastName);
        auto* row = new UserPickRow(images_, rows_->parentWidget());
        // Without a first or last name the user name takes the title's place, and the avatar's
        // initial is still derived from the empty name.
        row->set(user.avatarUrl.value_or(QString()), initialOf(name),
                 name.isEmpty() ? user.username.value_or(QString()) : name, user.username.value_or(QString()),
                 selected_.contains(user.id));
        // The id is copied because `user` belongs to a temporary list that is gone once the loop
        // ends, long before a click.
        connect(row, &QAbstractButton::clicked, this, [this, id = user.id] { toggle(id); });
        rows_->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    rows_->addStretch();
}

void AddGroupMembersScreen::changeEvent(QEvent* event)
{
    // All texts are set in rebuild(), so a language change needs only that; the selection is kept.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void AddGroupMembersScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
