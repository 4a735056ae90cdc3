#pragma once

#include "app/core/media_room/livekit/frame_cryptor.h"
#include "app/core/media_room/livekit/livekit_video.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorva {

// The sound devices a room uses: names the sound server knows, empty for its defaults.
struct AudioDevices {
    QString input;
    QString output;
};

// What the microphone does to the sound before it is sent.
struct CaptureProcessing {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool highPassFilter = false;
};

// The media of one room: the publisher and subscriber peer connections (GStreamer's webrtcbin),
// the microphone through the voice processor to Opus, and every remote audio track decoded, given
// its own volume and mixed to the output device, whose sound the echo canceller hears.
//
// GStreamer calls back on its own threads; every signal of this object is emitted on the thread
// that made it (the UI thread). The work those threads see lives in a shared core that this object
// detaches from before it stops the pipelines, so a late callback finds nobody and does nothing.
class LiveKitMedia : public QObject {
    Q_OBJECT
public:
    enum class Peer { Publisher, Subscriber };

    struct Config {
        AudioDevices devices;
        CaptureProcessing processing;
        int opusBitrate = 32'000;
        bool dtx = true;
        // Redundant audio, when the server takes it.
        bool red = true;
        // TURN servers as "turn(s)://user:password@host:port?transport=..." and STUN as
        // "stun://host:port"; relayOnly keeps every candidate but relayed ones out.
        QStringList iceServers;
        bool relayOnly = false;
        // The media server runs on this computer: candidates on the loopback interface only.
        bool loopbackOnly = false;
        // Sees each video stream's encoded frames (see EncodedFrameHook).
        EncodedFrameHook encodedVideoHook;
        // The room's shared key: every frame sent is sealed with it and every frame received must
        // open with it. None: frames go in clear, and a track its sender encrypts is not played.
        std::shared_ptr<FrameKeyRing> frameKeys;
    };

    explicit LiveKitMedia(Config config, QObject* parent = nullptr);
    ~LiveKitMedia() override;

    // Builds the pipelines and the output; false with errorString() when GStreamer lacks a part.
    bool start();
    void stop();
    const QString& errorString() const { return error_; }

    // The subscriber connection: the server's offer in, answerReady() out.
    void acceptSubscriberOffer(const QString& sdp, quint32 id);
    // The publisher connection: publisherOfferReady() follows whenever it needs negotiating.
    void acceptPublisherAnswer(const QString& sdp);
    // `candidateInit` is an RTCIceCandidateInit as JSON.
    void addRemoteCandidate(Peer peer, const QString& candidateInit);
    // Opens the publisher connection with its "_reliable" and "_lossy" data channels.
    void openPublisher();
    // Sends one data packet (serialized) over the reliable (or lossy) channel; false while closed.
    bool sendData(const QByteArray& packet, bool reliable = true);

    // Opens the microphone: microphoneReady() once it gives sound, microphoneFailed() when it
    // cannot (missing, busy, or lost later).
    void startMicrophone();
    // Sends the microphone's packets on a new track of the publisher connection (which then
    // needs negotiating).
    void attachMicrophone();
    bool microphoneStarted() const { return microphoneStarted_; }
    // The microphone's packets have a track of the publisher connection (attachMicrophone ran).
    bool microphoneAttached() const;
    // Stops (or resumes) sending the microphone's packets.
    void setMicrophoneMuted(bool muted);
    // While on, microphoneAppeared() tells of each sound source that comes (one plugged in, or a
    // lost one back); startMicrophone() then opens the microphone anew into the same track.
    void watchForMicrophones(bool on);

    void setTrackVolume(const QString& trackSid, double volume);
    // Its sender announced the track as end-to-end encrypted (before it is subscribed).
    void setTrackEncrypted(const QString& trackSid);
    // Bytes of the track's packets received so far; none before its media arrived.
    std::optional<std::int64_t> receivedBytes(const QString& trackSid) const;
    // The loudness of the microphone's last packet, 0 (silence) to 1.
    double microphoneLevel() const;
    // How long the far ends' packets are waited for before the output plays without them, in ms
    // (ReceiveWindow); 0 before the start.
    int receiveWindowMs() const;
    // Hands what the microphone sends, after the voice processor, to `onChunk` as 24 kHz mono 16-bit
    // chunks on this object's thread, muted or not, beside any other taker's (the in-call assistant,
    // a voice note). Returns the number `stopProcessedSound` takes to end this one.
    int tapProcessedSound(std::function<void(const QByteArray&)> onChunk);
    void stopProcessedSound(int tap);
    // For the callbacks: a chunk of the processed sound.
    void deliverProcessedSound(const QByteArray& chunk);
    // The camera: capture from `device` (or the test pattern when it is empty) at `settings`;
    // cameraReady() once it gives pictures, cameraFailed() when it cannot.
    void startCamera(const QString& device, const QString& testPattern, const CameraCaptureSettings& settings);
    // Sends the camera's pictures, VP8-encoded, on a new track of the publisher connection.
    void attachCamera(const QString& trackSid);
    // Closes the camera (the track stays, sending nothing until the camera is started again).
    void stopCamera();
    // Encodes only the camera's simulcast layers of these qualities (the ones somebody receives).
    void setCameraLayersReceived(const QSet<int>& qualities);
    // Reads the receivers' key-frame requests for the camera's layers and answers the new ones.
    void pollKeyFrameRequests();
    // What the screens ask of a remote video track: whether it was drawn within the last second,
    // and the size it was last drawn at (empty when that was not given).
    struct VideoDemand {
        bool wanted = false;
        QSize size;
        bool operator==(const VideoDemand&) const = default;
    };
    VideoDemand videoDemand(const QString& trackSid) const;
    // The track's frames let go because its decoder fell behind, and those decoded, so far.
    std::pair<int, int> videoStrains(const QString& trackSid) const;
    bool cameraRunning() const { return camera_.running(); }
    // The latest picture of a remote video track at `size` (none before its first, or when the track
    // is not flowing), and the size the sender sends it at.
    QImage videoFrame(const QString& trackSid, QSize size) const;
    QSize videoSize(const QString& trackSid) const;
    // The local camera's picture at `size`; none while it is closed.
    QImage cameraFrame(QSize size) const;

    // Packets the connection has received so far (media, reports, DTLS, data channels: anything but
    // ICE's own checks), to see that its path still carries them.
    std::uint64_t packetsReceived(Peer peer) const;

    // Restarts ICE on the publisher connection (a new offer follows).
    void restartPublisherIce();
    // Reads the loss the far side reports for the microphone's packets and lets the encoder's
    // in-band FEC follow it; call now and then.
    void refreshLossEstimate();
    // For the callbacks: the microphone's encoder protects against `percent` loss from now on.
    void applyLossEstimate(int percent);

    // For the callbacks: the publisher connection needs an offer; its last offer is settled.
    void negotiatePublisher(bool iceRestart = false);
    void publisherSettled();
    void onSoundSourceAdded(const std::string& name);
    void onMicrophoneMoved();

signals:
    void publisherOfferReady(const QString& sdp);
    void subscriberAnswerReady(const QString& sdp, quint32 id);
    void candidateReady(zorva::LiveKitMedia::Peer peer, const QString& candidateInit);
    void dataReceived(const QByteArray& packet);
    // The media of a remote track (by its sid) arrived.
    void trackFlowing(const QString& trackSid);
    // ICE or DTLS of a connection failed for good.
    void connectionFailed(zorva::LiveKitMedia::Peer peer);
    void connectionConnected(zorva::LiveKitMedia::Peer peer);
    void microphoneReady();
    // How the frames of a remote track open (or the microphone's are sealed, with an empty sid)
    // changed.
    void encryptionStateChanged(const QString& trackSid, zorva::FrameCryptorState state);
    void microphoneFailed(const QString& reason);
    // A sound source the system did not have when watchForMicrophones began (its device name).
    void microphoneAppeared(const QString& device);
    // The output device could not be opened: remote sound is dropped (the call goes on).
    void outputFailed(const QString& reason);
    void cameraReady();
    void cameraFailed(const QString& reason);

public:
    struct Core;

private:
    Config config_;
    std::shared_ptr<Core> core_;
    QString error_;
    std::map<int, std::function<void(const QByteArray&)>> processedSound_;
    int processedTap_ = 0;
    bool microphoneStarted_ = false;
    bool publisherOpen_ = false;
    bool publisherNegotiating_ = false;
    bool publisherAgain_ = false;
    bool publisherIceRestart_ = false;
    CameraCapture camera_;
    CameraCaptureSettings cameraSettings_;
    VideoSendBranch videoSend_;
    std::optional<QSet<int>> cameraLayers_;
    std::map<quint32, quint32> keyFrameRequests_;  // by SSRC: the requests answered so far
    bool keyFrameStatsPending_ = false;
};

}  // namespace zorva
