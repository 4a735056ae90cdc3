#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace zorva {

// An on/off switch in the theme's colours: the thumb is primary when on and the secondary text
// colour when off, on a track of primary at 0.3 (on) or the contrast colour at 0.1 (off). The
// thumb slides over 150 ms when toggled, towards the end the line reads to (mirrored right to left).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(52, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void checkStateSet() override;

private:
    QVariantAnimation* slide_;
    qreal position_ = 0;  // 0 off, 1 on
};

}  // namespace zorva
