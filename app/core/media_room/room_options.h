#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace zorva {

// How the camera captures for a room.
struct CameraCaptureSettings {
    int width = 1280;
    int height = 720;
    int maxFramerate = 30;
    int maxBitrate = 1'700'000;
    bool frontCamera = true;
    bool autoFocusAndExposure = true;

    bool operator==(const CameraCaptureSettings&) const = default;
};

struct ScreenShareCaptureSettings {
    int width = 1920;
    int height = 1080;
    int maxFramerate = 15;
    int maxBitrate = 2'500'000;

    bool operator==(const ScreenShareCaptureSettings&) const = default;
};

struct MicrophoneCaptureSettings {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
    bool typingNoiseDetection = true;
    bool highPassFilter = false;

    bool operator==(const MicrophoneCaptureSettings&) const = default;
};

struct VideoPublishSettings {
    QString codec = QStringLiteral("vp8");
    bool simulcast = true;
    QString backupCodec = QStringLiteral("vp8");
    bool backupCodecEnabled = true;

    bool operator==(const VideoPublishSettings&) const = default;
};

struct AudioPublishSettings {
    bool dtx = true;
    bool red = true;
    int maxBitrate = 32'000;

    bool operator==(const AudioPublishSettings&) const = default;
};

// End-to-end encryption of a room: every participant holds the same key. The key stays on this
// device; a client tells the media server at most a digest of it.
struct E2eeOptions {
    enum class Cipher { AesGcm };
    QString sharedKey;
    Cipher cipher = Cipher::AesGcm;

    bool operator==(const E2eeOptions&) const = default;
};

// What a room is built with. The defaults are a call room's media settings; only the key varies.
struct RoomOptions {
    CameraCaptureSettings camera;
    ScreenShareCaptureSettings screenShare;
    MicrophoneCaptureSettings microphone;
    VideoPublishSettings videoPublish;
    AudioPublishSettings audioPublish;
    bool adaptiveStream = false;
    bool dynacast = false;
    bool stopLocalTrackOnUnpublish = true;
    std::optional<E2eeOptions> e2ee;

    bool operator==(const RoomOptions&) const = default;

    // A call room, encrypted with `sharedKey` when one is known (an empty key counts as none).
    static RoomOptions forCall(const std::optional<QString>& sharedKey);
};

// How a room connects. The defaults are a call's: every track subscribed by hand, signalling
// protocol 12, 10 s time-outs; `relayOnly` forces TURN relays (the client runs on a fallback
// endpoint).
struct ConnectOptions {
    bool autoSubscribe = false;
    int protocolVersion = 12;
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds publishTimeout{10'000};
    std::chrono::milliseconds peerConnectionTimeout{10'000};
    std::chrono::milliseconds iceRestartTimeout{10'000};
    std::chrono::milliseconds debounce{100};
    bool relayOnly = false;

    bool operator==(const ConnectOptions&) const = default;

    static ConnectOptions forCall(bool relayOnly);
};

}  // namespace zorva
