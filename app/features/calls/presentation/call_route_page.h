#pragma once

#include "app/features/calls/domain/call_route.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;

namespace zorva {

class ActionButton;

// The page of the call route until the call screen exists: who is on the other side, whether the
// call is incoming or outgoing, and the one way out, "End call" (Escape too). Ending tells the
// server the call is over when the route names both the conversation and the room (the other side
// stops ringing), then leaves: back to the page below, or to the messenger when nothing lies
// below. It shows no ids and never the end-to-end key. The window bar stays usable above it.
class CallRoutePage : public QWidget {
    Q_OBJECT
public:
    // Tells the server that the call in `roomName` of `conversationId` ended; not waited for,
    // its failure only logged.
    using EndCall = std::function<QCoro::Task<>(QString conversationId, QString roomName)>;

    explicit CallRoutePage(CallRouteParams params, EndCall endCall = {}, QWidget* parent = nullptr);

    const CallRouteParams& params() const { return params_; }

    // What "End call" does; runs once.
    void hangUp();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    CallRouteParams params_;
    EndCall endCall_;
    bool ended_ = false;
    QLabel* title_;
    QLabel* status_;
    ActionButton* hangUp_;
};

}  // namespace zorva
