#pragma once

#include "app/features/call_history/domain/group_call.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace zorva {

class EmptyStateView;
class GroupCallRepository;
class HoverIconButton;
class LoadingButton;
class TextBlock;

// The page of one group call ("/group-call/<id>"): its host, its status and every invited user
// with the status of the invitation, and a way into the call's room. The call is looked up among
// the user's active group calls; once it is no longer among them the page says the call ended.
// Closing goes back to the call history.
class GroupCallScreen : public QWidget {
    Q_OBJECT
public:
    GroupCallScreen(QString groupCallId, GroupCallRepository& repository, QWidget* parent = nullptr);

    const std::optional<GroupCall>& call() const { return call_; }
    // Asks the server again for the call.
    void reload();

    LoadingButton* joinButton() const { return join_; }
    HoverIconButton* closeButton() const { return close_; }

signals:
    // A load finished (the call, its end or a failure is shown).
    void loaded();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load();
    void render();
    void retranslate();
    void join();

    QString groupCallId_;
    GroupCallRepository& repository_;
    std::optional<GroupCall> call_;
    bool failed_ = false;
    bool loading_ = true;

    TextBlock* title_;
    HoverIconButton* close_;
    QStackedWidget* pages_;
    QWidget* loadingPage_;
    QWidget* callPage_;
    TextBlock* host_;
    QWidget* statusIcon_ = nullptr;
    TextBlock* participantsTitle_;
    QVBoxLayout* invites_;
    LoadingButton* join_;
    EmptyStateView* ended_;
    QWidget* failurePage_;
    TextBlock* failureText_;
    LoadingButton* retry_;
};

}  // namespace zorva
