/*
 * Renders a contact row and checks what reaches the screen. The first test shows a real list view
 * with the model and the delegate, takes a picture of the viewport and measures ink from the edge
 * the language reads from, so one set of limits serves both directions. Its steps build on each
 * other: the avatar's end bounds the search for the name, and the name's bottom bounds the search
 * for the status line. The second test skips the view's own painting, calls the delegate directly
 * and checks the text it painted. Both attach theme and locale to the root before the list is
 * made.
 */
#include "app/core/testing/hostile_text.h"
#include "app/core/testing/ink_probe.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/contacts/presentation/widgets/contact_tile_delegate.h"
#include "app/features/contacts/presentation/widgets/contacts_list_model.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;
using namespace zorva::testing;

// Lets QTest keep the status in a data column, whose values travel by meta type. The macro belongs
// at global scope, hence the full name.
Q_DECLARE_METATYPE(zorva::ContactStatus)

// A contact row reads from the side its language starts on: the avatar at that edge, the name
// and the status line right next to it, the row's controls at the other end.
class ContactTileDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void rowReadsFromItsLanguagesStart_data()
    {
        QTest::addColumn<ContactStatus>("status");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        const std::pair<const char*, ContactStatus> statuses[] = {{"accepted", ContactStatus::Accepted},
                                                                  {"incoming", ContactStatus::Incoming},
                                                                  {"pending", ContactStatus::Pending}};
        for (const auto& [name, status] : statuses) {
            for (const char* language : {"en", "ar", "ur"}) {
                // Three statuses, three languages and two themes give 18 rows, with tags such as
                // "pending ar dark".
                QTest::addRow("%s %s light", name, language) << status << language << false;
                QTest::addRow("%s %s dark", name, language) << status << language << true;
            }
        }
    }

    void rowReadsFromItsLanguagesStart()
    {
        QFETCH(ContactStatus, status);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QWidget root;
        ThemeController::attach(&root, dark ? ThemeMode::Dark : ThemeMode::Light);
        auto* scope = new LocalizationScope(&root);
        scope->setLocale(language);
        const Qt::LayoutDirection direction = language == QLatin1String("en") ? Qt::LeftToRight : Qt::RightToLeft;
        // Every measurement below depends on the direction, so the test stops here if the locale
        // did not switch the application's layout.
        QCOMPARE(QApplication::layoutDirection(), direction);

        const Instant now = Instant::fromUtc(2026, 3, 4, 12);
        ContactItemEntity item;
        item.userId = QStringLiteral("u2");
        item.name = QStringLiteral("Alice Martin");
        item.username = QStringLiteral("alice");
        item.status = status;
        // One hour old, well short of the 24 hours a resend needs, so the pending rows show their
        // control disabled.
        item.requestSentAt = now.addSeconds(-3600);
        auto* model = new ContactsListModel(&root);
        model->setItems({item});
        auto* list = new QListView(&root);
        list->setModel(model);
        // The fixed time keeps the request's age the same on every run. Without an accent function
        // the delegate uses the primary colour.
        list->setItemDelegate(new ContactTileDelegate({{}, [now] { return now; }, {}}, list));
        (new QVBoxLayout(&root))->addWidget(list);
        root.resize(700, 300);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        const QImage image = paintedImage(*list->viewport());
        // With the variable set, each data row also leaves a picture, for example
        // contact_row_pending_ar_dark.png.
        if (const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
            QVERIFY(root.grab().save(dir + QStringLiteral("/contact_row_%1.png").arg(tag)));
        }
        const QRect r = list->visualRect(model->index(0, 0));
        // The middle of the row stands for the background, which holds only while the short name
        // and the controls both stay clear of it.
        const QColor background = image.pixelColor(r.center());
        const AppColorsExtension colors = AppColors::of(list->viewport());

        const QRect avatar = inkAtReadingStart(image, r, direction, background);
        QVERIFY2(!avatar.isEmpty(), "no avatar at the reading start");
        // The limit of 20 leaves 4 pixels over the row padding of 16.
        QVERIFY(fromReadingStart(avatar, r, direction) <= 20);
        const int avatarEnd = fromReadingStart(avatar, r, direction) + avatar.width();

        // The name, the only text in the primary text colour past the avatar (whose letter may
        // share it), starts just after the avatar.
        const QRect past =
            QStyle::visualRect(direction, r, QRect(r.left() + avatarEnd, r.top(), r.width() - avatarEnd, r.height()));
        // The search area is written for left-to-right and mirrored by visualRect. In a row 700
        // wide with the avatar ending at 64, it spans x 64 to 699 in English and 0 to 635 in
        // Arabic.
        const QRect name = inkOfColour(image, past, colors.textPrimary);
        QVERIFY2(!name.isEmpty(), "no name painted");
        const int nameStart = fromReadingStart(name, r, direction);
        QVERIFY2(nameStart > avatarEnd && nameStart <= avatarEnd + 24,
                 qPrintable(QStringLiteral("name at %1, avatar ends at %2").arg(nameStart).arg(avatarEnd)));

        // The status line, below the name.
        const QColor statusColour = status == ContactStatus::Incoming ? colors.secondary : colors.textSecondary;
        // Starts under the name's lowest pixel so that no name ink counts as the status line. With
        // a row from 0 to 71 and the name ending at 33, it covers 35 to 70.
        const QRect below(r.left(), name.bottom() + 2, r.width(), r.bottom() - name.bottom() - 2);
        const QRect line = inkOfColour(image, below, statusColour);
        QVERIFY2(!line.isEmpty(), "no status line painted");
        // Both lines share one starting column; the 3 pixels allow for letters that begin at
        // slightly different offsets.
        QVERIFY(std::abs(fromReadingStart(line, r, direction) - nameStart) <= 3);

        // The controls' glyphs, inside their round buttons at the reading end.
        const QRect controls = inkAtReadingEnd(image, r, direction, background);
        QVERIFY2(!controls.isEmpty(), "no controls at the reading end");
        QVERIFY2(fromReadingEnd(controls, r, direction) <= 48, qPrintable(QString::number(controls.left())));
    }

    // A contact's name, handle and avatar letter as another user wrote them: painted honestly.
    void rowPaintsHostileNamesHonestly_data() { addHostileNameRows(); }
    void rowPaintsHostileNamesHonestly()
    {
        QFETCH(QString, written);
        QFETCH(QString, shown);
        QWidget root;
        ThemeController::attach(&root, ThemeMode::Light);
        (new LocalizationScope(&root))->setLocale(QStringLiteral("en"));
        ContactItemEntity item;
        item.userId = QStringLiteral("u2");
        item.name = written;
        item.username = written;
        item.status = ContactStatus::Accepted;
        auto* model = new ContactsListModel(&root);
        model->setItems({item});
        auto* list = new QListView(&root);
        list->setModel(model);
        auto* delegate = new ContactTileDelegate({{}, [] { return Instant::fromUtc(2026, 3, 4, 12); }, {}}, list);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        // Set after initFrom, which fills in the list's own rectangle. The height is that of a
        // real row.
        option.rect = QRect(0, 0, 600, 72);
        const QString painted = PaintedText::of([&](QPainter& p) { delegate->paint(&p, option, model->index(0, 0)); });
        QVERIFY2(showsHonestly(painted, shown), qPrintable(painted));
        QVERIFY(painted.contains(nameInitial(written)));
    }
};

// Supplies the main function with a QApplication, which widgets need. The moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ContactTileDelegateTest)
#include "contact_tile_delegate_test.moc"
