#pragma once

#include <QString>

#include <optional>

namespace zorva {

struct UserEntity;

// The texts the profile screen derives from the profile. Pure.
namespace profile_texts {

// The non-empty ones of first, middle and last name joined by spaces; the e-mail when none is.
QString displayName(const UserEntity& user);
// First letters of the first and last name, upper-cased; else the e-mail's first letter.
QString initials(const UserEntity& user);
// The text the accent colour is chosen by: the first name, or the e-mail without one.
QString accentKey(const UserEntity& user);
// A date of birth as DD.MM.YYYY when it reads as a date, the text itself when it does not, none
// when absent or empty.
std::optional<QString> dateOfBirth(const std::optional<QString>& value);

}  // namespace profile_texts

}  // namespace zorva
