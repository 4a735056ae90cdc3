#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zorva::host {

// One running program per profile. Two programs on one profile would open the same stores, keep
// two connections and send the same queued work twice, so a program started while another runs
// on its profile hands its link (or none) to the running one and ends.
//
// The meeting point is a local socket in the user's runtime directory, named after the profile
// path. The runtime directory must be the user's own and closed to others (0700); without one
// every program runs on its own, as if no other ran. A socket file of another user is never used;
// one that nobody answers is left from a crash and is replaced. A connection from another user
// is refused.
//
// The wire format is one line: the link in UTF-8 (empty for none), at most kMaxMessageBytes,
// ended by '\n'; the running program answers "ok\n" or "refused\n". UI thread only.
class InstanceHandover : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessageBytes = 8192;
    // How long the later program waits for the running one, for each of connecting and answering.
    static constexpr int kAnswerTimeoutMs = 700;

    enum class Outcome {
        HandedOver,   // a running program took the link: this one ends
        NotAnswered,  // a running program did not take the link in time: this one ends too
        Serving,      // no program ran: this one is the running one now
        Unavailable,  // no safe meeting point: this one runs on its own
    };

    // The user's runtime directory when it is safe to meet there (an existing directory of this
    // user that others cannot enter), otherwise an empty string and, in `why`, the reason.
    static QString runtimeDirectory(QString* why = nullptr);
    // The socket of `profileDirectory` in `runtimeDirectory`.
    static QString socketPath(const QString& runtimeDirectory, const QString& profileDirectory);
    // The link a message carries (empty for none), or nothing when the message is refused; `why`
    // then says why. A message is refused when it is longer than the limit, not UTF-8, or not a
    // link.
    static std::optional<QString> readMessage(const QByteArray& line, QString* why = nullptr);

    explicit InstanceHandover(QString socketPath, QObject* parent = nullptr);
    ~InstanceHandover() override;

    // Hands `link` to the program running on this socket, or, when none runs, starts listening.
    Outcome handOverOrServe(const QString& link);

    const QString& path() const { return path_; }
    const QString& errorString() const { return error_; }

signals:
    // A later program handed over `link` (empty: it had none). Emitted while serving.
    void linkHandedOver(const QString& link);

private:
    enum class Existing { None, Ours, Foreign };
    Existing existingSocket();
    Outcome handOver(QLocalSocket& socket, const QString& link);
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    QString path_;
    QString error_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zorva::host
