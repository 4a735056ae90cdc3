/*
 * Supplies the application's own sheets and dialogs for the operations a SheetHost leaves unset.
 * withFallbacks() returns a completed copy, whose sheet and dialog operations hand back a closure
 * that closes what they opened. Confirmation works differently: it starts a detached coroutine and
 * reports back only through a callback.
 */
#include "app/features/conversations/presentation/screens/conversations/sheet_host.h"

#include "app/core/utils/async.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

#include <algorithm>

namespace zorva {

namespace {

// The closure may outlive the layer, which can also go away by other means; the QPointer then
// turns null and the call does nothing.
SheetHost::Close closerOf(ModalOverlay* layer)
{
    QPointer<ModalOverlay> guard(layer);
    return [guard] {
        if (guard)
            guard->close();
    };
}

// Spec and callback are taken by value so that they live in the coroutine while it waits, after
// the caller has returned. Declining runs nothing.
QCoro::Task<> confirmThen(QWidget* anchor, ConfirmationDialog::Spec spec, std::function<void()> onConfirm)
{
    // GCC 12: the awaited value goes into a local before it is used.
    const bool confirmed = co_await ConfirmationDialog::ask(anchor, std::move(spec));
    if (confirmed && onConfirm)
        onConfirm();
}

}  // namespace

SheetHost SheetHost::withFallbacks() const
{
    // Works on a copy, filling each empty operation separately, so a caller can replace one and
    // keep the other defaults.
    SheetHost host = *this;
    if (!host.showSheet)
        host.showSheet = [](QWidget* anchor, QWidget* content, const SheetOptions& options) -> Close {
            if (options.initialHeight > 0) {
                DraggableSheet::Extent extent;
                extent.initialFraction = options.initialHeight;
                // The minimum must not exceed the opening height: opening at 0.60 gives a minimum
                // of 0.25, opening at 0.20 gives 0.20.
                extent.minFraction = std::min(0.25, options.initialHeight);
                extent.maxFraction = options.maxHeight;
                return closerOf(DraggableSheet::show(anchor, content, extent));
            }
            BottomSheet::Options sheet;
            sheet.background = &AppColorsExtension::card;
            return closerOf(BottomSheet::show(anchor, content, sheet));
        };
    if (!host.showDialog)
        host.showDialog = [](QWidget* anchor, QWidget* content) -> Close {
            // A form centred over the window: the content paints its own card.
            BottomSheet::Options sheet;
            sheet.paintBackground = false;
            sheet.showHandle = false;
            sheet.maxWidth = 460;
            return closerOf(BottomSheet::show(anchor, content, sheet));
        };
    if (!host.confirm)
        host.confirm = [](QWidget* anchor, const QString& title, const QString& text, const QString& confirmLabel,
                          bool destructive, std::function<void()> onConfirm) {
            const AppLocalizations* t = AppLocalizations::of(anchor);
            ConfirmationDialog::Spec spec;
            spec.title = title;
            spec.message = text;
            spec.confirmLabel = confirmLabel;
            // Without localizations the cancel label is passed on empty.
            spec.cancelLabel = t ? t->cancel() : QString();
            spec.destructive = destructive;
            // Returns at once, before the user has answered; code that depends on the answer
            // belongs in onConfirm.
            startDetached(confirmThen(anchor, std::move(spec), std::move(onConfirm)), QStringLiteral("[SheetHost]"));
        };
    return host;
}

}  // namespace zorva
