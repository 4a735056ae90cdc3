// Holds a test's expected text as a narrow Cyrillic literal.
const char* expected = "Привет";
