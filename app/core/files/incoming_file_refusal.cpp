#include "app/core/files/incoming_file_refusal.h"

#include "app/core/utils/bidi_text.h"
#include "app/l10n/app_localizations.h"

#include <QFileInfo>
#include <QStringList>

namespace zorva {

QString incomingFileRefusal(const AppLocalizations& t, const IncomingFile& file)
{
    QString name = QFileInfo(file.path).fileName();
    if (name.isEmpty())
        name = file.path;
    // Always isolated: the sentence then takes its direction from its own words, so an Arabic
    // sentence about "photo.png" reads right to left, and a name's own controls cannot reorder it.
    name = QChar(kFirstStrongIsolate) + withoutBidiControls(name) + QChar(kPopDirectionalIsolate);
    switch (file.problem) {
    case IncomingFileProblem::None: return {};
    case IncomingFileProblem::NotRegular: return t.incomingFileNotRegular(name);
    case IncomingFileProblem::TooLarge: return t.incomingFileTooLarge(name);
    case IncomingFileProblem::TimedOut: return t.incomingFileTimedOut(name);
    case IncomingFileProblem::Missing:
    case IncomingFileProblem::Unreadable: return t.incomingFileUnreadable(name);
    }
    return t.incomingFileUnreadable(name);
}

QString incomingFilesRefusal(const AppLocalizations& t, const std::vector<IncomingFile>& files)
{
    QStringList lines;
    for (const IncomingFile& file : files)
        if (!file.accepted())
            lines << incomingFileRefusal(t, file);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace zorva
