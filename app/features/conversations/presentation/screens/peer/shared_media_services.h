#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

namespace zorva {

class Clock;
class ImageCache;
class PeerProfileApi;

namespace engine {
class AudioPlayer;
}

// What the shared-media views need from outside: the server calls, pictures, and the ways to open
// what was shared. The opening hooks belong to other parts of the application (the file cache
// with its opener, the full-screen picture view), which the composition root plugs in; while a
// hook is unset the views offer no such tap and nothing is fetched for it.
struct SharedMediaServices {
    PeerProfileApi* api = nullptr;
    ImageCache* images = nullptr;
    Clock* clock = nullptr;
    // Opens a document by its address and file name: stored through the file cache, opened with
    // the system's application, asking first for a type that could run code.
    std::function<void(const QString& url, const QString& fileName, QWidget* anchor)> openDocument;
    // Shows a picture full screen, titled `title` (the file name, possibly empty).
    std::function<void(const QString& url, const QString& title, QWidget* anchor)> showImage;
    // Opens an address in the system's browser.
    std::function<bool(const QUrl& url)> openUrl;
    // A player of its own for each recording; recordings do not play without one.
    std::function<engine::AudioPlayer*(QObject* parent)> createPlayer;
};

}  // namespace zorva
