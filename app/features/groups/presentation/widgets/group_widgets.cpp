/*
 * Implements the widgets and painting helpers from which group pages, rows and sheets are put
 * together. Colours are held as ThemedColor and resolved against a widget, at paint time in the
 * painted widgets and in changeEvent for labels, so a theme change needs no new widgets. The rows
 * combine child widgets placed by a layout with a background or check box drawn in paintEvent, and
 * their children let the mouse through so that the whole row acts as one button. State flows one
 * way: a setter stores it and updates the labels or asks for a repaint, and clicks go back to the
 * owner as signals or a callback.
 */
#include "app/features/groups/presentation/widgets/group_widgets.h"

#include "app/core/files/image_cache.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zorva::group_widgets {

namespace m = groups_metrics;
namespace icons = groups_icons;

// recolor() comes at the end and relies on `color_`, which the initialiser list has already set;
// setting the font can itself cause change events before that.
ThemedLabel::ThemedLabel(const QString& text, qreal size, int weight, const ThemedColor& color, QWidget* parent)
    : QLabel(parent), color_(color)
{
    // Names, descriptions and messages come from other people: never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(AppFonts::inter(size, weight));
    recolor();
}

void ThemedLabel::setColor(const ThemedColor& color)
{
    color_ = color;
    recolor();
}

// The resolved colour goes into the label's own palette as WindowText, the role QLabel draws plain
// text with. The rest of the palette is kept as it was.
void ThemedLabel::recolor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color_.resolve(this));
    setPalette(p);
}

// A new parent can bring a different theme with it, so a change of parent recolours just as a
// change of style or theme does. The base class sees the event in every case.
void ThemedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ThemeChange)
        recolor();
    // recolor() calls setPalette, which sends another PaletteChange to this same method. The
    // comparison ends that loop: once the palette holds the resolved colour nothing more is set.
    // It also restores the colour when a palette inherited from elsewhere has replaced it.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::WindowText) != color_.resolve(this))
        recolor();
    QLabel::changeEvent(event);
}

PageBar::PageBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(m::kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new GlyphToolButton(icons::arrowBack, &AppColorsExtension::textPrimary, 22, this);
    back->setObjectName(QStringLiteral("backButton"));
    // The navigator is looked up at the click, not in the constructor, when the bar may not yet be
    // placed inside one. With no navigator around it the arrow does nothing.
    connect(back, &QAbstractButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        if (!navigator)
            return;
        if (navigator->canPop())
            navigator->pop();
        else
            navigator->go(QStringLiteral("/dashboard/messenger"));
    });
    row->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new ThemedLabel({}, m::kTitleSize, 700, &AppColorsExtension::textPrimary, this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    subtitle_ = new ThemedLabel({}, 12, 400, &AppColorsExtension::textSecondary, this);
    subtitle_->setObjectName(QStringLiteral("pageSubtitle"));
    // The second line starts hidden, and setting its text does not show it; a caller that fills
    // subtitle() must also make it visible. While it is hidden the stretches above and below
    // centre the title alone.
    subtitle_->hide();
    titles->addStretch();
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->addStretch();
    row->addLayout(titles, 1);
    // Empty until the caller adds widgets to it. The titles take all the spare width, which pushes
    // the actions to the far end of the bar.
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
}

// Installs a layout on `page`, so it is meant for a page that has none yet and should be called
// once. The returned column already holds the bar as its first item, and content added to it lands
// below. `bar` is an output and whatever it pointed to before is overwritten.
QVBoxLayout* pageColumn(QWidget* page, PageBar*& bar)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(m::kContentMaxWidth);
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column, 1);
    outer->addLayout(centre, 1);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bar = new PageBar(column);
    col->addWidget(bar);
    return col;
}

Card::Card(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    // There is no side margin, so a row placed in the card reaches both edges and has to bring its
    // own horizontal padding, as ActionTile does.
    column_->setContentsMargins(0, 8, 0, 8);
    column_->setSpacing(0);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.card);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m::kCardRadius, m::kCardRadius);
}

// Starts with an empty title and with the second line and chevron hidden; the setters fill these
// in. `color` tints both the glyph and the square behind it, and setTitleColor leaves both alone.
ActionTile::ActionTile(char32_t glyph, const ThemedColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color), row_(new QHBoxLayout(this))
{
    setCursor(Qt::PointingHandCursor);
    row_->setContentsMargins(m::kCardPadding, 8, m::kCardPadding, 8);
    row_->setSpacing(12);
    icon_ = new GlyphIcon(glyph, 20, color, this);
    icon_->setFixedSize(m::kTileIconBox, m::kTileIconBox);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel({}, 15, 500, &AppColorsExtension::textPrimary, this);
    subtitle_ = new ThemedLabel({}, 13, 400, &AppColorsExtension::textSecondary, this);
    subtitle_->hide();
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);
    chevron_ = new GlyphIcon(icons::chevronRight, 20, &AppColorsExtension::textSecondary, this);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->hide();
    row_->addWidget(chevron_);
}

void ActionTile::setTitle(const QString& title) { title_->setText(title); }

// Hiding the empty label, and not just clearing it, takes it out of the layout, so the title is
// centred in the row without a gap beneath it.
void ActionTile::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void ActionTile::setTitleColor(const ThemedColor& color) { title_->setColor(color); }
void ActionTile::setChevron(bool shown) { chevron_->setVisible(shown); }
void ActionTile::setGlyph(char32_t glyph) { icon_->setGlyph(glyph); }
// Appends after the chevron and makes the tile the widget's parent. A second call adds another
// widget and does not replace the first. The widget is not made transparent for the mouse, so a
// switch placed here receives its own clicks instead of triggering the tile.
void ActionTile::setTrailing(QWidget* widget) { row_->addWidget(widget); }
QString ActionTile::titleText() const { return title_->text(); }
QString ActionTile::subtitleText() const { return subtitle_->isVisible() ? subtitle_->text() : QString(); }
QSize ActionTile::sizeHint() const { return QSize(320, m::kTileHeight); }

void ActionTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse())
        p.fillRect(rect(), withOpacity(AppColors::of(this).textPrimary, 0.04));
    const QRect square = icon_->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color_.resolve(this), 0.12));
    p.drawRoundedRect(square, 10, 10);
}

QString initialOf(const QString& name) { return nameInitial(name); }

// Works on any painter, with `themed` used just to find the theme's colours, so it can also draw
// into a view's row. The painter's state is saved first and restored on both ways out; otherwise
// the circular clip would cut off whatever the caller draws next.
void paintAvatar(QPainter& p, const QRect& box, const QImage& picture, const QString& initial, const QWidget* themed,
                 char32_t glyph)
{
    const AppColorsExtension& c = AppColors::of(themed);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(box));
    if (!picture.isNull()) {
        p.setClipPath(circle);
        // Scales until the picture covers the box, then centres it and lets the clip cut the
        // overhang. A 200 x 100 picture in a 40 x 40 box becomes 80 x 40 and is drawn (80 - 40) /
        // 2 = 20 pixels left of the box, losing 20 pixels on each side.
        const QImage scaled = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(box.topLeft() - QPoint((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2),
                    scaled);
        p.restore();
        return;
    }
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, c.primary);
    gradient.setColorAt(1, c.primaryDark);
    p.fillPath(circle, gradient);
    // The initial wins over the glyph when both are given. With neither, the circle stays a plain
    // gradient. Sizes follow the box: at a height of 40 the glyph is 18 and the letter 16.
    if (initial.isEmpty() && glyph) {
        paintIcon(p, QRectF(box), glyph, box.height() * 0.45, Qt::white);
    } else {
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(box.height() * 0.4, 700));
        p.drawText(box, Qt::AlignCenter, initial);
    }
    p.restore();
}

// `images` may be null, in which case the view shows the initial or glyph for good. It is kept as
// a plain pointer and used at every paint, so a cache that is given must outlive the view.
AvatarView::AvatarView(int diameter, ImageCache* images, QWidget* parent)
    : QWidget(parent), diameter_(diameter), images_(images)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cache announces each picture by its url to all listeners, so the view repaints just for
    // the one it shows now. A picture that arrives late for an earlier url is ignored.
    if (images_)
        connect(images_, &ImageCache::ready, this, [this](const QString& url) {
            if (url == url_)
                update();
        });
}

void AvatarView::set(const QString& url, const QString& initial, char32_t glyph)
{
    url_ = url;
    initial_ = initial;
    glyph_ = glyph;
    update();
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The picture is asked for at each paint and not stored. While the cache answers with a null
    // image, paintAvatar falls back to the initial, and the ready signal brings the repaint that
    // replaces it.
    const QImage picture = (images_ && !url_.isEmpty()) ? images_->image(url_) : QImage();
    paintAvatar(p, rect(), picture, initial_, this, glyph_);
}

UserPickRow::UserPickRow(ImageCache* images, QWidget* parent) : QAbstractButton(parent)
{
    // A click does not toggle the box. The owner handles clicked, decides whether the user is
    // picked and calls set() again with the new state, so the row cannot drift from the owner's
    // selection.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The room at the end is the painted check box's.
    setMarginsFromReadingStart(row, QMargins(m::kPagePadding, 6, m::kPagePadding + 36, 6));
    row->setSpacing(12);
    avatar_ = new AvatarView(m::kPickAvatar, images, this);
    row->addWidget(avatar_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ThemedLabel({}, 15, 600, &AppColorsExtension::textPrimary, this);
    username_ = new ThemedLabel({}, 13, 400, &AppColorsExtension::textSecondary, this);
    for (QLabel* label : {static_cast<QLabel*>(title_), static_cast<QLabel*>(username_)}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        keepAtReadingStart(label);
    }
    texts->addWidget(title_);
    texts->addWidget(username_);
    row->addLayout(texts, 1);
}

// Replaces everything the row shows, so a row can be reused for another user. An empty user name
// hides the second line instead of showing a handle made from nothing. titleText() later returns
// the form isolatedName produced, not necessarily the `title` passed here.
void UserPickRow::set(const QString& avatarUrl, const QString& initial, const QString& title, const QString& username,
                      bool picked)
{
    avatar_->set(avatarUrl, initial);
    title_->setText(isolatedName(title));
    username_->setText(username.isEmpty() ? QString() : userHandle(username));
    username_->setVisible(!username.isEmpty());
    picked_ = picked;
    update();
}

QString UserPickRow::titleText() const { return title_->text(); }
QSize UserPickRow::sizeHint() const { return QSize(320, m::kPickRowHeight); }

void UserPickRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    if (underMouse())
        p.fillRect(rect(), withOpacity(c.textPrimary, 0.04));
    // The box is painted and not laid out, so it has to be mirrored by hand. In a row 320 wide
    // with a padding of 16, it starts at 320 - 16 - 22 = 282 from left to right and at 16 from
    // right to left.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? m::kPagePadding : width() - m::kPagePadding - 22;
    const QRectF box(x, (height() - 22) / 2.0, 22, 22);
    p.setPen(QPen(picked_ ? c.primary : c.textSecondary, 2));
    p.setBrush(picked_ ? c.primary : Qt::transparent);
    // The pen is 2 wide, so moving the path in by 1 keeps the whole stroke inside the 22 pixel
    // box.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    if (picked_)
        paintIcon(p, box, icons::check, 18, Qt::white);
}

// Without `onClose` no button is made, closeButton() returns null and the margins are equal on
// both sides. The chip does not remove itself when closed; that is left to the callback.
Chip::Chip(const QString& text, std::function<void()> onClose, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, onClose ? 4 : 12, 4);
    row->setSpacing(4);
    label_ = new ThemedLabel(text, 13, 500, &AppColorsExtension::textPrimary, this);
    row->addWidget(label_);
    if (onClose) {
        auto* close = new GlyphToolButton(icons::close, &AppColorsExtension::textSecondary, 16, this);
        close->setObjectName(QStringLiteral("chipClose"));
        // The callback is moved into the connection, so `onClose` must not be tested or called in
        // this constructor after this line.
        connect(close, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
        close_ = close;
        row->addWidget(close);
    }
}

QString Chip::text() const { return label_->text(); }

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppColorsExtension& c = AppColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c.primary, 0.14));
    // A radius of half the height turns the ends into half circles at any height.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

FilledButton::FilledButton(const ThemedColor& color, QWidget* parent) : QAbstractButton(parent), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::inter(15, 600));
}

// Changes just the painting: the ring takes the place of the text. Whether the button accepts
// clicks meanwhile is up to the caller through setEnabled.
void FilledButton::setBusy(bool busy)
{
    busy_ = busy;
    update();
}

// Leaves 24 pixels on each side of the text: a text 90 wide gives 138 x 48. It measures with the
// font set in the constructor, the same one paintEvent draws with.
QSize FilledButton::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(text()) + 48, 48); }

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_.resolve(this);
    if (!isEnabled())
        fill = withOpacity(fill, 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (busy_) {
        const QRectF ring(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        paintSpinnerArc(p, ring, 0.25, Qt::white, 2.5);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// Returns a box owned by `parent` that the caller still has to add to a layout. The icon and the
// second line are created just when given, so "sheetMessage" cannot be found in a heading without
// a subtitle. Both texts wrap, so a long message grows downwards instead of widening the sheet.
QWidget* sheetHeading(char32_t glyph, const ThemedColor& glyphColor, const QString& title, const QString& subtitle,
                      QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(m::kPagePadding, 4, m::kPagePadding, 8);
    col->setSpacing(6);
    if (glyph) {
        auto* icon = new GlyphIcon(glyph, 32, glyphColor, box);
        icon->setFixedSize(56, 56);
        col->addWidget(icon, 0, Qt::AlignHCenter);
    }
    auto* heading = new ThemedLabel(title, 18, 700, &AppColorsExtension::textPrimary, box);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    col->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* second = new ThemedLabel(subtitle, 14, 400, &AppColorsExtension::textSecondary, box);
        second->setObjectName(QStringLiteral("sheetMessage"));
        second->setAlignment(Qt::AlignCenter);
        second->setWordWrap(true);
        col->addWidget(second);
    }
    return box;
}

}  // namespace zorva::group_widgets
