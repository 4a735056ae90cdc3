#pragma once

#include "app/features/call_history/presentation/call_history_services.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zorva {

class ClockTimer;
class PageTitleBar;
class PullToRefresh;

// The AI summaries of the user's recorded meetings. While any of them is still being processed
// the list loads itself again 15 s after each load, on the clock; leaving the page stops that.
class MeetingSummariesScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRepollPeriod{15};
    static constexpr int kPreviewLength = 120;

    enum class View { Loading, Failed, Empty, Filled };

    MeetingSummariesScreen(const CallHistoryServices& services, QWidget* parent = nullptr);
    ~MeetingSummariesScreen() override;

    View view() const { return view_; }
    const QList<QJsonObject>& items() const { return items_; }
    bool repollPending() const;

    QCoro::Task<> load();
    // What a tap on an item's card does: the detail, unless the item is still processing.
    void open(const QJsonObject& item);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QWidget* card(const QJsonObject& item, QWidget* parent);

    CallHistoryServices services_;
    PageTitleBar* bar_;
    PullToRefresh* pull_ = nullptr;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    View view_ = View::Loading;
    QList<QJsonObject> items_;
    int loadGeneration_ = 0;
    std::unique_ptr<ClockTimer> timer_;
};

// One meeting's summary in full: participants, summary, key points, tasks with assignees,
// decisions, and the whole transcript behind a fold; the share action sends the meeting's link.
class MeetingSummaryDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShareSummaryLength = 200;

    enum class View { Loading, Failed, Loaded };

    MeetingSummaryDetailScreen(const CallHistoryServices& services, QString id, QWidget* parent = nullptr);

    View view() const { return view_; }
    // What the share action sends: the meeting's link, after the summary when one is known.
    QString shareText() const;
    void share();
    QCoro::Task<> load();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    CallHistoryServices services_;
    QString id_;
    PageTitleBar* bar_;
    QWidget* shareButton_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    View view_ = View::Loading;
    std::optional<QJsonObject> record_;
};

}  // namespace zorva
