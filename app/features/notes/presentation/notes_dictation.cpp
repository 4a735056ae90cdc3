/*
 * Drives a dictation from the tap on the button to the refresh after it. `start` claims the
 * connecting phase and leaves a detached coroutine to read the token and open the realtime
 * session. That session gets this object as its host, which has `runTool` for the model's function
 * calls and `closed` for the end of the connection. Notes are written through the repository,
 * while note reads and calendar calls go straight to the remote source. `stop` is the way back to
 * idle that also refreshes the notes.
 */
#include "app/features/notes/presentation/notes_dictation.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/async.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/features/notes/data/dictation_remote_data_source.h"
#include "app/features/notes/data/notes_dictation_script.h"
#include "app/features/notes/domain/i_notes_repository.h"

#include <QLoggingCategory>
#include <QPointer>

#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcNotesDictation, "zorva.notes.dictation")

namespace {

// A text argument; missing or null reads as empty, anything else is the model's mistake.
QString textArgument(const QJsonObject& arguments, const QString& key)
{
    const QJsonValue value = arguments.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw std::runtime_error((key + QStringLiteral(" must be a text")).toStdString());
    return value.toString();
}

QString okOutput() { return QStringLiteral("{\"ok\":true}"); }

QString errorOutput(const QString& text)
{
    OrderedJson error = OrderedJson::object();
    error.set(QStringLiteral("error"), text);
    return QString::fromUtf8(error.toJson());
}

}  // namespace

// The base is built before `services_`, so the two factories are read from `services` before it is
// moved from. `repository` is kept by reference and must outlive this object.
NotesDictation::NotesDictation(NotesDictationServices services, INotesRepository& repository, QObject* parent)
    : SpokenSession(lcNotesDictation(), QStringLiteral("[Notes] dictation failed:"), services.makeMicrophone,
                    services.makePlayer, parent),
      services_(std::move(services)), repository_(repository)
{
}

// Calls `release()` and not `stop()`, which would start a detached refresh while the object is
// being destroyed.
NotesDictation::~NotesDictation() { release(); }

Clock& NotesDictation::clock() const { return services_.clock ? *services_.clock : Clock::system(); }

QTimeZone NotesDictation::zone() const
{
    return services_.timeZone.isValid() ? services_.timeZone : QTimeZone::systemTimeZone();
}

void NotesDictation::toggle(const QString& languageCode)
{
    // Connecting matches neither branch, so a second tap while the token or the socket is pending
    // does nothing.
    if (phase_ == Phase::idle)
        start(languageCode);
    else if (isActive())
        stop();
}

void NotesDictation::start(const QString& languageCode)
{
    if (phase_ != Phase::idle)
        return;
    // Set before the coroutine starts: it makes a second `start` return early, and
    // `connectWithToken` goes on only while the phase is still connecting.
    setPhase(Phase::connecting);
    startDetached(connectWithToken(languageCode), QStringLiteral("[Notes] dictation start"));
}

// Takes the language by value, because the coroutine can outlive the string `start` was given by
// reference.
QCoro::Task<> NotesDictation::connectWithToken(QString languageCode)
{
    QPointer<NotesDictation> self(this);
    std::optional<QString> token;
    try {
        if (services_.accessToken)
            token = co_await services_.accessToken();
    } catch (const std::exception& error) {
        // A failed read is treated like being signed out: `token` stays empty and the session
        // reports the failure.
        qCWarning(lcNotesDictation).noquote() << "[Notes] token read failed:" << error.what();
    }
    // While the token was awaited the object may have been destroyed or stopped. `self` is tested
    // first, since `phase_` can't be read once the object is gone.
    if (!self || phase_ != Phase::connecting)
        co_return;
    VoiceSessionConfig config = notes_dictation::sessionConfig(services_.baseUrl, languageCode, zone(), clock().now());
    // Has to be set before `config` is moved into the session on the next statement.
    config.setSpeakerphone = services_.setSpeaker;
    session_ = std::make_unique<RealtimeVoiceSession>(std::move(config), *this, *microphone_, *player_, clock(),
                                                      PrivateTempFiles(services_.tempRoot));
    // An empty token fails at once with "Not authenticated".
    session_->connectSession(token.value_or(QString()));
}

// A close during connecting counts as a failed start, one in an open session as a normal stop.
// When already idle it is only logged.
void NotesDictation::closed(int code)
{
    qCInfo(lcNotesDictation).noquote() << "[Notes] the voice proxy ended the dictation:" << code;
    if (isActive())
        stop();
    else if (phase_ == Phase::connecting)
        failed(QStringLiteral("The voice proxy closed the connection"));
}

void NotesDictation::stop()
{
    // Keeps a repeated stop from starting another refresh.
    if (phase_ == Phase::idle)
        return;
    player_->stop();
    endSession();
    setPhase(Phase::idle);
    startDetached(repository_.refresh(), QStringLiteral("[Notes] refresh after dictation"));
}

// The helpers take their arguments by value, so their frames hold copies and not these references.
// A helper's exception passes through to the caller; an unknown name is answered with an error
// object instead.
QCoro::Task<QString> NotesDictation::runTool(const QString& name, const QJsonObject& arguments)
{
    using namespace notes_dictation;
    if (name == QLatin1String(kCreateNote)) {
        QString output = co_await createNote(arguments);
        co_return output;
    }
    if (name == QLatin1String(kGetNotes)) {
        QString output = co_await readNotes();
        co_return output;
    }
    if (name == QLatin1String(kCreateEvent)) {
        QString output = co_await createEvent(arguments);
        co_return output;
    }
    if (name == QLatin1String(kGetEvents)) {
        QString output = co_await readEvents(upcomingEventsPath(clock().now(), zone()));
        co_return output;
    }
    co_return errorOutput(QStringLiteral("unknown function"));
}

QCoro::Task<QString> NotesDictation::createNote(QJsonObject arguments)
{
    const QString title = textArgument(arguments, QStringLiteral("title"));
    const QString content = textArgument(arguments, QStringLiteral("content"));
    // The new note itself is dropped, but awaiting the task lets a failed save throw before "ok"
    // is reported.
    QCoro::Task<NoteEntity> created = repository_.create(title, content, NoteSource::Assistant);
    co_await std::move(created);
    co_return okOutput();
}

QCoro::Task<QString> NotesDictation::readNotes()
{
    if (!services_.remote)
        throw std::runtime_error("no connection to the server");
    const QJsonValue answer = co_await services_.remote->notes();
    co_return toolOutputJson(answer);
}

QCoro::Task<QString> NotesDictation::readEvents(QString rangePath)
{
    if (!services_.remote)
        throw std::runtime_error("no connection to the server");
    const QJsonValue answer = co_await services_.remote->events(std::move(rangePath));
    co_return toolOutputJson(answer);
}

QCoro::Task<QString> NotesDictation::createEvent(QJsonObject arguments)
{
    if (!services_.remote)
        throw std::runtime_error("no connection to the server");
    // Built before anything is sent: arguments it rejects, such as a `reminderAt` of 5, throw here
    // and no request goes out.
    OrderedJson body = notes_dictation::createEventBody(arguments, zone());
    const QJsonValue answer = co_await services_.remote->createEvent(std::move(body));
    co_return toolOutputJson(answer);
}

}  // namespace zorva
