/*
 * Shows files shared into the app and lets the user choose the chat that gets them. The
 * constructor builds the page and starts checkFiles(), which drops refused files and only then
 * enables the recipient list. A click goes through sendToConversation(), by way of a topic sheet
 * when the conversation has topics, to navigateToChat(), which leaves this page and opens the chat
 * with the files attached to the navigation. Recipients are read again from the messenger's store
 * at each state change. Coroutines hold the screen through a QPointer and check it after each
 * wait, since the page can be closed meanwhile.
 */
#include "app/features/conversations/presentation/screens/peer/share_target_screen.h"

#include "app/core/files/incoming_file_refusal.h"
#include "app/core/router/navigator.h"
#include "app/core/services/share_intent_service.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/url_escape.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_logging.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/features/conversations/presentation/screens/peer/peer_widgets.h"
#include "app/features/messenger/data/peer_profile_api.h"
#include "app/features/messenger/domain/messenger_bloc.h"
#include "app/features/messenger/domain/recipient_filter.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;
namespace g = peer_glyphs;

namespace share_target {

QString pathOf(const QVariant& file)
{
    QString path;
    if (file.typeId() == QMetaType::QUrl)
        path = file.toUrl().toString();
    else if (file.typeId() == QMetaType::QString)
        path = file.toString();
    else if (file.canConvert<QVariantMap>())
        path = file.toMap().value(QStringLiteral("path")).toString();
    if (path.startsWith(QLatin1String("file://")))
        path = QUrl(path).toLocalFile();
    return path;
}

// An explicit "type" wins, then "mimeType", then the file extension. A bare URL or string converts
// to an empty map and so goes straight to the extension: "/tmp/a.mp4" is read as video/mp4 and
// gives Video. Text and Address come only from an explicit type; a text/plain MIME type ends up as
// Other.
FileKind kindOf(const QVariant& file)
{
    const QVariantMap map = file.toMap();
    const QString type = map.value(QStringLiteral("type")).toString().toLower();
    if (type == QLatin1String("image"))
        return FileKind::Image;
    if (type == QLatin1String("video"))
        return FileKind::Video;
    if (type == QLatin1String("text"))
        return FileKind::Text;
    if (type == QLatin1String("url"))
        return FileKind::Address;
    if (type == QLatin1String("file"))
        return FileKind::Other;
    QString mime = map.value(QStringLiteral("mimeType")).toString();
    // MatchExtension goes by the name alone, so the file is not opened here on the UI thread.
    if (mime.isEmpty() && !pathOf(file).isEmpty())
        mime = QMimeDatabase().mimeTypeForFile(pathOf(file), QMimeDatabase::MatchExtension).name();
    if (mime.startsWith(QLatin1String("image/")))
        return FileKind::Image;
    if (mime.startsWith(QLatin1String("video/")))
        return FileKind::Video;
    return FileKind::Other;
}

// A missing name and an empty one are treated alike, and both get the fallback. The emptiness test
// also guards the dereference, which is reached only when the optional holds a value.
QString displayName(const ConversationEntity& conversation, const QString& groupFallback, const QString& dialogFallback)
{
    if (conversation.type == QLatin1String("GROUP"))
        return conversation.name.value_or(QString()).isEmpty() ? groupFallback : *conversation.name;
    return conversation.otherUserName.value_or(QString()).isEmpty() ? dialogFallback : *conversation.otherUserName;
}

// A topic key is left out altogether when there is no topic, so a reader can test for its
// presence.
QVariantMap chatExtra(const QVariantList& files, const std::optional<QString>& topicId,
                      const std::optional<QString>& topicTitle)
{
    QVariantMap extra{{QStringLiteral("sharedFiles"), files}};
    if (topicId)
        extra.insert(QStringLiteral("topicId"), *topicId);
    if (topicTitle)
        extra.insert(QStringLiteral("topicTitle"), *topicTitle);
    return extra;
}

}  // namespace share_target

namespace {

const QString kShareTag = QStringLiteral("[ShareTarget]");

// One recipient: an initial on the accent colour of its name, the name, the last message and a
// small send mark. No picture is loaded.
class RecipientDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), m::kRecipientRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The delegate reads whole conversations from the model, not roles, so it has to be used
        // on a RecipientModel directly. Behind a proxy model the cast fails and the row stays
        // blank.
        const auto* model = qobject_cast<const RecipientModel*>(index.model());
        if (!model)
            return;
        const ConversationEntity& c = model->conversation(index.row());
        const AppLocalizations* t = AppLocalizations::of(option.widget);
        const QString name =
            share_target::displayName(c, t ? t->chatGroup() : QString(), t ? t->chatDialog() : QString());
        const AppColorsExtension& colors = AppColors::of(option.widget);
        QPainter& p = *painter;
        // The view uses one painter for all its rows, so pen, font and brush are put back at the
        // end.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p.fillRect(r, withOpacity(colors.textPrimary, 0.04));
        // A conversation with no name at all takes its colour from the id. Those showing the same
        // fallback name share one colour.
        const QColor accent = rainbowColorFor(name.isEmpty() ? c.id : name);
        const QRectF avatar(r.left() + 16, r.center().y() - m::kRecipientAvatar / 2.0 + 1, m::kRecipientAvatar,
                            m::kRecipientAvatar);
        QRadialGradient fill(avatar.center(), avatar.width() / 2);
        fill.setColorAt(0, accent.lighter(125));
        fill.setColorAt(1, accent.darker(110));
        p.setPen(QPen(accent, 2));
        p.setBrush(fill);
        p.drawEllipse(avatar.adjusted(1, 1, -1, -1));
        QFont font = option.font;
        font.setPixelSize(17);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(avatar, Qt::AlignCenter, nameInitial(name));
        const int left = int(avatar.right()) + 12;
        // The send mark starts 44 px from the right edge, so the text stops 8 px before it.
        const int right = r.right() - 52;
        const QString last = c.lastMessageContent.value_or(QString());
        font.setPixelSize(15);
        font.setBold(false);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(colors.textPrimary);
        // Without a last message the name is centred over the full row height; with one it takes
        // 22 px from 10 down, and the message follows at 34.
        const QRect titleBox(left, r.top() + (last.isEmpty() ? 0 : 10), right - left, last.isEmpty() ? r.height() : 22);
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(isolatedName(name), Qt::ElideRight, titleBox.width()));
        if (!last.isEmpty()) {
            QFont small = option.font;
            small.setPixelSize(13);
            p.setFont(small);
            p.setPen(colors.textSecondary);
            QString line = last;
            // The message has a single line of 20 px, so line breaks are turned into spaces before
            // it is measured and cut.
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            p.drawText(QRect(left, r.top() + 34, right - left, 20), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(small).elidedText(line, Qt::ElideRight, right - left));
        }
        const QRectF mark(r.right() - 44, r.center().y() - 14, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colors.primary, 0.14));
        p.drawEllipse(mark);
        paintIcon(p, mark, g::send, 16, colors.primary);
        p.restore();
    }
};

}  // namespace

int RecipientModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has to report 0.
    return parent.isValid() ? 0 : int(conversations_.size());
}

QVariant RecipientModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // Gives the id, not a visible name: RecipientDelegate draws from conversation() instead.
    return conversations_.at(size_t(index.row())).id;
}

void RecipientModel::setConversations(std::vector<ConversationEntity> conversations)
{
    // A full reset on each change. References obtained earlier from conversation() do not survive
    // it.
    beginResetModel();
    conversations_ = std::move(conversations);
    endResetModel();
}

ShareTargetScreen::ShareTargetScreen(QVariantList files, Services services, QWidget* parent)
    : QWidget(parent), files_(std::move(files)), services_(services), model_(new RecipientModel(this))
{
    setObjectName(QStringLiteral("ShareTargetScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    bar_ = new PeerAppBar(this);
    bar_->backButton()->setGlyph(g::close);
    connect(bar_, &PeerAppBar::backRequested, this, &ShareTargetScreen::close);
    page->addWidget(bar_);

    auto* column = new QWidget(this);
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 16, 16, 0);
    col->setSpacing(12);
    auto* card = new QWidget(column);
    card->setObjectName(QStringLiteral("shareCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(12);
    preview_ = new QLabel(card);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(m::kPreviewSide, m::kPreviewSide);
    preview_->setAlignment(Qt::AlignCenter);
    cardRow->addWidget(preview_);
    description_ = new QLabel(card);
    description_->setObjectName(QStringLiteral("description"));
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    // Room for about two lines, so a long file name cannot push the list down.
    description_->setMaximumHeight(2 * description_->fontMetrics().lineSpacing() + 8);
    cardRow->addWidget(description_, 1);
    col->addWidget(card);
    refusal_ = new QLabel(column);
    refusal_->setObjectName(QStringLiteral("refusal"));
    refusal_->setTextFormat(Qt::PlainText);
    refusal_->setWordWrap(true);
    refusal_->hide();
    col->addWidget(refusal_);
    selectLabel_ = new QLabel(column);
    selectLabel_->setTextFormat(Qt::PlainText);
    col->addWidget(selectLabel_);
    listHolder_ = new QStackedWidget(column);
    list_ = new QListView(listHolder_);
    list_->setObjectName(QStringLiteral("recipients"));
    list_->setModel(model_);
    list_->setItemDelegate(new RecipientDelegate(list_));
    // Every row has the height given by the delegate, so the view need not measure each one.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // A click is the whole action here, so no row stays selected.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list_->setEnabled(false);  // until the files have been looked at
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { sendToConversation(model_->conversation(index.row())); });
    listHolder_->addWidget(list_);
    noChats_ = new QLabel(listHolder_);
    noChats_->setObjectName(QStringLiteral("noChats"));
    noChats_->setAlignment(Qt::AlignCenter);
    listHolder_->addWidget(noChats_);
    col->addWidget(listHolder_, 1);
    // Takes the room when there is no chat list (nothing left to send), so the card keeps its size.
    col->addStretch(0);
    auto* centre = new QHBoxLayout;
    centre->addWidget(column);
    page->addLayout(centre, 1);

    if (services_.messenger) {
        connect(services_.messenger, &MessengerBloc::stateChanged, this, &ShareTargetScreen::refreshRecipients);
        // The answer arrives through stateChanged, so the connection is made first. Until then the
        // list shows what the store already holds.
        services_.messenger->add(LoadConversations{});
    }
    // Comes after all widgets exist, because it fills the labels, looks the card up by name,
    // paints the preview and loads the recipients.
    retranslate();
    startDetached(checkFiles(), kShareTag);
}

// Replaces files_ with those that may be sent, then loads a picture for the preview if the first
// one left is an image. Until checked_ is set, sendToConversation() does nothing.
QCoro::Task<> ShareTargetScreen::checkFiles()
{
    QPointer<ShareTargetScreen> self(this);
    // Records without a path (a text, an address) have nothing on disk to look at.
    QStringList onDisk;
    for (const QVariant& file : std::as_const(files_)) {
        const QString path = share_target::pathOf(file);
        if (!path.isEmpty())
            onDisk << path;
    }
    // A screen built without a clock (a developer gallery) waits on the system's.
    Clock& clock = services_.clock ? *services_.clock : Clock::system();
    std::vector<IncomingFile> verdicts = co_await incoming_files::inspectAll(onDisk, clock);
    // The screen may have been destroyed during the wait; from here on members can be touched only
    // if it is still there.
    if (!self)
        co_return;
    QVariantList kept;
    refused_.clear();
    // Verdicts exist only for files with a path, in the order of onDisk, so they are counted
    // separately. For a picture, a text and a PDF, the text is kept without a verdict, and the PDF
    // takes verdict 1 although it is file 2. Both loops have to use the same pathOf() test, or
    // verdicts would go to the wrong files.
    size_t next = 0;
    for (const QVariant& file : std::as_const(files_)) {
        if (share_target::pathOf(file).isEmpty()) {
            kept << file;
            continue;
        }
        const IncomingFile& verdict = verdicts.at(next++);
        if (verdict.accepted())
            kept << file;
        else
            refused_.push_back(verdict);
    }
    if (!refused_.empty())
        qCInfo(lcPeerProfile).noquote() << kShareTag << refused_.size() << "shared file(s) left out: not regular files";
    // From here on the preview, the description and sending see only the accepted files.
    files_ = std::move(kept);
    checked_ = true;
    list_->setEnabled(!files_.isEmpty());
    // With nothing left to send there is no chat to choose.
    selectLabel_->setVisible(!files_.isEmpty());
    listHolder_->setVisible(!files_.isEmpty());
    // Shows the new description and any refusal, and paints a mark in the preview before the
    // picture is read.
    retranslate();
    if (previewKind() != share_target::FileKind::Image)
        co_return;
    const QString path = share_target::pathOf(files_.first());
    // Twice the side in logical pixels, which leaves enough detail for a display with a pixel
    // ratio of 2.
    const QSize cover(m::kPreviewSide * 2, m::kPreviewSide * 2);
    QImage picture = co_await incoming_files::loadPicture(path, cover);
    if (!self)
        co_return;
    // If the picture could not be read it is null, and paintPreview() keeps the mark.
    picture_ = std::move(picture);
    paintPreview();
}

QString ShareTargetScreen::refusalText() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    return t ? incomingFilesRefusal(*t, refused_) : QString();
}

// The first file stands for all of them. With none left the kind is Other, which also stops
// checkFiles() from loading a picture.
share_target::FileKind ShareTargetScreen::previewKind() const
{
    return files_.isEmpty() ? share_target::FileKind::Other : share_target::kindOf(files_.first());
}

// A single file is described by its name. Several files, none, or a single record without a path
// get the translated count.
QString ShareTargetScreen::description() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (files_.size() == 1) {
        const QString name = QFileInfo(share_target::pathOf(files_.first())).fileName();
        if (!name.isEmpty())
            return name;
    }
    return t ? t->shareFilesCount(int(files_.size())) : QString();
}

// Tells which page of the holder is current, not whether the holder is visible: checkFiles() hides
// it when nothing is left to send.
bool ShareTargetScreen::showsNoChats() const { return listHolder_->currentWidget() == noChats_; }

void ShareTargetScreen::refreshRecipients()
{
    std::vector<ConversationEntity> recipients = services_.messenger
        ? filterRecipients(services_.messenger->store().conversations())
        : std::vector<ConversationEntity>{};
    // Has to be read before the move below, which leaves the vector's contents unspecified.
    const bool empty = recipients.empty();
    model_->setConversations(std::move(recipients));
    // The cast gives both branches one type, since QLabel* and QListView* have no common type of
    // their own.
    listHolder_->setCurrentWidget(empty ? static_cast<QWidget*>(noChats_) : list_);
}

void ShareTargetScreen::sendToConversation(const ConversationEntity& conversation)
{
    // The list is disabled in these cases too, but this also covers calls that do not come from a
    // click.
    if (!checked_ || files_.isEmpty())
        return;
    if (!conversation.topicsEnabled) {
        navigateToChat(conversation.id);
        return;
    }
    startDetached(showTopicPicker(conversation), kShareTag);
}

// Takes the conversation by value: the caller's reference points into the model, which a state
// change can reset while the topics are loading.
QCoro::Task<> ShareTargetScreen::showTopicPicker(ConversationEntity conversation)
{
    QPointer<ShareTargetScreen> self(this);
    // Stays unset when loading fails. That is handled like an empty answer, so a failure still
    // leads to the chat.
    std::optional<QList<QJsonObject>> topics;
    try {
        QList<QJsonObject> answer = co_await services_.api->topics(conversation.id);
        topics = std::move(answer);
    } catch (const std::exception& caught) {
        logHandled(lcPeerProfile, kShareTag + QStringLiteral(" topics not loaded"), caught);
    }
    if (!self)
        co_return;
    // No topics, or none to be had: the chat itself.
    if (!topics || topics->isEmpty()) {
        navigateToChat(conversation.id);
        co_return;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("topicPicker"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);
    col->addWidget(sheetTitle(t ? t->shareSelectChat() : QString(), content));
    for (const QJsonObject& topic : *topics) {
        // A missing or non-string icon reads as empty and is replaced by the speech balloon below.
        const QString icon = topic.value(QStringLiteral("icon")).toString();
        const QString title = topic.value(QStringLiteral("title")).toString();
        const QString id = topic.value(QStringLiteral("id")).toString();
        auto* row =
            new QPushButton((icon.isEmpty() ? QStringLiteral("💬") : icon) + QStringLiteral("   ") + title, content);
        row->setObjectName(QStringLiteral("topicRow"));
        row->setProperty("buttonVariant", QStringLiteral("text"));
        row->setProperty("topicId", id);
        row->setIcon(materialIcon(g::send, AppColors::of(this).primary, 18));
        // A button places its icon before the text in layout direction, so turning the direction
        // round puts the send icon after the title.
        row->setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight);
        row->setMinimumHeight(m::kSheetRowHeight);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 0 16px; font-size: 16px;"));
        row->setCursor(Qt::PointingHandCursor);
        // The click comes after this coroutine has ended, so the row keeps its own copies of the
        // id and title and not references to them.
        const QString conversationId = conversation.id;
        connect(row, &QPushButton::clicked, content, [self, content, conversationId, id, title] {
            // The sheet is closed first, as navigateToChat() then removes the page it was shown
            // over. The sheet can outlive the screen, hence the check on self.
            if (BottomSheet* sheet = BottomSheet::of(content))
                sheet->close();
            if (self)
                self->navigateToChat(conversationId, id, title);
        });
        col->addWidget(row);
    }
    BottomSheet::show(this, content);
}

// Leaves this page and opens the chat with the files. The order matters: the files are copied, the
// pending share is cleared, the navigator is found through this widget, and only then is the page
// popped. Without a navigator the share is still cleared, but nothing opens.
void ShareTargetScreen::navigateToChat(const QString& conversationId, const std::optional<QString>& topicId,
                                       const std::optional<QString>& topicTitle)
{
    // The navigation runs later, when the screen may no longer exist, so it carries its own copy.
    // QVariantList is implicitly shared, which makes this cheap.
    const QVariantList files = files_;
    if (services_.shareIntent)
        services_.shareIntent->clearFiles();
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Looked up before the pop, while this widget is still in the navigator's tree.
    QPointer<QObject> navigatorObject = Navigator::objectOf(this);
    navigator->pop();
    const QString location = QStringLiteral("/dashboard/messenger/") + escapePathSegment(conversationId);
    const QVariantMap extra = share_target::chatExtra(files, topicId, topicTitle);
    // After the frame, as long as the navigator is still there: the page itself may be gone by then.
    QTimer::singleShot(0, navigatorObject.data(), [navigatorObject, location, extra] {
        if (auto* target = qobject_cast<Navigator*>(navigatorObject.data()))
            target->go(location, extra);
    });
}

// Leaving without a choice also clears the pending share, and no chat is opened.
void ShareTargetScreen::close()
{
    if (services_.shareIntent)
        services_.shareIntent->clearFiles();
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop();
}

// Sets texts and colours together, and serves the constructor, checkFiles() and changeEvent(), so
// it has to be repeatable. Without localizations it returns before doing anything, colours,
// preview and recipients included.
void ShareTargetScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    bar_->setTitle(t->shareToChat());
    description_->setText(description());
    selectLabel_->setText(t->shareSelectChat());
    QFont label = selectLabel_->font();
    label.setPixelSize(13);
    label.setWeight(QFont::DemiBold);
    selectLabel_->setFont(label);
    QPalette secondary = selectLabel_->palette();
    secondary.setColor(QPalette::WindowText, c.textSecondary);
    selectLabel_->setPalette(secondary);
    // Shares the palette made for the label above, as both use the secondary text colour.
    noChats_->setPalette(secondary);
    noChats_->setText(t->shareNoChats());
    QPalette primary = description_->palette();
    primary.setColor(QPalette::WindowText, c.textPrimary);
    description_->setPalette(primary);
    QFont descriptionFont = description_->font();
    descriptionFont.setPixelSize(15);
    description_->setFont(descriptionFont);
    // The card's style sheet polishes the labels in it again, dropping their palette: the
    // description's colour goes with it (it showed dark on the dark card).
    findChild<QWidget*>(QStringLiteral("shareCard"))
        ->setStyleSheet(
            QStringLiteral("#shareCard { background: %1; border-radius: 12px; } #description { color: %2; }")
                .arg(c.card.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb)));
    QPalette error = refusal_->palette();
    error.setColor(QPalette::WindowText, c.error);
    refusal_->setPalette(error);
    const QString refusal = incomingFilesRefusal(*t, refused_);
    refusal_->setText(refusal);
    // An empty text means there is nothing to report, and hiding the label also removes its space
    // from the column.
    refusal_->setVisible(!refusal.isEmpty());
    // The mark is drawn into a pixmap with the theme's primary colour, so a theme change needs it
    // drawn again.
    paintPreview();
    refreshRecipients();
}

// The preview: the picture itself for an image (once read off the UI thread), else a mark of the
// kind in a rounded square.
void ShareTargetScreen::paintPreview()
{
    const AppColorsExtension& c = AppColors::of(this);
    const share_target::FileKind kind = previewKind();
    const QImage& picture = picture_;
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels and then given the ratio, so the drawing below works in logical
    // units and stays sharp. At a ratio of 2, the pixmap has twice kPreviewSide in each direction.
    QPixmap square(QSize(m::kPreviewSide, m::kPreviewSide) * dpr);
    square.setDevicePixelRatio(dpr);
    // A new QPixmap has undefined contents; the corners outside the rounded clip are never drawn
    // and would show them.
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, m::kPreviewSide, m::kPreviewSide), m::kPreviewRadius, m::kPreviewRadius);
    p.setClipPath(clip);
    const QRectF box(0, 0, m::kPreviewSide, m::kPreviewSide);
    if (!picture.isNull()) {
        // Covers the square and crops the rest evenly: a picture twice as wide as high loses a
        // quarter of its width at each side.
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture);
    } else {
        p.fillRect(box, withOpacity(c.primary, 0.14));
        // Only video has a mark of its own. Texts, addresses, other files and an image not yet
        // read all get the attachment mark.
        paintIcon(p, box, kind == share_target::FileKind::Video ? g::videocam : g::attachFile, 26, c.primary);
    }
    // Painting has to be finished before the pixmap is handed over and shared with the label.
    p.end();
    preview_->setPixmap(square);
}

void ShareTargetScreen::changeEvent(QEvent* event)
{
    // retranslate() changes palettes and style sheets of child widgets only, so it does not send
    // this screen another PaletteChange.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
