#pragma once

#include <QString>

namespace zorva {

// The invisible direction controls: the marks U+200E, U+200F and U+061C, the embeddings and
// overrides U+202A-U+202E and the isolates U+2066-U+2069. Text from outside that carries them can
// display in an order other than the one it is read in ("exe.pdf" shown, "fdp.exe" stored), so
// links end at them and names drop them.
bool isBidiControl(char16_t c);
bool containsBidiControl(QStringView text);

// The pair that shows what it encloses left to right whatever controls surround it.
inline constexpr char16_t kLeftToRightIsolate = 0x2066;
// The pair that shows what it encloses in the direction of its own first letter.
inline constexpr char16_t kFirstStrongIsolate = 0x2068;
inline constexpr char16_t kPopDirectionalIsolate = 0x2069;

// The text without its direction controls: its characters in the order they are stored.
QString withoutBidiControls(const QString& text);

// A name from outside (a user, a contact card, a group, an organisation, an OAuth client, a mail
// sender) or a file name or subject, as it is shown: without direction controls, so it cannot
// reverse or reorder itself ("invoice\u202Efdp.sh" shows as "invoicefdp.sh") or the text drawn
// after it. A name with right-to-left letters, or with no letter that sets a direction, is enclosed
// in a first-strong isolate (U+2068 ... U+2069): it reads in its own direction and the text around
// it keeps its order ("محمد: 12 items" keeps "12 items" after the name). A left-to-right name
// without controls is returned unchanged.
QString isolatedName(const QString& name);

// A user name shown as a handle: "@" and the name, without direction controls, in a left-to-right
// isolate (U+2066 ... U+2069), so that a right-to-left line shows "@ann" and not "ann@", and the
// text around it keeps its order.
QString userHandle(const QString& username);

// A run that reads left to right whatever surrounds it, in a left-to-right isolate: an amount with
// its unit ("1000 μZRV"), a time or a range of times ("09:00 – 10:30"). In a right-to-left line it
// stays one piece in its own order instead of being reordered word by word.
QString leftToRightRun(const QString& text);

// A line of text from outside (a server's list of a package's features: "1000 μZRV", "Voice
// assistant") as one run that reads in the direction of its own first letter, whatever the line it
// stands in: in a right-to-left screen "1000 μZRV" keeps its order instead of showing "μZRV 1000".
// Without direction controls of its own, in a first-strong isolate (U+2068 ... U+2069).
QString isolatedText(const QString& text);

// The letter an avatar shows for a name: its first character that is neither a direction control
// nor white space, upper-cased, a surrogate pair kept whole; "?" for a name without one.
QString nameInitial(const QString& name);

// The text with every direction control replaced by its percent-encoded UTF-8 bytes
// ("%E2%80%AE"), so that a question about a link shows where it really goes.
QString withVisibleBidiControls(const QString& text);

}  // namespace zorva
