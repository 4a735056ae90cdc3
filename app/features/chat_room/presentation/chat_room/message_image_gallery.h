#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace zorva {

class ImageCache;

// The pictures of a conversation shown one at a time over the whole chat room: a black page with
// the picture fitted in the middle, "2 / 5" at the top when there are several, arrows at the
// sides, a close button, and (when given) share and save buttons that act on the page shown.
// Left and Right (or the arrows) page, Escape or the close button closes it; Ctrl + wheel or a
// pinch zooms from 1× to 5×. Pictures come from the image cache (loaded on demand). `heroTags`
// name each picture as its bubble does ("img_" + message id).
class MessageImageGallery : public QWidget {
    Q_OBJECT
public:
    MessageImageGallery(QStringList urls, QStringList heroTags, int initialIndex, ImageCache* images, QWidget* parent);

    int currentIndex() const { return index_; }
    const QStringList& urls() const { return urls_; }
    const QStringList& heroTags() const { return tags_; }
    QString counterText() const;
    void showPage(int index);

    // What the share and save buttons do with the shown page's address; none hides the button.
    // A button is disabled while its action runs (`setSaving`, `setSharing`).
    void setActions(std::function<void(const QString& url)> save, std::function<void(const QString& url)> share);
    void setSaving(bool saving);
    void setSharing(bool sharing);
    bool isSaving() const { return saving_; }
    bool isSharing() const { return sharing_; }
    void triggerSave();
    void triggerShare();

    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 5.0;
    double zoom() const { return zoom_; }
    void setZoom(double zoom);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF closeRect() const;
    QRectF previousRect() const;
    QRectF nextRect() const;
    QRectF saveRect() const;
    QRectF shareRect() const;
    void close();

    QStringList urls_;
    QStringList tags_;
    int index_ = 0;
    ImageCache* images_;
    std::function<void(const QString&)> save_;
    std::function<void(const QString&)> share_;
    bool saving_ = false;
    bool sharing_ = false;
    double zoom_ = 1.0;
};

}  // namespace zorva
