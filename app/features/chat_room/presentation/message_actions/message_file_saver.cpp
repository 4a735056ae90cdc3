/*
 * Downloads the file attached to a message, asks where to put it and writes it there, as one
 * coroutine running over the callbacks in setup_. A failure inside the try block, whether thrown
 * by a callback or here, ends as a text in errorText, which goes to fail() after the handlers.
 * fail() picks the message to show by looking for the word access in that text, so save() and
 * fail() must agree on that word.
 */
#include "app/features/chat_room/presentation/message_actions/message_file_saver.h"

#include "app/core/files/plain_downloader.h"
#include "app/core/utils/clock.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_model.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>
#include <QSaveFile>

#include <stdexcept>

namespace zorva {

using namespace std::chrono_literals;

MessageFileSaver::MessageFileSaver(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

void MessageFileSaver::fail(const QString& errorText)
{
    const AppLocalizations* t = setup_.texts ? setup_.texts() : nullptr;
    if (!t || !setup_.showBar)
        return;
    if (errorText.contains(QStringLiteral("access"), Qt::CaseInsensitive))
        setup_.showBar(t->chatNoSavePermission(), 3000ms, true);
    else
        setup_.showBar(t->chatFileSaveError(), 2000ms, true);
}

QCoro::Task<> MessageFileSaver::save(MessageEntity message)
{
    if (!message.fileUrl)
        co_return;
    // The saver can be destroyed while the coroutine waits, so self is tested after each co_await
    // before setup_ is touched again.
    QPointer<MessageFileSaver> self(this);
    if (const AppLocalizations* t = setup_.texts ? setup_.texts() : nullptr; t && setup_.showBar)
        setup_.showBar(t->chatSaving(), 1000ms, false);
    const QString type = conventions::effectiveFileType(message);
    const QString name = saveFileName(message, setup_.clock->now().millisecondsSinceEpoch(), type);
    QString errorText;
    try {
        // Only web addresses are fetched: a message must not make the program read a local file.
        if (!PlainDownloader::isAllowed(QUrl(*message.fileUrl)))
            throw std::runtime_error("unsupported file address");
        const QByteArray bytes = co_await setup_.download(QUrl(*message.fileUrl));
        if (!self)
            co_return;
        const std::optional<QString> path = co_await setup_.askSavePath(name);
        if (!self || !path || path->isEmpty())
            co_return;
        QSaveFile file(*path);
        // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
        // in this chain leaves an existing file as it was. A short write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            // The system names a refused write "Permission denied" here and "Access is denied" on
            // Windows; both read as a missing permission.
            const bool denied = file.error() == QFileDevice::PermissionsError
                || file.errorString().contains(QStringLiteral("permission"), Qt::CaseInsensitive);
            // The prefix is what fail() searches for: "Permission denied" alone lacks the word
            // access, while "access denied: Permission denied" is matched.
            throw std::runtime_error(
                ((denied ? QStringLiteral("access denied: ") : QString()) + file.errorString()).toStdString());
        }
        if (const AppLocalizations* t = setup_.texts ? setup_.texts() : nullptr; t && setup_.showBar)
            setup_.showBar(t->chatFileSaved() + QStringLiteral(": ") + *path, 3000ms, false);
        co_return;
    } catch (const std::exception& e) {
        errorText = QString::fromStdString(e.what());
    } catch (...) {
        errorText = QStringLiteral("unknown error");
    }
    if (self)
        fail(errorText);
}

}  // namespace zorva
