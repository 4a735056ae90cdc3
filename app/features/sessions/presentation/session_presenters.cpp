/*
 * Puts the session questions on screen with the app's shared overlays and turns the way they close
 * into an answer. The sheet variant reports through the sheet's own signals and hands back a
 * closer, while the dialog variant is a coroutine that yields a bool.
 */
#include "app/features/sessions/presentation/session_presenters.h"

#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/sessions/presentation/session_confirm_sheet.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QPointer>

namespace zorva {

std::function<void()> showSessionSheet(QWidget* screen, SessionConfirmSheet* sheet)
{
    BottomSheet::Options options;
    options.maxWidth = sessions_metrics::kSheetMaxWidth + 48;
    QPointer<BottomSheet> bottom = BottomSheet::show(screen, sheet, options);
    // A result without a value means the sheet was dismissed, which counts as cancel. The closer
    // below passes true, a valid value, so closing after a button press does not report a cancel
    // as well.
    QObject::connect(bottom, &ModalOverlay::closed, sheet, [sheet](const QVariant& result) {
        if (!result.isValid())
            emit sheet->cancelled();
    });
    // The closer holds only a weak pointer, so calling it after the overlay has been deleted does
    // nothing.
    return [bottom] {
        if (bottom)
            bottom->close(QVariant(true));
    };
}

QCoro::Task<bool> askRevokeConfirmation(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel)
{
    ConfirmationDialog::Spec spec;
    spec.title = std::move(text);
    spec.cancelLabel = std::move(cancelLabel);
    spec.confirmLabel = std::move(confirmLabel);
    spec.destructive = true;
    co_return co_await ConfirmationDialog::ask(screen, std::move(spec));
}

}  // namespace zorva
