// What a keystroke costs in the chat room: one step of the in-chat search over 10,000 loaded
// messages, and one key typed into a 5,000-character draft (field, layout, typing state and the
// draft's write included). Prints figures; asserts nothing.

#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"
#include "app/features/chat_room/presentation/chat_composer/composer_controller.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_header/chat_search.h"
#include "app/features/messenger/data/message_draft_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

struct Figures {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

// Taking the samples by value lets the sort reorder a copy and leaves the caller's vector alone.
// There must be at least one sample, since an empty vector has no element to index. Both ranks
// round down: 240 samples give indexes 120 and 228, and 50 samples give 25 and 47.
Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back()};
}

void print(const char* label, const Figures& f)
{
    std::printf("%-44s median %7.3f ms   p95 %7.3f ms   max %7.3f ms\n", label, f.median, f.p95, f.max);
}

std::vector<MessageEntity> messages(int count)
{
    static const QStringList words{"meeting", "report", "tomorrow", "hello",  "numbers", "budget", "Привет",
                                   "coffee",  "deploy", "release",  "budget", "weekend", "ticket", "design"};
    // The fixed seed gives the same texts on each run, so figures from two runs compare the same
    // work.
    QRandomGenerator random(7);
    std::vector<MessageEntity> list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        MessageEntity m;
        m.id = QString::number(i);
        QStringList text;
        // The bound is exclusive, so a message has 4 to 33 words.
        const int length = 4 + int(random.bounded(30));
        for (int w = 0; w < length; ++w)
            text << words[int(random.bounded(words.size()))];
        m.content = text.join(' ');
        // Indexes 0, 50, 100 and so on become system messages, 200 among 10,000.
        m.isSystem = i % 50 == 0;
        list.push_back(std::move(m));
    }
    return list;
}

void searchKeystrokes()
{
    const auto list = messages(10000);
    ChatSearch search([](int) {});
    search.enter();
    std::vector<double> samples;
    const QString query = QStringLiteral("weekend tick");
    for (int round = 0; round < 20; ++round) {
        // Each round types the query afresh, from "w" to "weekend tick": 12 prefixes over 20
        // rounds make 240 samples. One-letter and nearly complete queries share the same median.
        for (int i = 1; i <= query.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            search.perform(query.left(i), list, 1);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    print("search keystroke, 10,000 messages", figures(samples));
}

void draftKeystrokes(const QString& directory)
{
    // Locals are destroyed in reverse order, so the bar goes before the composer whose document it
    // was given, and the composer before the draft service and store that its setup points to.
    BoxStore boxes(directory);
    MessageDraftService drafts(boxes);
    drafts.init();
    ComposerController::Setup setup;
    setup.conversationId = QStringLiteral("c1");
    setup.drafts = &drafts;
    setup.draftOwner = [] { return QStringLiteral("me"); };
    setup.clock = &Clock::system();
    setup.sink = [](MessengerEvent) {};
    ComposerController composer(setup);
    InputBar bar(composer.document(), {}, Clock::system());
    bar.resize(720, 120);
    bar.show();
    // A long letter: words and a few paragraphs, 5,000 characters.
    QString draft;
    const QStringList words = messages(40).front().content.split(' ');
    // The loop stops at the first word that reaches 5,000 characters, and the cut below trims the
    // excess. Every ninetieth word ends a paragraph.
    for (int i = 0; draft.size() < 5000; ++i)
        draft += words[i % words.size()] + (i % 90 == 89 ? QStringLiteral("\n") : QStringLiteral(" "));
    composer.setText(draft.left(5000));
    bar.moveCaretToEnd();
    // Work queued by showing the bar and setting the text runs here, so the first key is not
    // charged for it.
    QApplication::processEvents();

    std::vector<double> keys;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(bar.field(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(bar.field(), &release);
        // Sent events are handled at once, but repaints are queued; this runs them before the
        // timer is read.
        QApplication::processEvents();
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    print("keystroke in a 5,000-char draft", figures(keys));

    // The write that waits for a pause in typing, and what a write on every key would have cost.
    std::vector<double> writes;
    for (int i = 0; i < 50; ++i) {
        // The edit comes before the timer starts: each flush meets a changed text, and only the
        // flush is measured.
        composer.setText(composer.text() + QLatin1Char('b'));
        QElapsedTimer timer;
        timer.start();
        composer.flushDraft();
        writes.push_back(timer.nsecsElapsed() / 1e6);
    }
    print("draft write after a pause (synced)", figures(writes));
    composer.close();
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a display the default platform cannot start: offscreen, unless another is named.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The directory outlives the store opened in it, which is local to the draft run, and is
    // removed when main returns.
    QTemporaryDir dir;
    searchKeystrokes();
    draftKeystrokes(dir.path());
    return 0;
}
