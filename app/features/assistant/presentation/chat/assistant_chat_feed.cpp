/*
 * Shows the assistant's thread as a scrolling list, or a progress, error or hint page in its
 * place. The list view handles scrolling, text selection and taps, asking the delegate what lies
 * under the mouse, and reports taps by row; the feed turns those rows into actions, links and file
 * downloads. Status, pending replicas and model changes all end in refresh(), which picks the page
 * and then starts or stops the one animation behind the spinners. Scrolling rests on two states:
 * stick_ keeps the newest row in view, and keepFromBottom_ holds the reading position while older
 * rows are added above.
 */
#include "app/features/assistant/presentation/chat/assistant_chat_feed.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/features/assistant/presentation/assistant_metrics.h"
#include "app/features/assistant/presentation/chat/assistant_feed_delegate.h"
#include "app/features/assistant/presentation/chat/assistant_feed_model.h"
#include "app/l10n/app_localizations.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace zorva {

namespace m = assistant_metrics;

AssistantFeedList::AssistantFeedList(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("assistantFeedList"));
    // The scroll bar then counts pixels, which the distances in anchor() and rowsInserted() rely
    // on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Delivers mouse moves with no button held, which the cursor shape in mouseMoveEvent() needs.
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Only scrolling from outside anchor() decides whether the list sticks. Moves made by
        // anchor(), or while a reading position waits to be restored, must not change it.
        if (!anchoring_ && keepFromBottom_ < 0)
            stick_ = isAtBottom();
        // Fires within one viewport height of the top: with a height of 600, at values of 600 and
        // below. It repeats on each value change in that zone, so the receiver must cope with
        // repeated requests. A list too short to scroll has a maximum of 0 and asks for nothing.
        if (value <= viewport()->height() && verticalScrollBar()->maximum() > 0 && keepFromBottom_ < 0)
            emit nearTop();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (keepFromBottom_ >= 0) {
            // Cleared before setValue(), because that call runs the valueChanged handler at once,
            // and the handler ignores changes while a position is pending. Example: at value 200
            // of 1000, keep is 800; when older rows raise the maximum to 1500, the value becomes
            // 700 and the same rows stay in view.
            const int keep = std::exchange(keepFromBottom_, -1);
            verticalScrollBar()->setValue(std::max(0, maximum - keep));
            return;
        }
        if (stick_)
            anchor();
    });
}

bool AssistantFeedList::isAtBottom() const
{
    // A tolerance of two pixels: with a maximum of 1000, 998 still counts as the bottom.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2;
}

void AssistantFeedList::anchor()
{
    if (!model())
        return;
    // Rows shorter than the viewport sit at its bottom: the free space goes above them.
    int content = 0;
    const int rows = model()->rowCount();
    // The top margin is taken out of the viewport, so adding it back gives the full height.
    // Example: a viewport of 400 under a margin of 200 gives 600; rows of 350 in total then need a
    // margin of 250.
    const int available = viewport()->height() + viewportMargins().top();
    // Stops once the rows overflow the height, so a long thread is not measured in full.
    for (int row = 0; row < rows && content <= available; ++row)
        content += sizeHintForRow(row);
    const int top = std::max(0, available - content);
    // A new margin resizes the viewport, which leads back here through resizeEvent(). Setting it
    // only when it differs ends that loop.
    if (top != viewportMargins().top())
        setViewportMargins(0, top, 0, 0);
    // Tells the valueChanged handler that this scroll is not the user's, so stick_ stays as it
    // was.
    anchoring_ = true;
    scrollToBottom();
    anchoring_ = false;
}

void AssistantFeedList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    if (stick_)
        anchor();
}

void AssistantFeedList::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // Older rows above a list that is not resting at its newest row.
    if (start == 0 && model() && end + 1 < model()->rowCount() && !stick_)
        keepFromBottom_ = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    QListView::rowsInserted(parent, start, end);
    if (stick_)
        anchor();
}

// Gives the delegate the row's rectangle in viewport coordinates, the same ones mouse positions
// use, so its hit tests can compare the two.
QStyleOptionViewItem AssistantFeedList::optionFor(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return option;
}

void AssistantFeedList::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !hits_)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    dragged_ = false;
    selectingRow_ = -1;
    // Stays empty unless the press lands on text, so a press elsewhere clears the earlier
    // selection.
    AssistantFeedDelegate::TextSelection selection;
    if (index.isValid() && hits_->isOnText(optionFor(index), index, pos)) {
        selectingRow_ = index.row();
        selection.key = hits_->rowKey(index.row());
        // Anchor and cursor start equal: nothing is selected until the mouse moves.
        selection.anchor = selection.cursor = hits_->cursorAt(optionFor(index), index, pos);
    }
    hits_->setSelection(selection);
    viewport()->update();
}

// Selects the whole text of the row, from 0 to its length.
void AssistantFeedList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !hits_)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !hits_->isOnText(optionFor(index), index, event->position().toPoint()))
        return;
    AssistantFeedDelegate::TextSelection selection;
    selection.key = hits_->rowKey(index.row());
    selection.anchor = 0;
    selection.cursor = int(hits_->rowText(index.row()).size());
    hits_->setSelection(selection);
    // Makes the release that ends the double click count as a drag, so it does not also tap what
    // lies under the mouse.
    dragged_ = true;
    viewport()->update();
}

// A selection wins over the row, even if it lies in another row. With no selection and a negative
// row the result is empty.
QString AssistantFeedList::textToCopy(int row) const
{
    if (!hits_)
        return {};
    const QString selected = hits_->selectedText();
    if (!selected.isEmpty() || row < 0)
        return selected;
    return hits_->rowText(row);
}

// Leaves the clipboard untouched and returns false when there is nothing to copy.
bool AssistantFeedList::copy(int row)
{
    const QString text = textToCopy(row);
    if (text.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void AssistantFeedList::keyPressEvent(QKeyEvent* event)
{
    // Handled before the base class, whose own copy takes the current item's display text instead
    // of the selection. The key is accepted even if nothing was copied.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void AssistantFeedList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    const int row = index.isValid() ? index.row() : -1;
    const AppLocalizations* t = AppLocalizations::of(this);
    // No menu opens when its only entry would have nothing to copy.
    if (!t || textToCopy(row).isEmpty())
        return;
    QMenu menu(this);
    QAction* copyAction = menu.addAction(t->chatCopy());
    connect(copyAction, &QAction::triggered, this, [this, row] { copy(row); });
    // Blocks until the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

void AssistantFeedList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // The row count is checked again because rows can be removed during a drag.
    if ((event->buttons() & Qt::LeftButton) && hits_ && selectingRow_ >= 0 && model()
        && selectingRow_ < model()->rowCount()) {
        // The selection stays within the row it started in, wherever the mouse goes.
        const QModelIndex anchorRow = model()->index(selectingRow_, 0);
        AssistantFeedDelegate::TextSelection selection = hits_->selection();
        const int cursor = hits_->cursorAt(optionFor(anchorRow), anchorRow, pos);
        // A negative cursor keeps the last valid end of the selection, and an unchanged one saves
        // a repaint.
        if (cursor >= 0 && cursor != selection.cursor) {
            selection.cursor = cursor;
            hits_->setSelection(selection);
            dragged_ = true;
            viewport()->update();
        }
        return;
    }
    const QModelIndex index = indexAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (index.isValid() && hits_) {
        const QStyleOptionViewItem option = optionFor(index);
        // Tap targets are tested before text, so a link within text shows the hand and not the
        // text cursor.
        if (hits_->hitAt(option, index, pos).kind != AssistantFeedDelegate::Hit::Kind::none)
            shape = Qt::PointingHandCursor;
        else if (hits_->isOnText(option, index, pos))
            shape = Qt::IBeamCursor;
    }
    viewport()->setCursor(shape);
}

void AssistantFeedList::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    selectingRow_ = -1;
    // A drag selected text: no tap.
    if (event->button() != Qt::LeftButton || !hits_ || std::exchange(dragged_, false))
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const AssistantFeedDelegate::Hit hit = hits_->hitAt(option, index, event->position().toPoint());
    switch (hit.kind) {
    case AssistantFeedDelegate::Hit::Kind::file: emit fileTapped(index.row()); break;
    case AssistantFeedDelegate::Hit::Kind::action: emit actionTapped(index.row()); break;
    case AssistantFeedDelegate::Hit::Kind::link: emit linkTapped(hit.value); break;
    case AssistantFeedDelegate::Hit::Kind::none: break;
    }
}

AssistantChatFeed::AssistantChatFeed(const AssistantThread& thread, Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), thread_(thread), model_(new AssistantFeedModel(thread, this)),
      delegate_(new AssistantFeedDelegate(*model_, this)), list_(new AssistantFeedList(this)),
      stack_(new QStackedLayout(this)), progressPage_(new QWidget(this)), errorPage_(new QWidget(this)),
      errorText_(new QLabel(errorPage_)), retry_(new QPushButton(errorPage_)), hint_(new QLabel(this)),
      spin_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("assistantChatFeed"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setDelegateForHits(delegate_);
    // An id with no card yields null. Cards are made only when a file is first opened, so the
    // lookup must not be taken to cover each file row.
    delegate_->setCardLookup([this](const QString& id) -> const AssistantFileCard* { return cards_.value(id); });

    auto* progressColumn = new QVBoxLayout(progressPage_);
    progressColumn->addStretch();
    progressColumn->addWidget(new ProgressSpinner(32, progressPage_), 0, Qt::AlignCenter);
    progressColumn->addStretch();

    auto* errorColumn = new QVBoxLayout(errorPage_);
    errorColumn->addStretch();
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    retry_->setObjectName(QStringLiteral("assistantFeedRetry"));
    retry_->setProperty("buttonVariant", QStringLiteral("outlined"));
    retry_->setCursor(Qt::PointingHandCursor);
    errorColumn->addWidget(errorText_, 0, Qt::AlignCenter);
    errorColumn->addSpacing(12);
    errorColumn->addWidget(retry_, 0, Qt::AlignCenter);
    errorColumn->addStretch();
    connect(retry_, &QPushButton::clicked, this, &AssistantChatFeed::retryRequested);

    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);

    stack_->addWidget(progressPage_);
    stack_->addWidget(errorPage_);
    stack_->addWidget(hint_);
    stack_->addWidget(list_);

    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1000);
    // Loops until stopped; updateSpinner() and hideEvent() end it.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // One phase from 0 to 1 is shared through the delegate, so a single viewport repaint per
        // step moves the spinners together.
        delegate_->setSpinnerPhase(value.toDouble());
        list_->viewport()->update();
    });

    connect(list_, &AssistantFeedList::nearTop, this, &AssistantChatFeed::olderRequested);
    connect(list_, &AssistantFeedList::fileTapped, this, &AssistantChatFeed::openFile);
    connect(list_, &AssistantFeedList::actionTapped, this, [this](int row) {
        // Looked up at tap time from the row number; a row without a message, or whose metadata
        // yields no action, is ignored.
        const MessageEntity* message = model_->messageAt(row);
        if (!message)
            return;
        if (const std::optional<AssistantAction> action = AssistantAction::fromMetadata(message->metadata))
            emit actionTapped(*action);
    });
    connect(list_, &AssistantFeedList::linkTapped, this, [this](const QString& link) {
        if (services_.launch)
            services_.launch(QUrl(link));
    });
    // Added or removed rows can change whether the thread is empty, and with it the page to show.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &AssistantChatFeed::refresh);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &AssistantChatFeed::refresh);
    connect(model_, &QAbstractItemModel::modelReset, this, &AssistantChatFeed::refresh);
    retranslate();
    refresh();
}

AssistantChatFeed::~AssistantChatFeed() = default;

// Does nothing while no texts can be found for this widget. changeEvent() calls it again when the
// parent or the language changes.
void AssistantChatFeed::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    errorText_->setText(t->assistantError());
    retry_->setText(t->retry());
    retry_->setIcon(materialIcon(m::kRefreshGlyph, AppColors::of(this).primary, 18));
    hint_->setText(t->assistantEmptyHint());
    delegate_->setTypingText(t->assistantTyping());
    // Row heights can depend on the texts, so cached layouts are dropped before the list measures
    // its rows again.
    delegate_->clearCache();
    list_->doItemsLayout();
}

void AssistantChatFeed::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        QPalette palette = hint_->palette();
        palette.setColor(QPalette::WindowText, AppColors::of(this).textSecondary);
        // Goes to the label, not to this widget, so it does not bring this handler back for the
        // same change.
        hint_->setPalette(palette);
    }
}

void AssistantChatFeed::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // updateSpinner() refuses to start while the feed is hidden, so work that began before then is
    // picked up here.
    updateSpinner();
}

void AssistantChatFeed::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    spin_->stop();
}

void AssistantChatFeed::setStatus(AssistantChatStatus status)
{
    status_ = status;
    // Set before refresh(), which reads the typing state to decide on the spinner.
    model_->setTyping(status == AssistantChatStatus::sending);
    refresh();
}

void AssistantChatFeed::setPending(std::vector<PendingReplica> pending)
{
    model_->setPending(std::move(pending));
    refresh();
}

QString AssistantChatFeed::shownView() const
{
    QWidget* current = stack_->currentWidget();
    if (current == progressPage_)
        return QStringLiteral("progress");
    if (current == errorPage_)
        return QStringLiteral("error");
    if (current == hint_)
        return QStringLiteral("empty");
    return QStringLiteral("list");
}

// Loading hides even a filled thread, while an error takes over the page only when there are
// neither messages nor pending replicas. An empty thread in the sending state falls through to the
// list, where the typing row can show.
void AssistantChatFeed::refresh()
{
    const bool empty = model_->messageCount() == 0 && model_->pending().empty();
    if (status_ == AssistantChatStatus::initial || status_ == AssistantChatStatus::loading)
        stack_->setCurrentWidget(progressPage_);
    else if (empty && status_ == AssistantChatStatus::error)
        stack_->setCurrentWidget(errorPage_);
    else if (empty && status_ == AssistantChatStatus::ready)
        stack_->setCurrentWidget(hint_);
    else
        stack_->setCurrentWidget(list_);
    updateSpinner();
}

// Runs the animation while a reply is being typed or at least one card is downloading, and only
// while the feed is visible.
void AssistantChatFeed::updateSpinner()
{
    bool busy = model_->isTyping();
    for (const AssistantFileCard* card : std::as_const(cards_))
        busy = busy || card->isDownloading();
    if (busy && isVisible()) {
        if (spin_->state() != QAbstractAnimation::Running)
            spin_->start();
    } else {
        spin_->stop();
    }
}

// Returns the one card kept per message id, creating it on first use. A second tap therefore meets
// the same download state instead of starting afresh. Null means that the row has no message or no
// file address.
AssistantFileCard* AssistantChatFeed::cardFor(int row)
{
    const MessageEntity* message = model_->messageAt(row);
    if (!message || !message->fileUrl || message->fileUrl->isEmpty())
        return nullptr;
    if (AssistantFileCard* card = cards_.value(message->id))
        return card;
    auto* card =
        new AssistantFileCard(*message->fileUrl, message->fileName.value_or(message->content), services_.files, this);
    cards_.insert(message->id, card);
    connect(card, &AssistantFileCard::changed, this, [this] {
        updateSpinner();
        list_->viewport()->update();
    });
    // The bar's retry callback can outlive the card, so it holds a guarded pointer that turns null
    // when the card is destroyed.
    QPointer<AssistantFileCard> guard(card);
    connect(card, &AssistantFileCard::failed, this, [this, guard] {
        const AppLocalizations* t = AppLocalizations::of(this);
        TransientBar::Options options;
        // Long enough that the offer to retry does not vanish after a few seconds.
        options.duration = std::chrono::hours(24);
        options.action = TransientBar::Action{t ? t->retry() : QStringLiteral("Retry"), [guard] {
                                                  if (guard)
                                                      startDetached(guard->open(), QStringLiteral("[Assistant] file"));
                                              }};
        // The English fallbacks apply when no text table is found for this widget.
        TransientBar::show(this, t ? t->chatFileDownloadError() : QStringLiteral("File download error"),
                           &AppColorsExtension::error, options);
    });
    return card;
}

// Rows without a file are ignored. The download runs detached, and its outcome comes back through
// the card's changed and failed signals.
void AssistantChatFeed::openFile(int row)
{
    if (AssistantFileCard* card = cardFor(row))
        startDetached(card->open(), QStringLiteral("[Assistant] file"));
}

}  // namespace zorva
