#pragma once

#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/modal_overlay.h"

namespace zorva {

// A modal sheet that rises from the bottom of the window over a dim scrim, holding one content
// widget. The content decides its height (its sizeHint), up to `maxHeightFraction` of the window;
// the sheet is centred and at most `maxWidth` wide. The content closes the sheet with a result:
//     BottomSheet::of(this)->close(QVariant(choice));
// and the opener reads it with `co_await sheet->result()` or the closed() signal.
//
//     auto* sheet = BottomSheet::show(this, new MyActionsView(...));
//     const QVariant choice = co_await sheet->result();   // invalid when dismissed
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    struct Options {
        // A click on the scrim or Escape closes the sheet without a result.
        bool dismissible = true;
        // The rounded panel and its handle; false leaves the drawing to the content (a see-through
        // sheet whose content paints its own card).
        bool paintBackground = true;
        bool showHandle = true;
        int maxWidth = 640;
        double maxHeightFraction = 0.9;
        ThemedColor background = &AppColorsExtension::surface;
    };

    static BottomSheet* show(QWidget* anchor, QWidget* content);
    static BottomSheet* show(QWidget* anchor, QWidget* content, const Options& options);
    // The sheet that holds `widget`, or null.
    static BottomSheet* of(const QWidget* widget);

    QWidget* content() const { return content_; }
    const Options& options() const { return options_; }

protected:
    BottomSheet(QWidget* anchor, QWidget* content, const Options& options);

    void layoutPanel() override;
    // The panel's height for the current window, before the enter animation.
    virtual int panelHeight() const;
    int handleHeight() const;
    int maxPanelHeight() const;

private:
    QWidget* content_;
    Options options_;
};

}  // namespace zorva
