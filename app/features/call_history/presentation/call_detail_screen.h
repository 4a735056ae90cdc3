#pragma once

#include "app/features/call_history/presentation/call_history_services.h"
#include "app/features/call_history/presentation/recording_player.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zorva {

class PageTitleBar;
class RecordingControls;

// One call of the server's history: direction, start, length and AI flag, the participants, the
// meeting summary (or the note that it is still being made), the recording with its player,
// download and share, and the request for a transcript.
class CallDetailScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Failed, Loaded };

    CallDetailScreen(const CallHistoryServices& services, QString id, QWidget* parent = nullptr);

    View view() const { return view_; }
    const QJsonObject& record() const { return record_; }
    CallRecordingPlayer::State playerState() const { return playback_.state; }
    double speed() const { return speed_; }
    bool isTranscribing() const { return transcribing_; }
    bool isDownloading() const { return downloading_; }
    RecordingControls* controls() const { return controls_; }

    // A new load of the record; the newest load wins.
    QCoro::Task<> load();
    void togglePlay(const QString& url);
    void cyclePlaybackSpeed();
    void seek(qint64 positionMs);
    QCoro::Task<> requestTranscription(QString id);
    QCoro::Task<> downloadRecording(QString url);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void updateControls();
    void showBar(const QString& text, bool error);

    CallHistoryServices services_;
    QString id_;
    PageTitleBar* bar_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    RecordingPlayback playback_;
    RecordingControls* controls_ = nullptr;
    View view_ = View::Loading;
    QJsonObject record_;
    int loadGeneration_ = 0;
    double speed_ = 1.0;
    bool transcribing_ = false;
    bool downloading_ = false;
};

}  // namespace zorva
