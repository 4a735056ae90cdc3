/*
 * Reads a poll from JSON, derives its figures and checks a new poll before it is sent. Reading
 * fills each option's voter list, and the vote counts and shares are worked out from those lists
 * on every call, so no stored total can fall out of step. A share then scales the bar width.
 */
#include "app/features/messenger/domain/poll.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace zorva {

int Poll::totalVotes() const
{
    int total = 0;
    for (const Option& option : options)
        total += int(option.voterIds.size());
    return total;
}

int Poll::voterCount() const
{
    // The set folds repeated voters: options with {u1, u2} and {u2} give 2 people here but 3 in
    // totalVotes().
    QSet<QString> voters;
    for (const Option& option : options)
        for (const QString& voter : option.voterIds)
            voters.insert(voter);
    return int(voters.size());
}

double Poll::shareOf(const Option& option) const
{
    const int total = totalVotes();
    // Dividing by votes, not people, makes the shares of a multiple-choice poll add up to 1. The
    // zero case avoids 0/0, which would give NaN.
    return total == 0 ? 0.0 : double(option.voterIds.size()) / double(total);
}

std::optional<Poll> Poll::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    Poll poll;
    poll.question = object.value(QStringLiteral("question")).toString();
    poll.isMultiple = object.value(QStringLiteral("isMultiple")).toBool(false);
    for (const QJsonValue& value : object.value(QStringLiteral("options")).toArray()) {
        // An element that is no object turns into an empty one, so the id check below drops it
        // too.
        const QJsonObject o = value.toObject();
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!id.isString())
            continue;
        Option option;
        option.id = id.toString();
        option.text = o.value(QStringLiteral("text")).toString();
        for (const QJsonValue& vote : o.value(QStringLiteral("votes")).toArray())
            option.voterIds << vote.toObject().value(QStringLiteral("userId")).toString();
        poll.options.push_back(std::move(option));
    }
    return poll;
}

namespace polls {

double barWidth(double windowWidth, double share) { return kBarWidthFactor * windowWidth * share; }

std::optional<PollDraft> validatePoll(const QString& question, const QStringList& optionFields)
{
    PollDraft draft;
    draft.question = question.trimmed();
    for (const QString& field : optionFields) {
        const QString option = field.trimmed();
        if (!option.isEmpty())
            draft.options << option;
    }
    // Counted after blanks are dropped: "A" and " " leave one option, which is too few.
    if (draft.question.isEmpty() || draft.options.size() < kMinOptions)
        return std::nullopt;
    return draft;
}

}  // namespace polls

}  // namespace zorva
