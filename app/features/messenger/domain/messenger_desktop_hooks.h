#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

// What the messenger needs of the desktop window and its notifications. The shell supplies the
// real one; tests record the calls.
class MessengerDesktopHooks {
public:
    virtual ~MessengerDesktopHooks() = default;
    virtual bool windowHasFocus() const = 0;
    // `payload` is "chat:<conversation id>" or "call:<room name>"; may throw.
    virtual QCoro::Task<> showMessage(QString title, QString body, QString payload) = 0;
    // The notification of an incoming call ("call:<room name>"), which rings where the desktop can;
    // where a window side has no such thing it is shown as any other. May throw.
    virtual QCoro::Task<> showCallInvite(QString title, QString body, QString payload)
    {
        co_await showMessage(std::move(title), std::move(body), std::move(payload));
    }
    virtual void showAndFocusWindow() = 0;
};

}  // namespace zorva
