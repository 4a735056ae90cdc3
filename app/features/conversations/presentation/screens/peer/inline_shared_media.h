#pragma once

#include "app/features/conversations/presentation/screens/peer/shared_media_services.h"
#include "app/features/messenger/domain/shared_media_item.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <array>

class QLabel;
class QSlider;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace zorva {

class GlyphToolButton;
class PeerAppBar;
class SharedMediaModel;
class SharedTabBody;

namespace engine {
class AudioPlayer;
}

// One call recording in a row: its own player, a play / pause button, a slider and
// "position · date · duration" under it. The slider stays at its end when the player reports a
// position past the duration.
class RecordingTile : public QWidget {
    Q_OBJECT
public:
    RecordingTile(QString dateLabel, QString url, engine::AudioPlayer* player, QWidget* parent = nullptr);

    bool isPlaying() const { return playing_; }
    qint64 position() const { return position_; }
    qint64 duration() const { return duration_; }
    // The slider's value of 0..1.
    double sliderValue() const;
    QString positionText() const;
    QString durationText() const;
    GlyphToolButton* playButton() const { return play_; }
    QSlider* slider() const { return slider_; }

    void togglePlay();
    void seekTo(double fraction);

private:
    void refresh();

    QString url_;
    engine::AudioPlayer* player_;
    bool playing_ = false;
    qint64 position_ = 0;
    qint64 duration_ = 0;
    GlyphToolButton* play_;
    QSlider* slider_;
    QLabel* positionLabel_;
    QLabel* dateLabel_;
    QLabel* durationLabel_;
};

// The five tabs at the bottom of another user's profile: media, files and links of the direct
// conversation (first pages only), and the recordings and meeting summaries of its calls from the
// user's call history. Loads once when made; nothing it shows is refreshed afterwards.
class InlineSharedMedia : public QWidget {
    Q_OBJECT
public:
    enum Tab { MediaTab, FilesTab, LinksTab, RecordingsTab, SummariesTab };

    InlineSharedMedia(QString conversationId, SharedMediaServices services, QWidget* parent = nullptr);

    bool mediaLoading() const { return loadingMedia_; }
    bool callsLoading() const { return loadingCalls_; }
    int count(Tab tab) const;
    const QList<QJsonObject>& recordings() const { return recordings_; }
    const QList<QJsonObject>& summaries() const { return summaries_; }
    QTabBar* tabBar() const { return tabs_; }
    int viewHeight() const;
    SharedTabBody* body(Tab tab) const { return bodies_[tab]; }
    SharedMediaModel* model(Tab tab) const { return models_[tab]; }

    // Pushes the page with the whole summary (on the page stack above, if any).
    void showSummary(const QString& text, const QString& date);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> loadAll();
    QCoro::Task<> loadCallHistory();
    void refresh();
    void retranslate();
    void fillCalls();

    QString conversationId_;
    SharedMediaServices services_;
    QTabBar* tabs_;
    QStackedWidget* view_;
    std::array<SharedTabBody*, 5> bodies_{};
    std::array<SharedMediaModel*, 3> models_{};
    QVBoxLayout* recordingsBox_ = nullptr;
    QVBoxLayout* summariesBox_ = nullptr;
    QList<QJsonObject> recordings_;
    QList<QJsonObject> summaries_;
    bool loadingMedia_ = true;
    bool loadingCalls_ = true;
};

// The whole text of one meeting summary, selectable, with a copy action.
class SummaryPage : public QWidget {
    Q_OBJECT
public:
    SummaryPage(QString text, QString date, Clock* clock, QWidget* parent = nullptr);
    QString title() const;
    void copy();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text_;
    QString date_;
    Clock* clock_;
    PeerAppBar* bar_;
};

}  // namespace zorva
