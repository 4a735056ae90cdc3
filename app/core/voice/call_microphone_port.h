#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

namespace zorva {

// Where the app's captures find the microphone of the call that is running: its sound after the
// call's echo canceller, noise suppressor and gain control, so that what the call's loudspeaker
// plays is not recorded as the user. The calls feature opens it while a call's room is live and
// closes it when the call ends; a capture asks it when it starts and hears `callChanged` when a
// call starts or ends meanwhile. UI thread only.
class CallMicrophonePort : public QObject {
    Q_OBJECT
public:
    // A listener of the call's microphone: chunks stop when it is destroyed.
    class Tap {
    public:
        virtual ~Tap() = default;
    };
    // Starts listening to the call's microphone: signed 16-bit little-endian PCM chunks at 24,000 Hz,
    // one channel, on the UI thread; none when the call has no microphone of its own running.
    // Several listeners may run at once.
    using Listen = std::function<std::unique_ptr<Tap>(std::function<void(const QByteArray& chunk)> onChunk)>;

    using QObject::QObject;

    // The calls feature: the microphone of the live call `owner` shows, replacing any other; and its
    // end, which closes the port only while that call is the one lent.
    void setCall(const void* owner, Listen listen);
    void endCall(const void* owner);
    // The lent call's own microphone started or stopped (opened after the room went live, lost,
    // reopened by a rejoin): the captures that run ask `listen` again. Ignored from any other call.
    void microphoneChanged(const void* owner);
    bool inCall() const { return bool(listen_); }
    // Chunks of the live call's microphone; none outside a call or while the call has no
    // microphone running.
    std::unique_ptr<Tap> listen(std::function<void(const QByteArray& chunk)> onChunk) const;

signals:
    // A call's microphone became available or went away; captures that run ask `listen` again.
    void callChanged();

private:
    const void* owner_ = nullptr;
    Listen listen_;
};

}  // namespace zorva
