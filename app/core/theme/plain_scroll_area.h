#pragma once

#include <QScrollArea>

namespace zorva {

// The scroll area of a page that lies on the screen's own background: no frame, no horizontal
// bar, the page widened to the view and the viewport left unpainted so the background shows.
class PlainScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PlainScrollArea(QWidget* parent = nullptr);
};

}  // namespace zorva
