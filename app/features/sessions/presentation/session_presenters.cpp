#include "app/features/sessions/presentation/session_presenters.h"

#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/features/sessions/presentation/session_confirm_sheet.h"
#include "app/features/sessions/presentation/sessions_metrics.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The scrim over the whole window with the sheet's panel at the bottom centre.
class SheetOverlay final : public QWidget {
public:
    SheetOverlay(QWidget* window, SessionConfirmSheet* sheet) : QWidget(window), sheet_(sheet)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        panel_ = new Panel(this);
        auto* column = new QVBoxLayout(panel_);
        column->setContentsMargins(0, 28, 0, 0);
        column->addWidget(sheet);
        window->installEventFilter(this);
        place();
        show();
        raise();
        setFocus();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115)); }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!panel_->geometry().contains(event->position().toPoint()))
            cancel();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            cancel();
        else
            QWidget::keyPressEvent(event);
    }

private:
    class Panel final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const auto& c = AppColors::of(this);
            const qreal r = 24;
            QPainterPath path;
            const QRectF box(rect());
            path.moveTo(box.left(), box.bottom());
            path.lineTo(box.left(), box.top() + r);
            path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
            path.lineTo(box.right() - r, box.top());
            path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
            path.lineTo(box.bottomRight());
            path.closeSubpath();
            p.fillPath(path, c.surface);
            // The grab handle.
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(c.textSecondary, 0.35));
            p.drawRoundedRect(QRectF(box.center().x() - 20, 12, 40, 4), 2, 2);
        }
    };

    void place()
    {
        setGeometry(parentWidget()->rect());
        const int width = std::min(parentWidget()->width(), sessions_metrics::kSheetMaxWidth + 48);
        const int height = panel_->sizeHint().height();
        panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    }
    void cancel()
    {
        if (sheet_)
            emit sheet_->cancelled();
    }

    QPointer<SessionConfirmSheet> sheet_;
    QWidget* panel_;
};

}  // namespace

std::function<void()> showSessionSheet(QWidget* screen, SessionConfirmSheet* sheet)
{
    QPointer<SheetOverlay> overlay = new SheetOverlay(screen->window(), sheet);
    return [overlay] {
        // Later: the answer that closes the sheet comes from inside the sheet's own signal.
        if (overlay)
            overlay->deleteLater();
    };
}

QCoro::Task<bool> askRevokeConfirmation(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel)
{
    QPointer<QDialog> dialog = new QDialog(screen->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(20);
    auto* message = new TextBlock(text, TextStyle{15, 400, 1.45, {}});
    message->setColor(&AppColorsExtension::textPrimary);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new AuthTextButton(&AppColorsExtension::primary, 14, 600);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(cancelLabel);
    auto* confirm = new AuthTextButton(&AppColorsExtension::error, 14, 600);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setText(confirmLabel);
    buttons->addWidget(cancel);
    buttons->addSpacing(16);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, &QDialog::accept);
    // A dialog that goes with its window without an answer answers no.
    Completer<bool> answer;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer](int result) mutable { answer.complete(result == QDialog::Accepted); });
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(false); });
    dialog->open();
    co_return co_await answer.wait();
}

}  // namespace zorva
