/*
 * Shows media shared in a conversation as a grid of pictures or as rows of documents or links.
 * SharedMediaModel keeps the items in one growing list, and the two delegates read whole items
 * from it through itemAt instead of asking for roles. The grid view computes the cell side from
 * its viewport, and its delegate reads that side back, so the two must agree. Pictures come from
 * the image cache during painting, and the cache's signals trigger the repaint that shows a late
 * arrival. SharedTabBody wraps a list and switches between loading, empty and list pages.
 */
#include "app/features/conversations/presentation/screens/peer/shared_media_views.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/conversations/presentation/screens/peer/peer_glyphs.h"
#include "app/features/conversations/presentation/screens/peer/peer_metrics.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/byte_size_units.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace zorva {

namespace m = peer_metrics;
namespace g = peer_glyphs;

// The list is flat: a valid parent asks for the children of a row, and rows have none.
int SharedMediaModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

// Serves just the display text: the file name, else the content, else an empty string. Delegates
// bypass this and take the item itself.
QVariant SharedMediaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SharedMediaItem& it = items_[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return isolatedName(it.fileName.value_or(it.content.value_or(QString())));
    return {};
}

void SharedMediaModel::append(std::vector<SharedMediaItem> items)
{
    // An empty batch must stop here, because the insert range would otherwise end before it
    // starts. With 30 rows present and 20 added, the range announced below is 30 to 49.
    if (items.empty())
        return;
    beginInsertRows({}, rowCount(), rowCount() + int(items.size()) - 1);
    for (SharedMediaItem& item : items)
        items_.push_back(std::move(item));
    endInsertRows();
}

namespace {

// Gives null for an invalid index, a row past the end, or a view showing another kind of model,
// such as a proxy; both paint methods then draw nothing. Use the pointer within one paint and
// don't keep it, since an append may move the items.
const SharedMediaItem* itemAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const SharedMediaModel*>(index.model());
    return model && index.row() < model->rowCount() ? &model->item(index.row()) : nullptr;
}

// Paints a picture so that it covers `box`, cropped to the middle.
void paintCovering(QPainter& p, const QRectF& box, const QImage& image)
{
    // The crop is worked out at the enlarged size, then converted back to image pixels. A 400x200
    // image in a 100x100 box scales to 200x100; the 50 spare on each side become 100 image pixels,
    // so the source is 200x200 starting at x = 100. The image must not be null, or the divisions
    // are by zero.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF source((scaled.width() - box.width()) / 2 * image.width() / scaled.width(),
                        (scaled.height() - box.height()) / 2 * image.height() / scaled.height(),
                        box.width() * image.width() / scaled.width(), box.height() * image.height() / scaled.height());
    p.drawImage(box, image, source);
}

// Draws one grid cell in layers: picture or placeholder, then the play mark, then the hover tint.
// The view is also its parent, so view_ stays valid as long as the delegate does.
class MediaGridDelegate : public QStyledItemDelegate {
public:
    MediaGridDelegate(ImageCache* images, MediaGridView::Look look, MediaGridView* view)
        : QStyledItemDelegate(view), images_(images), look_(look), view_(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {view_->cellSide(), view_->cellSide()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const SharedMediaItem* item = itemAt(index);
        if (!item)
            return;
        const AppColorsExtension& c = AppColors::of(view_);
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // Each cell gives up half the gap on every side, so two neighbours together leave a whole
        // one. This is why the view's own spacing is zero.
        const QRectF box =
            QRectF(option.rect).adjusted(m::kGridGap / 2.0, m::kGridGap / 2.0, -m::kGridGap / 2.0, -m::kGridGap / 2.0);
        // The clip lasts until the restore at the end, so the placeholder, the text and the hover
        // tint get the rounded corners too.
        if (look_.rounded) {
            QPainterPath clip;
            clip.addRoundedRect(box, m::kInlineCellRadius, m::kInlineCellRadius);
            p.setClipPath(clip);
        }
        const std::optional<QString> url = item->gridPicture();
        if (url) {
            // A null image covers a missing cache, a picture not loaded yet and a failed one;
            // hasFailed below tells the last from the others, which show a plain surface.
            const QImage image = images_ ? images_->image(*url) : QImage();
            if (!image.isNull()) {
                paintCovering(p, box, image);
            } else {
                p.fillRect(box, c.surface);
                if (images_ && images_->hasFailed(*url)) {
                    // A picture that cannot be shown names itself under the icon.
                    paintIcon(p, QRectF(box.left(), box.center().y() - 30, box.width(), 30), g::brokenImage, 28,
                              c.textSecondary);
                    // Without a usable file name, the last path segment of the address stands in:
                    // "files/cat.png" gives "cat.png".
                    const QString name =
                        item->fileName && !item->fileName->isEmpty() ? *item->fileName : QUrl(*url).fileName();
                    const AppLocalizations* t = AppLocalizations::of(view_);
                    p.setPen(c.textSecondary);
                    p.setFont(AppFonts::inter(10));
                    const QRectF lines = QRectF(box.left(), box.center().y() + 2, box.width(), box.height() / 2 - 2)
                                             .adjusted(4, 0, -4, -2);
                    // The text is cut to roughly two lines' width, in the middle so that the start
                    // and the file extension both survive.
                    p.drawText(lines, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                               p.fontMetrics().elidedText(t ? t->chatCannotShowImage(name) : name, Qt::ElideMiddle,
                                                          int(lines.width()) * 2));
                }
            }
        }
        // A video with no picture address gets no mark, while one whose picture is still loading
        // or has failed does.
        if (look_.videoMarks && item->isVideo() && url) {
            const QRectF mark(box.center() - QPointF(m::kPlayMarkDiameter / 2.0, m::kPlayMarkDiameter / 2.0),
                              QSizeF(m::kPlayMarkDiameter, m::kPlayMarkDiameter));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 128));
            p.drawEllipse(mark);
            paintIcon(p, mark, g::playArrow, 24, Qt::white);
        }
        if (option.state & QStyle::State_MouseOver)
            p.fillRect(box, QColor(255, 255, 255, 24));
        p.restore();
    }

private:
    ImageCache* images_;
    MediaGridView::Look look_;
    MediaGridView* view_;
};

}  // namespace

MediaGridView::MediaGridView(ImageCache* images, Look look, QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Icon mode lets the user drag items about by default; static movement turns that off.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Setting a delegate does not hand over ownership, so the view is passed as its parent to have
    // it deleted.
    setItemDelegate(new MediaGridDelegate(images, look, this));
    if (images) {
        // A picture that arrives repaints the cells on screen; the others paint it when they scroll in.
        connect(images, &ImageCache::ready, viewport(), [this] { viewport()->update(); });
        // A failure needs a repaint as well, or the cell would keep its blank placeholder instead
        // of the icon and name.
        connect(images, &ImageCache::failed, viewport(), [this] { viewport()->update(); });
    }
}

void MediaGridView::resizeEvent(QResizeEvent* event)
{
    // Cells are fitted before the base class handles the event, so its layout already uses the new
    // side.
    fitCells();
    QListView::resizeEvent(event);
}

bool MediaGridView::viewportEvent(QEvent* event)
{
    // The scroll bar coming or going narrows the viewport without resizing the view.
    if (event->type() == QEvent::Resize)
        fitCells();
    return QListView::viewportEvent(event);
}

// Divides the viewport's width among the columns. With 3 columns, 361 pixels give cells of 120,
// while 360 give 119 and leave 3 pixels over. The minimum of 1 keeps the side positive while the
// viewport has no width.
void MediaGridView::fitCells()
{
    // The list wraps a row once its cells reach the viewport's last pixel: leave that one free.
    const int side = qMax(1, (viewport()->width() - 1) / m::kGridColumns);
    // Both event handlers may call this for one resize, and a new grid size can itself show or
    // hide the scroll bar. Stopping on an unchanged side avoids needless layouts.
    if (side == side_)
        return;
    side_ = side;
    setGridSize(QSize(side_, side_));
}

SharedRowDelegate::SharedRowDelegate(Mode mode, bool compact, QObject* parent)
    : QStyledItemDelegate(parent), mode_(mode), compact_(compact)
{
}

// The default name replaces a missing file name, but not one that is present and empty. For links,
// the whole content is the title when no link is found in it.
QString SharedRowDelegate::title(Mode mode, const SharedMediaItem& item, const QString& defaultFileName)
{
    // A name or a link from another user: without the controls that would show "exe.txt" for
    // "txt.exe".
    if (mode == Mode::Documents)
        return isolatedName(item.fileName.value_or(defaultFileName));
    const QString content = item.content.value_or(QString());
    return isolatedName(shared_media::linkOf(item).value_or(content));
}

QString SharedRowDelegate::subtitle(Mode mode, const SharedMediaItem& item, const ByteSizeUnits& units)
{
    const QString date = shared_media::shortDate(item.sentAt);
    if (mode == Mode::Links)
        return date;
    // Joining just the parts that exist avoids a stray separator: a document without a date shows
    // its size alone. If both are missing the result is empty, and paint gives the title the full
    // height.
    QStringList parts;
    if (item.fileSize)
        parts.append(shared_media::formatSize(*item.fileSize, units));
    if (!date.isEmpty())
        parts.append(date);
    return parts.join(QStringLiteral(" · "));
}

QSize SharedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), compact_ ? m::kCompactRowHeight : m::kRowHeight};
}

void SharedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SharedMediaItem* item = itemAt(index);
    if (!item)
        return;
    const QWidget* view = option.widget;
    const AppColorsExtension& c = AppColors::of(view);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver)
        p.fillRect(r, withOpacity(c.textPrimary, 0.04));
    const int side = compact_ ? m::kCompactBadgeSide : m::kBadgeSide;
    const int pad = compact_ ? 8 : 16;
    // An integer rectangle's centre rounds down, and the added 1 makes up for it. In a row 56 high
    // starting at 0 the centre is 27, so a badge of side 40 runs from 8 to 48, with equal margins.
    const QRectF badge(r.left() + pad, r.center().y() - side / 2.0 + 1, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, 0.12));
    p.drawRoundedRect(badge, m::kBadgeRadius, m::kBadgeRadius);
    if (mode_ == Mode::Documents) {
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(compact_ ? 9 : 11);
        p.setFont(bold);
        p.setPen(c.primary);
        p.drawText(badge, Qt::AlignCenter, shared_media::extensionBadge(item->fileName));
    } else {
        paintIcon(p, badge, g::link, compact_ ? 16 : 20, c.primary);
    }
    const int textLeft = int(badge.right()) + 12;
    const QRect textBox(textLeft, r.top() + 6, r.right() - textLeft - pad, r.height() - 12);
    const AppLocalizations* t = AppLocalizations::of(option.widget);
    // Compact rows have no second line, and without localizations there are no size units to
    // write. The call is qualified because the local variable hides the method of the same name.
    const QString subtitle = compact_ || !t ? QString() : SharedRowDelegate::subtitle(mode_, *item, byteSizeUnits(*t));
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    p.setFont(titleFont);
    p.setPen(c.textPrimary);
    const QFontMetrics fm(titleFont);
    const QString title = SharedRowDelegate::title(mode_, *item, defaultFileName_);
    // Links may take two lines; everything else one, each cut with an ellipsis.
    const bool twoLines = mode_ == Mode::Links && !compact_;
    QRect titleBox = textBox;
    // Keeps the bottom 18 pixels for the subtitle, which is drawn in exactly that strip below.
    if (!subtitle.isEmpty())
        titleBox.setBottom(textBox.bottom() - 18);
    // Links rarely contain spaces, so they may break at any character. The cut allows two lines
    // less two average characters, for the space lost where a line breaks: a width of 200 with
    // 7-pixel characters allows 386.
    if (twoLines) {
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWrapAnywhere,
                   fm.elidedText(title, Qt::ElideRight, titleBox.width() * 2 - fm.averageCharWidth() * 2));
    } else {
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(title, Qt::ElideRight, titleBox.width()));
    }
    if (!subtitle.isEmpty()) {
        QFont small = option.font;
        small.setPixelSize(12);
        p.setFont(small);
        p.setPen(c.textSecondary);
        p.drawText(QRect(textBox.left(), textBox.bottom() - 18, textBox.width(), 18), Qt::AlignVCenter | Qt::AlignLeft,
                   subtitle);
    }
    // A thin separator under each row.
    p.setPen(QPen(withOpacity(c.border, 0.6), 1));
    // The half pixel puts the line on the centre of the row's last pixel line; with antialiasing
    // on, a whole coordinate would blur it over two.
    p.drawLine(QPointF(textLeft, r.bottom() + 0.5), QPointF(r.right() - pad, r.bottom() + 0.5));
    p.restore();
}

SharedRowsView::SharedRowsView(SharedRowDelegate::Mode mode, bool compact, QWidget* parent)
    : QListView(parent), delegate_(new SharedRowDelegate(mode, compact, this))
{
    setItemDelegate(delegate_);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// The pages are added in the order loading, empty, list. setState uses the State value as the page
// index, so this order and the enum must change together.
SharedTabBody::SharedTabBody(QWidget* list, char32_t emptyIcon, QWidget* parent)
    : QStackedWidget(parent), list_(list), emptyIcon_(emptyIcon)
{
    auto* loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loading);
    spinner_ = new ProgressSpinner(28, loading);
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    addWidget(loading);

    auto* empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    // A zero code point means no icon; the label is then not created, and recolor checks for that.
    if (emptyIcon_) {
        emptyIconLabel_ = new QLabel(empty);
        emptyIconLabel_->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(emptyIconLabel_);
    }
    emptyLabel_ = new QLabel(empty);
    emptyLabel_->setObjectName(QStringLiteral("emptyText"));
    // Plain text keeps markup in the message from being interpreted.
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyLabel_);
    emptyLayout->addStretch(1);
    addWidget(empty);

    // Adding the list makes the stack its parent, so it is deleted along with this widget.
    addWidget(list);
    // Must follow the creation of the labels, since it reads and changes them.
    recolor();
    setState(State::Loading);
}

void SharedTabBody::setState(State state)
{
    state_ = state;
    setCurrentIndex(int(state));
}

void SharedTabBody::setEmptyText(const QString& text) { emptyLabel_->setText(text); }

QString SharedTabBody::emptyText() const { return emptyLabel_->text(); }

// The icon is a pixmap with its colour painted in, so it has to be drawn again when the theme
// changes. The text is larger when an icon stands above it.
void SharedTabBody::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    QFont font = emptyLabel_->font();
    font.setPixelSize(emptyIcon_ ? 15 : 13);
    emptyLabel_->setFont(font);
    QPalette palette = emptyLabel_->palette();
    palette.setColor(QPalette::WindowText, c.textSecondary);
    emptyLabel_->setPalette(palette);
    if (emptyIconLabel_)
        emptyIconLabel_->setPixmap(
            materialIcon(emptyIcon_, c.textSecondary, m::kEmptyIconPx).pixmap(m::kEmptyIconPx, m::kEmptyIconPx));
}

void SharedTabBody::changeEvent(QEvent* event)
{
    // Recolouring sets the palette of the child label, not of this widget, so it does not set off
    // this branch again.
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QStackedWidget::changeEvent(event);
}

}  // namespace zorva
