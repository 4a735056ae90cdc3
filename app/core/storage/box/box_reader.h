#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace zorva {

class Box;
class BoxStore;

using BoxEntries = QList<QPair<QString, QJsonValue>>;

// A reader of every entry of `box`, as Box::entries() gives them, over a SQLite connection of its
// own: a worker reads a large box while the box goes on being used and written on its thread. The
// returned function may run once, on any thread; it sees the writes committed before it begins
// reading (one read transaction) and throws BoxError when the file cannot be read. Empty for a box
// in memory, which no other connection sees, and for a sealed box, whose key stays with the box.
std::function<BoxEntries()> offThreadEntriesReader(const BoxStore& store, const Box& box);

using BoxTexts = QList<QPair<QString, QByteArray>>;

// As offThreadEntriesReader, for a box of texts: each entry whose value is a text, with that text
// as UTF-8 (what Box::entries() gives as a string), in key order. Values that are not texts, or do
// not decode, are left out. Reading the stored form this way costs a fraction of a JSON parse.
std::function<BoxTexts()> offThreadTextsReader(const BoxStore& store, const Box& box);

}  // namespace zorva
