#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace zorva {

class BoxCipher;

// What a box holds: any JSON value (maps, lists, numbers, texts), or texts only.
enum class BoxValues { Any, Text };

struct BoxOptions {
    BoxValues values = BoxValues::Any;
    // 32 bytes: every value is sealed with AES-256-GCM under this key. Keys stay readable.
    std::optional<QByteArray> encryptionKey;
    // A box that lives for this run only and never touches the disk.
    bool inMemory = false;
    // Each returned write is on stable storage (a full sync per commit). A cache the server fills
    // again turns it off: its commits wait for no disk (a sync can take a second on a busy one),
    // and a power failure may lose its last writes, never its consistency; a crash of the program
    // loses nothing.
    bool syncEachWrite = true;
    // The most memory SQLite keeps pages of this box in, in KiB; 0 leaves its default (about 2 MiB
    // a box). A cache written in large batches and read at the start needs little: the system's
    // file cache holds its pages anyway.
    int pageCacheKiB = 0;
};

// One named key-value box: a SQLite file with one row per entry. Every write is its own
// transaction, committed with a full sync before the call returns (unless the box was opened
// without `syncEachWrite`), so a write that returned survives a crash of the process or the machine. Reads see every
// completed write. Use on one thread only. Failures throw BoxError.
//
// `changed` follows every completed put, remove and clear, synchronously, so a listener that
// reads the box sees the write; a write that fails emits nothing.
class Box : public QObject {
    Q_OBJECT
public:
    ~Box() override;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const QString& name() const { return name_; }
    bool isEncrypted() const { return cipher_ != nullptr; }
    bool isInMemory() const { return inMemory_; }
    BoxValues values() const { return values_; }

    bool containsKey(const QString& key) const;
    // Every key, in ascending order.
    QStringList keys() const;
    int length() const;
    // Every entry in key order, read in one pass; an entry whose value cannot be read back is left out.
    QList<QPair<QString, QJsonValue>> entries() const;

    // The entries whose keys lie in [first, beyond), in key order, read in one pass; an entry whose
    // value cannot be read back is left out.
    QList<QPair<QString, QJsonValue>> entriesInRange(const QString& first, const QString& beyond) const;

    // None when the key is absent. Throws BoxError when the stored value cannot be read back.
    std::optional<QJsonValue> get(const QString& key) const;
    // As get(), and throws BoxError when the value is not a text.
    std::optional<QString> getText(const QString& key) const;

    // Throws BoxError for a non-text value in a text box, or when the write fails.
    void put(const QString& key, const QJsonValue& value);
    void putText(const QString& key, const QString& text) { put(key, QJsonValue(text)); }
    // Removing a missing key is no error.
    void remove(const QString& key);
    // Puts, then removes, in one transaction with one sync and one `changed`: all of them land or
    // none does. Throws as put() and remove() do; a batch that fails leaves the box as it was.
    void write(const QList<QPair<QString, QJsonValue>>& puts, const QStringList& removes = {});
    // As write(), with each value given as its JSON text (an object or array as a writer that keeps
    // its key order wrote it), stored as it is. Throws BoxError for a text that is not JSON, before
    // anything is written, and in a text box.
    void writeJson(const QList<QPair<QString, QByteArray>>& puts, const QStringList& removes = {});
    // Removes every entry; the box stays open and its file stays. No removed value is left in the
    // box's files afterwards (nor, with any box, a value removed or replaced earlier).
    void clear();

    // Copies the write-ahead log into the file and leaves write-ahead logging, which removes the
    // "-wal" and "-shm" files: afterwards every byte of the box is in its one file. The box goes on
    // with a rollback journal (each write as durable, a little slower) until it is opened again.
    // Nothing for a box in memory. Throws BoxError when the log cannot be dropped.
    void dropWriteAheadLog();

    // How the file is written: SQLite's "journal_mode" ("wal" on disk) and "synchronous" level
    // (2, full, on disk; 1, normal, without `syncEachWrite`): what a returned write's durability
    // rests on.
    QString journalMode() const;
    int synchronousLevel() const;

signals:
    void changed();

private:
    friend class BoxStore;
    Box(QString name, const QString& path, const BoxOptions& options);

    void exec(const char* sql) const;
    sqlite3_stmt* prepare(const char* sql) const;
    [[noreturn]] void fail(const QString& what) const;
    void syncFreshFile();
    QByteArray encode(const QString& key, const QJsonValue& value) const;
    QByteArray seal(const QString& key, const QByteArray& plain) const;
    // One transaction of stored (encoded) values and removals, one sync, one `changed`.
    void writeStored(const QList<QPair<QString, QByteArray>>& stored, const QStringList& removes);
    QJsonValue decode(const QString& key, const QByteArray& stored) const;

    QString name_;
    BoxValues values_;
    bool inMemory_;
    bool syncEachWrite_;
    std::unique_ptr<BoxCipher> cipher_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* getStmt_ = nullptr;
    sqlite3_stmt* putStmt_ = nullptr;
    sqlite3_stmt* removeStmt_ = nullptr;
    bool fileUnsynced_ = false;
};

}  // namespace zorva
