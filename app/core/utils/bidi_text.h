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
// sender) or a file name or subject, as it is shown: as shownOutsideText (below) shows text, so it
// cannot reverse or reorder itself ("invoice\u202Efdp.sh" shows as "invoicefdp.sh") or the text
// drawn after it. A name with right-to-left letters, or with no letter that sets a direction, is enclosed
// in a first-strong isolate (U+2068 ... U+2069): it reads in its own direction and the text around
// it keeps its order ("محمد: 12 items" keeps "12 items" after the name). A left-to-right name
// without controls is returned unchanged.
QString isolatedName(const QString& name);

// How many characters of a name a one-line message quotes ("Ann declined the recording"): a
// longer one shows its start and "…", so nobody can push the rest of the line out of sight.
inline constexpr int kMaxQuotedNameLength = 64;

// isolatedName of the name's first `maxLength` characters (its dropped controls not counted, a
// surrogate pair never split), followed by "…" when it was longer.
QString isolatedName(const QString& name, int maxLength);

// Text another user wrote (a message, a caption, a quote of one) as it is shown: without direction
// controls, so no part of it can reverse itself or what follows it ("invoice \u202Efdp.exe" shows
// "invoice fdp.exe"), and without the zero-width joiners and non-joiners (U+200D, U+200C) that join
// nothing. A joiner stays where it does visible work: between two emoji (the family emoji is people
// joined by U+200D, a skin tone or U+FE0F before it counts as emoji) and after a letter or mark of
// a script other than Latin, Greek and Cyrillic (Arabic and Persian forms, Indic conjuncts).
// Right-to-left letters need no control to read in their own order, so Arabic and Hebrew text is
// kept as it is; the line breaks stay.
QString shownOutsideText(const QString& text);

// One line of shownOutsideText inside other text (a preview after a name, a quote, a search hit),
// isolated as isolatedName isolates a name: the text around it keeps its order.
QString isolatedOutsideText(const QString& text);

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
