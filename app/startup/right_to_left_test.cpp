#include "app/core/testing/ink_probe.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/features/calls/presentation/voice_call/join_room_dialog.h"
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"
#include "app/features/chat_room/presentation/message_actions/forward_picker_sheet.h"
#include "app/features/chat_room/presentation/message_actions/message_actions_sheet.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/features/settings/presentation/settings_sheets.h"
#include "app/features/voice_enrollment/domain/voice_enrollment_repository.h"
#include "app/features/voice_enrollment/presentation/owner_voice_tile.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale_lookup.h"
#include "app/l10n/localization_scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

using namespace zorva;
using namespace zorva::testing;

namespace {

const QString kArabicName = QStringLiteral("\u0644\u064A\u0644\u0649 \u062D\u062F\u0627\u062F");

// A voice gate that says at once that no owner voice is enrolled.
class NotEnrolled final : public VoiceEnrollmentRepository {
public:
    QCoro::Task<OwnerVoiceStatus> getStatus() override { co_return OwnerVoiceStatus{}; }
    QCoro::Task<OwnerVoiceStatus> enroll(QString) override { co_return OwnerVoiceStatus{}; }
    QCoro::Task<> deleteOwner() override { co_return; }
};

// The runs of ink across the middle of `row` (its avatar or icon, its text, a mark at its end),
// apart by at least `gap` bare columns, in reading order: the first is the one at the reading start.
QList<QRect> inkRuns(const QImage& image, const QRect& row, Qt::LayoutDirection direction, int gap = 10)
{
    const QColor background = image.pixelColor(row.left() + 1, row.top() + 1);
    const QRect band(row.left(), row.top() + row.height() / 4, row.width(), row.height() / 2);
    QList<QRect> runs;
    int bare = gap;
    for (int x = band.left(); x <= band.right(); ++x) {
        const QRect column = inkApartFrom(image, QRect(x, band.top(), 1, band.height()), background);
        if (column.isEmpty()) {
            ++bare;
            continue;
        }
        if (bare >= gap || runs.isEmpty())
            runs.append(column);
        else
            runs.last() |= column;
        bare = 0;
    }
    if (direction == Qt::RightToLeft)
        std::reverse(runs.begin(), runs.end());
    return runs;
}

QString describe(const QList<QRect>& runs)
{
    QStringList parts;
    for (const QRect& r : runs)
        parts << QStringLiteral("[%1..%2]").arg(r.left()).arg(r.right());
    return parts.join(QLatin1Char(' '));
}

// Where a character of a line lands when the line is painted in `direction` (the paragraph
// direction a label or a painter gives it): the ink of that one character, painted in its own
// colour.
QRect shownAt(const QString& text, Qt::LayoutDirection direction, qsizetype at)
{
    QFont font;
    font.setPixelSize(20);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    QTextCharFormat marked;
    marked.setForeground(QColor(Qt::red));
    layout.setFormats({QTextLayout::FormatRange{int(at), 1, marked}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    QImage image(2000, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(0, 5));
    painter.end();
    return inkOfColour(image, image.rect(), QColor(Qt::red), 90);
}

// Whether the characters at `order` are shown in that order from left to right.
bool shownLeftToRight(const QString& text, Qt::LayoutDirection direction, const QList<qsizetype>& order)
{
    for (qsizetype i = 1; i < order.size(); ++i) {
        const QRect before = shownAt(text, direction, order[i - 1]);
        const QRect after = shownAt(text, direction, order[i]);
        if (before.isEmpty() || after.isEmpty() || before.center().x() >= after.center().x())
            return false;
    }
    return true;
}

}  // namespace

// Rows read from their language's start: in Arabic the icon or avatar starts the row at the right,
// the text follows right beside it (a Latin name too), a mark or chevron ends it at the left; in
// English the same from the left (an Arabic name beside its avatar too). Inserted names, quotes and
// paths keep their own order inside a sentence of the other direction.
class RightToLeftTest : public QObject {
    Q_OBJECT

    struct Window {
        QWidget root;
        LocalizationScope* scope = nullptr;
        QVBoxLayout* column = nullptr;
        Qt::LayoutDirection direction = Qt::LeftToRight;

        Window(const QString& language, bool dark)
        {
            ThemeController::attach(&root, dark ? ThemeMode::Dark : ThemeMode::Light);
            scope = new LocalizationScope(&root);
            scope->setLocale(language);
            direction = language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
            root.setAutoFillBackground(true);
            column = new QVBoxLayout(&root);
            root.resize(560, 640);
        }
        const AppLocalizations& texts() const { return *AppLocalizations::of(&root); }
        bool show()
        {
            column->addStretch(1);
            root.show();
            return QTest::qWaitForWindowExposed(&root);
        }
        // The row as painted, in the root's picture.
        QRect rowIn(const QWidget* row) const { return QRect(row->mapTo(&root, QPoint(0, 0)), row->size()); }
        void saveShot(const QString& name)
        {
            const QString dir = qEnvironmentVariable("ZORVA_SHOTS_DIR");
            if (dir.isEmpty())
                return;
            QDir().mkpath(dir);
            const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
            root.grab().save(dir + QStringLiteral("/rtl_%1_%2.png").arg(name, tag));
        }
    };

private slots:
    void rowsReadFromTheirLanguagesStart_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        for (const char* surface : {"message actions", "forward picker", "language list", "language list mark",
                                    "owner voice", "group picker"})
            for (const char* language : {"en", "ar"}) {
                QTest::addRow("%s %s light", surface, language) << surface << language << false;
                QTest::addRow("%s %s dark", surface, language) << surface << language << true;
            }
    }
    void rowsReadFromTheirLanguagesStart()
    {
        QFETCH(QString, surface);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        Window w(language, dark);
        QCOMPARE(QApplication::layoutDirection(), w.direction);
        const bool rtl = w.direction == Qt::RightToLeft;
        // The row under test, and whether it ends with a mark or a chevron.
        QWidget* row = nullptr;
        bool endMark = false;
        std::shared_ptr<VoiceEnrollmentRepository> repository = std::make_shared<NotEnrolled>();
        if (surface == QLatin1String("message actions")) {
            MessageActionsSpec spec;
            spec.rows = {MessageAction::Reply, MessageAction::Copy, MessageAction::Delete};
            auto* sheet = new MessageActionsSheet(spec, {}, {}, &w.root);
            w.column->addWidget(sheet);
            row = sheet->findChildren<SheetRow*>().value(0);
        } else if (surface == QLatin1String("forward picker")) {
            ConversationEntity chat;
            chat.id = QStringLiteral("c1");
            chat.type = ConversationEntity::kDirect;
            chat.otherUserName = rtl ? QStringLiteral("Laila Haddad") : kArabicName;
            auto* sheet = new ForwardPickerSheet({chat}, {}, &w.root);
            w.column->addWidget(sheet);
            for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
                if (button->text() == isolatedName(*chat.otherUserName))
                    row = button;
        } else if (surface.startsWith(QLatin1String("language list"))) {
            auto* list = new LanguagePickerView(
                w.texts().languageSelect(), language, [](QString) {}, &w.root);
            list->setMinimumHeight(560);
            w.column->addWidget(list);
            endMark = surface.endsWith(QLatin1String("mark"));
            // Without the mark, the language written in the other script: its name still sits
            // beside its flag.
            const QString code = endMark ? language : rtl ? QStringLiteral("en") : QStringLiteral("ar");
            row = list->findChild<SettingsPickerRow*>(QStringLiteral("language_") + code);
        } else if (surface == QLatin1String("owner voice")) {
            OwnerVoiceTile::Services services;
            services.makeBloc = [repository] { return std::make_shared<VoiceEnrollmentBloc>(repository); };
            auto* tile = new OwnerVoiceTile(language, services, &w.root);
            w.column->addWidget(tile);
            QTRY_VERIFY(tile->isEnabled());
            row = tile;
            endMark = true;
        } else {
            auto* pick = new group_widgets::UserPickRow(nullptr, &w.root);
            pick->set({}, QStringLiteral("L"), rtl ? QStringLiteral("Laila Haddad") : kArabicName,
                      QStringLiteral("laila"), false);
            w.column->addWidget(pick);
            row = pick;
            endMark = true;
        }
        QVERIFY(row);
        QVERIFY(w.show());
        QCOMPARE(row->layoutDirection(), w.direction);
        QTest::qWait(50);
        w.saveShot(QString(surface).replace(QLatin1Char(' '), QLatin1Char('_')));

        const QImage image = paintedImage(w.root);
        const QRect r = w.rowIn(row);
        QVERIFY(r.width() > 300);
        const QList<QRect> runs = inkRuns(image, r, w.direction);
        const QString seen = describe(runs);
        QVERIFY2(runs.size() >= (endMark ? 3 : 2), qPrintable(seen));
        // The icon or avatar at the reading start.
        QVERIFY2(fromReadingStart(runs[0], r, w.direction) <= 32, qPrintable(seen));
        // The text right beside it.
        const int textFrom = fromReadingStart(runs[1], r, w.direction);
        QVERIFY2(textFrom - (fromReadingStart(runs[0], r, w.direction) + runs[0].width()) <= 28, qPrintable(seen));
        // The mark or chevron at the reading end, the text ending well before it.
        if (endMark) {
            QVERIFY2(fromReadingEnd(runs.last(), r, w.direction) <= 40, qPrintable(seen));
            QVERIFY2(fromReadingStart(runs.last(), r, w.direction) > r.width() / 2, qPrintable(seen));
        }
    }

    // A push button with an icon and a label (the avatar sheet's choices, the personal room's
    // buttons) shows them as one centred pair, the icon at the pair's reading start and the label
    // right beside it, with or without a style sheet.
    void iconButtonsKeepTheLabelBesideTheIcon_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("styleSheet");
        for (const char* language : {"en", "ar"}) {
            QTest::addRow("%s text button", language) << language << false;
            QTest::addRow("%s room button", language) << language << true;
        }
    }
    void iconButtonsKeepTheLabelBesideTheIcon()
    {
        QFETCH(QString, language);
        QFETCH(bool, styleSheet);
        Window w(language, false);
        const QColor iconColour(0xFF, 0x00, 0x00);
        QPushButton* button = nullptr;
        if (styleSheet) {
            button =
                call_ui::roomButton(0xE80D, w.texts().callHistoryShare(), QColor(0x8B, 0x5C, 0xF6), false, &w.root);
        } else {
            button = new QPushButton(w.texts().callHistoryShare(), &w.root);
            button->setProperty("buttonVariant", QStringLiteral("text"));
        }
        // An icon of its own colour, to tell it from the label.
        button->setIcon(materialIcon(0xE04B, iconColour, 20));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(260, 56);
        w.column->addWidget(button);
        QVERIFY(w.show());
        QCOMPARE(button->layoutDirection(), w.direction);
        w.saveShot(QStringLiteral("icon_button"));

        const QImage image = paintedImage(w.root);
        const QRect r = w.rowIn(button).adjusted(4, 4, -4, -4);
        const QRect icon = inkOfColour(image, r, iconColour, 60);
        QVERIFY(!icon.isEmpty());
        const QColor background = image.pixelColor(r.left() + 8, r.top() + 2);
        const QRect before =
            inkApartFrom(image, QRect(r.left(), r.top(), icon.left() - 1 - r.left(), r.height()), background);
        const QRect after =
            inkApartFrom(image, QRect(icon.right() + 2, r.top(), r.right() - icon.right() - 1, r.height()), background);
        const QString seen = QStringLiteral("icon [%1..%2] before [%3..%4] after [%5..%6]")
                                 .arg(icon.left())
                                 .arg(icon.right())
                                 .arg(before.left())
                                 .arg(before.right())
                                 .arg(after.left())
                                 .arg(after.right());
        // The label on the side the language reads on from the icon, and nothing on the other.
        const QRect label = w.direction == Qt::RightToLeft ? before : after;
        QVERIFY2(!label.isEmpty(), qPrintable(seen));
        QVERIFY2((w.direction == Qt::RightToLeft ? after : before).isEmpty(), qPrintable(seen));
        const int gap = w.direction == Qt::RightToLeft ? icon.left() - label.right() : label.left() - icon.right();
        QVERIFY2(gap <= 12, qPrintable(seen));
        // The pair in the middle.
        const QRect pair = icon | label;
        QVERIFY2(std::abs((pair.left() - r.left()) - (r.right() - pair.right())) <= 8, qPrintable(seen));
    }

    // A dialog's buttons end at the reading end with the one it is for: "Enter" at the right in
    // English, at the left in Arabic, "Cancel" before it.
    void dialogButtonsEndAtTheReadingEnd_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void dialogButtonsEndAtTheReadingEnd()
    {
        QFETCH(QString, language);
        Window w(language, false);
        PublicRoomInfo info;
        info.creatorName = kArabicName;
        QVERIFY(w.show());
        JoinRoomDialog* dialog = JoinRoomDialog::show(&w.root, info);
        QVERIFY(dialog);
        QCOMPARE(dialog->layoutDirection(), w.direction);
        QPushButton* enter = dialog->enterButton();
        QPushButton* cancel = dialog->cancelButton();
        auto* card = dialog->findChild<QWidget*>(QStringLiteral("joinRoomCard"));
        QVERIFY(enter && cancel && card);
        // The buttons' places on the card, once the card is laid out.
        const auto onCard = [card](const QWidget* button) {
            return QRect(button->mapTo(card, QPoint(0, 0)), button->size());
        };
        QTRY_VERIFY(enter->isVisible() && fromReadingEnd(onCard(enter), card->rect(), w.direction) <= 40);
        QVERIFY(fromReadingStart(onCard(cancel), card->rect(), w.direction)
                < fromReadingStart(onCard(enter), card->rect(), w.direction));
        delete dialog;
    }

    // A name, a quote or a path put into a sentence of the other direction keeps its own order and
    // leaves the sentence's order alone.
    void insertedRunsKeepTheirOrder()
    {
        // English typing line with an Arabic name: a label reads a line in the direction of its
        // first letter outside an isolate, so the name starts the line and "typing..." ends it.
        {
            const AppLocalizationsEn en;
            const std::map<QString, QString> typing{{QStringLiteral("u2"), kArabicName}};
            const QString line = ChatRoomScreen::typingLineFor(typing, &en);
            QVERIFY(!line.isRightToLeft());
            const qsizetype is = line.indexOf(QStringLiteral("is typing"));
            QVERIFY(is > 0);
            QVERIFY(shownLeftToRight(line, Qt::LeftToRight, {line.indexOf(kArabicName.at(0)), is, line.size() - 2}));
        }
        // Arabic reply bar quoting "Hello.": the full stop stays right of the "o".
        {
            Window w(QStringLiteral("ar"), false);
            MessageEntity message;
            message.id = QStringLiteral("m1");
            message.content = QStringLiteral("Hello.");
            auto* bar = new ReplyPreviewBar(message, QStringLiteral("Ann"), {}, &w.root);
            w.column->addWidget(bar);
            const QString body = bar->body();
            QVERIFY(shownLeftToRight(
                body, Qt::RightToLeft,
                {body.indexOf(QLatin1Char('H')), body.indexOf(QLatin1Char('o')), body.indexOf(QLatin1Char('.'))}));
        }
        // Arabic "saved to" sentence: the path reads left to right from its leading slash, left of
        // the Arabic words.
        {
            const std::unique_ptr<AppLocalizations> ar = lookupAppLocalizations(QStringLiteral("ar"));
            const QString sentence = ar->fileSavedTo(leftToRightRun(QStringLiteral("/tmp/zorva/file.pdf")));
            const qsizetype slash = sentence.indexOf(QLatin1Char('/'));
            QVERIFY(shownLeftToRight(sentence, Qt::RightToLeft,
                                     {slash, slash + 1, sentence.indexOf(QStringLiteral("file")),
                                      sentence.indexOf(QStringLiteral(".pdf")) + 3, 0}));
        }
    }
};

QTEST_MAIN(RightToLeftTest)
#include "right_to_left_test.moc"
