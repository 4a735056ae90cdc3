/*
 * Carries a link or a list of files from a later program to the one already running on the same
 * profile, over a local socket. Each connection takes one line and gets one answer, ok or refused.
 * The running program calls serve, after which accept and readFrom check what arrives on the event
 * loop and emit a signal; the later program calls handOver, which blocks until the answer or a
 * timeout. Both sides must build their points with meetingPoints from the same profile directory.
 * Failures on either side leave their text in error_.
 */
#include "host/instance_handover.h"

#include "engine/plugins/deep_links/deep_links_plugin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrl>

#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace zorva::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// Needed on decoded paths: a URL can carry a line break as %0A, which shows up only after
// decoding.
bool holdsControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Enough of the profile path's hash that two profiles never meet, short enough for a socket path.
constexpr int kNameHashChars = 32;

#if defined(Q_OS_UNIX)
// Room for the path in a socket address, with its ending zero.
constexpr qsizetype kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// On Linux the kernel reports the user at the other end of the connection; a failed query counts
// as another user.
bool peerIsThisUser(QLocalSocket* socket)
{
#if defined(Q_OS_LINUX)
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;  // the runtime directory's 0700 mode keeps others out
#endif
}
#endif

}  // namespace

// Returns an empty string when the directory is refused and puts the reason in why, which may be
// null.
QString InstanceHandover::runtimeDirectory(QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
#if defined(Q_OS_UNIX)
    const QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty() || !QDir::isAbsolutePath(directory))
        return refuse(QStringLiteral("XDG_RUNTIME_DIR is not set to an absolute path"));
    struct stat info = {};
    // lstat does not follow a symbolic link, so a link in place of the directory is refused as
    // well.
    if (::lstat(QFile::encodeName(directory).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("the runtime directory does not exist"));
    if (info.st_uid != ::getuid())
        return refuse(QStringLiteral("the runtime directory belongs to another user"));
    // 077 covers the group's and others' bits: mode 0700 passes, 0750 does not.
    if ((info.st_mode & 077) != 0)
        return refuse(QStringLiteral("other users can enter the runtime directory"));
    return QDir::cleanPath(directory);
#else
    return refuse(QStringLiteral("no runtime directory on this platform"));
#endif
}

QString InstanceHandover::socketPath(const QString& runtimeDirectory, const QString& profileDirectory)
{
    // The path is cleaned first so that spellings such as /a/b and /a/b/ give the same socket
    // name. The name adds 43 bytes to the directory however long the profile path is.
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(profileDirectory).toUtf8(), QCryptographicHash::Sha256);
    return runtimeDirectory + QStringLiteral("/zorvadesk-") + QString::fromLatin1(hash.toHex().left(kNameHashChars));
}

// An empty line is valid and gives an empty string, as from a program started without a link; only
// nullopt means refused.
std::optional<QString> InstanceHandover::readMessage(const QByteArray& line, QString* why)
{
    const auto refuse = [why](const QString& reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (line.size() > kMaxMessageBytes)
        return refuse(QStringLiteral("longer than %1 bytes").arg(kMaxMessageBytes));
    if (line.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(line);
    if (decoder.hasError())
        return refuse(QStringLiteral("not UTF-8"));
    if (!engine::looksLikeLink(text))
        return refuse(QStringLiteral("not a link"));
    return text;
}

QString InstanceHandover::filesMessage(const QStringList& paths)
{
    QStringList urls;
    for (const QString& path : paths)
        urls << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    return QStringLiteral("files ") + urls.join(QLatin1Char(' '));
}

bool InstanceHandover::isFilesMessage(const QByteArray& line) { return line.startsWith("files "); }

// All or nothing: one unacceptable URL refuses the whole message. A message with no URL is refused
// too, because splitting the empty rest gives one empty word.
std::optional<QStringList> InstanceHandover::readFilesMessage(const QByteArray& line, QString* why)
{
    const auto refuse = [why](const QString& reason) -> std::optional<QStringList> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (line.size() > kMaxMessageBytes)
        return refuse(QStringLiteral("longer than %1 bytes").arg(kMaxMessageBytes));
    if (!isFilesMessage(line))
        return refuse(QStringLiteral("not a files message"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(line);
    if (decoder.hasError())
        return refuse(QStringLiteral("not UTF-8"));
    // Skips the six characters of the "files " prefix.
    const QStringList words = text.mid(6).split(QLatin1Char(' '));
    QStringList paths;
    for (const QString& word : words) {
        const QUrl url(word, QUrl::StrictMode);
        // A host would make this a network path, and a query or fragment would be left out of the
        // local path, so either one rules the URL out.
        const bool local = url.isValid() && url.scheme() == QLatin1String("file") && url.host().isEmpty()
            && !url.hasQuery() && !url.hasFragment() && url.isLocalFile();
        const QString path = local ? url.toLocalFile() : QString();
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || holdsControlCharacter(path))
            return refuse(QStringLiteral("not an absolute local file URL"));
        paths << QDir::cleanPath(path);
    }
    return paths;
}

// The order matters: the running program listens at the first point that works, and later programs
// try the points in the same order. The list can be empty.
QStringList InstanceHandover::meetingPoints(const QString& profileDirectory)
{
    QStringList points;
    const QString own = QDir::cleanPath(profileDirectory) + QLatin1Char('/') + QString::fromLatin1(kSocketFileName);
#if defined(Q_OS_UNIX)
    // The limit is in bytes, so the encoded name is measured, not the QString. A profile path too
    // long for a socket address leaves only the runtime directory.
    if (QFile::encodeName(own).size() <= kMaxSocketPathBytes)
        points << own;
#else
    points << own;
#endif
    const QString runtime = runtimeDirectory();
    if (!runtime.isEmpty())
        points << socketPath(runtime, profileDirectory);
    return points;
}

InstanceHandover::InstanceHandover(QObject* parent) : QObject(parent) {}

InstanceHandover::~InstanceHandover()
{
    if (server_)
        server_->close();  // removes the socket file
}

QString InstanceHandover::path() const { return server_ ? server_->fullServerName() : QString(); }

// Call this only while holding the profile lock, since it deletes a socket left at a point. It
// stops at the first point that listens; if none does, error_ joins the reasons.
bool InstanceHandover::serve(const QStringList& points)
{
    QStringList failures;
    for (const QString& point : points) {
        error_.clear();
        // The continue moves on to the next point and leaves a foreign entry untouched; the breaks
        // lead to listen.
        switch (existingSocket(point)) {
        case Existing::Foreign: failures << error_; continue;
        case Existing::Ours:
            // The caller owns the profile, so whoever made this socket has ended.
            qCInfo(lcHost).noquote() << "[host] removing a stale instance socket";
            // A socket file left behind would make listening at the same path fail.
            QLocalServer::removeServer(point);
            break;
        case Existing::None: break;
        }
        if (listen(point)) {
            error_.clear();
            return true;
        }
        failures << error_;
    }
    error_ = failures.isEmpty() ? QStringLiteral("no meeting point for later programs")
                                : failures.join(QStringLiteral("; "));
    return false;
}

// The first point that accepts a connection decides the outcome, even if no answer follows.
// NobodyListens means no connection was made, so the caller can try again without delivering
// twice.
InstanceHandover::Outcome InstanceHandover::handOver(const QStringList& points, const QString& link)
{
    for (const QString& point : points) {
        // Checked before connecting, so that nothing is sent to a socket another user placed
        // there.
        if (existingSocket(point) == Existing::Foreign)
            continue;
        QLocalSocket socket;
        socket.connectToServer(point);
        if (socket.waitForConnected(kAnswerTimeoutMs))
            return handOver(socket, link);
    }
    error_ = QStringLiteral("no running program answers on this profile");
    return Outcome::NobodyListens;
}

// Looks at the entry itself without following links, so a symbolic link counts as foreign. An
// entry that cannot be examined counts as none.
InstanceHandover::Existing InstanceHandover::existingSocket(const QString& path)
{
#if defined(Q_OS_UNIX)
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Existing::None;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) {
        error_ = QStringLiteral("the instance socket path holds something not of this user's program");
        return Existing::Foreign;
    }
    return Existing::Ours;
#else
    Q_UNUSED(path);
    return Existing::None;
#endif
}

InstanceHandover::Outcome InstanceHandover::handOver(QLocalSocket& socket, const QString& link)
{
    socket.write(link.toUtf8() + '\n');
    QByteArray answer;
    // No event loop is needed: waiting also sends the buffered line. The answer may come in
    // pieces, and the timeout applies to each wait, not to the whole exchange.
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerTimeoutMs))
        answer += socket.readAll();
    if (!answer.contains('\n')) {
        error_ = QStringLiteral("the running program did not answer");
        return Outcome::NotAnswered;
    }
    // A refusal still counts as handed over, because the running program was reached; error_ tells
    // the caller about it.
    if (!answer.startsWith("ok\n"))
        error_ = QStringLiteral("the running program refused what was handed over");
    return Outcome::HandedOver;
}

bool InstanceHandover::listen(const QString& path)
{
    auto* server = new QLocalServer(this);
    // Must be set before listen, which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        error_ = server->errorString();
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &InstanceHandover::accept);
    return true;
}

void InstanceHandover::accept()
{
    // Takes all waiting connections, as one signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
#if defined(Q_OS_UNIX)
        if (!peerIsThisUser(socket)) {
            qCWarning(lcHost).noquote() << "[host] refused a handed-over link: another user's program";
            socket->abort();
            socket->deleteLater();
            continue;
        }
#endif
        // Deletion is deferred to the event loop, so readFrom can still use the socket after it
        // starts the disconnect.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The line may have arrived before readyRead was connected, and that signal would not come
        // again for it.
        readFrom(socket);
    }
}

// Runs again for each piece that arrives and consumes nothing until the line is complete or too
// long. The answered property keeps later bytes from being taken as a second message.
void InstanceHandover::readFrom(QLocalSocket* socket)
{
    if (socket->property("answered").toBool())
        return;
    // Read no further than the limit: a sender that never ends its line is cut off there.
    const qsizetype end = socket->peek(kMaxMessageBytes + 1).indexOf('\n');
    if (end < 0 && socket->bytesAvailable() <= kMaxMessageBytes)
        return;
    const QByteArray line = end < 0 ? socket->read(kMaxMessageBytes + 1) : socket->read(end + 1).chopped(1);
    socket->setProperty("answered", true);
    QString why;
    if (isFilesMessage(line)) {
        const std::optional<QStringList> files = readFilesMessage(line, &why);
        if (!files)
            qCWarning(lcHost).noquote() << "[host] refused handed-over files:" << why;
        socket->write(files ? "ok\n" : "refused\n");
        // Bytes still waiting are written before the connection closes, whereas abort would
        // discard the answer.
        socket->disconnectFromServer();
        if (files)
            emit filesHandedOver(*files);
        return;
    }
    const std::optional<QString> link = readMessage(line, &why);
    if (!link)
        qCWarning(lcHost).noquote() << "[host] refused a handed-over link:" << why;
    socket->write(link ? "ok\n" : "refused\n");
    socket->disconnectFromServer();
    // Tests whether the message was accepted, not whether it has text: an empty line also emits
    // the signal, with an empty link.
    if (link)
        emit linkHandedOver(*link);
}

}  // namespace zorva::host
