// Streams a Cyrillic literal into a Qt warning from engine code.
void log() { qWarning() << "ошибка"; }
