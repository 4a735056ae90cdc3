#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace zorva {

// The player row of a recording: play or pause, the position slider with the position and length
// labels under its ends, the speed, download (a spinner while it runs) and share. It only shows
// what it is told and says what the user did.
class RecordingControls : public QWidget {
    Q_OBJECT
public:
    explicit RecordingControls(QWidget* parent = nullptr);

    void setPlaying(bool playing);
    // Position and length in milliseconds; a length below 1 disables the slider at 0 and empties
    // the length label.
    void setProgress(qint64 positionMs, qint64 lengthMs);
    void setSpeed(double speed);
    void setSpeedVisible(bool visible);
    void setDownloading(bool downloading);
    void retranslate(const QString& shareTooltip);

    QToolButton* playButton() const { return play_; }
    QSlider* slider() const { return slider_; }
    QToolButton* speedButton() const { return speed_; }
    QToolButton* downloadButton() const { return download_; }
    QToolButton* shareButton() const { return share_; }
    QString positionText() const;
    QString lengthText() const;

signals:
    void playClicked();
    // The user moved the slider: the position to seek to, in whole milliseconds.
    void seekRequested(qint64 positionMs);
    void speedClicked();
    void downloadClicked();
    void shareClicked();

private:
    QToolButton* play_;
    QSlider* slider_;
    QLabel* position_;
    QLabel* length_;
    QToolButton* speed_;
    QStackedWidget* downloadSlot_;
    QToolButton* download_;
    QToolButton* share_;
    qint64 lengthMs_ = 0;
    bool updating_ = false;
};

}  // namespace zorva
