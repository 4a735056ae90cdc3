// Shows the call screen's consent dialogs, language picker, user search, AI-twin offer, the
// assistant's status and the mesh call views, light and dark, in the chosen language; with
// `--screenshots <dir>` it saves one picture of each and exits.
//
//   build/tools/zorva_call_gallery [--language ru] [--screenshots /tmp/shots]
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/clock.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/features/calls/presentation/mesh_call/mesh_voice_call_screen.h"
#include "app/features/calls/presentation/voice_call/call_controls_panel.h"
#include "app/features/calls/presentation/voice_call/call_sheets.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// A window the size of a call screen on a plain call background.
class CallBackdrop : public QWidget {
public:
    explicit CallBackdrop(ThemeMode mode)
    {
        resize(440, 820);
        // Attached in the constructor, before the first paint, because paintEvent takes its
        // colours from the theme found through this widget.
        ThemeController::attach(this, mode);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::of(this).background);
    }
};

// Eight hex digits repeated 8 times give 64 digits, an id of 32 bytes. The value is fixed, so
// every mesh view shows the same peer in each run.
PeerId galleryPeer() { return PeerId::fromHex(QStringLiteral("5f3a9c21").repeated(8)); }

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    const QStringList args = app.arguments();
    const int shotIndex = args.indexOf(QStringLiteral("--screenshots"));
    // An empty directory means that no pictures were asked for; the end of main uses this to
    // choose between staying open and saving.
    const QString shotDir = shotIndex >= 0 && shotIndex + 1 < args.size() ? args[shotIndex + 1] : QString();
    const int languageIndex = args.indexOf(QStringLiteral("--language"));
    const QString language = languageIndex >= 0 && languageIndex + 1 < args.size() ? args[languageIndex + 1] : "en";

    Clock& clock = Clock::system();
    struct Shot {
        QString name;
        QWidget* window;
    };
    // Collects the windows as they are created, ten for each theme and so 20 in all, for the timer
    // at the end to grab in one go.
    QList<Shot> shots;
    QList<MeshCallStates*> streams;
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const QString suffix = QStringLiteral("-%1-%2").arg(mode == ThemeMode::Light ? "light" : "dark", language);
        // Builds a themed, localized and visible backdrop and registers it for the pictures. The
        // scope is attached before the window is returned, because texts() looks it up from there.
        auto window = [&](const QString& name) {
            auto* w = new CallBackdrop(mode);
            auto* scope = new LocalizationScope(w);
            scope->setLocale(language);
            LocalizationScope::attach(w, *scope);
            w->setWindowTitle(name);
            w->show();
            shots.append({name + suffix, w});
            return w;
        };
        // The return type is spelled out so that the lambda returns a reference; with a deduced
        // type it would copy the whole table. It needs a widget made by window(), which has a
        // scope attached.
        auto texts = [](QWidget* w) -> const AppLocalizations& { return LocalizationScope::of(w)->table(); };

        QWidget* w = window("consent-request");
        ConsentDialog::show(w, {QStringLiteral("Anna Petrova"), false, false}, texts(w));
        w = window("consent-running");
        ConsentDialog::show(w, {QStringLiteral("Anna Petrova"), true, true}, texts(w));

        w = window("language-picker");
        DraggableSheet::show(w, new TranslationLanguagePicker(QStringLiteral("en"), true, texts(w)), {0.7, 0.4, 0.9});

        w = window("user-search");
        // The lookup ignores its query and gives the same three people each time. The third has no
        // username and no names, so the list also shows an entry known only by its e-mail address.
        auto* search = new UserSearchView(
            [](QString) -> QCoro::Task<std::vector<UserSearchEntity>> {
                co_return std::vector<UserSearchEntity>{
                    {"u1",
                     QStringLiteral("eve"),
                     QStringLiteral("Eve"),
                     QStringLiteral("Adams"),
                     "eve@zorva.local",
                     {}},
                    {"u2", QStringLiteral("evgeny"), QStringLiteral("Evgeny"), {}, "evgeny@zorva.local", {}},
                    {"u3", std::nullopt, std::nullopt, std::nullopt, "everett@zorva.local", {}}};
            },
            texts(w));
        DraggableSheet::show(w, search, {0.7, 0.4, 0.9});
        // Setting the text from code emits textChanged but not textEdited. The results appear once
        // the event loop runs at the end of main.
        search->searchField()->setText(QStringLiteral("ev"));

        w = window("ai-twin-offer");
        AiTwinOfferSheet::show(w, QStringLiteral("Bob Stone"), texts(w));

        w = window("assistant-pill");
        {
            auto* column = new QVBoxLayout(w);
            // The stretch takes up the free height and pushes the panel to the bottom edge of the
            // window.
            column->addStretch(1);
            auto* panel = new CallControlsPanel(CallControlActions{}, w);
            VoiceCallState state;
            state.connecting = false;
            state.assistantActive = true;
            state.isMuted = true;
            panel->setState(state, {QStringLiteral("me"), 1}, false, false, texts(w));
            column->addWidget(panel);
        }

        const Instant start = clock.now();
        struct MeshShot {
            const char* name;
            CallState state;
        };
        // The active call is dated 83 seconds before start, so its elapsed time begins at about
        // 1:23 instead of zero.
        for (const MeshShot& m : {MeshShot{"mesh-inviting", InvitingState{galleryPeer(), 7, start}},
                                  MeshShot{"mesh-active", ActiveState{galleryPeer(), 7, start.addSeconds(-83)}},
                                  MeshShot{"mesh-ended", EndedState{7, EndReason::remoteHangup}}}) {
            w = window(QString::fromLatin1(m.name));
            auto* stream = new MeshCallStates(w);
            streams << stream;
            auto* layout = new QVBoxLayout(w);
            layout->setContentsMargins(0, 0, 0, 0);
            // The state at variant index 3 gets an empty name, so in that picture the peer id is
            // all that identifies the other side.
            layout->addWidget(new MeshVoiceCallScreen({stream,
                                                       m.state,
                                                       galleryPeer(),
                                                       m.state.index() == 3 ? QString() : QStringLiteral("Mira Holt"),
                                                       {},
                                                       {},
                                                       {},
                                                       1500ms},
                                                      clock, nullptr, w));
        }
        w = window("mesh-incoming");
        {
            auto* layout = new QVBoxLayout(w);
            // Equal stretches above and below keep the sheet vertically centred.
            layout->addStretch(1);
            layout->addWidget(new MeshIncomingCallSheet({galleryPeer(), QStringLiteral("Mira Holt"), {}, {}, {}, 30s},
                                                        clock, nullptr, w));
            layout->addStretch(1);
        }
    }

    // Without a directory the windows stay open for viewing, and by default the application ends
    // when the last one is closed.
    if (shotDir.isEmpty())
        return app.exec();
    QDir().mkpath(shotDir);
    // Let layouts settle, searches answer and the sheets' enter animations finish.
    QTimer::singleShot(700, &app, [&] {
        // File names join the view, theme and language, for example "mesh-active-dark-ru.png".
        for (const Shot& s : shots)
            s.window->grab().save(QDir(shotDir).filePath(s.name + QStringLiteral(".png")));
        app.quit();
    });
    // The timer can fire only once this loop runs. Its lambda refers to local variables of main,
    // which stay valid because main does not return before quit() ends the loop.
    return app.exec();
}
