#pragma once

#include "app/features/calls/domain/call_route.h"

#include <QWidget>

class QLabel;

namespace zorva {

// The page of the call route until the call screen exists: it shows what the route asks for
// (the room, the conversation, the other party and whether the call is incoming or outgoing),
// decoded, so that every way into a call can be followed. The end-to-end key is only reported as
// present, never shown.
class CallRoutePage : public QWidget {
    Q_OBJECT
public:
    explicit CallRoutePage(CallRouteParams params, QWidget* parent = nullptr);

    const CallRouteParams& params() const { return params_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    CallRouteParams params_;
    QLabel* title_;
    QLabel* details_;
};

}  // namespace zorva
