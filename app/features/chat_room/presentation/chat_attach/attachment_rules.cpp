/*
 * Holds the text rules for attachments: names, addresses, message contents, error texts and shared
 * paths. The functions keep no state and work only on their arguments, so they can be called in
 * any order. Input that does not fit a rule mostly comes back unchanged or empty.
 */
#include "app/features/chat_room/presentation/chat_attach/attachment_rules.h"

#include "app/core/api/http_types.h"
#include "app/features/messenger/domain/message_conventions.h"

#include <QUrl>
#include <QVariantMap>

namespace zorva {

PendingFile PendingFile::fromPath(const QString& path)
{
    // Without a slash `lastIndexOf` gives -1, so the cut starts at 0 and the whole text is the
    // name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return {path, name, conventions::attachmentMediaKind(name)};
}

namespace attachments {

namespace {
constexpr int kTileNameLimit = 10;
constexpr int kTileNameKept = 8;
}  // namespace

QString tileName(const QString& name)
{
    if (name.size() <= kTileNameLimit)
        return name;
    // A name of 13 units such as "quarterly.pdf" becomes "quarterl…", while one of exactly 10 is
    // left whole.
    int kept = kTileNameKept;
    if (name.at(kept - 1).isHighSurrogate())
        --kept;
    return name.left(kept) + QStringLiteral("…");
}

QString rewriteFileUrl(const QString& fileUrl, const QString& publicBase)
{
    if (fileUrl.startsWith(publicBase))
        return fileUrl;
    const QUrl base(publicBase);
    if (base.scheme().isEmpty() || base.host().isEmpty())
        return fileUrl;
    const qsizetype schemeEnd = fileUrl.indexOf(QStringLiteral("://"));
    // Covers both a missing "://" (-1) and one with no scheme before it (0).
    if (schemeEnd <= 0)
        return fileUrl;
    const qsizetype hostStart = schemeEnd + 3;
    qsizetype hostEnd = hostStart;
    // An IPv6 host is bracketed; any other ends at the port, the path, the query or the fragment.
    if (hostEnd < fileUrl.size() && fileUrl.at(hostEnd) == QLatin1Char('[')) {
        // With no closing bracket, everything to the end counts as the host.
        const qsizetype close = fileUrl.indexOf(QLatin1Char(']'), hostEnd);
        hostEnd = close < 0 ? fileUrl.size() : close + 1;
    } else {
        while (hostEnd < fileUrl.size() && !QStringLiteral(":/?#").contains(fileUrl.at(hostEnd)))
            ++hostEnd;
    }
    // `QUrl::host` returns an IPv6 address without brackets, so they are put back.
    QString host = base.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return base.scheme() + QStringLiteral("://") + host + fileUrl.mid(hostEnd);
}

QString fileMessageContent(const QString& kind, const std::optional<QString>& caption, const QString& fileName,
                           const std::function<QString(const QString&)>& withReply)
{
    QString content;
    // A caption that is present but empty still counts, so a document then gets no file name.
    if (caption)
        content = *caption;
    else if (kind != QLatin1String("image") && kind != QLatin1String("video") && kind != QLatin1String("audio"))
        content = fileName;
    return withReply ? withReply(content) : content;
}

std::optional<QString> uploadFailureText(const std::exception_ptr& failure)
{
    // Rethrowing is how the stored exception's type is found, so `failure` must not be null. An
    // HTTP failure without a positive status falls through to the connection text.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure& e) {
        if (e.kind() == HttpFailureKind::Cancel)
            return std::nullopt;
        if (e.response() && e.response()->status > 0)
            return QStringLiteral("Server error (%1). Try again later.").arg(e.response()->status);
    } catch (...) {
    }
    return QStringLiteral("Upload failed. Check your connection.");
}

QString sharedItemPath(const QVariant& item)
{
    QString path;
    if (item.typeId() == QMetaType::QUrl)
        path = item.toUrl().toString();
    else if (item.typeId() == QMetaType::QString)
        path = item.toString();
    else if (item.canConvert<QVariantMap>())
        path = item.toMap().value(QStringLiteral("path")).toString();
    // Runs after all three cases, so a map's path is converted too.
    if (path.startsWith(QLatin1String("file://")))
        path = QUrl(path).toLocalFile();
    return path;
}

}  // namespace attachments

}  // namespace zorva
