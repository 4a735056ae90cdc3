#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zorva {

// How a conversation's shared media open what they show, lent by the chat room, which keeps the
// documents and the picture view: a document is stored and opened as the chat room opens its own
// (asking first for a type that could run code), a picture in its zoomable view. Either may be
// unset, and the shared media then leave that kind closed.
struct SharedMediaViewers {
    std::function<void(const QString& url, const QString& fileName, QWidget* anchor)> openDocument;
    std::function<void(const QString& url, QWidget* anchor)> showImage;
};

}  // namespace zorva
