/*
 * Builds the page on which a chat wallpaper is chosen and paints its tiles. The screen's
 * constructor makes one tile per id, hands the list to the grid, which works out all positions
 * from its own width, and starts a background load for each picture. A click passes the id to the
 * wallpaper service and leaves the tile alone. The selection moves when the service reports a
 * change and markCurrent compares its id with that of each tile. Titles are filled in by
 * retranslate, which may find no texts at first and runs again when the page gets its parent.
 */
#include "app/features/settings/presentation/wallpaper_picker_screen.h"

#include "app/core/services/wallpaper_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/theme/chat_wallpaper_palette.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/settings/presentation/settings_metrics.h"
#include "app/features/settings/presentation/settings_rows.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace m = settings_metrics;

namespace {

const QString kWallpaperTag = QStringLiteral("[Wallpaper]");

// Null means that the id names no painted pattern. Callers rely on this to tell patterns from
// pictures, since both kinds of id are plain strings.
const ChatWallpaperPalette* paletteOf(const QString& id)
{
    for (const ChatWallpaperPalette& palette : chatWallpaperPalettes())
        if (id == QLatin1String(palette.id))
            return &palette;
    return nullptr;
}

}  // namespace

// Until setLabel is called, the id serves as the accessible name. The tile without an id has an
// empty one and the object name "tile_none".
WallpaperTile::WallpaperTile(std::optional<QString> id, QWidget* parent) : QAbstractButton(parent), id_(std::move(id))
{
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("tile_") + id_.value_or(QStringLiteral("none")));
    setAccessibleName(id_.value_or(QString()));
}

bool WallpaperTile::isPattern() const { return id_ && paletteOf(*id_); }

void WallpaperTile::setSelected(bool selected)
{
    // markCurrent calls this for all tiles on each change, so the early return limits the repaint
    // to the tiles whose mark really changes.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

// The label also replaces the id as the accessible name, so what is read out matches what is
// painted.
void WallpaperTile::setLabel(const QString& label)
{
    label_ = label;
    setAccessibleName(label);
    update();
}

void WallpaperTile::setThumbnail(QImage image)
{
    thumbnail_ = std::move(image);
    update();
}

// The layers go from back to front: glow, clipped preview with its label strip, then border and
// badge. The preview covers the inner half of the glow, so the glow shows outside the box alone.
void WallpaperTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& c = AppColors::of(this);
    // The box is smaller than the widget because strokes are centred on its edge and need room
    // outside it.
    const qreal inset = m::kWallpaperBorder + 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addRoundedRect(box, m::kWallpaperRadius, m::kWallpaperRadius);

    if (selected_) {
        // The glow: a few widening translucent rings of the primary colour.
        for (int i = 3; i >= 1; --i) {
            // The widest ring comes first and is the faintest: i = 3 gives opacity 0.10 and a pen
            // 6 wider than the border, i = 1 gives 0.30 and 2 wider. The overlap makes the glow
            // strongest near the edge.
            p.setPen(QPen(withOpacity(c.primary, 0.10 * (4 - i)), m::kWallpaperBorder + 2 * i));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, m::kWallpaperRadius, m::kWallpaperRadius);
        }
    }

    p.save();
    p.setClipPath(clip);
    if (!id_) {
        p.fillRect(box, c.card);
        paintIcon(p, box, m::glyphs::block, 36, c.textSecondary);
    } else if (const ChatWallpaperPalette* palette = paletteOf(*id_)) {
        const bool dark = ThemeController::of(this).brightness() == Brightness::Dark;
        const ChatWallpaperPainter painter(*palette, dark);
        p.drawPixmap(box.topLeft(), painter.cachedFrame(box.size().toSize(), devicePixelRatioF()));
    } else if (!thumbnail_.isNull()) {
        // Scaled to cover the tile, centred.
        const QSizeF image = thumbnail_.size();
        // The larger ratio wins, so the picture fills the box and the excess is cut off. A 600x600
        // picture in a 100x150 box gives max(0.167, 0.25) = 0.25, a visible part of 400x600 and a
        // source rectangle starting at x = 100.
        const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF shown(box.width() / scale, box.height() / scale);
        const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                            shown.height());
        p.drawImage(box, thumbnail_, source);
    } else {
        // A picture tile looks like this until its thumbnail arrives, and stays so if none does.
        p.fillRect(box, c.card);
    }
    if (!label_.isEmpty()) {
        // The strip is drawn while the clip still holds, so its lower corners follow the rounding
        // of the tile.
        const QRectF strip(box.left(), box.bottom() - m::kWallpaperLabelHeight, box.width(), m::kWallpaperLabelHeight);
        p.fillRect(strip, QColor(0, 0, 0, 102));
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(12, 600));
        p.drawText(strip, Qt::AlignCenter | Qt::TextSingleLine, label_);
    }
    // The clip must end before the border is drawn, or the outer half of that stroke would be cut
    // away.
    p.restore();

    if (selected_) {
        p.setPen(QPen(c.primary, m::kWallpaperBorder));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, m::kWallpaperRadius, m::kWallpaperRadius);
        const QRectF badge(box.right() - 8 - m::kWallpaperBadge, box.top() + 8, m::kWallpaperBadge, m::kWallpaperBadge);
        p.setPen(Qt::NoPen);
        p.setBrush(c.primary);
        p.drawEllipse(badge);
        paintIcon(p, badge, m::glyphs::check, 16, Qt::white);
    }
}

// Lays the tiles out in two columns, each tile 0.68 as wide as it is high.
class WallpaperPickerScreen::Grid final : public QWidget {
public:
    QList<WallpaperTile*> tiles;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up so that a partly filled last row counts: 15 tiles in 2 columns give (15 + 1) /
        // 2 = 8 rows, with 7 gaps between them.
        const int rows = int((tiles.size() + m::kWallpaperColumns - 1) / m::kWallpaperColumns);
        return rows * tileHeight(width) + std::max(0, rows - 1) * m::kWallpaperGap;
    }
    QSize sizeHint() const override { return {m::kWallpaperMaxWidth, heightForWidth(m::kWallpaperMaxWidth)}; }

protected:
    // The grid has no layout object, so this is where tiles get their geometry. With two columns,
    // tile 3 lands in row 1, column 1.
    void resizeEvent(QResizeEvent*) override
    {
        const int w = tileWidth(width());
        const int h = tileHeight(width());
        for (int i = 0; i < tiles.size(); ++i) {
            const int row = i / m::kWallpaperColumns;
            const int col = i % m::kWallpaperColumns;
            tiles[i]->setGeometry(col * (w + m::kWallpaperGap), row * (h + m::kWallpaperGap), w, h);
        }
    }

private:
    static int tileWidth(int width)
    {
        // The gaps are taken off before dividing. Integer division may leave a few pixels unused
        // at the right edge.
        return (width - (m::kWallpaperColumns - 1) * m::kWallpaperGap) / m::kWallpaperColumns;
    }
    static int tileHeight(int width) { return int(tileWidth(width) / m::kWallpaperTileRatio); }
};

WallpaperPickerScreen::WallpaperPickerScreen(WallpaperService& wallpapers, QWidget* parent)
    : QWidget(parent), wallpapers_(wallpapers)
{
    setObjectName(QStringLiteral("WallpaperPickerScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    header_ = new SettingsPageHeader(true, nullptr, this);
    outer->addWidget(header_);

    auto* scroll = new PlainScrollArea(this);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(m::kPagePadding, 4, m::kPagePadding, m::kPagePadding);
    auto* grid = new Grid;
    grid->setMaximumWidth(m::kWallpaperMaxWidth);
    centring->addStretch();
    // The grid takes the width up to its maximum, and the stretches on both sides share what is
    // left. The top alignment keeps it from being stretched vertically.
    centring->addWidget(grid, 100, Qt::AlignTop);
    centring->addStretch();
    scroll->setWidget(content);

    // The empty id must stay first, because retranslate puts the "none" label on the first tile.
    QList<std::optional<QString>> ids{std::nullopt};
    for (const ChatWallpaperPalette& palette : chatWallpaperPalettes())
        ids << palette.idString();
    for (const QString& picture : WallpaperService::pictureIds())
        ids << picture;
    QPointer<WallpaperPickerScreen> self(this);
    for (const std::optional<QString>& id : ids) {
        auto* tile = new WallpaperTile(id, grid);
        connect(tile, &QAbstractButton::clicked, this,
                [this, id] { startDetached(wallpapers_.set(id), kWallpaperTag); });
        tiles_ << tile;
        if (id && !paletteOf(*id)) {
            QPointer<WallpaperTile> guarded(tile);
            // The lambda captures nothing and takes its values as parameters, because a coroutine
            // keeps its parameters in its own frame while captures would die with the temporary
            // lambda. The guarded pointer covers a tile destroyed before the image is ready.
            startDetached(
                [](QPointer<WallpaperTile> target, QString picture) -> QCoro::Task<> {
                    QImage image = co_await ChatWallpaperPictures::thumbnail(picture);
                    if (target)
                        target->setThumbnail(std::move(image));
                }(guarded, *id),
                kWallpaperTag);
        }
    }
    // The grid measures and places what is in this list; being its child widget is not enough for
    // a tile.
    grid->tiles = tiles_;
    connect(&wallpapers_, &WallpaperService::currentChanged, this, [this] { markCurrent(); });
    markCurrent();
    retranslate();
}

void WallpaperPickerScreen::markCurrent()
{
    const std::optional<QString> current = wallpapers_.current();
    // A missing id and an empty one both select the tile without a wallpaper.
    const bool none = !current || current->isEmpty();
    for (WallpaperTile* tile : std::as_const(tiles_))
        tile->setSelected(tile->wallpaperId() ? current == tile->wallpaperId() : none);
}

void WallpaperPickerScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    header_->setTitle(t->settingsWallpaper());
    if (!tiles_.isEmpty())
        tiles_.first()->setLabel(t->settingsWallpaperNone());
}

void WallpaperPickerScreen::changeEvent(QEvent* event)
{
    // A page is made before it joins the window's tree, where its texts come from.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

void WallpaperPickerScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
