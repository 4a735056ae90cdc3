#pragma once

#include <QWidget>

namespace zorva {

// A centred row of circles, one per digit of the PIN: the first `filled` are filled with the
// primary colour, the rest are rings in the secondary text colour.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(int count, QWidget* parent = nullptr);

    void setFilled(int filled);
    int filled() const { return filled_; }
    int count() const { return count_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
    int filled_ = 0;
};

}  // namespace zorva
