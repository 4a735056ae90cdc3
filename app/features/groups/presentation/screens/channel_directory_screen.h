#pragma once

#include "app/features/messenger/domain/channel_summary.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class ChannelsRepository;
class Clock;
class ClockTimer;
class ImageCache;
class PullToRefresh;

namespace group_widgets {
class PageBar;
class ThemedLabel;
}  // namespace group_widgets

// "/dashboard/messenger/channels": finds channels (the first 20 that match) and subscribes to them.
// The search waits 350 ms after the last key; only the newest load is applied, older answers are
// dropped whenever they arrive. Subscribing shows at once and is undone, with an error bar, when
// the server refuses; a channel subscribed here stays shown subscribed across reloads.
class ChannelDirectoryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{350};

    ChannelDirectoryScreen(ChannelsRepository& channels, Clock& clock, ImageCache* images, QWidget* parent = nullptr);
    ~ChannelDirectoryScreen() override;

    QLineEdit* searchField() const { return search_; }
    const std::vector<ChannelSummary>& channels() const { return channels_; }
    bool isLoading() const { return loading_; }
    bool isFirstLoad() const { return firstLoad_; }
    std::optional<QString> errorText() const { return error_; }
    // Whether the full-page indicator, the thin bar under the search, or the empty text shows.
    bool showsFullIndicator() const;
    bool showsThinBar() const;
    QString bodyMessage() const;
    QList<QWidget*> cards() const;

    void load();
    QCoro::Task<> subscribe(QString channelId);
    void openChannel(const QString& channelId);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> runLoad();
    void rebuild();
    void replace(const ChannelSummary& channel);

    ChannelsRepository& repository_;
    Clock& clock_;
    ImageCache* images_;
    std::unique_ptr<ClockTimer> timer_;
    std::vector<ChannelSummary> channels_;
    bool loading_ = false;
    bool firstLoad_ = true;
    std::optional<QString> error_;
    int requestCounter_ = 0;
    QSet<QString> subscribedHere_;
    group_widgets::PageBar* bar_;
    QLineEdit* search_;
    QWidget* thinBar_;
    QStackedWidget* body_;
    QVBoxLayout* list_;
    group_widgets::ThemedLabel* message_;
    QWidget* messageIcon_;
    PullToRefresh* refresh_;
};

}  // namespace zorva
