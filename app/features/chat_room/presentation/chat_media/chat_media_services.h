#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zorva {

namespace engine {
class AudioPlayerPlugin;
class SaveToGalleryPlugin;
class VideoMediaPlugin;
}  // namespace engine

class Clock;
class DesktopShare;
class FileCache;
class FileOpener;
class ImageCache;
class PlainDownloader;
class PrivateTempFiles;

// What the chat room's players, document cards and viewers use. Any member may be missing: the
// view then does without (no sound, no opening, no saving).
struct ChatMediaServices {
    engine::AudioPlayerPlugin* audio = nullptr;
    engine::VideoMediaPlugin* video = nullptr;
    // Voice notes, recordings, video notes and videos, by address.
    FileCache* mediaCache = nullptr;
    // Documents, by address, kept after opening.
    FileCache* documents = nullptr;
    const FileOpener* opener = nullptr;
    PlainDownloader* downloader = nullptr;
    ImageCache* images = nullptr;
    engine::SaveToGalleryPlugin* gallery = nullptr;
    // Sharing a file the desktop's way: saved where the user says, or copied.
    DesktopShare* share = nullptr;
    // Where files for a moment (saving, sharing, recording) go.
    const PrivateTempFiles* temp = nullptr;
    Clock* clock = nullptr;
    // A transient bar over the room; `action` labels an action that runs `onAction`.
    std::function<void(QString text, std::chrono::milliseconds shownFor, bool error, std::optional<QString> actionLabel,
                       std::function<void()> onAction)>
        showBar;
};

}  // namespace zorva
