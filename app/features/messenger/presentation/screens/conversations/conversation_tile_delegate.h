#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace zorva {

class ConversationListModel;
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
    // Whether a row shows a pill that pulses.
    bool pulses(const ConversationListModel& model, int row) const;

    Hit hitTest(const QRect& rowRect, const QModelIndex& index, const QPoint& pos) const;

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
    int swipeRow_ = -1;
    double swipeDx_ = 0;
    double pulse_ = 0;
    bool pinSwipeAllowed_ = true;
};

}  // namespace zorva
