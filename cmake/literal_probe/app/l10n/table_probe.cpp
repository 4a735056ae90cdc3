// Defines a Russian word as a UTF-16 literal under l10n.
const char16_t* russian = u"Русский";
