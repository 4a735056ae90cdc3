/*
 * Shows the archived conversations as a list with a back bar, or an empty view when there are
 * none. The screen keeps its own set of archived ids, taken at construction; unarchive() reports
 * the change through the given action and then updates that set, so the row goes at once. The set
 * and the store's conversation list are joined in rebuild(), which runs on state changes, on store
 * resets and moves, and after each retranslate(). The model's rows are positions in the store's
 * list, so they must be renewed whenever that list changes order.
 */
#include "app/features/conversations/presentation/screens/conversations/archived_chats_screen.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_swipe_controller.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_metrics.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zorva {

namespace m = conversations_metrics;
namespace icons = conversations_icons;

namespace {

// A button that paints itself: the arrow, and under the mouse a faint disc behind it. It takes its
// colours from the theme at each paint and so keeps none that could go stale.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("archive_back_button"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.primary, 0.10));
            // Two pixels off each side of the 40 x 40 button leave a disc 36 across.
            p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        }
        paintIcon(p, QRectF(rect()), MaterialIcons::arrowBack, 24, c.textPrimary);
    }
};

}  // namespace

ArchivedChatsScreen::ArchivedChatsScreen(MessengerBloc& bloc, QSet<QString> archivedIds, Actions actions, Clock& clock,
                                         std::function<QColor(const QString&)> accent, QWidget* parent)
    : QWidget(parent), bloc_(bloc), localArchivedIds_(std::move(archivedIds)), actions_(std::move(actions)),
      title_(new QLabel(this)), stack_(new QStackedLayout()), list_(new QListView(this)), emptyHost_(new QWidget(this)),
      model_(new ConversationListModel(this)), delegate_(new ConversationTileDelegate(this))
{
    setObjectName(QStringLiteral("ArchivedChatsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m::kHeaderPadding, 0, m::kHeaderPadding, 0);
    column->setSpacing(4);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(m::kAppBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    auto* back = new BackButton(bar);
    barRow->addWidget(back);
    title_->setFont(AppFonts::inter(18, 700));
    title_->setTextFormat(Qt::PlainText);
    barRow->addWidget(title_, 1);
    column->addWidget(bar);
    // The list and the empty view share this stack, which takes the height left under the bar.
    column->addLayout(stack_, 1);
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (actions_.leave)
            actions_.leave();
    });

    delegate_->setAccentSource(std::move(accent));
    // Pinning by swipe is switched off for this list; the swipe handler below acts on Unarchive
    // alone.
    delegate_->setPinSwipeAllowed(false);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Makes the view get mouse moves with no button pressed, which hover effects need.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    // Lets the background painted by paintEvent() show through the list.
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    auto* emptyLayout = new QVBoxLayout(emptyHost_);
    emptyLayout->setContentsMargins(24, 24, 24, 96);
    stack_->addWidget(list_);
    stack_->addWidget(emptyHost_);

    ConversationSwipeController::Handlers handlers;
    handlers.click = [this](int row, const QPoint&) {
        if (actions_.open)
            actions_.open(model_->conversation(row).id);
    };
    handlers.longPress = [this](int row) {
        // The id is copied because the sheet's callback may run later, when the row number could
        // stand for another conversation or for none.
        const QString id = model_->conversation(row).id;
        if (actions_.showSheet)
            actions_.showSheet(this, [this, id] { unarchive(id); });
        else
            unarchive(id);
    };
    handlers.swiped = [this](int row, ConversationTileDelegate::SwipeAction action) {
        if (action == ConversationTileDelegate::SwipeAction::Unarchive)
            unarchive(model_->conversation(row).id);
    };
    swipe_ = new ConversationSwipeController(list_, delegate_, clock, std::move(handlers), this);

    connect(&bloc_, &BlocBase::stateChanged, this, &ArchivedChatsScreen::rebuild);
    connect(&bloc_.store(), &MessengerStore::conversationsReset, this, &ArchivedChatsScreen::rebuild);
    // Its rows point into the store's list, whose rows a move renumbers.
    connect(&bloc_.store(), &MessengerStore::conversationMoved, this, &ArchivedChatsScreen::rebuild);
    // Sets the title and, through rebuild(), fills the list for the first time.
    retranslate();
}

QString ArchivedChatsScreen::title() const { return title_->text(); }

void ArchivedChatsScreen::setImageCache(ImageCache* images) { delegate_->setImageCache(images, list_->viewport()); }

void ArchivedChatsScreen::unarchive(const QString& conversationId)
{
    // The outside action runs before the local set is changed. The id is then removed here as
    // well, since nothing else updates this screen's set.
    if (actions_.toggleArchive)
        actions_.toggleArchive(conversationId);
    QSet<QString> ids = localArchivedIds_;
    ids.remove(conversationId);
    localArchivedIds_ = ids;
    retranslate();
    // With the last id gone the screen closes itself. This call stays last, so that no member is
    // used after the owner may have put the screen away.
    if (localArchivedIds_.isEmpty() && actions_.leave)
        actions_.leave();
}

void ArchivedChatsScreen::rebuild()
{
    const std::vector<ConversationEntity>& conversations = bloc_.conversations();
    ConversationListModel::Content content;
    // A pointer to the store's own list, not a copy: the row numbers below are valid only as long
    // as that list keeps its order.
    content.conversations = &conversations;
    content.archived = localArchivedIds_;
    content.currentUserId = bloc_.state().currentUserId;
    // The archive shows every archived conversation in the state's order, whatever its type.
    for (int i = 0; i < int(conversations.size()); ++i)
        if (localArchivedIds_.contains(conversations[size_t(i)].id))
            content.rows.push_back(i);
    // Read before the move below, after which content.rows can no longer be relied on.
    const bool empty = content.rows.empty();
    model_->setContent(std::move(content));
    stack_->setCurrentWidget(empty ? emptyHost_ : static_cast<QWidget*>(list_));
    // The empty view is made on first need and then kept, so repeated rebuilds of an empty archive
    // do not stack up further copies.
    if (empty && !empty_) {
        const AppLocalizations* t = AppLocalizations::of(this);
        empty_ = new EmptyStateView(icons::archive, t ? t->messengerArchiveEmpty() : QString(), std::nullopt, nullptr,
                                    {}, emptyHost_);
        emptyHost_->layout()->addWidget(empty_);
    }
}

void ArchivedChatsScreen::retranslate()
{
    // The number in the title counts the ids held here, not the rows, so it can be higher while
    // some conversations are not in the list.
    if (const AppLocalizations* t = AppLocalizations::of(this))
        title_->setText(t->messengerArchiveTitle(localArchivedIds_.size()));
    // The empty view gets its text when it is made, so it is dropped here and rebuild() makes it
    // again in the new language. Setting the pointer to null is what lets rebuild() do so.
    delete empty_;
    empty_ = nullptr;
    rebuild();
}

// The colour is looked up at each paint, so a repaint after a theme switch is enough to renew the
// background.
void ArchivedChatsScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void ArchivedChatsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
