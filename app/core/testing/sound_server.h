#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zorva::testing {

// A sound server of one test, so that players and the recorder run for real on a machine without a
// sound card: PulseAudio in a private folder, with a silent speaker and a microphone that hears a
// 440 Hz tone (a sine source played into the speaker, whose monitor the microphone is). The tone
// goes through the speaker because the sine source hands out two seconds of sound at a time, which
// no real microphone does; the microphone keeps real time.
//
// `start` points this process's sound clients at it (PULSE_SERVER): call it before the media
// library loads, which reads the sound server once. The server ends with this object, and with the
// test process if that dies first.
class SoundServer {
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // More lines of the server's configuration (devices of the test's own), before start().
    void addConfiguration(const QByteArray& lines) { extra_ += lines; }
    // False, with errorString(), when the server cannot be started.
    bool start();
    void stop();
    const QString& errorString() const { return error_; }
    // Runs one `pactl` command against the running server (load a device, change the default,
    // mute a source) and waits for it; false, with errorString(), when it fails.
    bool control(const QStringList& arguments);

    // The microphone's device name.
    static constexpr const char* kMicrophone = "microphone";

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString error_;
    QByteArray extra_;
};

}  // namespace zorva::testing
