#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zorva::host {

// How a program started on a profile that another program owns (see ProfileLock) hands its link
// (or none) to that one before it ends.
//
// The owner listens on a local socket at the first meeting point that works: "instance.sock" in
// the profile folder itself (the owner's alone, 0700), or, where that path is too long for a
// socket or the folder takes none, a socket named after the profile path in the user's runtime
// directory, when that directory is the user's own and closed to others. A socket file of another
// user, or a path that holds something other than a socket, is never used; the owner replaces a
// socket left by a program that ended without removing it. A connection from another user is
// refused.
//
// The wire format is one line, at most kMaxMessageBytes, ended by '\n': the link in UTF-8 (empty
// for none), or "files " and the files' absolute "file://" URLs, percent-encoded and separated by
// spaces. The running program answers "ok\n" or "refused\n". UI thread only.
class InstanceHandover : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessageBytes = 8192;
    // How long the later program waits for the running one, for each of connecting and answering.
    // The running program answers on its UI thread, which a start-up or a large page can hold for
    // more than a second; a shorter wait lost the link and told the user nobody was running.
    static constexpr int kAnswerTimeoutMs = 5000;
    static constexpr char kSocketFileName[] = "instance.sock";

    enum class Outcome {
        HandedOver,     // a running program took the link (or refused it as no link)
        NotAnswered,    // a running program did not answer in time
        NobodyListens,  // no running program listens at any meeting point (yet)
    };

    // The user's runtime directory when it is safe to meet there (an existing directory of this
    // user that others cannot enter), otherwise an empty string and, in `why`, the reason.
    static QString runtimeDirectory(QString* why = nullptr);
    // The socket of `profileDirectory` in `runtimeDirectory`.
    static QString socketPath(const QString& runtimeDirectory, const QString& profileDirectory);
    // The meeting points of `profileDirectory`, best first: the socket in the profile folder when
    // its path fits a socket address, then the one in the safe runtime directory, if any.
    static QStringList meetingPoints(const QString& profileDirectory);
    // The link a message carries (empty for none), or nothing when the message is refused; `why`
    // then says why. A message is refused when it is longer than the limit, not UTF-8, or not a
    // link.
    static std::optional<QString> readMessage(const QByteArray& line, QString* why = nullptr);
    // The line that hands over the local files `paths` (absolute paths).
    static QString filesMessage(const QStringList& paths);
    // Whether `line` is a files message at all (it begins "files ").
    static bool isFilesMessage(const QByteArray& line);
    // The absolute paths a files message carries, or nothing when it is refused: longer than the
    // limit, not UTF-8, or holding anything but absolute local "file://" URLs (no host, query or
    // fragment, no control characters).
    static std::optional<QStringList> readFilesMessage(const QByteArray& line, QString* why = nullptr);

    explicit InstanceHandover(QObject* parent = nullptr);
    ~InstanceHandover() override;

    // For the profile's owner: listens at the first of `points` that works. False, with
    // errorString(), when none does; later programs then cannot reach this one.
    bool serve(const QStringList& points);
    // For a later program: hands `link` to the program listening at one of `points`.
    Outcome handOver(const QStringList& points, const QString& link);

    // Where this program listens; empty when it does not.
    QString path() const;
    const QString& errorString() const { return error_; }

signals:
    // A later program handed over `link` (empty: it had none). Emitted while serving.
    void linkHandedOver(const QString& link);
    // A later program handed over local files (absolute paths).
    void filesHandedOver(const QStringList& paths);

private:
    enum class Existing { None, Ours, Foreign };
    Existing existingSocket(const QString& path);
    Outcome handOver(QLocalSocket& socket, const QString& link);
    bool listen(const QString& path);
    void accept();
    void readFrom(QLocalSocket* socket);

    QString error_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zorva::host
