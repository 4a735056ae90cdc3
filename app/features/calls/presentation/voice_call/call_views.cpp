#include "app/features/calls/presentation/voice_call/call_views.h"

#include "app/core/files/image_cache.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/calls/presentation/voice_call/call_glyphs.h"
#include "app/features/calls/presentation/voice_call/video_view.h"
#include "app/features/calls/presentation/voice_call/voice_call_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace zorva {

namespace m = voice_call_metrics;

namespace {

void drawGlyph(QPainter& p, const QRectF& area, char32_t glyph, int size, const QColor& color)
{
    p.setFont(AppFonts::icons(size));
    p.setPen(color);
    p.drawText(area, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

// A small label on a dark see-through pill (tile names, the share's owner).
QLabel* overlayLabel(QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::inter(pixelSize, 600));
    label->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0,0,0,110); border-radius: 6px; padding: 2px 6px;"));
    return label;
}

}  // namespace

QColor callAccentColor(const QWidget* widget, const QString& identity, const QString& name, bool isAI, bool isRecorder)
{
    if (isRecorder)
        return call_colors::red;
    if (isAI)
        return AppColors::of(widget).primary;
    return rainbowColorFor(identity.isEmpty() ? name : identity);
}

// ---- CallAvatarCircle ----

CallAvatarCircle::CallAvatarCircle(ImageCache* images, QWidget* parent) : QWidget(parent), images_(images)
{
    if (images_)
        connect(images_, &ImageCache::ready, this, [this](const QString& url) {
            if (url == spec_.url)
                update();
        });
}

void CallAvatarCircle::setSpec(const CallAvatarSpec& spec)
{
    const bool resized = spec.radius != spec_.radius;
    spec_ = spec;
    if (resized) {
        setFixedSize(sizeHint());
        updateGeometry();
    }
    update();
}

QSize CallAvatarCircle::sizeHint() const { return {2 * spec_.radius, 2 * spec_.radius}; }

void CallAvatarCircle::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 2 * spec_.radius, 2 * spec_.radius);
    QColor background = spec_.background;
    if (!background.isValid())
        background = spec_.isRecorder ? withOpacity(call_colors::red, 0.15) : spec_.isAI ? c.primary : c.surface;
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawEllipse(circle);
    if (spec_.isRecorder) {
        drawGlyph(p, circle, call_glyphs::recordDot, spec_.glyph, call_colors::red);
        return;
    }
    if (spec_.isAI) {
        drawGlyph(p, circle, call_glyphs::robot, spec_.glyph, Qt::black);
        return;
    }
    if (!spec_.url.isEmpty() && images_) {
        const QImage image = images_->image(spec_.url);
        if (!image.isNull()) {
            QPainterPath clip;
            clip.addEllipse(circle);
            p.setClipPath(clip);
            QSizeF scaled = image.size();
            scaled.scale(circle.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(circle.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
            return;
        }
    }
    p.setFont(AppFonts::inter(spec_.glyph, 700));
    p.setPen(spec_.background.isValid() ? c.primary : c.textPrimary);
    p.drawText(circle, Qt::AlignCenter, nameInitial(spec_.name));
}

namespace {

// The microphone badge over the circle's lower right edge, above the pulsing avatar.
class MicBadge final : public QWidget {
public:
    explicit MicBadge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void set(bool hasMic)
    {
        hasMic_ = hasMic;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF badge = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(c.background, 2));
        p.setBrush(hasMic_ ? call_colors::green : c.surface);
        p.drawEllipse(badge);
        drawGlyph(p, badge, hasMic_ ? call_glyphs::mic : call_glyphs::micOff, int(badge.width() * 0.62),
                  hasMic_ ? QColor(Qt::white) : c.textSecondary);
    }

private:
    bool hasMic_ = true;
};

}  // namespace

// ---- CallParticipantAvatar ----

CallParticipantAvatar::CallParticipantAvatar(ImageCache* images, QWidget* parent)
    : QWidget(parent), circle_(new CallAvatarCircle(images)), label_(new QLabel(this))
{
    pulsing_ = new PulsingAvatar(circle_, QColor(), false, this);
    badge_ = new MicBadge(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(AppFonts::inter(13, 500));
}

void CallParticipantAvatar::setSpec(const CallAvatarSpec& spec)
{
    spec_ = spec;
    circle_->setSpec(spec);
    pulsing_->setColor(callAccentColor(this, spec.identity, spec.name, spec.isAI, spec.isRecorder));
    pulsing_->setSpeaking(spec.speaking);
    pulsing_->adjustSize();
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, spec.isRecorder ? call_colors::red : AppColors::of(this).textPrimary);
    label_->setPalette(palette);
    label_->setVisible(!spec.label.isEmpty());
    place();
    updateGeometry();
    update();
}

QSize CallParticipantAvatar::sizeHint() const
{
    const QSize avatar = pulsing_->sizeHint();
    const int width = std::max(avatar.width(), 2 * spec_.radius + 24);
    if (spec_.label.isEmpty())
        return {width, avatar.height()};
    // The name sits just under the circle, inside the glow's room when it fits there.
    const int labelBottom = avatar.height() / 2 + spec_.radius + 10 + label_->sizeHint().height();
    return {width, std::max(avatar.height(), labelBottom)};
}

void CallParticipantAvatar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void CallParticipantAvatar::place()
{
    const QSize avatar = pulsing_->sizeHint();
    pulsing_->setGeometry((width() - avatar.width()) / 2, 0, avatar.width(), avatar.height());
    // The glow leaves room below the circle; the name sits just under the circle's ring.
    const int labelTop = avatar.height() / 2 + spec_.radius + 10;
    const QString text = label_->fontMetrics().elidedText(spec_.label, Qt::ElideRight, width());
    label_->setText(text);
    label_->setGeometry(0, labelTop, width(), label_->sizeHint().height());
    label_->raise();
    const int size = std::max(18, spec_.radius / 2);
    const QPointF centre(width() / 2.0, avatar.height() / 2.0);
    const qreal offset = spec_.radius * 0.72;
    badge_->setGeometry(int(centre.x() + offset - size / 2.0), int(centre.y() + offset - size / 2.0), size, size);
    static_cast<MicBadge*>(badge_)->set(spec_.hasMic);
    badge_->setVisible(!spec_.isRecorder && spec_.showMicBadge);
    badge_->raise();
}

void CallParticipantAvatar::paintEvent(QPaintEvent*) {}

// ---- CallParticipantsView ----

CallParticipantsView::CallParticipantsView(ImageCache* images, QWidget* parent) : QWidget(parent), images_(images) {}

void CallParticipantsView::setAvatars(const std::vector<CallAvatarSpec>& avatars, bool landscape)
{
    landscape_ = landscape;
    while (avatars_.size() > avatars.size()) {
        delete avatars_.back();
        avatars_.pop_back();
    }
    while (avatars_.size() < avatars.size()) {
        auto* avatar = new CallParticipantAvatar(images_, this);
        avatar->show();
        avatars_.push_back(avatar);
    }
    for (std::size_t i = 0; i < avatars.size(); ++i)
        if (avatars_[i]->spec() != avatars[i])
            avatars_[i]->setSpec(avatars[i]);
    place();
}

void CallParticipantsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void CallParticipantsView::place()
{
    const int gapX = landscape_ ? m::kAvatarGapLandscape : m::kAvatarGap;
    const int gapY = landscape_ ? m::kAvatarRowGapLandscape : m::kAvatarGap;
    // Rows filled left to right within the width, each centred; the block centred vertically.
    std::vector<std::vector<CallParticipantAvatar*>> rows(1);
    int rowWidth = 0;
    for (CallParticipantAvatar* avatar : avatars_) {
        const int w = avatar->sizeHint().width();
        if (!rows.back().empty() && rowWidth + gapX + w > width()) {
            rows.emplace_back();
            rowWidth = 0;
        }
        rowWidth += (rows.back().empty() ? 0 : gapX) + w;
        rows.back().push_back(avatar);
    }
    int total = 0;
    for (const auto& row : rows) {
        int h = 0;
        for (auto* a : row)
            h = std::max(h, a->sizeHint().height());
        total += h;
    }
    total += gapY * int(rows.size() - 1);
    int y = std::max(0, (height() - total) / 2);
    for (const auto& row : rows) {
        int w = 0, h = 0;
        for (auto* a : row) {
            w += a->sizeHint().width();
            h = std::max(h, a->sizeHint().height());
        }
        w += gapX * int(row.size() > 0 ? row.size() - 1 : 0);
        int x = (width() - w) / 2;
        for (auto* a : row) {
            a->setGeometry(x, y, a->sizeHint().width(), h);
            x += a->sizeHint().width() + gapX;
        }
        y += h + gapY;
    }
}

// ---- CallVideoTile ----

CallVideoTile::CallVideoTile(ImageCache* images, QWidget* parent)
    : QWidget(parent), video_(new VideoView(this)), circle_(new CallAvatarCircle(images)),
      borderAnimation_(new QVariantAnimation(this))
{
    pulsing_ = new PulsingAvatar(circle_, QColor(), false, this);
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    borderAnimation_->setDuration(kBorderAnimationMs);
    connect(borderAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        border_ = value.toReal();
        update();
    });
}

void CallVideoTile::setTile(const call_layout::VideoTileData& tile, std::weak_ptr<Room> room, bool mirrored,
                            bool fewTiles)
{
    const bool showVideo = tile.trackSid.has_value();
    const bool speakingBorder = tile.isSpeaking && showVideo;
    const bool wasBorder = tile_.isSpeaking && tile_.trackSid.has_value();
    tile_ = tile;
    fewTiles_ = fewTiles;
    if (showVideo) {
        if (video_->trackSid() != *tile.trackSid || video_->identity() != tile.identity)
            video_->setTrack(std::move(room), tile.identity, *tile.trackSid);
        video_->setMirrored(mirrored);
        video_->setScale(VideoView::Scale::Cover);
    } else {
        video_->clearTrack();
    }
    video_->setVisible(showVideo);
    pulsing_->setVisible(!showVideo);
    if (!showVideo) {
        CallAvatarSpec spec;
        spec.name = tile.name;
        spec.identity = tile.identity;
        spec.isAI = tile.isAI;
        spec.isRecorder = tile.isRecorder;
        spec.speaking = tile.isSpeaking;
        spec.radius = fewTiles ? 40 : 28;
        spec.glyph = tile.isAI ? (fewTiles ? 36 : 24) : (fewTiles ? 32 : 22);
        spec.background = tile.isRecorder ? withOpacity(call_colors::red, 0.15)
            : tile.isAI                   ? AppColors::of(this).primary
                                          : AppColors::of(this).card;
        circle_->setSpec(spec);
        pulsing_->setColor(callAccentColor(this, tile.identity, tile.name, tile.isAI, tile.isRecorder));
        pulsing_->setSpeaking(tile.isSpeaking);
        pulsing_->adjustSize();
    }
    if (speakingBorder != wasBorder) {
        borderAnimation_->stop();
        borderAnimation_->setStartValue(border_);
        borderAnimation_->setEndValue(speakingBorder ? 1.0 : 0.0);
        borderAnimation_->start();
    }
    setCursor(tile.isLocal ? Qt::PointingHandCursor : Qt::ArrowCursor);
    place();
    update();
}

void CallVideoTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    video_->setGeometry(rect());
    // Rounded corners: the video is clipped by a mask of the tile's shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m::kTileRadius, m::kTileRadius);
    video_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    place();
}

void CallVideoTile::place()
{
    const QSize avatar = pulsing_->sizeHint();
    pulsing_->setGeometry((width() - avatar.width()) / 2, (height() - avatar.height()) / 2, avatar.width(),
                          avatar.height());
}

void CallVideoTile::paintEvent(QPaintEvent*)
{
    const auto& c = AppColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawRoundedRect(box, m::kTileRadius, m::kTileRadius);
}

void CallVideoTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (tile_.isLocal && rect().contains(event->position().toPoint()))
        emit flipRequested();
    QWidget::mouseReleaseEvent(event);
}

// The tile's overlays (label, badges, border) sit above the video, so they live on a child that
// is painted last.
namespace {

class TileOverlay final : public QWidget {
public:
    explicit TileOverlay(CallVideoTile* tile) : QWidget(tile), tile_(tile)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& data = tile_->tile();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (tile_->borderStrength() > 0) {
            QColor accent = callAccentColor(this, data.identity, data.name, data.isAI, data.isRecorder);
            accent.setAlphaF(tile_->borderStrength());
            p.setPen(QPen(accent, m::kSpeakingBorder));
            p.setBrush(Qt::NoBrush);
            const qreal inset = m::kSpeakingBorder / 2.0;
            p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), m::kTileRadius, m::kTileRadius);
        }
        // The name at the bottom, with "(You)" on the own tile, and a muted microphone beside it.
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString you = data.isLocal && t ? QLatin1Char(' ') + t->callDetailYouSuffix() : QString();
        const QString name = isolatedName(data.name) + you;
        QFont font = AppFonts::inter(12, 600);
        p.setFont(font);
        const int badge = data.hasMic ? 0 : 18;
        const int maxText = int(box.width()) - 24 - badge;
        const QString text = p.fontMetrics().elidedText(name, Qt::ElideRight, std::max(0, maxText));
        const int textWidth = p.fontMetrics().horizontalAdvance(text);
        const QRectF pill(8, box.height() - 30, textWidth + 12 + badge, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(pill, 6, 6);
        p.setPen(Qt::white);
        p.drawText(pill.adjusted(6, 0, -6 - badge, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        if (!data.hasMic)
            drawGlyph(p, QRectF(pill.right() - 20, pill.top() + 2, 18, 18), call_glyphs::micOff, 14, call_colors::red);
        if (data.isRecorder) {
            const QRectF rec(8, 8, 46, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(call_colors::red);
            p.drawRoundedRect(rec, 4, 4);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(rec.left() + 9, rec.center().y()), 3, 3);
            p.setPen(Qt::white);
            p.setFont(AppFonts::inter(11, 700));
            p.drawText(rec.adjusted(15, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("REC"));
        }
        if (data.isLocal && data.trackSid) {
            const QRectF flip(box.width() - 34, 8, 26, 26);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(flip);
            drawGlyph(p, flip, call_glyphs::flipCamera, 16, Qt::white);
        }
    }

private:
    CallVideoTile* tile_;
};

}  // namespace

// ---- CallVideoGrid ----

CallVideoGrid::CallVideoGrid(ImageCache* images, QWidget* parent)
    : QScrollArea(parent), images_(images), canvas_(new QWidget), empty_(new QWidget(this))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(canvas_);
    canvas_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    empty_->hide();
}

void CallVideoGrid::setTiles(const std::vector<call_layout::VideoTileData>& tiles, std::weak_ptr<Room> room,
                             bool landscape, bool frontCamera)
{
    landscape_ = landscape;
    columns_ = call_layout::gridColumns(int(tiles.size()));
    while (tiles_.size() > tiles.size()) {
        delete tiles_.back();
        tiles_.pop_back();
    }
    while (tiles_.size() < tiles.size()) {
        auto* tile = new CallVideoTile(images_, canvas_);
        new TileOverlay(tile);
        connect(tile, &CallVideoTile::flipRequested, this, &CallVideoGrid::flipRequested);
        tile->show();
        tiles_.push_back(tile);
    }
    const bool few = tiles.size() <= 2;
    for (std::size_t i = 0; i < tiles.size(); ++i)
        tiles_[i]->setTile(tiles[i], room, tiles[i].isLocal && frontCamera, few);
    place();
    viewport()->update();
}

void CallVideoGrid::setClearTop(int pixels)
{
    if (clearTop_ == pixels)
        return;
    clearTop_ = pixels;
    place();
}

void CallVideoGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    place();
}

void CallVideoGrid::place()
{
    const int gap = m::kGridGap;
    const int width = viewport()->width();
    const int height = std::max(1, viewport()->height() - clearTop_);
    const int rows = std::max(1, (int(tiles_.size()) + columns_ - 1) / columns_);
    // Cells as wide as the columns allow, and no taller than the rows allow, so that the tiles
    // fit the area; the grid scrolls only when that would make them smaller than the least cell.
    const int byWidth = std::max(1, (width - gap * (columns_ + 1)) / columns_);
    const int byHeight = std::max(1, (height - gap * (rows + 1)) / rows);
    const int heightToWidth = landscape_ ? byHeight * 4 / 3 : byHeight * 3 / 4;
    int cell = std::min(byWidth, heightToWidth);
    if (cell < m::kGridLeastCell)
        cell = std::min(byWidth, m::kGridLeastCell);
    const int cellHeight = landscape_ ? cell * 3 / 4 : cell * 4 / 3;
    const int contentWidth = gap + columns_ * (cell + gap);
    const int contentHeight = gap + rows * (cellHeight + gap);
    // A grid smaller than the area is centred in it.
    const int left = std::max(0, (width - contentWidth) / 2);
    const int top = clearTop_ + std::max(0, (height - contentHeight) / 2);
    canvas_->resize(width, std::max(viewport()->height(), clearTop_ + contentHeight));
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int row = int(i) / columns_;
        const int column = int(i) % columns_;
        tiles_[i]->setGeometry(left + gap + column * (cell + gap), top + gap + row * (cellHeight + gap), cell,
                               cellHeight);
        for (QObject* child : tiles_[i]->children())
            if (auto* overlay = dynamic_cast<TileOverlay*>(child)) {
                overlay->setGeometry(tiles_[i]->rect());
                overlay->raise();
            }
    }
}

void CallVideoGrid::paintEvent(QPaintEvent* event)
{
    if (!tiles_.empty()) {
        QScrollArea::paintEvent(event);
        return;
    }
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(0x11, 0x11, 0x14));
}

// ---- CallParticipantStrip ----

namespace {

class StripTile final : public QWidget {
public:
    StripTile(const call_layout::VideoTileData& data, std::weak_ptr<Room> room, bool mirrored, const QString& label,
              ImageCache* images, QWidget* parent)
        : QWidget(parent), data_(data), label_(label)
    {
        if (data.trackSid) {
            video_ = new VideoView(this);
            video_->setTrack(std::move(room), data.identity, *data.trackSid);
            video_->setMirrored(mirrored);
            video_->setSourceSize({320, 240});
        } else {
            auto* circle = new CallAvatarCircle(images);
            CallAvatarSpec spec;
            spec.name = data.name;
            spec.identity = data.identity;
            spec.radius = 20;
            spec.glyph = 16;
            spec.speaking = data.isSpeaking;
            spec.background = AppColors::of(parent).card;
            circle->setSpec(spec);
            pulsing_ =
                new PulsingAvatar(circle,
                                  data.isAI ? AppColors::of(parent).primary
                                            : rainbowColorFor(data.identity.isEmpty() ? data.name : data.identity),
                                  data.isSpeaking, this);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m::kStripTileRadius, m::kStripTileRadius);
        if (video_) {
            video_->setGeometry(rect());
            video_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        if (pulsing_) {
            const QSize s = pulsing_->sizeHint();
            pulsing_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2 - 8, s.width(), s.height());
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::of(this).surface);
        p.drawRoundedRect(QRectF(rect()), m::kStripTileRadius, m::kStripTileRadius);
    }

public:
    void paintLabel()
    {
        if (!labelView_) {
            labelView_ = overlayLabel(this, 11);
        }
        labelView_->setText(labelView_->fontMetrics().elidedText(label_, Qt::ElideRight, width() - 16));
        labelView_->adjustSize();
        labelView_->move((width() - labelView_->width()) / 2, height() - labelView_->height() - 4);
        labelView_->raise();
    }

private:
    call_layout::VideoTileData data_;
    QString label_;
    VideoView* video_ = nullptr;
    PulsingAvatar* pulsing_ = nullptr;
    QLabel* labelView_ = nullptr;
};

}  // namespace

CallParticipantStrip::CallParticipantStrip(Qt::Orientation axis, ImageCache* images, QWidget* parent)
    : QScrollArea(parent), axis_(axis), images_(images), canvas_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(axis == Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(axis == Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setWidget(canvas_);
    viewport()->setAutoFillBackground(false);
    canvas_->setAutoFillBackground(false);
}

void CallParticipantStrip::setTiles(const std::vector<call_layout::VideoTileData>& tiles, std::weak_ptr<Room> room,
                                    bool frontCamera, const QString& youLabel)
{
    for (QWidget* tile : tiles_)
        delete tile;
    tiles_.clear();
    for (const auto& data : tiles) {
        const QString label = data.isLocal ? youLabel : isolatedName(data.name);
        auto* tile = new StripTile(data, room, data.isLocal && frontCamera, label, images_, canvas_);
        tile->show();
        tiles_.push_back(tile);
    }
    place();
}

void CallParticipantStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    place();
}

void CallParticipantStrip::place()
{
    const int pad = m::kShareStripPadding;
    const int extent = m::kStripTileExtent;
    const int margin = m::kStripTileMargin;
    const bool horizontal = axis_ == Qt::Horizontal;
    const int cross = (horizontal ? viewport()->height() : viewport()->width()) - 2 * pad;
    const int along = 2 * pad + int(tiles_.size()) * (extent + 2 * margin);
    canvas_->resize(horizontal ? std::max(along, viewport()->width()) : viewport()->width(),
                    horizontal ? viewport()->height() : std::max(along, viewport()->height()));
    int at = pad + margin;
    for (QWidget* tile : tiles_) {
        if (horizontal)
            tile->setGeometry(at, pad, extent, cross);
        else
            tile->setGeometry(pad, at, cross, extent);
        static_cast<StripTile*>(tile)->paintLabel();
        at += extent + 2 * margin;
    }
}

// ---- CallScreenShareArea ----

CallScreenShareArea::CallScreenShareArea(bool fullscreen, QWidget* parent)
    : QWidget(parent), fullscreen_(fullscreen), video_(new VideoView(this)), ownerBox_(new QWidget(this)),
      owner_(new QLabel(ownerBox_)), corner_(nullptr)
{
    // The owner's label: a screen-share icon and the name on a dark pill.
    ownerBox_->setObjectName(QStringLiteral("shareOwner"));
    ownerBox_->setAttribute(Qt::WA_StyledBackground);
    ownerBox_->setStyleSheet(QStringLiteral("#shareOwner { background: rgba(0,0,0,120); border-radius: 6px; }"
                                            "QLabel { color: white; background: transparent; }"));
    auto* row = new QHBoxLayout(ownerBox_);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);
    auto* icon = new QLabel(ownerBox_);
    icon->setTextFormat(Qt::PlainText);
    icon->setFont(AppFonts::icons(16));
    icon->setText(QString::fromUcs4(&call_glyphs::screenShare, 1));
    row->addWidget(icon);
    owner_->setTextFormat(Qt::PlainText);
    owner_->setFont(AppFonts::inter(12, 600));
    owner_->setObjectName(QStringLiteral("shareOwnerText"));
    row->addWidget(owner_);
    ownerBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    video_->setScale(VideoView::Scale::Fit);
    video_->setSourceSize({1280, 720});
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!fullscreen) {
        auto* icon = new QLabel(this);
        icon->setTextFormat(Qt::PlainText);
        icon->setFont(AppFonts::icons(22));
        icon->setText(QString::fromUcs4(&call_glyphs::fullscreen, 1));
        icon->setStyleSheet(
            QStringLiteral("color: white; background: rgba(0,0,0,110); border-radius: 6px; padding: 3px;"));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        corner_ = icon;
        setCursor(Qt::PointingHandCursor);
    }
}

void CallScreenShareArea::setShare(const call_layout::ScreenShare& share, std::weak_ptr<Room> room)
{
    if (video_->trackSid() != share.trackSid || video_->identity() != share.identity)
        video_->setTrack(std::move(room), share.identity, share.trackSid);
    const AppLocalizations* t = AppLocalizations::of(this);
    owner_->setText(t ? t->voiceScreenShareOf(isolatedName(share.owner)) : isolatedName(share.owner));
    owner_->adjustSize();
    ownerBox_->adjustSize();
    place();
}

QString CallScreenShareArea::ownerText() const { return owner_->text(); }

qreal CallScreenShareArea::zoom() const { return video_->viewTransform().m11(); }

void CallScreenShareArea::zoomBy(qreal factor, QPointF at)
{
    if (!fullscreen_)
        return;
    const qreal current = zoom();
    const qreal next = std::clamp(current * factor, 1.0, kMaxZoom);
    const qreal step = next / current;
    QTransform t = video_->viewTransform();
    // Zoom around the pointer: the point under it stays put.
    t = t * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(step, step)
        * QTransform::fromTranslate(at.x(), at.y());
    clampTransform(t);
    video_->setViewTransform(t);
}

void CallScreenShareArea::resetZoom() { video_->setViewTransform(QTransform()); }

void CallScreenShareArea::clampTransform(QTransform& t) const
{
    const qreal scale = t.m11();
    if (scale <= 1.0) {
        t = QTransform();
        return;
    }
    // The zoomed picture keeps covering the view: no pan past its edges.
    const qreal minX = width() - width() * scale;
    const qreal minY = height() - height() * scale;
    const qreal dx = std::clamp(t.dx(), minX, 0.0);
    const qreal dy = std::clamp(t.dy(), minY, 0.0);
    t = QTransform(scale, 0, 0, scale, dx, dy);
}

void CallScreenShareArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void CallScreenShareArea::place()
{
    video_->setGeometry(rect());
    const int top = fullscreen_ ? 8 : 8;
    ownerBox_->move(8, top);
    ownerBox_->raise();
    if (corner_) {
        corner_->adjustSize();
        corner_->move(width() - corner_->width() - 8, top);
        corner_->raise();
    }
}

void CallScreenShareArea::wheelEvent(QWheelEvent* event)
{
    if (!fullscreen_) {
        QWidget::wheelEvent(event);
        return;
    }
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.2, steps), event->position());
    event->accept();
}

void CallScreenShareArea::mousePressEvent(QMouseEvent* event)
{
    dragFrom_ = event->position();
    dragging_ = true;
    moved_ = false;
    event->accept();
}

void CallScreenShareArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !fullscreen_)
        return;
    const QPointF delta = event->position() - dragFrom_;
    dragFrom_ = event->position();
    if (delta.manhattanLength() > 0)
        moved_ = true;
    QTransform t = video_->viewTransform() * QTransform::fromTranslate(delta.x(), delta.y());
    clampTransform(t);
    video_->setViewTransform(t);
}

void CallScreenShareArea::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = dragging_ && !moved_;
    dragging_ = false;
    if (tap && !fullscreen_ && rect().contains(event->position().toPoint()))
        emit tapped();
}

}  // namespace zorva
