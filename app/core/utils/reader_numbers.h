#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTime>

namespace zorva {

// Numbers, dates and times as they are painted for a reader of the app's language (its bare code,
// "en", "ar", "fa"), whatever the system's locale: in that language's own digits (Arabic-Indic in
// Arabic, Persian in Persian, Bengali in Bengali, Latin where the language writes Latin ones) and
// in the pattern the screen gives, so "HH:mm" stays two hours and two minutes in every language.
// Only for what is shown: stored and wire texts keep their ASCII digits.

// The app language's locale for numbers and dates: its digits, no group separators.
QLocale readerLocale(const QString& languageCode);

// `moment` (already in the zone it is shown in) by a fixed pattern such as "HH:mm" or "dd.MM.yyyy".
QString readerDateTime(const QDateTime& moment, QStringView pattern, const QString& languageCode);
QString readerDate(const QDate& date, QStringView pattern, const QString& languageCode);
QString readerTime(const QTime& time, QStringView pattern, const QString& languageCode);

// A whole number in the language's digits, without grouping.
QString readerNumber(qint64 value, const QString& languageCode);

// `text` with each ASCII digit written as the language's digit of the same value and everything
// else kept: for a text already put together from numbers ("4:07", "3/12", "1.5 MB"), whose points
// and colons the screen fixes.
QString readerDigits(const QString& text, const QString& languageCode);

}  // namespace zorva
