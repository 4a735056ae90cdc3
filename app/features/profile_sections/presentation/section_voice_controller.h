#pragma once

#include "app/core/utils/clock.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/voice/spoken_session.h"
#include "app/core/voice/voice_audio_io.h"
#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

// What the section editor's voice session needs from the app.
struct SectionVoiceServices {
    // The stored access token, none when signed out.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // PUT "/profile-sections" with the body as given; answers the server's JSON.
    std::function<QCoro::Task<QJsonValue>(OrderedJson body)> writeSection;
    std::function<std::unique_ptr<PcmMicrophone>()> makeMicrophone;
    std::function<std::unique_ptr<ReplyPlayer>()> makePlayer;
    // The call-audio loudspeaker request; may throw, which is ignored.
    std::function<void(bool on)> setSpeaker;
    // The public web base URL; its host (and, toward a loopback host, its scheme and port) is the
    // proxy's.
    QUrl baseUrl;
    // Where the reply file goes; empty: the app's private temporary directory.
    QString tempRoot;
};

// The editor's side of the session: its tags, description and visibility, which the model's tool
// reads and changes.
class SectionVoiceEditor {
public:
    virtual ~SectionVoiceEditor() = default;
    virtual SectionType voiceSectionType() const = 0;
    virtual QString voiceSectionTitle() const = 0;
    virtual QString voiceLanguageCode() const = 0;
    virtual QStringList& voiceTags() = 0;
    virtual QString voiceDescription() const = 0;
    // Sets the description field as a user edit would (the one-second save follows).
    virtual void setVoiceDescription(const QString& text) = 0;
    virtual SectionVisibility voiceVisibility() const = 0;
    // The tool stored the section itself: the editor is clean and redraws.
    virtual void voiceSectionWritten() = 0;
};

// One realtime voice session of the section editor: the model interviews the user and saves what
// it learns through its one tool. Idle, connecting, listening and speaking; a failed start goes
// back to idle with the failure's text.
class SectionVoiceController final : public SpokenSession {
    Q_OBJECT
public:
    SectionVoiceController(SectionVoiceServices services, SectionVoiceEditor& editor, Clock& clock,
                           QObject* parent = nullptr);
    ~SectionVoiceController() override;

    // Tap in idle: connects; does nothing while connecting.
    void start();
    // Ends a running session: the loudspeaker request off, the player stopped, `stopped` emitted.
    void stop() override;

    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override;
    void closed(int code) override;

signals:
    // A session that ran has ended (the list should show what it saved).
    void stopped();

private:
    QCoro::Task<> connectWithToken();

    SectionVoiceServices services_;
    SectionVoiceEditor& editor_;
    Clock& clock_;
};

}  // namespace zorva
