#pragma once

#include "app/features/chat_room/presentation/widgets/transport_badge_state.h"

#include <QWidget>

#include <optional>

namespace zorva {

// "TransportBadgeState." followed by the member's name.
QString toString(TransportBadgeState state);

// The small mark in the chat header: an 18 px icon in the colour of the path (green globe for the
// server, light-blue radio waves for the mesh, an orange crossed-out cloud when queued), and for a
// group mesh the count of reachable members beside it ("2/5"). The whole badge carries the
// path's tooltip. The header decides the state and redraws it.
class ChatTransportBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;

    explicit ChatTransportBadge(QWidget* parent = nullptr);

    // `visibleCount` and `memberCount` count only for meshGroup.
    void setState(TransportBadgeState state, std::optional<int> visibleCount = std::nullopt,
                  std::optional<int> memberCount = std::nullopt);
    TransportBadgeState state() const { return state_; }
    // The text beside the icon ("2/5" for a group mesh), empty otherwise.
    QString countText() const;
    static QString tooltipFor(TransportBadgeState state, std::optional<int> visibleCount,
                              std::optional<int> memberCount);
    static QColor colorOf(TransportBadgeState state);
    static char32_t glyphOf(TransportBadgeState state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransportBadgeState state_ = TransportBadgeState::server;
    std::optional<int> visibleCount_;
    std::optional<int> memberCount_;
};

}  // namespace zorva
