/*
 * Turns an attachment's name into a single local file name, writes its bytes under the private
 * root and hands the result to the system. write() passes the name through localName(), so
 * separators in it cannot lead out of the message's directory. open() takes the path that write()
 * answered.
 */
#include "app/features/mail/presentation/mail_attachment_files.h"

#include "app/core/files/executable_files.h"
#include "app/core/utils/private_temp_files.h"

#include <QFileInfo>

namespace zorva {

namespace {

constexpr qsizetype kMaxNameBytes = 200;
// Counted in UTF-16 units with the dot included, unlike the limit above, which counts UTF-8 bytes.
constexpr qsizetype kMaxExtension = 16;

// Cuts `text` to at most `bytes` of UTF-8 without splitting a character.
QString cutToUtf8(const QString& text, qsizetype bytes)
{
    QString out;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and added as one piece, so the cut cannot leave half a
        // character.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
        const QString piece = pair ? text.mid(i, 2) : text.mid(i, 1);
        const qsizetype size = piece.toUtf8().size();
        if (used + size > bytes)
            break;
        out += piece;
        used += size;
        if (pair)
            ++i;
    }
    return out;
}

}  // namespace

QString MailAttachmentFiles::localName(const QString& filename)
{
    QString name = filename.mid(filename.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString clean;
    for (const QChar c : std::as_const(name)) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            clean += c;
    }
    if (clean == u".." || clean == u".")
        return QStringLiteral("_");
    if (clean.isEmpty())
        return QStringLiteral("_attachment");
    if (clean.toUtf8().size() <= kMaxNameBytes)
        return clean;
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension. For 300 letters "a" and ".pdf", the stem is cut to 196
    // bytes and the result is exactly 200.
    const QString extension = dot > 0 && clean.size() - dot <= kMaxExtension ? clean.mid(dot) : QString();
    const QString stem = extension.isEmpty() ? clean : clean.left(dot);
    return cutToUtf8(stem, kMaxNameBytes - extension.toUtf8().size()) + extension;
}

QString MailAttachmentFiles::write(std::int64_t uid, const QString& filename, const QByteArray& bytes) const
{
    if (!PrivateTempFiles(root_).ensureDirectory())
        return {};
    // The uid directory keeps equally named attachments of different messages apart.
    const PrivateTempFiles directory(root_ + QStringLiteral("/mail/") + QString::number(uid));
    return directory.write(localName(filename), bytes);
}

QUrl MailAttachmentFiles::open(const QString& path) const
{
    const QFileInfo file(path);
    const QUrl url = QUrl::fromLocalFile(isExecutableFileName(file.fileName()) ? file.absolutePath() : path);
    if (launch_)
        launch_(url);
    return url;
}

}  // namespace zorva
