#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zorva {

// A poll as the server answers it. Options without a text "id" are left out (the client could
// not vote for them); votes that are not a list count as none.
struct Poll {
    struct Option {
        QString id;
        QString text;
        QStringList voterIds;
        bool operator==(const Option&) const = default;
    };
    QString question;
    bool isMultiple = false;
    std::vector<Option> options;

    bool operator==(const Poll&) const = default;

    int totalVotes() const;
    // The people who voted: one count per person, however many options a multiple-choice poll
    // let them pick.
    int voterCount() const;
    // The option's share of all votes, 0 when there are none.
    double shareOf(const Option& option) const;

    // None when `json` is not an object.
    static std::optional<Poll> fromJson(const QJsonValue& json);
};

namespace polls {

// The width of an option's bar: 0.6 times the window width times its share.
inline constexpr double kBarWidthFactor = 0.6;
double barWidth(double windowWidth, double share);

// What the creation sheet sends: the trimmed question and the trimmed non-empty options in order.
struct PollDraft {
    QString question;
    QStringList options;
    bool operator==(const PollDraft&) const = default;
};
// None when the question is blank or fewer than two options remain (the sheet stays open).
std::optional<PollDraft> validatePoll(const QString& question, const QStringList& optionFields);

inline constexpr int kMinOptions = 2;
inline constexpr int kMaxOptions = 10;

}  // namespace polls

}  // namespace zorva
