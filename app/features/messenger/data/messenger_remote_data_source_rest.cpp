/*
 * Turns each REST operation of the messenger into one HTTP request and its JSON answer into
 * entities, plain objects or ids. Path helpers escape the ids, and small decoders, most of them
 * handed to the client along with the request, check the answer's shape. Some decoders are strict
 * and fail the whole call on one wrong item, others skip what they cannot use, so the choice of
 * decoder decides what a caller sees. The conversation list alone is fetched as bytes and split
 * into items by hand on a worker. Arguments are taken by value because a coroutine may outlive the
 * caller's own strings while it waits.
 */
#include "app/core/api/dio_client.h"
#include "app/core/realtime/realtime_session.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"
#include "app/core/utils/url_escape.h"
#include "app/features/messenger/data/messenger_events.h"
#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cctype>

namespace zorva {

namespace {

// "/messenger/conversations/<id>" followed by `rest`, the id escaped.
QString conversationPath(const QString& conversationId, const QString& rest = {})
{
    // Only the id is escaped here; `rest` is appended as it stands, so a caller that puts another
    // id into it must escape that one itself, as removeGroupMember does.
    return QStringLiteral("/messenger/conversations/") + escapePathSegment(conversationId) + rest;
}

QString channelPath(const QString& channelId, const QString& rest = {})
{
    // Same rule as conversationPath: the id is escaped, `rest` is not.
    return QStringLiteral("/messenger/channels/") + escapePathSegment(channelId) + rest;
}

// A list answer: must be a JSON list whose every item is an object, each read by the type's reader.
template <typename T> std::vector<T> listOf(const QJsonValue& body)
{
    // An empty list is a valid answer and gives an empty vector; only a body of another type fails
    // here.
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("response body: expected a list"));
    const QJsonArray items = body.toArray();
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(items.size()));
    for (const auto& item : items)
        out.push_back(T::fromJson(jsonObject(item, QStringLiteral("response item"))));
    return out;
}

// Where the value that starts at `at` ends (one past its last byte), or -1 when the text breaks off.
// Only brackets and strings are followed: what lies between is checked by the parser later.
qsizetype endOfValue(const QByteArray& bytes, qsizetype at)
{
    // Example: in {"a":"]"},2 read from 0, the brace makes the depth 1, the bracket at 6 is passed
    // over as string content, and the brace at 8 brings the depth back to 0. The result is 9, the
    // index of the comma.
    const char* text = bytes.constData();
    const qsizetype size = bytes.size();
    int depth = 0;
    bool inText = false;
    for (qsizetype i = at; i < size; ++i) {
        const char ch = text[i];
        if (inText) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            // If the text stops right there, `inText` stays true and the result is -1.
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                inText = false;
            // A string that is itself the value ends at its closing quote; one inside an object or
            // list does not end the value.
            if (!inText && depth == 0)
                return i + 1;
            continue;
        }
        switch (ch) {
        case '"': inText = true; break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
            // A closing bracket at depth 0 belongs to the surrounding list, so in [5] the value
            // starting at 1 ends at 2, before the bracket. Kinds of brackets are not matched
            // against each other: {] counts as closed here and is refused by the parser.
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
            break;
        case ',':
            // Ends a bare value such as a number. Commas deeper down separate members of the value
            // itself.
            if (depth == 0)
                return i;
            break;
        default: break;
        }
    }
    // A bare value may run to the end of the bytes; an open bracket or string means the text was
    // cut off.
    return depth == 0 && !inText ? size : -1;
}

// The texts that repeat across a list (people in many groups, the user's own id, types, roles) kept
// once: thousands of conversations name the same few thousand people.
class TextPool {
public:
    // QString shares its buffer between copies, so assigning the pooled text drops the duplicate
    // just decoded. The entities keep the shared buffer alive after the pool is gone.
    void keep(QString& text)
    {
        if (text.isEmpty())
            return;
        const auto it = pool_.constFind(text);
        if (it != pool_.cend())
            text = *it;
        else
            pool_.insert(text);
    }
    // An unset value stays unset, so the difference between missing and empty text is kept.
    void keep(std::optional<QString>& text)
    {
        if (text)
            keep(*text);
    }
    void keep(QStringList& texts)
    {
        // Iterates by non-const reference, since each element has to be replaced in place by its
        // pooled copy.
        for (QString& text : texts)
            keep(text);
    }

private:
    QSet<QString> pool_;
};

// The conversation list, read item by item from the answer's bytes: a list of thousands never
// stands as one parsed document beside its entities (several times the answer's size), and the
// texts it repeats are kept once. Anything but a JSON list of objects fails as a whole.
std::vector<ConversationEntity> conversationsOf(const QByteArray& bytes)
{
    // Used for every break in the list's syntax. An item that is well formed but not an object
    // fails in jsonObject instead, with an error naming the item.
    const auto notAList = [] { return JsonDecodeError(QStringLiteral("response body: expected a list")); };
    // The cast matters: std::isspace is undefined for negative values, which a plain char can
    // hold. The result may equal the size, so callers compare it before reading a byte.
    const auto skipSpace = [&bytes](qsizetype i) {
        while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes.at(i))))
            ++i;
        return i;
    };
    qsizetype i = skipSpace(0);
    if (i == bytes.size() || bytes.at(i) != '[')
        throw notAList();
    i = skipSpace(i + 1);
    std::vector<ConversationEntity> out;
    TextPool pool;
    bool first = true;
    while (true) {
        if (i == bytes.size())
            throw notAList();
        // A closing bracket is accepted here only straight after the opening one. In [{},] the
        // loop comes back with `first` false, endOfValue returns the bracket's own index, and the
        // check below refuses the trailing comma.
        if (bytes.at(i) == ']' && first)
            break;
        const qsizetype end = endOfValue(bytes, i);
        // Covers both -1 for a value that breaks off and an empty value, as between the commas of
        // [{},,{}].
        if (end <= i)
            throw notAList();
        // A view into `bytes` without a copy; it must not outlive them, which holds because it
        // ends with this round of the loop.
        const QByteArray item = QByteArray::fromRawData(bytes.constData() + i, end - i);
        QJsonParseError error{};
        QJsonValue value;
        // QJsonDocument::fromJson is given an object or a list directly; other values need the
        // brackets added below to form a document.
        if (item.startsWith('{') || item.startsWith('[')) {
            const QJsonDocument doc = QJsonDocument::fromJson(item, &error);
            if (error.error != QJsonParseError::NoError)
                throw notAList();
            value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        } else {
            // A bare value: read in brackets, only to name it in the error.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + item + "]", &error);
            // Catches text that endOfValue lets through, since it follows only brackets and
            // strings: 1 2 is taken as one value there and fails to parse here.
            if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
                throw notAList();
            value = doc.array().at(0);
        }
        // A list, number, string or null among the items throws here, and the entities read so far
        // are discarded with it.
        ConversationEntity c = ConversationEntity::fromJson(jsonObject(value, QStringLiteral("response item")));
        // Lets go of the parsed item before the vector may grow, so that its JSON does not add to
        // the memory in use at that moment.
        value = QJsonValue();
        // Only fields likely to repeat between conversations go through the pool; pooling a unique
        // text would cost a set entry and save nothing.
        pool.keep(c.participantIds);
        pool.keep(c.type);
        pool.keep(c.myRole);
        pool.keep(c.lastMessageSenderId);
        pool.keep(c.lastMessageSenderName);
        pool.keep(c.otherUserId);
        pool.keep(c.otherUserName);
        pool.keep(c.otherUserStatus);
        out.push_back(std::move(c));
        first = false;
        // After an item only a comma or the closing bracket may follow; the bytes running out here
        // means the list was never closed.
        i = skipSpace(end);
        if (i == bytes.size())
            throw notAList();
        if (bytes.at(i) == ']')
            break;
        if (bytes.at(i) != ',')
            throw notAList();
        i = skipSpace(i + 1);
    }
    // Both ways out of the loop leave `i` on the closing bracket. Only white space may come after
    // it, so [] x fails.
    if (skipSpace(i + 1) != bytes.size())
        throw notAList();
    // The number of items is not known beforehand, so the vector grew by steps and may hold unused
    // capacity.
    out.shrink_to_fit();
    return out;
}

template <typename T> T one(const QJsonValue& body)
{
    // Passed to the client as the decoder of a single-entity answer; an answer that is not an
    // object is an error, never a default entity.
    return T::fromJson(jsonObject(body, QStringLiteral("response body")));
}

// The strict decoder for answers handed on unparsed: callers may rely on getting an object, though
// not on any key in it.
QJsonObject objectOf(const QJsonValue& body) { return jsonObject(body, QStringLiteral("response body")); }

// Strict counterpart of objectsIn: one item that is not an object fails the whole list, and
// `context` names the place in the error.
QList<QJsonObject> objectsOf(const QJsonArray& items, const QString& context)
{
    QList<QJsonObject> out;
    out.reserve(items.size());
    for (const auto& item : items)
        out.append(jsonObject(item, context));
    return out;
}

QList<QJsonObject> objectListOf(const QJsonValue& body)
{
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("response body: expected a list"));
    return objectsOf(body.toArray(), QStringLiteral("response item"));
}

// The objects of a list answer, others left out; an answer that is not a list gives none.
QList<QJsonObject> objectsIn(const QJsonValue& body)
{
    QList<QJsonObject> out;
    // toArray gives an empty list for any other type, so a caller that must tell a wrong answer
    // from an empty one has to check isArray first, as searchMessages does.
    for (const QJsonValue& item : body.toArray())
        if (item.isObject())
            out << item.toObject();
    return out;
}

// The "conversationId" of an answer that opened a conversation; empty when it names none.
QString openedConversationId(const QJsonValue& body)
{
    // Each step falls back to an empty value, so a null body, a missing key and an id that is not
    // a string all end as an empty string.
    return body.toObject().value(QStringLiteral("conversationId")).toString();
}

// The list under `key` of an object answer; missing or null is empty, anything else a type error.
QJsonArray listUnder(const QJsonValue& body, const QString& key)
{
    // objectOf runs first, so a body that is not an object fails before the key is looked up.
    return JsonReader(objectOf(body), QStringLiteral("response body")).array(key);
}

}  // namespace

MessengerRemoteDataSource::MessengerRemoteDataSource(DioClient& dio, RealtimeSession& session, MessengerEvents& events,
                                                     Clock& clock, QObject* parent)
    : QObject(parent), dio_(dio), session_(&session), clock_(clock)
{
    // Comes last, when the session pointer and the clock are already set.
    initConnection(events);
}

MessengerRemoteDataSource::MessengerRemoteDataSource(DioClient& dio, RealtimeSession& session, Clock& clock,
                                                     QObject* parent)
    : QObject(parent), dio_(dio), session_(&session), clock_(clock)
{
    // The decoder gets this object as its parent, which ties its lifetime to the source.
    initConnection(*new MessengerEvents(session, this));
}

MessengerRemoteDataSource::~MessengerRemoteDataSource() = default;

QCoro::Task<std::vector<ConversationEntity>> MessengerRemoteDataSource::getConversations()
{
    // Thousands of conversations take longer to read than a frame lasts: read on a worker.
    const QByteArray bytes = co_await dio_.getBytes(QStringLiteral("/messenger/conversations"));
    // The lambda holds its own reference to the bytes and touches no member, so the worker does
    // not depend on this object while it parses.
    auto read = [bytes] { return conversationsOf(bytes); };
    std::vector<ConversationEntity> list = co_await runOffUiThread(std::move(read));
    co_return list;
}

QCoro::Task<ConversationEntity> MessengerRemoteDataSource::createConversation(QString participantId)
{
    const QJsonObject body{{QStringLiteral("participantId"), participantId}};
    co_return co_await dio_.post<ConversationEntity>(QStringLiteral("/messenger/conversations"), body,
                                                     one<ConversationEntity>);
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::getMessages(QString conversationId, std::optional<QString> cursor,
                                                                std::optional<QString> topicId)
{
    QueryParams query;
    // An unset cursor or topic leaves its key out of the query; a set but empty one is still
    // added.
    if (cursor)
        query.append({QStringLiteral("cursor"), *cursor});
    if (topicId)
        query.append({QStringLiteral("topicId"), *topicId});
    co_return co_await dio_.get<QJsonObject>(conversationPath(conversationId, QStringLiteral("/messages")), query,
                                             objectOf);
}

QCoro::Task<QString> MessengerRemoteDataSource::getOrCreateSavedConversation()
{
    const QJsonValue body = co_await dio_.post(QStringLiteral("/messenger/saved"), QJsonObject());
    const QJsonValue id = body.isObject() ? body.toObject().value(QStringLiteral("conversationId")) : QJsonValue();
    // Unlike openAnalystConversation, a missing id is an error here, so the caller never gets an
    // empty id in its place.
    if (!id.isString())
        throw JsonDecodeError(QStringLiteral("SAVED conversation: missing conversationId in response"));
    co_return id.toString();
}

QCoro::Task<QList<QJsonObject>> MessengerRemoteDataSource::searchMessages(QString query)
{
    const QueryParams params{{QStringLiteral("q"), query}};
    const QJsonValue body = co_await dio_.get(QStringLiteral("/messenger/messages/search"), params);
    // Checked here because objectsIn would turn a wrong answer into an empty result that looks
    // like no matches.
    if (!body.isArray())
        throw JsonDecodeError(QStringLiteral("response body: expected a list"));
    co_return objectsIn(body);
}

QCoro::Task<QString> MessengerRemoteDataSource::openAnalystConversation()
{
    // Does not throw when the answer names no conversation; the caller has to test the id for
    // being empty before using it.
    co_return openedConversationId(co_await dio_.post(QStringLiteral("/messenger/ai-analyst")));
}

QCoro::Task<QString> MessengerRemoteDataSource::openInformerConversation()
{
    co_return openedConversationId(co_await dio_.post(QStringLiteral("/informer-bot")));
}

QCoro::Task<QList<QJsonObject>> MessengerRemoteDataSource::getTopics(QString conversationId)
{
    // An empty result can mean either no topics or an answer that was not a list.
    co_return objectsIn(co_await dio_.get(conversationPath(conversationId, QStringLiteral("/topics"))));
}

QCoro::Task<SyncResult> MessengerRemoteDataSource::sync(std::optional<QString> cursor)
{
    QueryParams query{{QStringLiteral("limit"), QStringLiteral("200")}};
    if (cursor)
        query.append({QStringLiteral("cursor"), *cursor});
    // Uses the raw client, so the body is decoded here. Moving this to `dio_.get` would change the
    // type of failure that callers of sync have to catch.
    const HttpResponse response =
        co_await dio_.rawClient().request("GET", QStringLiteral("/messenger/sync"), RequestBody(), query);
    // An empty answer is an empty page.
    co_return SyncResult::fromJson(response.data.isNull() ? QJsonObject{} : objectOf(response.data));
}

QCoro::Task<std::vector<ConversationReadState>> MessengerRemoteDataSource::fetchReadState()
{
    const QJsonValue body = co_await dio_.get(QStringLiteral("/messenger/read-state"));
    std::vector<ConversationReadState> states;
    // A missing or null list gives no states, but one item that is not an object fails the whole
    // call.
    for (const auto& item : listUnder(body, QStringLiteral("conversations")))
        states.push_back(ConversationReadState::fromJson(jsonObject(item, QStringLiteral("conversations"))));
    co_return states;
}

QCoro::Task<QList<QJsonObject>> MessengerRemoteDataSource::fetchConversationReadState(QString conversationId)
{
    const QJsonValue body = co_await dio_.get(conversationPath(conversationId, QStringLiteral("/read-state")));
    co_return objectsOf(listUnder(body, QStringLiteral("participants")), QStringLiteral("participants"));
}

QCoro::Task<std::vector<UserSearchEntity>> MessengerRemoteDataSource::searchUsers(QString query)
{
    const QueryParams params{{QStringLiteral("q"), query}};
    co_return co_await dio_.get<std::vector<UserSearchEntity>>(QStringLiteral("/messenger/users/search"), params,
                                                               listOf<UserSearchEntity>);
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::checkContact(QString userId)
{
    // The id is escaped by hand, as the path helpers cover only conversations and channels.
    co_return co_await dio_.get<QJsonObject>(QStringLiteral("/messenger/contacts/check/") + escapePathSegment(userId),
                                             QueryParams(), objectOf);
}

QCoro::Task<QList<QJsonObject>> MessengerRemoteDataSource::getContactRequests()
{
    co_return co_await dio_.get<QList<QJsonObject>>(QStringLiteral("/messenger/contacts/requests"), QueryParams(),
                                                    objectListOf);
}

QCoro::Task<QList<QJsonObject>> MessengerRemoteDataSource::getSentContactRequests()
{
    co_return co_await dio_.get<QList<QJsonObject>>(QStringLiteral("/messenger/contacts/requests/sent"), QueryParams(),
                                                    objectListOf);
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::sendContactRequest(QString receiverId)
{
    const QJsonObject body{{QStringLiteral("receiverId"), receiverId}};
    co_return co_await dio_.post<QJsonObject>(QStringLiteral("/messenger/contacts/request"), body, objectOf);
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::acceptContactRequest(QString requestId)
{
    // The id is escaped before the action is appended, so the slash in front of "accept" stays a
    // separator. The answer must be an object, even when it names no conversation.
    co_return co_await dio_.patch<QJsonObject>(QStringLiteral("/messenger/contacts/requests/")
                                                   + escapePathSegment(requestId) + QStringLiteral("/accept"),
                                               QJsonObject(), objectOf);
}

QCoro::Task<> MessengerRemoteDataSource::rejectContactRequest(QString requestId)
{
    // The answer's body is not looked at, while acceptContactRequest needs an object.
    co_await dio_.patch(QStringLiteral("/messenger/contacts/requests/") + escapePathSegment(requestId)
                            + QStringLiteral("/reject"),
                        QJsonObject());
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::muteConversation(QString conversationId,
                                                                     std::optional<int> durationMinutes)
{
    QJsonObject body;
    // 60 sends {"duration":60} and no value sends {}. A zero counts as given and is sent, so it is
    // not the way to ask for an unlimited mute.
    if (durationMinutes)
        body.insert(QStringLiteral("duration"), *durationMinutes);
    co_return co_await dio_.post<QJsonObject>(conversationPath(conversationId, QStringLiteral("/mute")), body,
                                              objectOf);
}

QCoro::Task<> MessengerRemoteDataSource::unmuteConversation(QString conversationId)
{
    co_await dio_.post(conversationPath(conversationId, QStringLiteral("/unmute")), QJsonObject());
}

QCoro::Task<ConversationEntity> MessengerRemoteDataSource::createGroupConversation(QString name,
                                                                                   QStringList participantIds)
{
    // Name is set before the ids and keeps that place in the body. The body is moved into the
    // request and must not be used after it.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("name"), name).set(QStringLiteral("participantIds"), participantIds);
    co_return co_await dio_.post<ConversationEntity>(QStringLiteral("/messenger/conversations/group"), std::move(body),
                                                     one<ConversationEntity>);
}

QCoro::Task<> MessengerRemoteDataSource::updateGroupInfo(QString conversationId, GroupInfoChange change)
{
    // Sends only the fields that are set: a change holding just the name "Team" goes out as
    // {"name":"Team"}, leaving the others unmentioned. With nothing set the request is still made,
    // with an empty object.
    OrderedJson body = OrderedJson::object();
    if (change.name)
        body.set(QStringLiteral("name"), *change.name);
    if (change.avatarUrl)
        body.set(QStringLiteral("avatarUrl"), *change.avatarUrl);
    if (change.description)
        body.set(QStringLiteral("description"), *change.description);
    if (change.slowMode)
        body.set(QStringLiteral("slowMode"), *change.slowMode);
    if (change.topicsEnabled)
        body.set(QStringLiteral("topicsEnabled"), *change.topicsEnabled);
    if (change.autoDeleteDays)
        body.set(QStringLiteral("autoDeleteDays"), *change.autoDeleteDays);
    co_await dio_.patch(conversationPath(conversationId), std::move(body));
}

QCoro::Task<> MessengerRemoteDataSource::deleteGroup(QString conversationId)
{
    // The same path as updateGroupInfo; only the HTTP method tells a deletion from an edit.
    co_await dio_.del(conversationPath(conversationId));
}

QCoro::Task<> MessengerRemoteDataSource::leaveGroup(QString conversationId)
{
    co_await dio_.post(conversationPath(conversationId, QStringLiteral("/leave")), QJsonObject());
}

QCoro::Task<std::vector<GroupMemberEntity>> MessengerRemoteDataSource::getGroupMembers(QString conversationId)
{
    co_return co_await dio_.get<std::vector<GroupMemberEntity>>(
        conversationPath(conversationId, QStringLiteral("/members")), QueryParams(), listOf<GroupMemberEntity>);
}

QCoro::Task<> MessengerRemoteDataSource::addGroupMembers(QString conversationId, QStringList userIds)
{
    // All users go in one request; an empty list is sent as an empty JSON list rather than being
    // held back.
    const QJsonObject body{{QStringLiteral("userIds"), QJsonArray::fromStringList(userIds)}};
    co_await dio_.post(conversationPath(conversationId, QStringLiteral("/members")), body);
}

QCoro::Task<> MessengerRemoteDataSource::removeGroupMember(QString conversationId, QString userId)
{
    // The user id is escaped here because conversationPath takes its second argument as it stands.
    co_await dio_.del(conversationPath(conversationId, QStringLiteral("/members/") + escapePathSegment(userId)));
}

QCoro::Task<> MessengerRemoteDataSource::changeGroupMemberRole(QString conversationId, QString userId, QString role)
{
    // The role is passed on unchecked, so an unknown name is left to the server to judge.
    const QJsonObject body{{QStringLiteral("role"), role}};
    co_await dio_.patch(
        conversationPath(conversationId,
                         QStringLiteral("/members/") + escapePathSegment(userId) + QStringLiteral("/role")),
        body);
}

QCoro::Task<std::optional<QString>> MessengerRemoteDataSource::createChannel(QString name, QString description)
{
    // Keeps name ahead of description in the body; a QJsonObject would sort its keys and swap
    // them.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("name"), name);
    body.set(QStringLiteral("description"), description);
    const QJsonValue answer = co_await dio_.post<QJsonValue>(QStringLiteral("/messenger/channels"), std::move(body));
    const QJsonValue id = answer.toObject().value(QStringLiteral("id"));
    // {"id":"c7"} gives "c7", while {"id":7}, an empty id or an answer that is not an object gives
    // none. The request itself went through in those cases, so none does not mean that creating
    // failed.
    if (!id.isString() || id.toString().isEmpty())
        co_return std::nullopt;
    co_return id.toString();
}

QCoro::Task<std::vector<ChannelSummary>> MessengerRemoteDataSource::listChannels(QString query)
{
    // Asks for the first 20 channels with a fixed offset, so there is no way to page further
    // through this method.
    QueryParams params{{QStringLiteral("limit"), QStringLiteral("20")},
                       {QStringLiteral("offset"), QStringLiteral("0")}};
    // An empty search leaves "q" out, which makes it a plain listing.
    if (!query.isEmpty())
        params.append({QStringLiteral("q"), query});
    co_return co_await dio_.get<std::vector<ChannelSummary>>(QStringLiteral("/messenger/channels"), params,
                                                             listOf<ChannelSummary>);
}

QCoro::Task<ChannelDetails> MessengerRemoteDataSource::getChannelDetails(QString channelId)
{
    co_return co_await dio_.get<ChannelDetails>(channelPath(channelId), QueryParams(), one<ChannelDetails>);
}

QCoro::Task<ChannelDetails> MessengerRemoteDataSource::updateChannel(QString channelId, QString name,
                                                                     QString description)
{
    // Both fields are sent every time, unlike in updateGroupInfo, so a caller changing one must
    // pass the current text of the other.
    OrderedJson body = OrderedJson::object();
    body.set(QStringLiteral("name"), name).set(QStringLiteral("description"), description);
    co_return co_await dio_.patch<ChannelDetails>(channelPath(channelId), std::move(body), one<ChannelDetails>);
}

QCoro::Task<> MessengerRemoteDataSource::deleteChannel(QString channelId) { co_await dio_.del(channelPath(channelId)); }

QCoro::Task<QJsonObject> MessengerRemoteDataSource::subscribeToChannel(QString channelId)
{
    // An answer that is not an object fails here, while unsubscribing from the same path accepts
    // one.
    co_return co_await dio_.post<QJsonObject>(channelPath(channelId, QStringLiteral("/subscribe")), QJsonObject(),
                                              objectOf);
}

QCoro::Task<QJsonObject> MessengerRemoteDataSource::unsubscribeFromChannel(QString channelId)
{
    // Takes the place of objectOf, which would throw on an empty body and make a completed removal
    // look failed.
    const auto decode = [](const QJsonValue& body) { return body.isObject() ? body.toObject() : QJsonObject(); };
    co_return co_await dio_.deleteWithResponse<QJsonObject>(channelPath(channelId, QStringLiteral("/subscribe")),
                                                            decode);
}

}  // namespace zorva
