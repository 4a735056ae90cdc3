#include "engine/plugins/media/voice_take.h"

#include "engine/engine_project.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace zorva::engine {

VoiceTake* makeVoiceTake(const QString& suffix, const RecordingFormat& format, QObject* parent, QString* why,
                         int fedRate)
{
    static bool tried = false;
    static VoiceTakeEntry entry = nullptr;
    static QString failure;
    if (!tried) {
        tried = true;
        // Never unloaded: takes made by it finish writing their files after their recorder has let
        // them go.
        QLibrary library(QDir(engineLibraryDirectory()).filePath(QStringLiteral("zorva_sound_take")));
        library.setLoadHints(QLibrary::PreventUnloadHint);
        entry = reinterpret_cast<VoiceTakeEntry>(library.resolve(kVoiceTakeEntry));
        if (!entry) {
            failure = library.errorString();
            qWarning().noquote() << "[engine] voice notes unavailable:" << failure;
        }
    }
    if (!entry) {
        if (why)
            *why = QStringLiteral("voice notes cannot be recorded: ") + failure;
        return nullptr;
    }
    return entry(suffix, format, parent, fedRate);
}

}  // namespace zorva::engine
