// Привет: a comment may hold any script.
const char16_t* greeting = u"Привет";
const QString arabic = QStringLiteral("مرحبا");
const char* escaped = "\u0416";
const QString english = QStringLiteral("Hello");
const char* raw = R"x(Здравствуйте)x";
const int thousands = 1'000'000;
const QString afterSeparator = QStringLiteral("Ещё");
/* Комментарий "в кавычках" */ const char* quoteInComment = "plain";
