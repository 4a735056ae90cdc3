#pragma once

#include <QWidget>

namespace zorva {

// The rounded surface of a centred dialog over a scrim: the kit's confirmation dialog and the
// dialogs that ask for one short value draw the same card.
class DialogCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorva
