/*
 * Pins the tool definitions the assistant model is given and the argument check run before a tool
 * acts. The catalogue tests take fresh lists from the schema functions and read them through small
 * helpers that keep member order, because a QJsonObject would sort the keys and hide an order
 * mistake. Some tests look at the shape of the definitions, others compare serialised bytes.
 * Data-driven tests come as a pair, where the `_data` slot fills the rows and its namesake runs
 * once for each row. No state is shared between tests, so they can run in any order.
 */
#include "app/features/assistant/domain/assistant_tool_catalogue.h"

#include "zorva/build_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace zorva;

namespace {

// A value that is not an object yields an empty list, so a wrong shape shows up as a failed
// comparison of keys and not as a crash.
QStringList keysOf(const OrderedJson& object)
{
    QStringList keys;
    if (const auto* members = object.members()) {
        for (const auto& [key, value] : *members)
            keys << key;
    }
    return keys;
}

// The caller must pass an object, since members() is dereferenced unchecked. The result refers
// into `object`, which has to outlive it. A missing key gives a shared empty value that converts
// to an empty string, array or object, so lookups can be chained.
const OrderedJson& member(const OrderedJson& object, const QString& key)
{
    for (const auto& [name, value] : *object.members()) {
        if (name == key)
            return value;
    }
    static const OrderedJson none;
    return none;
}

// Reads the name at the top level, as the realtime form has it. A completions definition must
// first be unwrapped through its "function" member, or the name comes out empty.
QString nameOf(const OrderedJson& tool) { return member(tool, "name").toJsonValue().toString(); }

// Returns a reference into `tools`, so a caller that keeps the result must keep the vector too. An
// unknown name gives the null value that the translator mode test relies on.
const OrderedJson& toolNamed(const std::vector<OrderedJson>& tools, const QString& name)
{
    for (const OrderedJson& tool : tools) {
        if (nameOf(tool) == name)
            return tool;
    }
    static const OrderedJson none;
    return none;
}

}  // namespace

// The catalogue the model is handed, checked as the wire sees it: names and order, the schema
// shape of every tool, and the exact bytes of a few definitions.
class AssistantToolCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    // The comparison is positional: a tool added, removed or moved in the catalogue needs the same
    // edit at the same place in this list, and a changed total also needs the count below.
    void fullCatalogueHasTheFixedNamesInOrder()
    {
        const QStringList expected{"enter_translator_mode",
                                   "set_preferred_name",
                                   "end_session",
                                   "web_search",
                                   "agent_task",
                                   "messenger_read_recent",
                                   "messenger_reply",
                                   "get_profile",
                                   "update_profile",
                                   "get_sections",
                                   "upsert_section",
                                   "delete_section",
                                   "search_contacts",
                                   "get_conversations",
                                   "get_messages",
                                   "start_call",
                                   "send_message",
                                   "delete_last_own_message",
                                   "get_notes",
                                   "create_note",
                                   "delete_note",
                                   "get_events",
                                   "create_event",
                                   "delete_event",
                                   "get_contacts",
                                   "send_contact_request",
                                   "get_contact_requests",
                                   "respond_contact_request",
                                   "delete_contact",
                                   "block_contact",
                                   "get_call_history",
                                   "get_sessions",
                                   "terminate_session",
                                   "create_group",
                                   "manage_group_members",
                                   "get_tenants",
                                   "get_kyc_status",
                                   "react_to_message",
                                   "forward_message",
                                   "get_settings",
                                   "set_theme",
                                   "set_language",
                                   "set_biometric",
                                   "ask_analyst",
                                   "get_analyst_result",
                                   "get_balance",
                                   "get_packages",
                                   "list_recent_transactions",
                                   "toggle_feature",
                                   "get_release_notes",
                                   "check_mail",
                                   "read_mail",
                                   "send_mail",
                                   "create_mail_app_password"};
        QStringList names;
        for (const OrderedJson& tool : assistantToolSchemas(false))
            names << nameOf(tool);
        // Checked before the names, so a missing or extra tool is reported as a plain count.
        QCOMPARE(names.size(), 54);
        QCOMPARE(names, expected);
    }

    // Every definition and parameter keeps the wire's member order, and "required" appears only
    // where a parameter is required, or as the wallet's empty list.
    void everyToolHasTheSchemaShape()
    {
        const QStringList emptyRequired{"get_balance", "get_packages", "list_recent_transactions"};
        for (const OrderedJson& tool : assistantToolSchemas(false)) {
            const QString name = nameOf(tool);
            // The list is in parentheses because the preprocessor does not treat braces as
            // grouping, and its commas would otherwise split the macro's arguments.
            QCOMPARE(keysOf(tool), (QStringList{"type", "name", "description", "parameters"}));
            QCOMPARE(member(tool, "type").toJsonValue().toString(), QStringLiteral("function"));
            QVERIFY2(!member(tool, "description").toJsonValue().toString().isEmpty(), qPrintable(name));

            const OrderedJson& parameters = member(tool, "parameters");
            const QStringList parameterKeys = keysOf(parameters);
            QCOMPARE(parameterKeys.mid(0, 2), (QStringList{"type", "properties"}));
            QCOMPARE(member(parameters, "type").toJsonValue().toString(), QStringLiteral("object"));
            // This copy loses the wire order and serves only to look up required names. The loop
            // over the parameters further down walks the ordered members instead.
            const QJsonObject properties = member(parameters, "properties").toJsonValue().toObject();
            if (emptyRequired.contains(name)) {
                // The key count is what tells an empty "required" list from an absent one, because
                // a missing member also converts to an empty array in the next check.
                QCOMPARE(parameterKeys.size(), 3);
                QCOMPARE(member(parameters, "required").toJsonValue().toArray(), QJsonArray());
            } else if (parameterKeys.size() == 3) {
                // A third key on any other tool has to be a "required" list with at least one
                // entry, and each entry must name a declared property. A misspelt entry would ask
                // the model for a parameter that does not exist.
                const QJsonArray required = member(parameters, "required").toJsonValue().toArray();
                QVERIFY2(!required.isEmpty(), qPrintable(name));
                for (const QJsonValue& key : required)
                    QVERIFY2(properties.contains(key.toString()), qPrintable(name));
            } else {
                QCOMPARE(parameterKeys.size(), 2);
            }

            for (const auto& [key, schema] : *member(parameters, "properties").members()) {
                const QStringList order = keysOf(schema);
                const QString type = member(schema, "type").toJsonValue().toString();
                // value(0) gives an empty string when the schema has no keys, so the check fails
                // with the tool and parameter name where indexing would assert.
                QVERIFY2(order.value(0) == "type", qPrintable(name + "." + key));
                // Only the first two keys are fixed, as a description may follow: `memberIds` of
                // create_group has "type", "items", "description".
                if (type == "array")
                    QCOMPARE(order.mid(0, 2), (QStringList{"type", "items"}));
                QVERIFY2(QStringList({"string", "integer", "boolean", "array"}).contains(type),
                         qPrintable(name + "." + key));
            }
        }
    }

    // Rows give the required names in the order the catalogue lists them. The wallet tools do not
    // fit here: they carry an empty "required" list, while an empty list in a row means that the
    // member is absent.
    void requiredListsFollowTheParameters_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("required");  // empty: no "required" member
        QTest::newRow("send_mail") << "send_mail" << QStringList{"text"};
        QTest::newRow("create_event") << "create_event" << QStringList{"title", "type", "startAt"};
        QTest::newRow("upsert_section") << "upsert_section" << QStringList{"type"};
        QTest::newRow("messenger_reply") << "messenger_reply" << QStringList{"notification_key", "text"};
        QTest::newRow("manage_group_members")
            << "manage_group_members" << QStringList{"conversationId", "userId", "action"};
        QTest::newRow("update_profile, nothing required") << "update_profile" << QStringList{};
        QTest::newRow("get_profile, no parameters") << "get_profile" << QStringList{};
    }

    void requiredListsFollowTheParameters()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, required);
        // Held in a local because `parameters` below refers into it; calling the function inside
        // that expression would leave the reference dangling.
        const std::vector<OrderedJson> tools = assistantToolSchemas(false);
        const OrderedJson& parameters = member(toolNamed(tools, tool), "parameters");
        if (required.isEmpty()) {
            QVERIFY(!keysOf(parameters).contains("required"));
            return;
        }
        QStringList names;
        for (const QJsonValue& name : member(parameters, "required").toJsonValue().toArray())
            names << name.toString();
        // Compares order as well as content, so for create_event "title", "type", "startAt" must
        // come in just that sequence.
        QCOMPARE(names, required);
    }

    // The bytes the session configuration and the chat turns carry.
    void definitionsMatchTheirWireBytes_data()
    {
        QTest::addColumn<bool>("completions");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("bytes");
        // The only row in the completions form. It covers both the "function" wrapper and a tool
        // without parameters that still sends `"required":[]`.
        QTest::newRow("get_balance, completions form")
            << true << "get_balance"
            << QByteArray(
                   R"({"type":"function","function":{"name":"get_balance","description":"Получить текущий баланс )"
                   R"(ZRV-кошелька пользователя в μZRV","parameters":{"type":"object","properties":{},"required":[]}}})");
        // The emoji piece is an ordinary literal because a raw one would keep each \x escape as
        // typed text, so its quotes are escaped by hand. The selector's three bytes follow the
        // heart's directly; losing them would look much the same on screen but change the bytes
        // sent.
        QTest::newRow("react_to_message, heart with its variation selector")
            << false << "react_to_message"
            << QByteArray(R"({"type":"function","name":"react_to_message","description":"Add an emoji reaction to a )"
                          R"(message in a conversation.","parameters":{"type":"object","properties":{"conversationId":)"
                          R"({"type":"string"},"messageId":{"type":"string"},"emoji":{"type":"string","description":)"
                          "\"Emoji character, e.g. \xF0\x9F\x91\x8D \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x98\x82\"}},"
                          R"("required":["conversationId","messageId","emoji"]}})");
        // Two parameters here share their names with schema keywords. In
        // `"items":{"type":"array","items":{"type":"string"}}` the outer "items" is the parameter
        // and the inner one describes its elements.
        QTest::newRow("upsert_section, enums and a list of texts")
            << false << "upsert_section"
            << QByteArray(
                   R"({"type":"function","name":"upsert_section","description":"Create or update a profile )"
                   R"(section. Merge new items with existing ones. Types: VALUES, WORLDVIEW, SKILLS, INTERESTS, )"
                   R"(DESIRES, BACKGROUND, LIKES, DISLIKES.","parameters":{"type":"object","properties":{"type":)"
                   R"({"type":"string","enum":["VALUES","WORLDVIEW","SKILLS","INTERESTS","DESIRES","BACKGROUND",)"
                   R"("LIKES","DISLIKES"]},"items":{"type":"array","items":{"type":"string"}},"freeText":)"
                   R"({"type":"string"},"visibility":{"type":"string","enum":["PUBLIC","CONTACTS","PRIVATE"]}},)"
                   R"("required":["type"]}})");
        // Shows that the description of a list comes after "items" and outside the element schema.
        QTest::newRow("create_group, a described list")
            << false << "create_group"
            << QByteArray(R"({"type":"function","name":"create_group","description":"Create a new group chat with )"
                          R"(the given name and members.","parameters":{"type":"object","properties":{"name":{"type":)"
                          R"("string","description":"Group name"},"memberIds":{"type":"array","items":{"type":)"
                          R"("string"},"description":"Array of userIds to add to the group"}},"required":["name",)"
                          R"("memberIds"]}})");
    }

    void definitionsMatchTheirWireBytes()
    {
        QFETCH(bool, completions);
        QFETCH(QString, tool);
        QFETCH(QByteArray, bytes);
        const std::vector<OrderedJson> tools =
            completions ? assistantToolSchemasForCompletions() : assistantToolSchemas(false);
        // Stays empty when no definition has the wanted name, so a missing tool fails the final
        // comparison.
        QByteArray found;
        for (const OrderedJson& definition : tools) {
            // Only the name lookup goes through the wrapper. The bytes are taken from the whole
            // definition, so the wrapper is compared too.
            const OrderedJson& named = completions ? member(definition, "function") : definition;
            if (nameOf(named) == tool)
                found = definition.toJson();
        }
        QCOMPARE(found, bytes);
    }

    void translatorModeOffersOnlyTheWayOut()
    {
        const std::vector<OrderedJson> tools = assistantToolSchemas(true);
        // A failed QCOMPARE returns from the test, so front() below is never reached on an empty
        // list.
        QCOMPARE(tools.size(), std::size_t(1));
        QCOMPARE(tools.front().toJson(),
                 QByteArray(R"({"type":"function","name":"exit_translator_mode","description":"Exit translator mode. )"
                            R"(Call ONLY when you hear one of the exit phrases listed in your instructions. Never )"
                            R"(call otherwise.","parameters":{"type":"object","properties":{}}})"));
        // The exit tool exists only in the translator list; the 54 tools of the full catalogue do
        // not include it.
        QVERIFY(toolNamed(assistantToolSchemas(false), "exit_translator_mode").isNull());
    }

    // The completions form wraps each realtime definition's name, description and parameters,
    // byte for byte, in the same order.
    void completionsFormWrapsEachRealtimeDefinition()
    {
        const std::vector<OrderedJson> realtime = assistantToolSchemas(false);
        const std::vector<OrderedJson> completions = assistantToolSchemasForCompletions();
        // Equal sizes are needed before the loop, which indexes both lists with one counter.
        QCOMPARE(completions.size(), realtime.size());
        const QByteArray head = R"({"type":"function",)";
        for (std::size_t i = 0; i < realtime.size(); ++i) {
            const QByteArray inner = realtime[i].toJson();
            QVERIFY(inner.startsWith(head));
            // Cutting `head` off leaves `"name":...,"parameters":{...}}`, whose last brace closed
            // the realtime definition. That brace now closes the "function" object, and the added
            // one closes the outer object.
            QCOMPARE(completions[i].toJson(), head + R"("function":{)" + inner.mid(head.size()) + "}");
        }
    }

    // The mail tools name the mailbox on the build's own mail domain.
    void mailToolsNameTheBuildsDomain()
    {
        // Passes the length along with the pointer, so the conversion does not depend on a
        // terminating zero.
        const QString domain = QString::fromUtf8(build::kMailDomain.data(), qsizetype(build::kMailDomain.size()));
        const std::vector<OrderedJson> tools = assistantToolSchemas(false);
        for (const char* tool : {"check_mail", "send_mail"}) {
            const QString description = member(toolNamed(tools, tool), "description").toJsonValue().toString();
            // The "@" before and the space after pin the whole domain; a longer domain that merely
            // begins with this one does not match.
            QVERIFY2(description.contains("@" + domain + " "), qPrintable(description));
        }
        // The tail holds Cyrillic sample phrases, so it is decoded from UTF-8 explicitly before
        // comparing.
        QVERIFY(member(toolNamed(tools, "check_mail"), "description")
                    .toJsonValue()
                    .toString()
                    .endsWith(QString::fromUtf8("mailbox: returns the latest inbox emails (from, subject, date, seen, "
                                                "uid). Call when user asks \"проверь почту\", \"есть новые письма?\", "
                                                "\"check my mail\".")));
    }

    // The rules the catalogue puts on ids and language codes, at their edges; every other
    // parameter is held to its type and allowed values.
    void argumentsAreCheckedAgainstTheCatalogue_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("problem");  // empty: none
        // This row and the next sit on either side of the limit: 200 characters pass and 201 are
        // refused.
        QTest::newRow("id of 200 characters") << "delete_note" << QJsonObject{{"noteId", QString(200, 'n')}} << "";
        QTest::newRow("id of 201 characters")
            << "delete_note" << QJsonObject{{"noteId", QString(201, 'n')}} << "Invalid argument noteId: expected an id";
        // Punctuation that has a meaning in URLs is allowed in an id, so passing this check does
        // not make an id ready to be put into a path unescaped.
        QTest::newRow("id with slash and question mark") << "delete_note" << QJsonObject{{"noteId", "a/b?c"}} << "";
        QTest::newRow("id with a tab") << "delete_note" << QJsonObject{{"noteId", "a\tb"}}
                                       << "Invalid argument noteId: expected an id";
        // The character is invisible when printed, yet counts as a format character and makes the
        // id invalid.
        QTest::newRow("id with a zero-width space")
            << "delete_note" << QJsonObject{{"noteId", QStringLiteral("a\u200Bb")}}
            << "Invalid argument noteId: expected an id";
        // Each element of a list is checked, not just the first: "u1" is fine and the second id
        // fails. The message names the parameter and not the element.
        QTest::newRow("member id with a right-to-left mark")
            << "create_group" << QJsonObject{{"name", "G"}, {"memberIds", QJsonArray{"u1", QStringLiteral("u\u200F2")}}}
            << "Invalid argument memberIds: expected a list of ids";
        // Both upper and lower case are accepted.
        QTest::newRow("language code") << "enter_translator_mode" << QJsonObject{{"lang_a", "RU"}, {"lang_b", "zh"}}
                                       << "";
        // `lang_b` is left out here and in no way reported, since an absent argument is not this
        // check's concern.
        QTest::newRow("three letters") << "enter_translator_mode" << QJsonObject{{"lang_a", "rus"}}
                                       << "Invalid argument lang_a: expected a two-letter ISO 639-1 language code";
        // Two characters long and still refused, so the rule is about Latin letters and not length
        // alone.
        QTest::newRow("not latin letters") << "enter_translator_mode" << QJsonObject{{"lang_b", QStringLiteral("ру")}}
                                           << "Invalid argument lang_b: expected a two-letter ISO 639-1 language code";
        QTest::newRow("null is absent") << "set_language" << QJsonObject{{"language", QJsonValue::Null}} << "";
        // Text that reads as a number is not converted; the JSON type itself has to match.
        QTest::newRow("integer as text") << "get_notes" << QJsonObject{{"limit", "5"}}
                                         << "Invalid argument limit: expected an integer";
        QTest::newRow("a tool of nobody's") << "start_the_reactor" << QJsonObject{{"x", 1}} << "";
    }
    void argumentsAreCheckedAgainstTheCatalogue()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, problem);
        // No problem becomes an empty string, which equals the "" of the passing rows because
        // QString treats null and empty text as equal.
        QCOMPARE(assistantToolArgumentProblem(tool, arguments).value_or(QString()), problem);
    }
};

// Runs without an application object, which suffices because nothing here needs an event loop. The
// moc include that follows is required as the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(AssistantToolCatalogueTest)
#include "assistant_tool_catalogue_test.moc"
