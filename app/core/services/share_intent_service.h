#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zorva {

// A file another application shared with this one.
struct SharedFile {
    QString path;
    QString mimeType;
    bool operator==(const SharedFile&) const = default;
};

// Files that the system's share intent hands to the app. On the desktop none arrive this way (the
// share target receives its files as a route argument) and there is no receiver to reset.
class ShareIntentService : public QObject {
    Q_OBJECT
public:
    // Asks the system's share-intent receiver to forget what it delivered; not awaited.
    using ReceiverReset = std::function<void()>;

    explicit ShareIntentService(ReceiverReset resetReceiver = {}, QObject* parent = nullptr);

    std::optional<QList<SharedFile>> pendingFiles() const { return pending_; }
    // Forgets the pending files and asks the receiver to reset.
    void clearFiles();

signals:
    void filesShared(const QList<zorva::SharedFile>& files);

private:
    ReceiverReset resetReceiver_;
    std::optional<QList<SharedFile>> pending_;
};

}  // namespace zorva
