#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zorva {

// How the messenger home opens its sheets and dialogs: the application's bottom sheet, draggable
// sheet and confirmation dialog unless a caller (a test) hands in its own.
struct SheetHost {
    struct SheetOptions {
        // Share of the window's height to open at; 0 fits the content.
        double initialHeight = 0;
        double maxHeight = 0.85;
    };
    using Close = std::function<void()>;

    // Shows `content` (the sheet takes it) over the window of `anchor`; answers what closes it.
    std::function<Close(QWidget* anchor, QWidget* content, const SheetOptions& options)> showSheet;
    // A centred dialog around `content`.
    std::function<Close(QWidget* anchor, QWidget* content)> showDialog;
    // A confirmation with a cancel action and a confirming one (red when `destructive`).
    std::function<void(QWidget* anchor, const QString& title, const QString& text, const QString& confirmLabel,
                       bool destructive, std::function<void()> onConfirm)>
        confirm;

    // Any operation not set uses the application's sheets and dialog.
    SheetHost withFallbacks() const;
};

}  // namespace zorva
