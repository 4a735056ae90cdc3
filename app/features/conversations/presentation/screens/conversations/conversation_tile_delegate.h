#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include <functional>

namespace zorva {

class ConversationListModel;
class ImageCache;
struct ConversationEntity;

// Paints every row of the messenger home's list (and of the archive): conversation tiles with
// avatar, title, preview, time, pin and mute marks and the unread or missed-call pill; contact
// requests with their accept and reject buttons; the archive, analyst, informer and saved-messages
// entries; the message-search header and results. A row being swiped is drawn shifted over the
// action it reveals. Texts from the server are drawn as plain text.
class ConversationTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Hit { None, Accept, Reject };
    enum class SwipeAction { None, Pin, Unpin, Archive, Unarchive };

    explicit ConversationTileDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The accent of a name (ring, letter background); the primary colour until one is set.
    void setAccentSource(std::function<QColor(const QString&)> accent) { accent_ = std::move(accent); }
    QColor accentFor(const QString& text, const QWidget* widget) const;

    // Where avatar pictures come from: the picture of an address when it is in memory, else a null
    // image (the source starts loading it and the view repaints when it arrives). Painting never
    // waits: until a picture is there, or when it cannot be loaded, the letter avatar stands in.
    void setImageSource(std::function<QImage(const QString& url)> images) { images_ = std::move(images); }
    // Pictures from the application's image cache; `viewport` repaints as they arrive or fail.
    void setImageCache(ImageCache* images, QWidget* viewport);
    // Whether the picture of an address could not be loaded (its circle then shows the letter).
    void setImageFailure(std::function<bool(const QString& url)> failed) { failed_ = std::move(failed); }
    // The picture of `url` cut to the avatar's circle at `dpr`, or null.
    QImage avatarPicture(const QString& url, double dpr) const;

    // The row being dragged sideways and by how much (pixels, positive to the right).
    void setSwipe(int row, double dx);
    int swipeRow() const { return swipeRow_; }
    double swipeOffset() const { return swipeDx_; }
    // What the drag of a row reveals in the direction of `dx`; `rtl` mirrors the directions.
    static SwipeAction swipeActionFor(double dx, bool rtl, bool pinned, bool archived, bool allowPin);
    void setPinSwipeAllowed(bool allowed) { pinSwipeAllowed_ = allowed; }
    bool pinSwipeAllowed() const { return pinSwipeAllowed_; }

    // The glow of the pulsing pills, 0..1.
    void setPulse(double value) { pulse_ = value; }
    double pulse() const { return pulse_; }
    // Whether a row shows a pill that pulses.
    bool pulses(const ConversationListModel& model, int row) const;
    // What a pulse repaints of a row at `rowRect`: its pill with the glow's reach, where the row's
    // last paint put it (the whole row before its first paint).
    QRect pulseArea(const ConversationListModel& model, int row, const QRect& rowRect) const;

    Hit hitTest(const QRect& rowRect, const QModelIndex& index, const QPoint& pos, Qt::LayoutDirection dir) const;
    // Where a contact-request row's accept or reject button is.
    static QRect requestButtonRect(const QRect& rowRect, Hit button, Qt::LayoutDirection dir);

private:
    void paintConversation(QPainter& p, const QRect& r, const ConversationListModel& model, int row,
                           const QWidget* w) const;
    void paintRequest(QPainter& p, const QRect& r, const ConversationListModel& model, int row, const QWidget* w) const;
    void paintFixed(QPainter& p, const QRect& r, const ConversationListModel& model, int row, const QWidget* w) const;
    void paintSearchHeader(QPainter& p, const QRect& r, const ConversationListModel& model, const QWidget* w) const;
    void paintSearchResult(QPainter& p, const QRect& r, const ConversationListModel& model, int row,
                           const QWidget* w) const;
    void paintSwipeBackground(QPainter& p, const QRect& r, SwipeAction action, const QWidget* w) const;

    std::function<QColor(const QString&)> accent_;
    std::function<QImage(const QString&)> images_;
    std::function<bool(const QString&)> failed_;
    // Round copies of the pictures at the avatar's size, so that a paint never scales a photo.
    mutable QCache<QString, QImage> roundPictures_{400};
    int swipeRow_ = -1;
    double swipeDx_ = 0;
    double pulse_ = 0;
    // Where each conversation's pulsing pill was last painted, from its row's corner.
    mutable QHash<QString, QRect> pulseAreas_;
    bool pinSwipeAllowed_ = true;
};

}  // namespace zorva
