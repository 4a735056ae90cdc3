/*
 * Derives display texts from a user's optional name parts, e-mail and date of birth. An absent
 * value and an empty one count as the same, and the e-mail steps in when the names a function
 * looks at are missing. The functions share no state and can be called in any order.
 */
#include "app/features/profile/presentation/widgets/profile_texts.h"

#include "app/features/profile/domain/user_entity.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

namespace zorva::profile_texts {

namespace {

bool filled(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// The first user-perceived letter: a surrogate pair stays whole.
QString firstLetter(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A high surrogate that ends the text has no second half, so just one unit is taken then.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

}  // namespace

QString displayName(const UserEntity& user)
{
    QStringList parts;
    for (const auto* part : {&user.firstName, &user.middleName, &user.lastName})
        if (filled(*part))
            parts.append(**part);
    return parts.isEmpty() ? user.email : parts.join(QLatin1Char(' '));
}

QString initials(const UserEntity& user)
{
    QString letters;
    if (filled(user.firstName))
        letters += firstLetter(*user.firstName);
    if (filled(user.lastName))
        letters += firstLetter(*user.lastName);
    // With an empty e-mail as well, the initials are empty.
    if (letters.isEmpty())
        letters = firstLetter(user.email);
    return letters.toUpper();
}

QString accentKey(const UserEntity& user) { return filled(user.firstName) ? *user.firstName : user.email; }

std::optional<QString> dateOfBirth(const std::optional<QString>& value)
{
    if (!filled(value))
        return std::nullopt;
    const QString text = value->trimmed();
    // Reading only the first ten characters takes the day as written, with no time zone conversion
    // that could move it.
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    // A full timestamp ("1990-03-05T00:00:00.000Z") is a date too; its day is the one written.
    if (!date.isValid() || (text.size() > 10 && !QDateTime::fromString(text, Qt::ISODateWithMs).isValid()))
        date = QDate();
    // Text that is no date goes back as it came, untrimmed; "1990-03-05" becomes "05.03.1990".
    if (!date.isValid())
        return *value;
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace zorva::profile_texts
