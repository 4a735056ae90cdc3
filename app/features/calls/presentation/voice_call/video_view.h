#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <memory>

namespace zorva {

class Room;

// One video track of a room, drawn from the room's frames: scaled to cover the widget (cropping)
// or to fit inside it (bars on black), mirrored on request, optionally zoomed and panned. While
// shown it takes the room's latest frame at a steady rate and repaints when that is a new one; any
// other paint (a relayout, a zoom) draws the frame it holds, as a renderer draws the last decoded
// picture. The room is held weakly: a room that is gone leaves the widget black.
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Scale { Cover, Fit };
    static constexpr int kFrameIntervalMs = 33;

    explicit VideoView(QWidget* parent = nullptr);

    void setTrack(std::weak_ptr<Room> room, const QString& identity, const QString& trackSid);
    void clearTrack();
    const QString& identity() const { return identity_; }
    const QString& trackSid() const { return trackSid_; }
    void setScale(Scale scale);
    Scale scale() const { return scale_; }
    void setMirrored(bool mirrored);
    bool isMirrored() const { return mirrored_; }
    // The size frames are asked at until the track tells its own picture size.
    void setSourceSize(QSize size) { sourceSize_ = size; }
    // Zoom and pan applied on top of the scaling (the full-screen share).
    void setViewTransform(const QTransform& transform);
    const QTransform& viewTransform() const { return view_; }
    // The rectangle the picture takes in the widget before zoom.
    QRectF pictureRect() const;
    // The picture's size on screen, zoom included: the size frames are asked at.
    QSize drawnSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTicking();
    void takeFrame();

    std::weak_ptr<Room> room_;
    QString identity_;
    QString trackSid_;
    Scale scale_ = Scale::Cover;
    bool mirrored_ = false;
    QSize sourceSize_{480, 360};
    QTransform view_;
    QTimer ticker_;
    QImage frame_;
};

}  // namespace zorva
