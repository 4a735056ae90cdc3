/*
 * Shows a group's topics in a list and carries out opening, creating and deleting them. The
 * constructor builds and wires the page, then starts a first load. Rows reach the screen through
 * the model, whose reset, insert and remove signals lead to refresh(), which picks the spinner,
 * the list or the empty text. Server calls are coroutines that hold a QPointer to the screen and
 * test it after waiting, before they touch members. A confirmed deletion and the return from an
 * opened topic end in reload(), while realtime events patch single rows in place.
 */
#include "app/features/groups/presentation/screens/topics_list_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/swipe_to_dismiss.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/groups/domain/groups_messenger.h"
#include "app/features/groups/domain/topics_repository.h"
#include "app/features/groups/presentation/widgets/flow_layout.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"
#include "app/features/groups/presentation/widgets/topics_model.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zorva {

namespace m = groups_metrics;
namespace icons = groups_icons;
using namespace group_widgets;

namespace {

Q_LOGGING_CATEGORY(lcTopics, "zorva.groups.topics")

// A tile of the icon choice: the emoji, marked when chosen.
class IconTile : public QAbstractButton {
public:
    IconTile(const QString& icon, QWidget* parent) : QAbstractButton(parent)
    {
        setText(icon);
        setCheckable(true);
        // Auto-exclusion works among buttons with the same parent, so the tiles of one choice must
        // share theirs for a click to uncheck the previous tile.
        setAutoExclusive(true);
        setFixedSize(m::kIconTile, m::kIconTile);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& c = AppColors::of(this);
        if (isChecked()) {
            p.setPen(QPen(c.primary, 2));
            p.setBrush(withOpacity(c.primary, 0.15));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.textSecondary, 0.08));
        }
        // The 2 pixel pen is centred on the outline, 1 pixel to either side, so the inset of 1
        // keeps the border from being cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(20));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The list's view, with a menu on a row that deletes it as a swipe would.
class TopicsView : public QListView {
public:
    using QListView::QListView;
    std::function<void(const QModelIndex&)> onDeleteAsked;
    QString deleteLabel;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QModelIndex index = indexAt(event->pos());
        // A right-click on the empty space below the rows gives an invalid index and opens no
        // menu.
        if (!index.isValid() || !onDeleteAsked)
            return;
        QMenu menu(this);
        QAction* remove = menu.addAction(deleteLabel);
        // exec() waits until the menu closes and returns null when it is dismissed without a
        // choice; null does not match the action, so the row stays.
        if (menu.exec(event->globalPos()) == remove)
            onDeleteAsked(index);
    }
};

}  // namespace

TopicsListScreen::TopicsListScreen(QString conversationId, QString title, TopicsRepository& repository,
                                   GroupsMessenger& messenger, Clock& clock, std::function<void()> back,
                                   QWidget* parent)
    : QWidget(parent), conversationId_(std::move(conversationId)), title_(std::move(title)), repository_(repository),
      messenger_(messenger), clock_(clock), back_(std::move(back))
{
    setObjectName(QStringLiteral("TopicsListScreen"));
    // bar_ gets its value from this call, so it must come before everything below that uses the
    // bar.
    QVBoxLayout* col = pageColumn(this, bar_);
    // The page that shows this one decides where back leads.
    if (auto* backButton = bar_->findChild<QAbstractButton*>(QStringLiteral("backButton"))) {
        // Cuts the button's connections to the bar, so that a click runs back_ in place of what
        // the bar would do.
        backButton->disconnect(bar_);
        connect(backButton, &QAbstractButton::clicked, this, [this] {
            if (back_)
                back_();
        });
    }
    bar_->title()->setText(isolatedName(title_));
    bar_->subtitle()->show();
    auto* add = new GlyphToolButton(icons::add, &AppColorsExtension::primary, 24, bar_);
    add->setObjectName(QStringLiteral("addTopicButton"));
    connect(add, &QAbstractButton::clicked, this, [this] { showCreateTopicDialog(); });
    bar_->actions()->addWidget(add);

    // The order in which the pages are added fixes their indexes, which refresh() uses as plain
    // numbers: 0 is the spinner, 1 the list, 2 the empty text. The first page added is also the
    // one shown at the start.
    body_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage);
    auto* view = new TopicsView(body_);
    view_ = view;
    view_->setObjectName(QStringLiteral("topicsList"));
    view_->setFrameShape(QFrame::NoFrame);
    // The view measures one row and takes its size for all, so the delegate has to give every row
    // the same height.
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list leaves its background unpainted so that the colour filled in by paintEvent() shows
    // through.
    view_->viewport()->setAutoFillBackground(false);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    view_->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, 0);
    model_ = new TopicsModel(this);
    view_->setModel(model_);
    swipe_ = new SwipeToDismiss(view_, this);
    TopicDelegate::Context context;
    // The delegate gets functions instead of values, so the user, the time and the language are
    // looked up at the moment of the call and do not go stale.
    context.currentUserId = [this] { return messenger_.currentUserId(); };
    context.now = [this] { return clock_.now().toDateTime(); };
    context.youLabel = [this] {
        const AppLocalizations* t = AppLocalizations::of(this);
        return t ? t->topicsYou() : QString();
    };
    context.titleOf = [this](const Topic& topic) { return shownTitle(topic); };
    context.swipe = swipe_;
    view_->setItemDelegate(new TopicDelegate(std::move(context), view_));
    body_->addWidget(view_);
    empty_ = new ThemedLabel({}, 15, 400, &AppColorsExtension::textSecondary, body_);
    empty_->setObjectName(QStringLiteral("noTopics"));
    empty_->setAlignment(Qt::AlignCenter);
    body_->addWidget(empty_);
    col->addWidget(body_, 1);

    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The release that ends a swipe can also count as a click, which must not open the topic.
        if (!swipe_->isSwiping())
            openTopic(index.row());
    });
    connect(swipe_, &SwipeToDismiss::dismissed, this, [this](const QPersistentModelIndex& index) {
        // A persistent index whose row has gone reports row -1, which deleteTopic() turns away
        // with its range check.
        startDetached(deleteTopic(index.row()), QStringLiteral("[Topics] delete"));
    });
    // The menu hands its row to the swipe helper, so both ways of deleting meet in the handler
    // above and its confirmation.
    view->onDeleteAsked = [this](const QModelIndex& index) { swipe_->dismiss(index); };

    connect(&messenger_, &GroupsMessenger::topicUpdated, this, [this](const TopicUpdate& update) {
        const QJsonValue id = update.payload.value(QStringLiteral("topicId"));
        const QJsonValue icon = update.payload.value(QStringLiteral("icon"));
        // An update is used when it names both a topic and an icon as strings; one that carries
        // only other changes leaves the row as it is.
        if (!id.isString() || !icon.isString())
            return;
        model_->update(id.toString(), [&](const Topic& t) { return t.withIcon(icon.toString()); });
    });
    connect(&messenger_, &GroupsMessenger::messageArrived, this, [this](const MessageEntity& message) {
        // A message for another group, or one that belongs to no topic, has no row here to update.
        if (message.conversationId != conversationId_ || !message.topicId)
            return;
        model_->update(*message.topicId, [&](const Topic& t) { return t.withNewMessage(message); });
    });
    // A group the user left, or one that was deleted, leaves the conversation list; its topics
    // lead nowhere any more, so the page goes back once.
    groupListed_ = messenger_.conversation(conversationId_).has_value();
    connect(&messenger_, &GroupsMessenger::changed, this, [this] {
        const bool listed = messenger_.conversation(conversationId_).has_value();
        // closing_ keeps further change signals from calling back_ a second time while the page is
        // on its way out.
        if (groupListed_ && !listed && !closing_ && back_) {
            closing_ = true;
            back_();
        }
        // Once true, this stays true. A page opened before the conversation list has arrived
        // starts with false, so the group's absence does not close it; the first change that lists
        // the group arms the check, and a later one without it goes back.
        groupListed_ = groupListed_ || listed;
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { refresh(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { refresh(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { refresh(); });
    // Sets the texts and the spinner page now, since no model signal has come yet to do so.
    refresh();
    reload();
}

void TopicsListScreen::refresh()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    bar_->subtitle()->setText(t->messengerTopicCount(model_->rowCount()));
    empty_->setText(t->messengerNoTopics());
    // The cast holds because the constructor gives view_ a TopicsView and nothing else assigns it.
    static_cast<TopicsView*>(view_)->deleteLabel = t->delete_();
    // loading_ is true only until the first load ends, so later reloads keep the current rows in
    // sight instead of going back to the spinner.
    body_->setCurrentIndex(loading_ ? 0 : model_->rowCount() > 0 ? 1 : 2);
}

void TopicsListScreen::reload()
{
    if (loadRunning_) {
        // The running load sees this flag at the end of its pass. Three calls during one pass
        // still lead to a single further pass.
        loadAgain_ = true;
        return;
    }
    startDetached(loadTopics(), QStringLiteral("[Topics] load"));
}

QCoro::Task<> TopicsListScreen::loadTopics()
{
    // The screen may be destroyed while a server call is awaited, so members are out of bounds
    // after each co_await until this pointer has been tested.
    QPointer<TopicsListScreen> self(this);
    // Set before the first co_await, so a reload() that arrives during the wait finds it and does
    // not start a second load.
    loadRunning_ = true;
    do {
        // Cleared before the list is requested, so that a request made at any time during this
        // pass counts for the next one.
        loadAgain_ = false;
        try {
            std::vector<Topic> topics = co_await repository_.list(conversationId_);
            if (!self)
                co_return;
            // The default topic is created within the single running load, so a second load cannot
            // see the same empty list and create another.
            if (topics.empty()) {
                const QString title = topics::kDefaultTitle;
                const QString icon = Topic::kDefaultIcon;
                Topic general = co_await repository_.create(conversationId_, title, icon);
                if (!self)
                    co_return;
                topics.push_back(std::move(general));
            }
            // Must precede the reset, because the refresh() set off by the model's signal reads
            // loading_ to choose the page.
            loading_ = false;
            model_->reset(std::move(topics));
        } catch (const std::exception& caught) {
            logHandled(lcTopics, QStringLiteral("[Topics] topics not loaded"), caught);
            if (!self)
                co_return;
            loading_ = false;
            // A failure leaves the model untouched and so sends no signal; without this call the
            // spinner would stay after a failed first load. Rows from an earlier load remain
            // shown.
            refresh();
        }
    } while (loadAgain_);
    loadRunning_ = false;
}

QString TopicsListScreen::shownTitle(const Topic& topic) const
{
    // The default topic keeps its stored name, which every member's client knows; each reader
    // sees it in their own language.
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations the stored title is shown as it is.
    return t && topic.title == topics::kDefaultTitle ? t->topicGeneral() : topic.title;
}

void TopicsListScreen::openTopic(int row)
{
    Navigator* navigator = Navigator::of(this);
    if (row < 0 || row >= model_->rowCount() || !navigator)
        return;
    const Topic& topic = model_->topic(row);
    QPointer<TopicsListScreen> self(this);
    // The callback runs when the opened chat is left, by which time this screen may be gone, hence
    // the guarded pointer. The reload picks up what changed in the meantime.
    navigator->push(QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId_),
                    QVariantMap{{QStringLiteral("topicId"), topic.id},
                                {QStringLiteral("topicTitle"), topic.icon + QLatin1Char(' ') + shownTitle(topic)}},
                    [self](const QVariant&) {
                        if (self)
                            self->reload();
                    });
}

QCoro::Task<> TopicsListScreen::deleteTopic(int row)
{
    if (row < 0 || row >= model_->rowCount())
        co_return;
    // Copied, not referenced, because the model can be reset or lose rows while the dialog is
    // open.
    const Topic topic = model_->topic(row);
    QPointer<TopicsListScreen> self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        co_return;
    ConfirmationDialog::Spec spec;
    spec.title = t->topicDeleteTitle();
    spec.message = shownTitle(topic);
    spec.confirmLabel = t->delete_();
    spec.cancelLabel = t->cancel();
    spec.destructive = true;
    const bool yes = co_await ConfirmationDialog::ask(this, spec);
    if (!self)
        co_return;
    if (!yes) {
        // A refusal changes nothing in the model, so the view has to be told to repaint the swiped
        // row.
        view_->viewport()->update();
        co_return;
    }
    // The row is looked up again by id, since a load or another deletion may have moved it while
    // the user was deciding.
    const int at = model_->rowOf(topic.id);
    model_->removeRowAt(at);
    try {
        // The row is already off the screen before the server answers. If the removal fails, the
        // reload below brings the row back; if it was the last topic, that load finds an empty
        // list and creates the default one.
        co_await repository_.remove(topic.id);
    } catch (const std::exception& caught) {
        logHandled(lcTopics, QStringLiteral("[Topics] topic not deleted"), caught);
    }
    if (self)
        self->reload();
}

void TopicsListScreen::showCreateTopicDialog()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, m::kPagePadding);
    col->setSpacing(10);
    auto* heading = new ThemedLabel(t->messengerTopicNew(), 18, 700, &AppColorsExtension::textPrimary, body);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    col->addWidget(heading);
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("topicTitleField"));
    field->setPlaceholderText(t->messengerTopicNameHint());
    field->setFont(AppFonts::inter(15));
    field->setMinimumHeight(44);
    col->addWidget(field);
    col->addWidget(new ThemedLabel(t->messengerTopicIcon(), 13, 600, &AppColorsExtension::textSecondary, body));
    auto* tiles = new QWidget(body);
    auto* flow = new FlowLayout(tiles, m::kIconTileGap);
    QList<IconTile*> choices;
    for (const QString& icon : topics::iconChoices()) {
        auto* tile = new IconTile(icon, tiles);
        flow->addWidget(tile);
        choices << tile;
    }
    // One tile is chosen from the start, so iconChoices() must hold at least one icon.
    choices.front()->setChecked(true);
    col->addWidget(tiles);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(t->cancel(), body);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    auto* create = new QPushButton(t->create(), body);
    create->setObjectName(QStringLiteral("sheetConfirm"));
    create->setDefault(true);
    for (QPushButton* b : {cancel, create}) {
        b->setFlat(true);
        b->setFont(AppFonts::inter(15, 600));
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    BottomSheet* sheet = BottomSheet::show(this, body);
    sheet->setObjectName(QStringLiteral("createTopicSheet"));
    field->setFocus();
    connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->close(); });
    QPointer<TopicsListScreen> self(this);
    // Shared by the button and the Return key. It uses the field and the tiles directly, so both
    // connections below have the sheet as their context and end with it.
    auto submit = [self, sheet, field, choices] {
        const QString title = field->text().trimmed();
        // A title of spaces alone trims to nothing; the sheet then stays open for another try.
        if (title.isEmpty())
            return;
        QString icon = Topic::kDefaultIcon;
        for (IconTile* tile : choices)
            if (tile->isChecked())
                icon = tile->text();
        // Title and icon were copied out above, so closing the sheet cannot take them away before
        // the topic is created.
        sheet->close();
        if (self)
            startDetached(self->createTopic(title, icon), QStringLiteral("[Topics] create"));
    };
    connect(create, &QPushButton::clicked, sheet, submit);
    connect(field, &QLineEdit::returnPressed, sheet, submit);
}

QCoro::Task<> TopicsListScreen::createTopic(QString title, QString icon)
{
    QPointer<TopicsListScreen> self(this);
    try {
        Topic topic = co_await repository_.create(conversationId_, title, icon);
        // The new topic goes to the end of the list without another load. On failure nothing is
        // added and the error is only logged.
        if (self)
            model_->append(std::move(topic));
    } catch (const std::exception& caught) {
        logHandled(lcTopics, QStringLiteral("[Topics] topic not created"), caught);
    }
}

void TopicsListScreen::changeEvent(QEvent* event)
{
    // Texts set on labels do not follow a language switch by themselves, so they are set again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void TopicsListScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

}  // namespace zorva
