#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace zorva {

class ImageCache;

// The profile's own avatar: a 72 × 72 circle with a ring and a glow in the accent colour, filled
// with a radial gradient of it, showing the picture at `avatarUrl` (cover fit, clipped to the
// circle) or, without one or when it fails to load, the initials; a camera badge at the lower
// right says that a click changes it.
class ProfileAvatar : public QWidget {
    Q_OBJECT
public:
    explicit ProfileAvatar(ImageCache* images, QWidget* parent = nullptr);

    void setProfile(const QString& initials, const QColor& accent, const QString& avatarUrl);
    // The picture shown now (null while it loads, when it failed, or without an address).
    QImage picture() const;
    QString initials() const { return initials_; }
    QColor accent() const { return accent_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<ImageCache> images_;
    QString initials_;
    QColor accent_;
    QString url_;
};

}  // namespace zorva
