#pragma once

#include "app/features/calls/presentation/voice_call/call_layout.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QVariantAnimation;

namespace zorva {

class ImageCache;
class PulsingAvatar;
class Room;
class VideoView;

// What one round participant picture shows.
struct CallAvatarSpec {
    QString url;    // a picture when non-empty (not for the assistant or the recorder)
    QString name;   // its first letter stands in for the picture
    QString label;  // the line under the avatar; empty: none
    QString identity;
    bool hasMic = true;
    bool showMicBadge = true;
    bool speaking = false;
    bool isAI = false;
    bool isLocal = false;
    bool isRecorder = false;
    int radius = 48;
    int glyph = 32;
    // The circle's own colour; invalid: by kind (red tint, primary, surface).
    QColor background;
    bool operator==(const CallAvatarSpec&) const = default;
};

// The accent of a participant: red for the recorder, primary for the assistant, else the
// identity's rainbow colour (the name's when the identity is empty).
QColor callAccentColor(const QWidget* widget, const QString& identity, const QString& name, bool isAI, bool isRecorder);

// The round picture inside a pulsing avatar.
class CallAvatarCircle : public QWidget {
    Q_OBJECT
public:
    CallAvatarCircle(ImageCache* images, QWidget* parent = nullptr);
    void setSpec(const CallAvatarSpec& spec);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<ImageCache> images_;
    CallAvatarSpec spec_;
};

// A pulsing avatar with its microphone badge and its name under it.
class CallParticipantAvatar : public QWidget {
    Q_OBJECT
public:
    CallParticipantAvatar(ImageCache* images, QWidget* parent = nullptr);
    void setSpec(const CallAvatarSpec& spec);
    const CallAvatarSpec& spec() const { return spec_; }
    PulsingAvatar* pulsing() const { return pulsing_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    CallAvatarSpec spec_;
    CallAvatarCircle* circle_;
    PulsingAvatar* pulsing_;
    QWidget* badge_;
    QLabel* label_;
};

// The participants of an audio call: avatars centred and wrapped into rows.
class CallParticipantsView : public QWidget {
    Q_OBJECT
public:
    CallParticipantsView(ImageCache* images, QWidget* parent = nullptr);
    void setAvatars(const std::vector<CallAvatarSpec>& avatars, bool landscape);
    const std::vector<CallParticipantAvatar*>& avatars() const { return avatars_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    ImageCache* images_;
    std::vector<CallParticipantAvatar*> avatars_;
    bool landscape_ = false;
};

// One tile of the video grid.
class CallVideoTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBorderAnimationMs = 300;

    CallVideoTile(ImageCache* images, QWidget* parent = nullptr);
    void setTile(const call_layout::VideoTileData& tile, std::weak_ptr<Room> room, bool mirrored, bool fewTiles);
    const call_layout::VideoTileData& tile() const { return tile_; }
    VideoView* video() const { return video_; }
    // The speaking border's current strength, 0 to 1 (animated).
    qreal borderStrength() const { return border_; }

signals:
    void flipRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();
    call_layout::VideoTileData tile_;
    VideoView* video_;
    CallAvatarCircle* circle_;
    PulsingAvatar* pulsing_;
    QVariantAnimation* borderAnimation_;
    qreal border_ = 0;
    bool fewTiles_ = true;
};

// The video grid: one, two or three columns of 4:3 (landscape) or 3:4 (portrait) cells; it
// scrolls when the cells do not fit.
class CallVideoGrid : public QScrollArea {
    Q_OBJECT
public:
    CallVideoGrid(ImageCache* images, QWidget* parent = nullptr);
    void setTiles(const std::vector<call_layout::VideoTileData>& tiles, std::weak_ptr<Room> room, bool landscape,
                  bool frontCamera);
    const std::vector<CallVideoTile*>& tiles() const { return tiles_; }
    int columns() const { return columns_; }
    // Keeps the top `pixels` of the area clear of tiles (the controls floating there).
    void setClearTop(int pixels);

signals:
    void flipRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    ImageCache* images_;
    QWidget* canvas_;
    QWidget* empty_;
    std::vector<CallVideoTile*> tiles_;
    int columns_ = 1;
    bool landscape_ = false;
    int clearTop_ = 0;
};

// The row or column of small tiles beside a shared screen.
class CallParticipantStrip : public QScrollArea {
    Q_OBJECT
public:
    CallParticipantStrip(Qt::Orientation axis, ImageCache* images, QWidget* parent = nullptr);
    void setTiles(const std::vector<call_layout::VideoTileData>& tiles, std::weak_ptr<Room> room, bool frontCamera,
                  const QString& youLabel);
    int tileCount() const { return int(tiles_.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    Qt::Orientation axis_;
    ImageCache* images_;
    QWidget* canvas_;
    std::vector<QWidget*> tiles_;
};

// The shared screen with its owner's label; in full-screen it zooms from 1x to 5x with the
// mouse wheel and pans by dragging.
class CallScreenShareArea : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5.0;

    CallScreenShareArea(bool fullscreen, QWidget* parent = nullptr);
    void setShare(const call_layout::ScreenShare& share, std::weak_ptr<Room> room);
    VideoView* video() const { return video_; }
    QString ownerText() const;
    qreal zoom() const;
    void zoomBy(qreal factor, QPointF at);
    void resetZoom();

signals:
    void tapped();
    void exitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();
    void clampTransform(QTransform& transform) const;
    bool fullscreen_;
    VideoView* video_;
    QWidget* ownerBox_;
    QLabel* owner_;
    QWidget* corner_;
    QPointF dragFrom_;
    bool dragging_ = false;
    bool moved_ = false;
};

}  // namespace zorva
