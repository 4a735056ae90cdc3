#pragma once

#include "app/core/widgets/bottom_sheet.h"

namespace zorva {

// A bottom sheet whose height the user drags by its handle, between `minFraction` and
// `maxFraction` of the window's height, starting at `initialFraction`. Dragging it further down
// than its smallest size closes it without a result (when dismissible). The content fills whatever
// height the sheet has, so a long list inside scrolls.
//
//     DraggableSheet::show(this, new MessageInfoView(...), {.initialFraction = 0.6});
class DraggableSheet : public BottomSheet {
    Q_OBJECT
public:
    struct Extent {
        double initialFraction = 0.5;
        double minFraction = 0.25;
        double maxFraction = 0.92;
    };

    static DraggableSheet* show(QWidget* anchor, QWidget* content, const Extent& extent);
    static DraggableSheet* show(QWidget* anchor, QWidget* content, const Extent& extent, const Options& options);

    // The sheet's height as a fraction of the window's.
    double fraction() const { return fraction_; }
    // Sets the height (clamped to the extent), as a drag would.
    void setFraction(double fraction);
    // A drag of the handle by `dy` pixels (down is positive), then its release.
    void dragBy(int dy);
    void endDrag();

    const Extent& extent() const { return extent_; }

protected:
    int panelHeight() const override;
    void layoutPanel() override;

private:
    DraggableSheet(QWidget* anchor, QWidget* content, const Extent& extent, const Options& options);

    Extent extent_;
    double fraction_;
    // How far the drag went below the smallest size, in pixels.
    int overshoot_ = 0;
    QWidget* handle_;
};

}  // namespace zorva
