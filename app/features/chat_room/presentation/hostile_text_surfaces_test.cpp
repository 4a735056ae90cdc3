/*
 * Paints text from another user through the real delegates and widgets and checks what comes out.
 * The data function crosses surface names with sample texts; for each pair painted() picks the
 * helper that builds the surface, and the test compares the painted string with the expected one.
 * The helpers build their models and views afresh on each call and share only the localized root
 * widget, so no row depends on an earlier one.
 */
#include "app/core/testing/hostile_text.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/chat_messages_model.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_model.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_tile_delegate.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/features/messenger/testing/localized_root.h"

#include <QJsonObject>
#include <QListView>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;

namespace {

// Builds a message from sender "ann". The bubble helper sets "me" as the current user, so the
// message counts as somebody else's.
MessageEntity fromAnn(const QString& content)
{
    MessageEntity m;
    m.id = QStringLiteral("m1");
    m.conversationId = QStringLiteral("c");
    m.senderId = QStringLiteral("ann");
    m.senderName = QStringLiteral("Ann");
    m.content = content;
    m.sentAt = Instant::fromUtc(2026, 3, 1, 9);
    return m;
}

// What a message bubble paints of `message` in a group, where the sender's name shows too.
QString paintedBubble(QWidget& root, const MessageEntity& message)
{
    // Declaration order matters: the view is destroyed first, then the delegate, then the model,
    // so neither the view nor the delegate outlives what it was built on.
    ChatMessagesModel model;
    MessageBubbleDelegate delegate(model, nullptr);
    ChatListView view(model, delegate, &root);
    ThemeController::attach(&view, ThemeMode::Light);
    ChatMessagesModel::Context context;
    context.currentUserId = QStringLiteral("me");
    context.conversationType = QStringLiteral("GROUP");
    model.setContext(context);
    model.setMessages({message});
    view.resize(700, 600);
    view.show();
    // Lays the rows out now, since the row's rectangle is read below without returning to the
    // event loop.
    view.doItemsLayout();
    // The row is looked up by id, so the helper does not rely on the message being row 0.
    const int row = model.rowOfId(message.id);
    const QStyleOptionViewItem option = view.optionForRow(row);
    return PaintedText::of(
        [&](QPainter& p) {
            // Moves the row's top left corner to the origin: a row laid out at y = 500 is painted
            // at y = 0, so its place in the view cannot push it off the canvas.
            p.translate(-option.rect.topLeft());
            delegate.paint(&p, option, model.index(row, 0));
        },
        QSize(800, 1200));
}

// What the home list paints of its first row of `kind`: a group whose last message is `content`,
// or a message-search hit on it.
QString paintedListRow(QWidget& root, const QString& content, ConversationListModel::RowKind kind)
{
    // The content handed to the model carries a pointer to this vector, so it is declared before
    // the model and outlives it.
    std::vector<ConversationEntity> conversations(1);
    ConversationEntity& c = conversations[0];
    c.id = QStringLiteral("c");
    c.type = ConversationEntity::kGroup;
    c.name = QStringLiteral("Project");
    c.lastMessageAt = Instant::fromUtc(2026, 3, 1, 9);
    c.lastMessageContent = content;
    c.lastMessageSenderId = QStringLiteral("ann");
    c.lastMessageSenderName = QStringLiteral("Ann");
    ConversationListModel model;
    ConversationListModel::Content rows;
    rows.conversations = &conversations;
    rows.currentUserId = QStringLiteral("me");
    rows.rows = {0};
    // A search hit carries the same text as a JSON object instead of an entity, so the text
    // reaches the delegate by another route. Its time matches the entity's, 09:00 UTC on 1 March
    // 2026.
    if (kind == ConversationListModel::RowKind::SearchResult) {
        rows.showSearch = true;
        rows.searchingMessages = true;
        rows.messageResults = {QJsonObject{{"id", "m1"},
                                           {"conversationId", "c"},
                                           {"content", content},
                                           {"senderId", "ann"},
                                           {"senderName", "Ann"},
                                           {"sentAt", "2026-03-01T09:00:00.000000Z"}}};
    }
    model.setContent(std::move(rows));
    QListView list(&root);
    list.setModel(&model);
    ConversationTileDelegate delegate(&list);
    int row = 0;
    // Stops at the first row of the wanted kind, as rows of other kinds may come before it. If
    // none exists, row ends equal to rowCount() and a plain message is returned instead of painted
    // text, which a failing check then prints.
    while (row < model.rowCount() && model.kind(row) != kind)
        ++row;
    if (row == model.rowCount())
        return QStringLiteral("no row of that kind");
    // The list is never shown here, so the option is filled by hand: style state from the list,
    // and a fixed 600 by 72 rectangle at the origin.
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, 600, 72);
    option.widget = &list;
    return PaintedText::of([&](QPainter& p) { delegate.paint(&p, option, model.index(row, 0)); });
}

}  // namespace

// Every surface that shows another user's text, fed the same hostile texts: what it paints keeps
// the writing (Arabic, Hebrew, emoji sequences) and nothing that reorders or hides letters.
class HostileTextSurfacesTest : public QObject {
    Q_OBJECT

    LocalizedRoot ui_;

    // Turns a surface name from the data table into painted text. A surface added to the table
    // needs a branch here, or its rows get "unknown surface".
    QString painted(const QString& surface, const QString& written)
    {
        if (surface == QLatin1String("bubble"))
            return paintedBubble(ui_.root, fromAnn(written));
        // The text is glued to a URL prefix, so it is painted as the tail of a web address.
        if (surface == QLatin1String("bubble link"))
            return paintedBubble(ui_.root, fromAnn(QStringLiteral("https://files.example/") + written));
        // The text fills both of the first two arguments of the reply body; only the answer, "ok",
        // is harmless.
        if (surface == QLatin1String("bubble reply quote"))
            return paintedBubble(ui_.root,
                                 fromAnn(conventions::buildReplyBody(written, written, QStringLiteral("ok"))));
        // The text is both the message content and the name it was forwarded from, so one painting
        // covers both places.
        if (surface == QLatin1String("forwarded bubble")) {
            MessageEntity m = fromAnn(written);
            m.forwardedFromName = written;
            return paintedBubble(ui_.root, m);
        }
        if (surface == QLatin1String("chat-list preview"))
            return paintedListRow(ui_.root, written, ConversationListModel::RowKind::Conversation);
        if (surface == QLatin1String("search result"))
            return paintedListRow(ui_.root, written, ConversationListModel::RowKind::SearchResult);
        if (surface == QLatin1String("reply bar")) {
            const std::function<void()> cancel = [] {};
            ReplyPreviewBar bar(fromAnn(written), written, cancel, &ui_.root);
            bar.resize(600, 56);
            return PaintedText::of([&](QPainter& p) { bar.render(&p); });
        }
        return QStringLiteral("unknown surface");
    }

private slots:
    // Qt Test calls this before the test of the same name without "_data". Each row is one surface
    // with one text, tagged "surface: text tag"; 4 texts would give 7 x 4 = 28 rows.
    void surfacesPaintHostileTextHonestly_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("shown");
        for (const char* surface : {"bubble", "bubble link", "bubble reply quote", "forwarded bubble",
                                    "chat-list preview", "search result", "reply bar"})
            for (const HostileName& text : hostileTexts())
                QTest::addRow("%s: %s", surface, text.tag)
                    << QString::fromLatin1(surface) << text.written << text.shown;
    }
    void surfacesPaintHostileTextHonestly()
    {
        // QFETCH finds a column by the variable's name, so these names and types must match the
        // addColumn calls.
        QFETCH(QString, surface);
        QFETCH(QString, written);
        QFETCH(QString, shown);
        const QString text = painted(surface, written);
        QVERIFY2(showsHonestly(text, shown), qPrintable(text));
    }
};

// QTEST_MAIN creates the application object before the test object, which the widgets inside the
// test class need. The .moc include below supplies the meta-object code for a Q_OBJECT class
// defined in a .cpp file.
QTEST_MAIN(HostileTextSurfacesTest)
#include "hostile_text_surfaces_test.moc"
