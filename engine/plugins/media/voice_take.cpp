/*
 * Loads the take library on first need, resolves its three entry points and forwards each public
 * call to one of them. All three calls share one constant table, so the outcome of the first load,
 * good or bad, holds for the rest of the process, and a failure is reported with the same reason
 * each time.
 */
#include "engine/plugins/media/voice_take.h"

#include "engine/engine_project.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace zorva::engine {

namespace {

struct TakeLibrary {
    VoiceTakeEntry make = nullptr;
    VoiceTakeLoadEntry load = nullptr;
    SoundJoinEntry join = nullptr;
    QString failure;
};

// Loaded by the first call, on whichever thread makes it; a call on another meanwhile waits for it.
const TakeLibrary& takeLibrary()
{
    static const TakeLibrary loaded = [] {
        TakeLibrary library;
        // Never unloaded: takes made by it finish writing their files after their recorder has let
        // them go.
        QLibrary file(QDir(engineLibraryDirectory()).filePath(QStringLiteral("zorva_sound_take")));
        // Has to come before the first `resolve`, since that call is what loads the library.
        file.setLoadHints(QLibrary::PreventUnloadHint);
        library.make = reinterpret_cast<VoiceTakeEntry>(file.resolve(kVoiceTakeEntry));
        library.load = reinterpret_cast<VoiceTakeLoadEntry>(file.resolve(kVoiceTakeLoadEntry));
        library.join = reinterpret_cast<SoundJoinEntry>(file.resolve(kSoundJoinEntry));
        // All or nothing: if only `join` were missing, `make` and `load` would be cleared too. A
        // caller therefore needs to test just the pointer it uses, and `failure` is filled
        // whenever that pointer is null.
        if (!library.make || !library.load || !library.join) {
            library.make = nullptr;
            library.load = nullptr;
            library.join = nullptr;
            library.failure = file.errorString();
            qWarning().noquote() << "[engine] voice notes unavailable:" << library.failure;
        }
        return library;
    }();
    return loaded;
}

}  // namespace

VoiceTake* makeVoiceTake(const QString& suffix, const RecordingFormat& format, QObject* parent, QString* why,
                         int fedRate)
{
    const TakeLibrary& library = takeLibrary();
    if (!library.make) {
        if (why)
            *why = QStringLiteral("voice notes cannot be recorded: ") + library.failure;
        return nullptr;
    }
    return library.make(suffix, format, parent, fedRate);
}

void loadVoiceTakeParts(const QString& suffix)
{
    // A library that cannot be loaded is passed over here; `makeVoiceTake` gives the reason later
    // from the same table.
    if (const VoiceTakeLoadEntry load = takeLibrary().load)
        load(suffix);
}

bool joinPictureAndSound(const QString& picture, const QString& sound, const QString& out, QString* error)
{
    const TakeLibrary& library = takeLibrary();
    if (!library.join) {
        if (error)
            *error = QStringLiteral("the sound library cannot be loaded: ") + library.failure;
        return false;
    }
    return library.join(picture, sound, out, error);
}

}  // namespace zorva::engine
