#pragma once

#include "app/features/call_history/presentation/call_history_services.h"
#include "app/features/call_history/presentation/recording_player.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zorva {

class PageTitleBar;
class PullToRefresh;
class RecordingControls;

// The user's meeting recordings: when, how long and who, with one shared player (starting one
// stops the other), download and share of the file, a text about it to share, the transcription
// request and the way to the summary.
class MeetingRecordingsScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { Loading, Failed, Empty, Filled };

    MeetingRecordingsScreen(const CallHistoryServices& services, QWidget* parent = nullptr);

    View view() const { return view_; }
    const QList<QJsonObject>& items() const { return items_; }
    const std::optional<QString>& currentId() const { return currentId_; }
    double speed() const { return speed_; }
    // The player row of the recording with this id; null when it has none.
    RecordingControls* controlsOf(const QString& id) const { return controls_.value(id); }
    // The share text of an item.
    QString shareTextOf(const QJsonObject& item) const;

    QCoro::Task<> load();
    void togglePlay(const QString& id, const QString& url);
    void cyclePlaybackSpeed();
    QCoro::Task<> transcribe(QString id);
    QCoro::Task<> downloadRecording(QString id, QString url);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void updateControls();
    QWidget* card(const QJsonObject& item, QWidget* parent);
    void showBar(const QString& text, bool error);

    CallHistoryServices services_;
    PageTitleBar* bar_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    RecordingPlayback playback_;
    View view_ = View::Loading;
    QList<QJsonObject> items_;
    int loadGeneration_ = 0;
    std::optional<QString> currentId_;
    double speed_ = 1.0;
    QSet<QString> transcribing_;
    QSet<QString> downloading_;
    QHash<QString, RecordingControls*> controls_;
};

}  // namespace zorva
