/*
 * Fills in plain Qt dialogs for those of the three callbacks that a SheetHost leaves unset. It
 * works on a copy, so the source is unchanged and callbacks already set are kept. Sheets and
 * dialogs share one helper that returns a closure for closing them, while the confirmation uses a
 * message box and reports through its callback.
 */
#include "app/features/messenger/presentation/screens/conversations/sheet_host.h"

#include "app/core/theme/theme_controller.h"
#include "app/l10n/app_localizations.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace {

// Returns at once, without waiting for the dialog to end. The layout makes the content a child of
// the dialog, so closing deletes both; the guard turns the returned closure into a no-op after
// that.
SheetHost::Close showInDialog(QWidget* anchor, QWidget* content, int width)
{
    auto* dialog = new QDialog(anchor ? anchor->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (width > 0)
        dialog->resize(width, dialog->sizeHint().height());
    dialog->show();
    QPointer<QDialog> guard(dialog);
    return [guard] {
        if (guard)
            guard->close();
    };
}

}  // namespace

SheetHost SheetHost::withFallbacks() const
{
    SheetHost host = *this;
    if (!host.showSheet)
        host.showSheet = [](QWidget* anchor, QWidget* content, const SheetOptions& options) {
            // The initial height is a share of the anchor's window: 0.5 of 800 gives 400. Without
            // an anchor it is 0, and the dialog keeps its hinted height.
            const int height =
                anchor && options.initialHeight > 0 ? int(anchor->window()->height() * options.initialHeight) : 0;
            Close close = showInDialog(anchor, content, 420);
            // By now the content's window is the new dialog, since the layout has reparented it.
            if (height > 0)
                content->window()->resize(420, height);
            return close;
        };
    if (!host.showDialog)
        host.showDialog = [](QWidget* anchor, QWidget* content) { return showInDialog(anchor, content, 440); };
    if (!host.confirm)
        host.confirm = [](QWidget* anchor, const QString& title, const QString& text, const QString& confirmLabel, bool,
                          std::function<void()> onConfirm) {
            auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton,
                                        anchor ? anchor->window() : nullptr);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // Markup in the text is shown literally instead of being rendered.
            box->setTextFormat(Qt::PlainText);
            const AppLocalizations* t = AppLocalizations::of(anchor);
            box->addButton(t ? t->cancel() : QStringLiteral("Cancel"), QMessageBox::RejectRole);
            QPushButton* yes = box->addButton(confirmLabel, QMessageBox::DestructiveRole);
            // Only this button runs the callback; cancelling or closing the box runs nothing.
            QObject::connect(yes, &QPushButton::clicked, box, [onConfirm] {
                if (onConfirm)
                    onConfirm();
            });
            box->open();
        };
    return host;
}

}  // namespace zorva
