/*
 * Shows the scanner's camera frames over a black page and turns its detections into one accepted
 * profile location. Frames and detections arrive as signals: a frame replaces frame_ and asks for
 * a repaint, while detected texts go through acceptScannedCodes until that yields a location. From
 * then on done_ drops later detections and the scanner is stopped. Leaving is merely requested
 * through back(); taking the page away is left to the listener.
 */
#include "app/features/profile/presentation/screens/profile_scanner_page.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/features/profile/domain/profile_code.h"
#include "app/features/profile/presentation/widgets/profile_metrics.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/media/code_scanner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace m = profile_metrics;

ProfileScannerPage::ProfileScannerPage(engine::CodeScanner* scanner, QWidget* parent)
    : QWidget(parent), scanner_(scanner)
{
    setObjectName(QStringLiteral("profileScannerPage"));
    // Tab or a click can give the page the keyboard focus, which keyPressEvent needs to see
    // Escape.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, m::kScanHintBottom);
    auto* bar = new QHBoxLayout;
    backButton_ = new HoverIconButton(MaterialIcons::arrowBack, QColor(Qt::white), 40, this);
    backButton_->setObjectName(QStringLiteral("scannerBack"));
    connect(backButton_, &HoverIconButton::clicked, this, &ProfileScannerPage::back);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(18, 600));
    bar->addWidget(backButton_);
    bar->addWidget(title_, 1);
    column->addLayout(bar);
    column->addStretch(1);
    hint_ = new QLabel(this);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    hint_->setFont(AppFonts::inter(15));
    column->addWidget(hint_);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title_->setPalette(white);
    hint_->setPalette(white);

    if (scanner_) {
        // As a child the scanner is deleted by QWidget's destructor, after the body of this
        // class's own destructor, so the stop() there still has a live object.
        scanner_->setParent(this);
        connect(scanner_, &engine::CodeScanner::frameReady, this, [this](const QImage& frame) {
            frame_ = frame;
            update();
        });
        connect(scanner_, &engine::CodeScanner::detected, this, &ProfileScannerPage::onDetected);
        // Started after both connections, so that nothing emitted during start() is lost.
        // cameraOn_ stays false without a scanner and when start() reports failure.
        cameraOn_ = scanner_->start();
    }
    retranslate();
}

ProfileScannerPage::~ProfileScannerPage()
{
    if (scanner_)
        scanner_->stop();
}

void ProfileScannerPage::onDetected(const QStringList& texts)
{
    if (done_)
        return;
    const std::optional<QString> location = acceptScannedCodes(texts);
    if (!location)
        return;
    // Set before stop() and the signal, so that a detection arriving during either is dropped and
    // accepted() cannot come twice.
    done_ = true;
    if (scanner_)
        scanner_->stop();
    emit accepted(*location);
}

void ProfileScannerPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull()) {
        // Cover: the frame fills the page, cropped at the sides that stick out.
        const QSize covered = frame_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // The offsets are zero or negative. A 640x480 frame on a 400x800 page grows to 1066x800
        // and is drawn from x = -333, y = 0.
        const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, frame_);
    }
    const QRectF finder(QPointF((width() - m::kScanFrameSide) / 2.0, (height() - m::kScanFrameSide) / 2.0),
                        QSizeF(m::kScanFrameSide, m::kScanFrameSide));
    p.setPen(QPen(withOpacity(Qt::white, m::kScanFrameOpacity), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(finder, m::kScanFrameRadius, m::kScanFrameRadius);
}

void ProfileScannerPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ProfileScannerPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // The key is used up here; other keys go on to QWidget.
        emit back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProfileScannerPage::retranslate()
{
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n)
        return;
    title_->setText(l10n->profileScanQrCode());
    hint_->setText(l10n->profilePointCamera());
}

}  // namespace zorva
