/*
 * Builds the texts and JSON for a voice session that fills one section, and applies what the model
 * sends back. The instructions give the model the current tags and description, and the tool
 * definition describes the arguments it may call with. Those arguments are then merged into the
 * caller's tags and description, which can be turned into a write body. Nothing is kept between
 * calls, and only the merge changes its inputs.
 */
#include "app/features/profile_sections/domain/section_voice_script.h"

#include <QJsonArray>

#include <stdexcept>

namespace zorva::section_voice {

namespace {

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

QString instructions(const QString& languageCode, const QString& title, const QStringList& tags,
                     const QString& description)
{
    // No tags gives an empty string, so the model reads "tags: []"; two tags a and b read "tags:
    // [a, b]".
    const QString joined = tags.join(QStringLiteral(", "));
    const QString trimmed = description.trimmed();
    if (languageCode == QLatin1String("ru")) {
        // The parts are joined with + rather than arg(), so a "%1" inside a title, tag or
        // description stays plain text.
        return QStringLiteral("Ты — голосовой ассистент Zorva ID, который помогает заполнить раздел ") + quoted(title)
            + QStringLiteral(" профиля пользователя. Говори только по-русски. Будь краток. Текущее содержимое "
                             "раздела: теги: [")
            + joined + QStringLiteral("], описание: ") + quoted(trimmed.isEmpty() ? QStringLiteral("пусто") : trimmed)
            + QStringLiteral(". Начни разговор — поздоровайся и спроси о содержании этого "
                             "раздела, предложи помощь. Задавай уточняющие вопросы, чтобы лучше понять "
                             "пользователя и заполнить этот раздел. Как только узнаёшь что-то новое — сразу "
                             "вызывай upsert_section, чтобы сохранить. Добавляй новые теги к уже существующим, "
                             "не заменяй их.");
    }
    return QStringLiteral("You are a Zorva ID voice assistant helping fill the ") + quoted(title)
        + QStringLiteral(" section of the user's profile. Speak in the same language as the user. Be concise. "
                         "Current section content: tags: [")
        + joined + QStringLiteral("], description: ") + quoted(trimmed.isEmpty() ? QStringLiteral("empty") : trimmed)
        + QStringLiteral(". Start the conversation — greet and ask about this section's content, offer help. Ask "
                         "clarifying questions to better understand and fill this section. When you learn "
                         "something new — immediately call upsert_section to save. Merge new tags with existing "
                         "ones, don't replace.");
}

OrderedJson toolDefinition(const QString& title, SectionType type)
{
    // One schema value is used twice, for the elements of "items" and for "freeText", so it is
    // passed without being moved.
    OrderedJson stringType = OrderedJson::object();
    stringType.set(QStringLiteral("type"), "string");
    OrderedJson items = OrderedJson::object();
    items.set(QStringLiteral("type"), "array").set(QStringLiteral("items"), stringType);
    OrderedJson properties = OrderedJson::object();
    properties.set(QStringLiteral("items"), std::move(items)).set(QStringLiteral("freeText"), stringType);
    // The schema has no "required" list, so the model may send tags, a text or both;
    // mergeArguments accepts a missing key accordingly.
    OrderedJson parameters = OrderedJson::object();
    parameters.set(QStringLiteral("type"), "object").set(QStringLiteral("properties"), std::move(properties));

    OrderedJson tool = OrderedJson::object();
    tool.set(QStringLiteral("type"), "function")
        .set(QStringLiteral("name"), kToolName)
        .set(QStringLiteral("description"),
             QStringLiteral("Save/update the current section ") + quoted(title) + QStringLiteral(" (type: ")
                 + sectionTypeWire(type) + QStringLiteral("). Merge new items with existing, don't replace."))
        .set(QStringLiteral("parameters"), std::move(parameters));
    return tool;
}

void mergeArguments(const QJsonObject& arguments, QStringList& tags, QString& description)
{
    // An absent key reads as undefined and is treated like null: the tags stay as they are and the
    // text is still looked at.
    const QJsonValue items = arguments.value(QStringLiteral("items"));
    if (!items.isUndefined() && !items.isNull()) {
        if (!items.isArray())
            throw std::runtime_error("items must be a list of texts");
        for (const QJsonValue& item : items.toArray()) {
            if (!item.isString())
                throw std::runtime_error("items must be a list of texts");
            const QString tag = item.toString();
            // The list is searched as it grows, so repeats within one call are dropped too: tags
            // [a] with items [b, b, a] become [a, b].
            if (!tags.contains(tag))
                tags.append(tag);
        }
    }
    const QJsonValue freeText = arguments.value(QStringLiteral("freeText"));
    if (freeText.isUndefined() || freeText.isNull())
        return;
    if (!freeText.isString())
        throw std::runtime_error("freeText must be a text");
    // The new text is not trimmed, so only a text of length zero is skipped.
    const QString text = freeText.toString();
    if (text.isEmpty())
        return;
    // Joining drops the old text's outer blanks: "Likes tea " and "Plays chess" give "Likes tea",
    // a line break, then "Plays chess". A further "tea" changes nothing, as it is already
    // contained, and the description then keeps even its outer blanks.
    const QString current = description.trimmed();
    if (current.isEmpty())
        description = text;
    else if (!current.contains(text))
        description = current + QLatin1Char('\n') + text;
}

// Unlike SectionContent::toJson(), which writes a null "freeText", this leaves the key out when
// the description is blank. An empty tag list is still written as an empty array.
OrderedJson directWriteBody(SectionType type, const QStringList& tags, const QString& description,
                            SectionVisibility visibility)
{
    OrderedJson content = OrderedJson::object();
    content.set(QStringLiteral("items"), tags);
    const QString trimmed = description.trimmed();
    if (!trimmed.isEmpty())
        content.set(QStringLiteral("freeText"), trimmed);
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("type"), sectionTypeWire(type))
        .set(QStringLiteral("content"), std::move(content))
        .set(QStringLiteral("visibility"), sectionVisibilityWire(visibility));
    return body;
}

}  // namespace zorva::section_voice
