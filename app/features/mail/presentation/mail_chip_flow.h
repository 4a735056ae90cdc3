#pragma once

#include <QWidget>

namespace zorva {

// Lays its child widgets out in rows that wrap at its width, `gap` apart both ways, in the
// reading direction.
class MailChipFlow : public QWidget {
public:
    explicit MailChipFlow(int gap, QWidget* parent = nullptr) : QWidget(parent), gap_(gap) {}

    void addChip(QWidget* chip);
    void clear();
    QList<QWidget*> chips() const { return chips_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the chips for `width` (when `apply`) and answers the height they take.
    int arrange(int width, bool apply) const;

    int gap_;
    QList<QWidget*> chips_;
};

}  // namespace zorva
