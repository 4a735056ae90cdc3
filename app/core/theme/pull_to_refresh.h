#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;

namespace zorva {

// Visual and gesture numbers of the pull-to-refresh strip, shared by layout and gesture.
struct PullToRefreshMetrics {
    static constexpr int kStripHeight = 36;
    static constexpr int kSpinnerDiameter = 22;
    // How far a press at the top of a list has to be dragged down before it asks for a refresh.
    static constexpr int kPullDistance = 64;
};

// The refresh gesture of a scrolling list, with its indicator: a strip (placed by the caller above
// the list) that shows a spinner while the owner says a refresh runs. `refreshRequested` follows
// a wheel turn upwards or a press dragged down by `kPullDistance`, both only while the list sits
// at its top, and F5 anywhere inside `shortcutScope`. No request is made while refreshing; an
// owner that does not wait for its load simply never sets it.
class PullToRefresh : public QWidget {
    Q_OBJECT
public:
    PullToRefresh(QAbstractScrollArea* area, QWidget* shortcutScope, QWidget* parent = nullptr);

    // Also pulls on `widget` (an empty page shown instead of the list): it counts as being at the top.
    void watch(QWidget* widget);
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return refreshing_; }

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop(QObject* watched) const;
    void request();

    QPointer<QAbstractScrollArea> area_;
    bool refreshing_ = false;
    // The press a drag is measured from, while one that started at the top is held.
    std::optional<QPointF> pressAt_;
};

}  // namespace zorva
