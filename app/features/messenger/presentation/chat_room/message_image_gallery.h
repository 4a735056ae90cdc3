#pragma once

#include <QStringList>
#include <QWidget>

namespace zorva {

class ImageCache;

// The pictures of a conversation shown one at a time over the whole chat room: a black page with
// the picture fitted in the middle, "2 / 5" at the top when there are several, arrows at the
// sides, a close button. Left and Right (or the arrows) page, Escape or the close button closes
// it. Pictures come from the image cache (loaded on demand). `heroTags` name each picture as its
// bubble does ("img_" + message id).
class MessageImageGallery : public QWidget {
    Q_OBJECT
public:
    MessageImageGallery(QStringList urls, QStringList heroTags, int initialIndex, ImageCache* images, QWidget* parent);

    int currentIndex() const { return index_; }
    const QStringList& urls() const { return urls_; }
    const QStringList& heroTags() const { return tags_; }
    QString counterText() const;
    void showPage(int index);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF closeRect() const;
    QRectF previousRect() const;
    QRectF nextRect() const;
    void close();

    QStringList urls_;
    QStringList tags_;
    int index_ = 0;
    ImageCache* images_;
};

}  // namespace zorva
