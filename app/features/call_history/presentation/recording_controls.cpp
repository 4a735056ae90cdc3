/*
 * Lays out the player row and passes information in two directions: setters push the player's
 * state into the widgets, and the user's actions leave as signals. A click changes nothing here by
 * itself, so the owner must answer with the matching setter. setProgress() is the delicate part,
 * because the slider it updates is also the user's means of seeking, and updating_ tells the two
 * apart.
 */
#include "app/features/call_history/presentation/recording_controls.h"

#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/l10n/localization_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace zorva {

RecordingControls::RecordingControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recordingControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    play_ = call_ui::iconButton(CallGlyphs::play, &AppColorsExtension::primary, QString(), this, 30);
    play_->setObjectName(QStringLiteral("playButton"));
    row->addWidget(play_);
    auto* track = new QVBoxLayout;
    track->setSpacing(0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("positionSlider"));
    // Until setProgress() reports a length of at least 1 ms there is nowhere to seek, so the
    // slider starts disabled with an empty range.
    slider_->setRange(0, 0);
    slider_->setEnabled(false);
    track->addWidget(slider_);
    auto* labels = new QHBoxLayout;
    position_ = call_ui::label(QStringLiteral("00:00"), 11, 400, &AppColorsExtension::textSecondary, this);
    position_->setObjectName(QStringLiteral("positionLabel"));
    length_ = call_ui::label(QString(), 11, 400, &AppColorsExtension::textSecondary, this);
    length_->setObjectName(QStringLiteral("lengthLabel"));
    labels->addWidget(position_);
    labels->addStretch(1);
    labels->addWidget(length_);
    track->addLayout(labels);
    row->addLayout(track, 1);
    speed_ = call_ui::speedButton(1.0, this);
    row->addWidget(speed_);
    // Index 0 is the button and index 1 the spinner, in the order they are added; setDownloading()
    // relies on it. The fixed size keeps the row from shifting when they swap.
    downloadSlot_ = new QStackedWidget(this);
    downloadSlot_->setFixedSize(32, 32);
    download_ = call_ui::iconButton(CallGlyphs::download, &AppColorsExtension::textPrimary, QStringLiteral("Download"),
                                    downloadSlot_);
    download_->setObjectName(QStringLiteral("downloadButton"));
    downloadSlot_->addWidget(download_);
    auto* busy = new QWidget(downloadSlot_);
    auto* busyRow = new QVBoxLayout(busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(new ProgressSpinner(18, busy), 0, Qt::AlignCenter);
    downloadSlot_->addWidget(busy);
    row->addWidget(downloadSlot_);
    share_ = call_ui::iconButton(CallGlyphs::share, &AppColorsExtension::textPrimary, QString(), this);
    share_->setObjectName(QStringLiteral("shareButton"));
    row->addWidget(share_);

    connect(play_, &QToolButton::clicked, this, &RecordingControls::playClicked);
    connect(speed_, &QToolButton::clicked, this, &RecordingControls::speedClicked);
    connect(download_, &QToolButton::clicked, this, &RecordingControls::downloadClicked);
    connect(share_, &QToolButton::clicked, this, &RecordingControls::shareClicked);
    // Every change the user makes, also during a drag, seeks.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // valueChanged also fires when code changes the slider, so without the flag each progress
        // update would come back as a seek.
        if (!updating_ && lengthMs_ >= 1)
            emit seekRequested(value);
    });
}

void RecordingControls::setPlaying(bool playing)
{
    // The cast is unchecked: play_ must remain a GlyphToolButton, as returned by
    // call_ui::iconButton.
    static_cast<GlyphToolButton*>(play_)->setGlyph(playing ? CallGlyphs::pause : CallGlyphs::play);
}

void RecordingControls::setProgress(qint64 positionMs, qint64 lengthMs)
{
    // Covers setRange() as well as setValue(), since shrinking the range can move the value. With
    // the slider at 5000, a new length of 3000 pulls it to 3000, which must not count as a seek.
    updating_ = true;
    lengthMs_ = lengthMs;
    if (lengthMs >= 1) {
        // QSlider works in int, so the range stops at 2147483647 ms, nearly 25 days. The length
        // label below still uses the full value.
        const int top = int(std::min<qint64>(lengthMs, std::numeric_limits<int>::max()));
        slider_->setRange(0, top);
        slider_->setEnabled(true);
        // While the user holds the handle it is left where they put it; the position label keeps
        // following the reported position.
        if (!slider_->isSliderDown())
            slider_->setValue(int(std::clamp<qint64>(positionMs, 0, top)));
    } else {
        slider_->setRange(0, 0);
        slider_->setValue(0);
        slider_->setEnabled(false);
    }
    updating_ = false;
    const QString language = languageCodeOf(this);
    position_->setText(readerDigits(call_labels::fmtPosition(positionMs), language));
    length_->setText(lengthMs > 0 ? readerDigits(call_labels::fmtPosition(lengthMs), language) : QString());
}

void RecordingControls::setSpeed(double speed) { speed_->setText(call_labels::speedLabel(speed)); }

void RecordingControls::setSpeedVisible(bool visible) { speed_->setVisible(visible); }

void RecordingControls::setDownloading(bool downloading)
{
    // The hidden button is disabled too, so a programmatic click() cannot start a second download.
    downloadSlot_->setCurrentIndex(downloading ? 1 : 0);
    download_->setEnabled(!downloading);
}

// Changes just the tooltip. The digits of the time labels follow a new language at the next
// setProgress(), which looks the language up on each call.
void RecordingControls::retranslate(const QString& shareTooltip) { share_->setToolTip(shareTooltip); }

QString RecordingControls::positionText() const { return position_->text(); }

QString RecordingControls::lengthText() const { return length_->text(); }

}  // namespace zorva
