/*
 * Paints a real list row per language and theme, then measures where its pixels landed. Each case
 * sets the theme and locale on a fresh root widget, fills either a ConversationListModel or a
 * NewChatSheet, shows the window and takes an image of the list's viewport. Positions are measured
 * from the reading edge instead of the left, so one set of limits serves both directions. The
 * checks build on each other: the avatar's end bounds the search for the name, and the name's
 * start is the reference for the preview.
 */
#include "app/core/testing/ink_probe.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/new_chat_sheet.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QListView>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace zorva;
using namespace zorva::testing;

namespace {

using RowKind = ConversationListModel::RowKind;

// One row of a list, painted as the view paints it, with where its parts landed.
struct PaintedRow {
    QImage image;
    // In viewport coordinates, as is the image, so the rectangle can be used to look up pixels
    // directly.
    QRect row;
    QColor background;
    AppColorsExtension colors;
};

PaintedRow paintRow(QListView& list, int row)
{
    PaintedRow painted;
    painted.image = paintedImage(*list.viewport());
    painted.row = list.visualRect(list.model()->index(row, 0));
    painted.colors = AppColors::of(list.viewport());
    // The middle of a row with short texts is bare.
    painted.background = painted.image.pixelColor(painted.row.center().x(), painted.row.center().y());
    return painted;
}

// A chat between u1, whom the test makes the current user, and u2. It has no name of its own, only
// the other user's. The texts are short so that the row's middle stays bare for paintRow to
// sample.
ConversationEntity directChat()
{
    ConversationEntity c;
    c.id = QStringLiteral("c1");
    c.type = ConversationEntity::kDirect;
    c.otherUserName = QStringLiteral("Alice Martin");
    c.otherUserId = QStringLiteral("u2");
    c.participantIds = {QStringLiteral("u1"), QStringLiteral("u2")};
    c.lastMessageContent = QStringLiteral("See you tomorrow");
    c.lastMessageSenderId = QStringLiteral("u2");
    c.lastMessageAt = Instant::fromUtc(2026, 3, 4, 10, 30);
    return c;
}

}  // namespace

// Every row of the messenger home and of the new-chat sheet reads from the side its language
// starts on: the avatar at that edge, the name and the preview right next to it, the time at the
// other end.
class ConversationRowsDirectionTest : public QObject {
    Q_OBJECT
private slots:
    // Four rows, three languages and two themes give 24 cases. The tag, such as "contact request
    // ar dark", also names the optional screenshot.
    void rowsReadFromTheirLanguagesStart_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        for (const char* rows : {"conversation", "contact request", "saved messages", "new chat contact"}) {
            for (const char* language : {"en", "ar", "fa"}) {
                QTest::addRow("%s %s light", rows, language) << rows << language << false;
                QTest::addRow("%s %s dark", rows, language) << rows << language << true;
            }
        }
    }

    void rowsReadFromTheirLanguagesStart()
    {
        QFETCH(QString, rows);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        // Everything created below is parented under root, directly or through the layout, and is
        // deleted with it.
        QWidget root;
        ThemeController::attach(&root, dark ? ThemeMode::Dark : ThemeMode::Light);
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        const Qt::LayoutDirection direction = language == QLatin1String("en") ? Qt::LeftToRight : Qt::RightToLeft;
        // A precondition for the rest: the locale has to have switched the application's direction
        // before any widget is laid out and measured.
        QCOMPARE(QApplication::layoutDirection(), direction);
        auto* column = new QVBoxLayout(&root);
        // Wide enough to leave a gap between the texts at the start and the time at the end, which
        // the background sample needs.
        root.resize(700, 480);

        const std::vector<ConversationEntity> conversations{directChat()};
        QListView* list = nullptr;
        // Stays 0 for every case: each Content below yields exactly one row, since the insets are
        // 0 and the other entries are off.
        int row = 0;
        // These say which parts the row under test is expected to paint; a part that is off is not
        // looked for at all.
        bool hasPreview = true;
        bool hasTime = false;
        if (rows == QLatin1String("new chat contact")) {
            auto* sheet = new NewChatSheet(conversations, &root);
            column->addWidget(sheet);
            // The sheet brings its own list, so the model and delegate set up in the other branch
            // are not needed.
            list = sheet->contactList();
            hasPreview = false;
        } else {
            auto* model = new ConversationListModel(&root);
            ConversationListModel::Content content;
            content.conversations = &conversations;
            content.currentUserId = QStringLiteral("u1");
            if (rows == QLatin1String("conversation")) {
                // The index of the only entry in conversations.
                content.rows = {0};
                hasTime = true;
            } else if (rows == QLatin1String("contact request")) {
                content.contactRequests = {QJsonObject{
                    {"id", "r1"}, {"senderId", "u3"}, {"senderName", "Bob Stone"}, {"senderUsername", "bob"}}};
            } else {
                // Needs no data beyond the flag, yet a second line in the secondary colour is
                // still expected, as hasPreview stays true.
                content.showSaved = true;
            }
            model->setContent(std::move(content));
            list = new QListView(&root);
            list->setModel(model);
            list->setItemDelegate(new ConversationTileDelegate(list));
            column->addWidget(list);
        }
        root.show();
        // Row rectangles and painting are only meaningful once the window is up and the list has
        // been laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCOMPARE(list->layoutDirection(), direction);

        const PaintedRow painted = paintRow(*list, row);
        // Optional pictures for looking at by eye, written only when the variable is set. They are
        // saved ahead of the position checks, so a case that fails those still leaves its image.
        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
            QVERIFY(root.grab().save(dir + QStringLiteral("/rows_%1.png").arg(tag)));
        }
        const QRect& r = painted.row;
        // Guards the later limits: in a narrow row the start and end regions would run into each
        // other.
        QVERIFY(r.width() > 500);
        const int middle = r.top() + r.height() / 2;

        // The avatar: the ink at the reading start across the row's middle.
        const QRect avatar = inkAtReadingStart(painted.image, r, direction, painted.background);
        QVERIFY2(!avatar.isEmpty(), "no avatar at the reading start");
        QVERIFY2(fromReadingStart(avatar, r, direction) <= 20, qPrintable(QString::number(avatar.left())));
        // Distance from the reading edge to the avatar's far side. An avatar starting 12 in and 48
        // wide ends at 60, and the name must then start between 61 and 84.
        const int avatarEnd = fromReadingStart(avatar, r, direction) + avatar.width();

        // The name, the only text in the primary text colour past the avatar (whose letter may
        // share it), starts just after the avatar.
        const QRect past =
            QStyle::visualRect(direction, r, QRect(r.left() + avatarEnd, r.top(), r.width() - avatarEnd, r.height()));
        const QRect name = inkOfColour(painted.image, past, painted.colors.textPrimary);
        QVERIFY2(!name.isEmpty(), "no name painted");
        const int nameStart = fromReadingStart(name, r, direction);
        QVERIFY2(nameStart > avatarEnd && nameStart <= avatarEnd + 24,
                 qPrintable(QStringLiteral("name at %1, avatar ends at %2").arg(nameStart).arg(avatarEnd)));

        // The preview is the second line, so the upper half is left out; the time there is painted
        // in the same secondary colour.
        const QRect lowerHalf(r.left(), middle, r.width(), r.height() / 2);
        if (hasPreview) {
            const QRect preview = inkOfColour(painted.image, lowerHalf, painted.colors.textSecondary);
            QVERIFY2(!preview.isEmpty(), "no preview painted");
            // A few pixels of slack, because different letters leave different gaps before their
            // first ink.
            QVERIFY(std::abs(fromReadingStart(preview, r, direction) - nameStart) <= 3);
        }
        if (hasTime) {
            // Looked for in the end half only: the name's smoothed edges pass for the time's grey.
            const QRect endOfFirstLine = QStyle::visualRect(
                direction, r, QRect(r.left() + r.width() / 2, r.top(), r.width() / 2, r.height() / 2));
            const QRect time = inkOfColour(painted.image, endOfFirstLine, painted.colors.textSecondary);
            QVERIFY2(!time.isEmpty(), "no time painted");
            // Measured from the opposite edge, so the time must be on the right in English and on
            // the left in Arabic and Persian.
            QVERIFY2(fromReadingEnd(time, r, direction) <= 24, qPrintable(QString::number(time.left())));
        }
    }
};

// Supplies a main with a QApplication, which widgets need. The test class is declared in this
// source file, so its moc output is included below, after the class.
QTEST_MAIN(ConversationRowsDirectionTest)
#include "conversation_rows_direction_test.moc"
