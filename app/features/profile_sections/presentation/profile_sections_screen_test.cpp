// The sections screen, its editor and the editor's voice session as a user meets them, against the
// dev server: its REST endpoints and its scripted voice proxy.
#include "app/core/api/dio_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_voice_audio.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/features/profile_sections/data/profile_sections_remote_data_source.h"
#include "app/features/profile_sections/data/profile_sections_repository_impl.h"
#include "app/features/profile_sections/presentation/edit_section_screen.h"
#include "app/features/profile_sections/presentation/profile_sections_screen.h"
#include "app/features/profile_sections/presentation/section_identity.h"
#include "app/features/profile_sections/presentation/section_widgets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// freeText is a QJsonValue so that a test can store a null description as well as an empty string;
// the two are different cases for the editor and the cards.
QJsonObject storedSection(const QString& type, const QJsonArray& items, const QJsonValue& freeText,
                          const QString& visibility = "PUBLIC")
{
    return {{"id", "s-" + type},
            {"userId", "u"},
            {"type", type},
            {"content", QJsonObject{{"items", items}, {"freeText", freeText}}},
            {"visibility", visibility},
            {"updatedAt", "2026-03-01T09:30:00.000Z"}};
}

// Inserting the type last means it replaces any "type" among the given fields.
QJsonObject frame(const char* type, QJsonObject fields = {})
{
    fields.insert("type", QLatin1String(type));
    return fields;
}

// QJsonObject keeps its keys sorted, so the expected strings in the tests list them
// alphabetically, whatever order the client sent: content, type, visibility.
QByteArray sectionsJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// ZORVA_SCREENSHOTS=<dir> saves the window in both themes as <dir>/<name>_<theme>.png.
void snap(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    // The dark theme comes last, so the window stays dark for the rest of the test when
    // screenshots are on. The wait is real time and leaves the fake clock where it was.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        ThemeController::attach(&window, mode);
        QTest::qWait(300);
        window.grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name, mode == ThemeMode::Light ? "light" : "dark"));
    }
}

}  // namespace

// The server is started once for the whole run; init() resets its data and rebuilds the rest for
// each test. A test seeds the server if it needs stored sections, calls open(), then acts through
// the widgets and checks the server's journals. Two kinds of time are in play: waitFor() spends
// real time on the network, advance() moves the fake clock that drives the screen's timers.
class ProfileSectionsScreenTest : public QObject {
    Q_OBJECT

    DevServer server_;
    std::unique_ptr<QTemporaryDir> temp_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    DevServer::Tokens ann_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_ through its layout, so it is valid only from open() until the window is
    // reset.
    ProfileSectionsScreen* screen_ = nullptr;
    // Read when the session asks for a token, not when the screen is built. An empty value plays a
    // user who is not signed in.
    std::optional<QString> token_;
    ReplayingMicrophone* mic_ = nullptr;
    // Points into an object the voice code owns, so it may be used only while that code keeps the
    // player.
    ClockReplyPlayer* player_ = nullptr;
    // Keeps the calls in order, so a test can check that the loudspeaker went on and off once
    // each.
    QList<bool> speaker_;

    // Builds a fresh window around a new screen and returns once the first load is over. That load
    // is one GET in the journal, which is why tests wait for two GETs to see the reload after a
    // save. Sections must be seeded before this call to show up in it.
    void open(const QString& language = "en")
    {
        window_ = std::make_unique<QWidget>();
        auto* scope = new LocalizationScope(window_.get());
        scope->setLocale(language);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        ProfileSectionsScreen::Services services;
        services.repository = std::make_shared<ProfileSectionsRepositoryImpl>(
            std::make_shared<ProfileSectionsRemoteDataSource>(rest_->dio));
        services.clock = clock_.get();
        SectionVoiceServices& voice = services.voice;
        // The captured this lives in the lambda object, not in the coroutine, so the stored
        // function has to outlive a call that is still running.
        voice.accessToken = [this]() -> QCoro::Task<std::optional<QString>> { co_return token_; };
        // Session writes go straight to the server by PUT, past the bloc, so no reload of the list
        // follows them. The voice test relies on that when it counts zero GETs after the tool
        // call.
        voice.writeSection = [dio = rest_->dio](OrderedJson body) -> QCoro::Task<QJsonValue> {
            RequestBody request(std::move(body));
            const QString path = QStringLiteral("/profile-sections");
            QJsonValue answer = co_await dio->put<QJsonValue>(path, std::move(request));
            co_return answer;
        };
        // The raw pointer is taken before ownership passes to the caller.
        voice.makeMicrophone = [this]() -> std::unique_ptr<PcmMicrophone> {
            auto mic = std::make_unique<ReplayingMicrophone>(*clock_);
            mic_ = mic.get();
            return mic;
        };
        voice.makePlayer = [this]() -> std::unique_ptr<ReplyPlayer> {
            auto player = std::make_unique<ClockReplyPlayer>(*clock_);
            player_ = player.get();
            return player;
        };
        voice.setSpeaker = [this](bool on) { speaker_.append(on); };
        voice.baseUrl = server_.baseUrl();
        voice.tempRoot = temp_->path();
        // Created without a parent on purpose of order: the window already has its language, and
        // adding the screen to the layout sends the ParentChange event that fills in its texts.
        screen_ = new ProfileSectionsScreen(std::move(services));
        layout->addWidget(screen_);
        window_->resize(900, 760);
        window_->show();
        QVERIFY(waitFor([this] { return !screen_->isShowingProgress(); }));
    }

    // Runs the event loop in real time until the predicate holds or the timeout passes. The
    // predicate is evaluated once more for the result, so one that moves the clock does so again
    // after its first success, and the condition has to survive that extra step.
    template <typename Pred> bool waitFor(Pred done, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // Virtual time in small steps, letting the network answer in between.
    void advance(std::chrono::milliseconds by)
    {
        // Advances in whole steps of 10 ms, so a value between steps rounds up: 25 ms moves the
        // clock by 30. In one big jump, timers would run out before any answer could be handled.
        for (auto done = 0ms; done < by; done += 10ms) {
            clock_->advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
    }
    // Returns the journal entries since it was last cleared, oldest first. The prefix also matches
    // the DELETE path with a type at its end, but not the "/__test__" path that seed() uses, so
    // seeding is not counted.
    QJsonArray requests(const QByteArray& method)
    {
        QJsonArray out;
        for (const QJsonValue& entry : server_.journal())
            if (entry["path"].toString().startsWith("/profile-sections") && entry["method"].toString() == method)
                out.append(entry);
        return out;
    }
    // Replaces nothing on a screen that is already open; the cards see the new data only after a
    // load.
    void seed(const QJsonArray& sections)
    {
        server_.request("PUT", "/__test__/profile-sections", {{"userId", ann_.userId}, {"sections", sections}});
    }
    // The result belongs to the screen and is deleted after it closes, so don't use it once the
    // test has left the editor.
    EditSectionScreen* edit(SectionType type)
    {
        screen_->openEditor(type);
        return screen_->editor();
    }
    // Collects what the client sent over the voice connection, in order; an empty type means all
    // frames.
    QList<QJsonObject> voiceFrames(const QString& type = {})
    {
        QList<QJsonObject> frames;
        for (const QJsonValue& entry : server_.voiceJournal()) {
            const QJsonObject f = entry["frame"].toObject();
            if (entry["direction"].toString() == "in" && (type.isEmpty() || f["type"].toString() == type))
                frames << f;
        }
        return frames;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.errorString())); }

    void init()
    {
        server_.reset();
        // The window goes first because its screen holds a reference to the clock and uses the
        // REST client, both replaced below.
        window_.reset();
        rest_.reset();
        temp_ = std::make_unique<QTemporaryDir>();
        clock_ = std::make_unique<FakeClock>();
        rest_ = std::make_unique<RestClientFixture>(server_.baseUrl().toString(), *clock_);
        ann_ = server_.mintTokens();
        rest_->tokens->access = ann_.accessToken;
        token_ = ann_.accessToken;
        speaker_.clear();
        mic_ = nullptr;
        player_ = nullptr;
        // Cleared last, so the setup leaves no entries and a test's counts start with its own
        // requests.
        server_.clearJournal();
    }

    // Destroying the window here ends the screen while the clock and the REST client it uses still
    // exist.
    void cleanup() { window_.reset(); }

    void previewText_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("preview");
        // Shows the whole rule: the first three tags, then the count of the rest, 5 - 3 = 2, then
        // the description, with a dot between the parts that exist. The other rows drop one part
        // each; exactly three tags give no count, four give "+1".
        QTest::newRow("five tags and a description") << QStringList{"a", "b", "c", "d", "e"} << "Text"
                                                     << "a, b, c · +2 · Text";
        QTest::newRow("three tags") << QStringList{"a", "b", "c"} << ""
                                    << "a, b, c";
        QTest::newRow("four tags") << QStringList{"a", "b", "c", "d"} << ""
                                   << "a, b, c · +1";
        QTest::newRow("description only") << QStringList{} << "Text"
                                          << "Text";
    }
    void previewText()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, description);
        QFETCH(QString, preview);
        // An empty description becomes a missing one here, so these rows do not cover an empty
        // string in the content.
        const SectionContent content{tags, description.isEmpty() ? std::nullopt : std::optional<QString>(description)};
        QCOMPARE(sectionPreviewText(content), preview);
    }

    void listShowsEightCardsInOrder()
    {
        open();
        QCOMPARE(screen_->cards().size(), 8);
        QCOMPARE(screen_->cards().first()->type(), SectionType::coreValues);
        QCOMPARE(screen_->cards().last()->type(), SectionType::dislikes);
        for (SectionCard* card : screen_->cards()) {
            QVERIFY(!card->isFilled());
            QCOMPARE(card->subtitleText(), QString("Tap to fill in"));
        }
        snap(*window_, "sections_empty");

        // Five tags and a description exercise each part of the preview. The likes section exists
        // on the server but has neither tags nor text.
        seed({storedSection("SKILLS", {"C++", "Qt", "Design", "Chess", "Go"}, "Fifteen years"),
              storedSection("LIKES", {}, "", "CONTACTS")});
        // The open screen has already loaded its list, so it is rebuilt to pick up the seeded
        // sections.
        window_.reset();
        open();
        SectionCard* skills = screen_->card(SectionType::skills);
        QVERIFY(skills->isFilled());
        QCOMPARE(skills->titleText(), QString("Skills"));
        QCOMPARE(skills->subtitleText(), QString("C++, Qt, Design · +2 · Fifteen years"));
        // Stored but empty: unfilled, still with its visibility.
        SectionCard* likes = screen_->card(SectionType::likes);
        QVERIFY(!likes->isFilled());
        QVERIFY(likes->section().has_value());
        snap(*window_, "sections_filled");
    }

    // Typing quickly saves once, a second after the last key, and the tick waits for the reload.
    void descriptionSavesOnceAfterThePause()
    {
        open();
        EditSectionScreen* editor = edit(SectionType::skills);
        QVERIFY(editor);
        // The section has never been stored, so there is nothing to delete and the button was not
        // created.
        QVERIFY(!editor->deleteButton());
        QCOMPARE(editor->visibility(), SectionVisibility::private_);
        snap(*window_, "editor_idle");
        editor->descriptionInput()->setFocus();
        // Ten keys 100 ms apart span the full second of the debounce, so a timer that was not
        // restarted by each key would have saved by the end of the loop.
        for (const QChar c : QStringLiteral("ten chars!")) {
            QTest::keyClick(editor->descriptionInput(), c.toLatin1());
            advance(100ms);
        }
        QCOMPARE(requests("PUT").size(), 0);
        // The loop already let 100 ms pass after the last key; 950 more make 1050, just past the
        // 1000 ms debounce.
        advance(950ms);
        // The first GET is the opening load, the second the reload after the save.
        QVERIFY(waitFor([this] { return requests("GET").size() >= 2; }));
        const QJsonArray puts = requests("PUT");
        QCOMPARE(puts.size(), 1);
        // A new section is sent whole: an empty tag list and the private visibility it started
        // with, although only the description was touched.
        QCOMPARE(
            sectionsJson(puts[0].toObject()["body"].toObject()),
            QByteArray(R"({"content":{"freeText":"ten chars!","items":[]},"type":"SKILLS","visibility":"PRIVATE"})"));
        QVERIFY(waitFor([editor] { return editor->saveIndicator()->mark() == SaveIndicator::Mark::saved; }));
        // Slightly more than kSavedShownFor, which is 2000 ms.
        advance(2100ms);
        QCOMPARE(editor->saveIndicator()->mark(), SaveIndicator::Mark::none);
        // A new section stays without the delete button after its first save.
        QVERIFY(!editor->deleteButton());
    }

    void failedSaveShowsErrorAndRetriesOnNextChange()
    {
        open();
        EditSectionScreen* editor = edit(SectionType::skills);
        // One failing answer for the first PUT; the next PUT gets through, as the saved mark
        // further down shows.
        server_.scriptAnswer("/profile-sections", 500, QJsonObject{{"message", "down"}}, 1, "PUT");
        editor->tagInput()->setText("C++");
        editor->addTag();
        QVERIFY(waitFor([editor] { return editor->saveIndicator()->mark() == SaveIndicator::Mark::failed; }));
        QVERIFY(editor->isDirty());
        // A different field is changed to show that the retry comes from the next change, whatever
        // it is.
        editor->chooseVisibility(SectionVisibility::contacts);
        QVERIFY(waitFor([editor] { return editor->saveIndicator()->mark() == SaveIndicator::Mark::saved; }));
        QVERIFY(!editor->isDirty());
        const QJsonArray puts = requests("PUT");
        // One failed and one successful request: nothing was retried in between without a change.
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts[1].toObject()["body"].toObject()["visibility"].toString(), QString("CONTACTS"));
    }

    void tagRules()
    {
        seed({storedSection("SKILLS", {"go"}, QJsonValue::Null)});
        open();
        EditSectionScreen* editor = edit(SectionType::skills);
        QVERIFY(editor->deleteButton());
        QCOMPARE(editor->visibility(), SectionVisibility::public_);
        // Spaces around the tag are trimmed, but its case counts, so "Go" is added next to the
        // stored "go".
        editor->tagInput()->setText("  Go ");
        QTest::keyClick(editor->tagInput(), Qt::Key_Return);
        QCOMPARE(editor->tags(), (QStringList{"go", "Go"}));
        QVERIFY(editor->tagInput()->text().isEmpty());
        // An exact duplicate is refused: the list stays as it was and the text remains in the
        // input, where an accepted tag clears it.
        editor->tagInput()->setText("Go");
        editor->addTag();
        QCOMPARE(editor->tags(), (QStringList{"go", "Go"}));
        QCOMPARE(editor->tagInput()->text(), QString("Go"));
        // Waits for the reload after the first save, so that a second PUT caused by the duplicate
        // would have had time to show in the count.
        QVERIFY(waitFor([this] { return requests("GET").size() >= 2; }));
        QCOMPARE(requests("PUT").size(), 1);

        // Removing the last tags of a section without a description sends nothing.
        editor->removeTag(1);
        // One tag is left after this, so the section still has content and is saved as usual.
        QVERIFY(waitFor([this] { return requests("PUT").size() == 2; }));
        editor->removeTag(0);
        // Longer than the debounce, so a delayed save would have been sent by now too. The count
        // stays at two although the last tag is gone.
        advance(1500ms);
        QCOMPARE(requests("PUT").size(), 2);
        QVERIFY(editor->saveIndicator()->mark() != SaveIndicator::Mark::saving);
    }

    void backWithPendingDescriptionSavesAtOnce()
    {
        open();
        EditSectionScreen* editor = edit(SectionType::desires);
        editor->descriptionInput()->setPlainText("Travel");
        // Only 200 of the 1000 ms have passed, so the save below cannot come from the debounce.
        advance(200ms);
        editor->header()->backButton()->click();
        // The editor closes within the click itself, without waiting for the save it has just
        // started.
        QVERIFY(!screen_->editor());
        QVERIFY(waitFor([this] { return requests("PUT").size() == 1; }));
        QCOMPARE(requests("PUT")[0].toObject()["body"].toObject()["content"].toObject()["freeText"].toString(),
                 QString("Travel"));
        // Passes the moment the debounce would have ended; a timer still running after the save on
        // leaving would send a second PUT.
        advance(1500ms);
        QCOMPARE(requests("PUT").size(), 1);
        // The card behind the editor fills through the reload that follows the save, not through
        // the closing.
        QVERIFY(waitFor([this] { return screen_->card(SectionType::desires)->isFilled(); }));
    }

    void deleteAsksThenDeletesAndReloads()
    {
        seed({storedSection("LIKES", {"Tea"}, "Green")});
        open();
        EditSectionScreen* editor = edit(SectionType::likes);
        // Starts the debounce, so a change is pending while the dialog is open and could bring the
        // section back if it were saved after the deletion.
        editor->descriptionInput()->setPlainText("Green tea");
        editor->askDelete();
        ConfirmationDialog* dialog = nullptr;
        QVERIFY(waitFor([&] {
            // The dialog is looked up from the window as the topmost overlay; the cast gives null
            // for any other kind, and the wait goes on.
            dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(window_.get()));
            return dialog != nullptr;
        }));
        snap(*window_, "delete_dialog");
        dialog->confirm();
        QVERIFY(waitFor([this] { return !screen_->editor(); }));
        QVERIFY(waitFor([this] { return !requests("DELETE").isEmpty(); }));
        QCOMPARE(requests("DELETE")[0].toObject()["path"].toString(), QString("/profile-sections/LIKES"));
        // The card loses its section only when the list has been loaded again after the deletion.
        QVERIFY(waitFor([this] { return !screen_->card(SectionType::likes)->section().has_value(); }));
        advance(1500ms);
        // Nothing pending was saved after the deletion.
        QCOMPARE(requests("PUT").size(), 0);
    }

    void voiceStartWithoutTokenShowsTheError()
    {
        // Cleared before the button is pressed; the token is asked for only when a session starts.
        token_ = std::nullopt;
        open();
        EditSectionScreen* editor = edit(SectionType::skills);
        editor->voiceButton()->click();
        // A failed start brings the phase back to idle, so the user can press the button again.
        QVERIFY(waitFor([editor] { return editor->voice().phase() == SectionVoiceController::Phase::idle; }));
        TransientBar* bar = TransientBar::current(editor);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QString("Connection error: Not authenticated"));
    }

    // The session's opening frames, a tool call merged and written directly, the autosave after it,
    // the states while a reply plays, and the stop.
    void voiceSessionFillsTheSection()
    {
        // The section starts with one tag, no description and a visibility other than the default,
        // so the later checks can tell what was kept from what was filled in.
        seed({storedSection("SKILLS", {"Qt"}, QJsonValue::Null, "CONTACTS")});
        server_.voiceReply("Hello", 2);
        open();
        EditSectionScreen* editor = edit(SectionType::skills);
        editor->voiceButton()->click();
        // The phase changes within the click, before any answer from the network, so it can be
        // checked without waiting.
        QCOMPARE(editor->voice().phase(), SectionVoiceController::Phase::connecting);
        QVERIFY(waitFor([editor] { return editor->voice().isActive(); }));
        QCOMPARE(speaker_, QList<bool>{true});
        QVERIFY(editor->voiceStrip()->isVisible());
        // The microphone is built on the fake clock, so virtual time has to pass before its audio
        // frames are awaited.
        advance(100ms);
        QVERIFY(waitFor([this] { return !voiceFrames("input_audio_buffer.append").isEmpty(); }));
        const QList<QJsonObject> frames = voiceFrames();
        // The order matters: the session is configured before the model is asked for its first
        // reply, so that reply already follows the instructions and knows the tool.
        QCOMPARE(frames[0]["type"].toString(), QString("session.update"));
        QCOMPARE(frames[1]["type"].toString(), QString("response.create"));
        const QJsonObject session = frames[0]["session"].toObject();
        QCOMPARE(session["voice"].toString(), QString("alloy"));
        QCOMPARE(sectionsJson(session["input_audio_transcription"].toObject()), QByteArray(R"({"model":"whisper-1"})"));
        QVERIFY(session["turn_detection"].toObject()["create_response"].toBool());
        QCOMPARE(session["tool_choice"].toString(), QString("auto"));
        QCOMPARE(session["tools"].toArray().size(), 1);
        // The tool and the instructions are made for the section being edited: its type is named
        // in the tool, and its current tags go into the instructions, with "empty" standing for
        // the missing description.
        QVERIFY(session["tools"].toArray()[0].toObject()["description"].toString().contains("(type: SKILLS)"));
        QVERIFY(session["instructions"].toString().contains("tags: [Qt], description: \"empty\""));

        // The default reply: speaking while it plays, the microphone still streaming, then listening.
        QVERIFY(waitFor([&] {
            // Playback runs on the fake clock, so the predicate has to move time itself. The steps
            // are small so that the short speaking phase is not jumped over.
            advance(20ms);
            return editor->voice().phase() == SectionVoiceController::Phase::speaking;
        }));
        QCOMPARE(editor->voiceStrip()->text(), QString("Assistant speaking..."));
        snap(*window_, "editor_speaking");
        // The count is taken while the reply plays, so growth after it proves that the microphone
        // keeps streaming during speech.
        const int appendsBefore = int(voiceFrames("input_audio_buffer.append").size());
        advance(200ms);
        QVERIFY(waitFor([&] { return voiceFrames("input_audio_buffer.append").size() > appendsBefore; }));
        QVERIFY(waitFor([&] {
            advance(50ms);
            return editor->voice().phase() == SectionVoiceController::Phase::listening;
        }));
        QCOMPARE(editor->voiceStrip()->text(), QString("Listening..."));
        QVERIFY(!player_->playedFiles().isEmpty());
        QVERIFY(QFile::exists(temp_->path() + "/section_ai.wav"));
        snap(*window_, "editor_listening");

        // The model calls its tool in fragments; the done frame carries no arguments.
        server_.clearJournal();
        // The two delta pieces join to {"items":["C++","Qt"],"freeText":"x"}. Only the first names
        // the call and the function, so the client has to remember both until the done frame
        // arrives.
        server_.voicePush(
            {frame("response.function_call_arguments.delta",
                   {{"call_id", "c1"}, {"name", "upsert_section"}, {"delta", R"({"items":["C++","Qt"],)"}}),
             frame("response.function_call_arguments.delta", {{"delta", R"("freeText":"x"})"}}),
             frame("response.function_call_arguments.done", {{"call_id", "c1"}})});
        QVERIFY(waitFor([this] { return !voiceFrames("conversation.item.create").isEmpty(); }));
        // The tags are merged, not replaced: the existing "Qt" keeps its place, "C++" is appended
        // and the second "Qt" is dropped.
        QCOMPARE(editor->tags(), (QStringList{"Qt", "C++"}));
        QCOMPARE(editor->description(), QString("x"));
        QJsonArray puts = requests("PUT");
        QCOMPARE(puts.size(), 1);
        // The write carries the merged tags and the visibility the user had chosen, which the tool
        // call did not mention.
        QCOMPARE(
            sectionsJson(puts[0].toObject()["body"].toObject()),
            QByteArray(R"({"content":{"freeText":"x","items":["Qt","C++"]},"type":"SKILLS","visibility":"CONTACTS"})"));
        // The journal was cleared before the call, so zero means that this write caused no reload.
        QCOMPARE(requests("GET").size(), 0);
        const QJsonObject output = voiceFrames("conversation.item.create")[0]["item"].toObject();
        QCOMPARE(output["call_id"].toString(), QString("c1"));
        // The tool output is a JSON text inside a string, so it is parsed again; it holds the
        // section as written.
        QCOMPARE(QJsonDocument::fromJson(output["output"].toString().toUtf8()).object()["type"].toString(),
                 QString("SKILLS"));
        // Sending the output alone does not make the model go on; the client has to ask for the
        // next response.
        QVERIFY(waitFor([this] { return !voiceFrames("response.create").isEmpty(); }));

        // The changed description saves once more a second later, and the list reloads.
        advance(1100ms);
        // The text set by the tool counts as an edit, so the debounce runs for it. This second PUT
        // goes through the bloc, which is why one GET follows it.
        QVERIFY(waitFor([this] { return requests("PUT").size() == 2 && requests("GET").size() == 1; }));
        QCOMPARE(requests("PUT")[1].toObject()["body"].toObject()["content"],
                 puts[0].toObject()["body"].toObject()["content"]);

        // A tool of another name is answered with an error and a new response.
        server_.clearJournal();
        // This time the done frame carries the name and the arguments itself, with no deltas
        // before it, so both ways of delivering a call are covered.
        server_.voicePush({frame("response.function_call_arguments.done",
                                 {{"call_id", "c2"}, {"name", "delete_all"}, {"arguments", "{}"}})});
        QVERIFY(waitFor([this] { return !voiceFrames("conversation.item.create").isEmpty(); }));
        QVERIFY(voiceFrames("conversation.item.create")[0]["item"].toObject()["output"].toString().contains(
            "\"error\":\"unknown function delete_all\""));

        // Leaving stops the session, switches the loudspeaker off and reloads the list.
        server_.clearJournal();
        editor->leave();
        // The loudspeaker is switched off within leave(), so no waiting is needed; exactly two
        // entries also show that the tool calls did not switch it.
        QCOMPARE(speaker_, (QList<bool>{true, false}));
        QVERIFY(waitFor([this] { return requests("GET").size() >= 1; }));
        QVERIFY(waitFor([this] { return server_.voiceConnections().isEmpty(); }));
    }
};

// Provides main() with an application object, which the widgets need. The moc output is included
// below because the test class with its Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(ProfileSectionsScreenTest)
#include "profile_sections_screen_test.moc"
