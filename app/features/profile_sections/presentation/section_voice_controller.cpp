/*
 * Runs the spoken interview of the section editor. start() moves from idle to connecting and
 * launches a coroutine that reads the token, builds the session configuration from the editor's
 * current values and connects. A tool call then reaches runTool, which merges the model's
 * arguments into the editor and writes the section to the server. stop() returns to idle, and
 * closed() leads there too when the session is still active. The editor is held by reference, so
 * it must outlive the controller.
 */
#include "app/features/profile_sections/presentation/section_voice_controller.h"

#include "app/core/utils/async.h"
#include "app/core/utils/private_temp_files.h"
#include "app/core/voice/realtime_voice_session.h"
#include "app/features/profile_sections/domain/section_voice_script.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

namespace zorva {

Q_LOGGING_CATEGORY(lcSectionVoice, "zorva.profile.sections.voice")

namespace {

}  // namespace

// The base class is built before services_, so it takes its two factories from the parameter,
// which is moved from only afterwards.
SectionVoiceController::SectionVoiceController(SectionVoiceServices services, SectionVoiceEditor& editor, Clock& clock,
                                               QObject* parent)
    : SpokenSession(lcSectionVoice(), QStringLiteral("[SectionVoice] session failed:"), services.makeMicrophone,
                    services.makePlayer, parent),
      services_(std::move(services)), editor_(editor), clock_(clock)
{
}

SectionVoiceController::~SectionVoiceController() { release(); }

void SectionVoiceController::start()
{
    if (phase_ != Phase::idle)
        return;
    // Set before the coroutine is started, so a second tap finds a phase other than idle and
    // returns.
    setPhase(Phase::connecting);
    startDetached(connectWithToken(), QStringLiteral("[SectionVoice] start"));
}

QCoro::Task<> SectionVoiceController::connectWithToken()
{
    QPointer<SectionVoiceController> self(this);
    std::optional<QString> token;
    try {
        if (services_.accessToken)
            token = co_await services_.accessToken();
    } catch (const std::exception& error) {
        // A failed read is only logged; the start goes on without a token.
        qCWarning(lcSectionVoice).noquote() << "[SectionVoice] token read failed:" << error.what();
    }
    // The token read may take a while: by now the controller can be destroyed, or stop() can have
    // set the phase to idle, and then no session must be built.
    if (!self || phase_ != Phase::connecting)
        co_return;
    VoiceSessionConfig config;
    config.baseUrl = services_.baseUrl;
    const QString title = editor_.voiceSectionTitle();
    config.instructions = section_voice::instructions(editor_.voiceLanguageCode(), title, editor_.voiceTags(),
                                                      editor_.voiceDescription());
    config.voice = QStringLiteral("alloy");
    config.tools = OrderedJson::array();
    config.tools.append(section_voice::toolDefinition(title, editor_.voiceSectionType()));
    config.transcriptionLanguage = std::nullopt;
    config.turnDetection = VoiceTurnDetection{0.5, 300, 500, true};
    config.respondFirst = true;
    // The reply is played as the model sent it, and the microphone stays open while it plays.
    config.gain = 1.0;
    config.speakingGate = false;
    config.accumulateFunctionCalls = true;
    config.playOnResponseDone = true;
    config.replyFileName = QStringLiteral("section_ai.wav");
    config.setSpeakerphone = services_.setSpeaker;
    session_ = std::make_unique<RealtimeVoiceSession>(std::move(config), *this, *microphone_, *player_, clock_,
                                                      PrivateTempFiles(services_.tempRoot));
    session_->connectSession(token.value_or(QString()));
}

void SectionVoiceController::closed(int code)
{
    qCInfo(lcSectionVoice).noquote() << "[SectionVoice] proxy closed the session:" << code;
    if (isActive())
        stop();
}

void SectionVoiceController::stop()
{
    if (phase_ == Phase::idle)
        return;
    endSession();
    player_->stop();
    setPhase(Phase::idle);
    emit stopped();
}

QCoro::Task<QString> SectionVoiceController::runTool(const QString& name, const QJsonObject& arguments)
{
    if (name != QLatin1String(section_voice::kToolName)) {
        OrderedJson error = OrderedJson::object();
        error.set(QStringLiteral("error"), QStringLiteral("unknown function ") + name);
        co_return QString::fromUtf8(error.toJson());
    }
    QPointer<SectionVoiceController> self(this);
    QString description = editor_.voiceDescription();
    const QString before = description;
    QStringList& tags = editor_.voiceTags();
    section_voice::mergeArguments(arguments, tags, description);
    // The setter acts like a user edit and leads to a delayed save, so it is called only when the
    // text really changed.
    if (description != before)
        editor_.setVoiceDescription(description);
    // The merge has already changed the editor at this point, so its tags and description keep the
    // new values even when this throws or the write fails.
    if (!services_.writeSection)
        throw std::runtime_error("no connection to the server");
    OrderedJson body = section_voice::directWriteBody(editor_.voiceSectionType(), tags, editor_.voiceDescription(),
                                                      editor_.voiceVisibility());
    const QJsonValue answer = co_await services_.writeSection(std::move(body));
    // The write can outlast the controller, and editor_ is reached through it, hence the check;
    // the answer goes back in both cases.
    if (self)
        editor_.voiceSectionWritten();
    co_return toolOutputJson(answer);
}

}  // namespace zorva
