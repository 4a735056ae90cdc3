#include "app/core/storage/box/box.h"

#include "app/core/storage/box/box_cipher.h"
#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_reader.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/log.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <sqlite3.h>

#include <mutex>
#include <optional>

namespace zorva {

namespace {

// A box is a small key-value table, and a start opens twenty of them at once on workers. SQLite's
// defaults suit large databases on one thread: every allocation takes a process-wide lock to count
// memory, and every connection sets up about 200 KB of lookaside and page-cache memory up front,
// whose first writes are page faults. Boxes keep neither; pages are allocated as they are used.
// Takes effect only before SQLite's first use in the process.
void configureSqlite()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    });
}

class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};

void bindText(sqlite3_stmt* stmt, int index, const QByteArray& utf8)
{
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A stored value, opened: the one-element array Box::encode() writes.
QJsonValue decodeStored(const QString& boxName, const BoxCipher* cipher, const QString& key, const QByteArray& stored)
{
    const QByteArray plain = cipher ? cipher->open(stored, key.toUtf8()) : stored;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw BoxError(QStringLiteral("box %1: damaged value under %2").arg(boxName, key));
    return doc.array().at(0);
}

// The rows of a prepared "SELECT key, value" in order; a value that does not decode is left out.
// Returns SQLite's last step code.
int collectEntries(sqlite3_stmt* raw, const QString& boxName, const BoxCipher* cipher, BoxEntries& out)
{
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const QString key =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)), sqlite3_column_bytes(raw, 0));
        const QByteArray stored(static_cast<const char*>(sqlite3_column_blob(raw, 1)), sqlite3_column_bytes(raw, 1));
        try {
            out.append({key, decodeStored(boxName, cipher, key, stored)});
        } catch (const BoxError& caught) {
            logHandled(lcBoxStore, QStringLiteral("[BoxStore] a stored value does not decode; left out"), caught);
        }
    }
    return rc;
}

}  // namespace

Box::Box(QString name, const QString& path, const BoxOptions& options)
    : name_(std::move(name)), values_(options.values), inMemory_(options.inMemory),
      syncEachWrite_(options.syncEachWrite)
{
    if (options.encryptionKey)
        cipher_ = std::make_unique<BoxCipher>(*options.encryptionKey);

    configureSqlite();
    const QByteArray file = inMemory_ ? QByteArrayLiteral(":memory:") : path.toUtf8();
    const bool fresh = !inMemory_ && QFileInfo(path).size() == 0;
    const int rc = sqlite3_open_v2(file.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw BoxError(QStringLiteral("cannot open box %1: %2").arg(name_, message));
    }
    try {
        // WAL with a full sync on every commit: a returned write is on stable storage, and a
        // process killed mid-write leaves the last committed state behind.
        //
        // A new file holds nothing yet, so switching it to WAL and creating its table go without
        // the five or so syncs they would cost (tens of milliseconds per box, many boxes at the
        // first start). The one sync they need is paid by the box's first write instead, before
        // it returns (see syncFreshFile).
        if (fresh)
            exec("PRAGMA synchronous=OFF");
        // A removed or replaced value is overwritten with zeros, not left in a free page of the
        // file where anyone who can read the file finds it.
        exec("PRAGMA secure_delete=ON");
        if (options.pageCacheKiB > 0)
            exec(QByteArray("PRAGMA cache_size=-" + QByteArray::number(options.pageCacheKiB)).constData());
        if (!inMemory_)
            exec("PRAGMA journal_mode=WAL");
        exec("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID");
        // In write-ahead mode, NORMAL syncs only when the log is copied into the file: a commit
        // waits for no disk, and the file stays consistent whatever is lost.
        if (!inMemory_)
            exec(syncEachWrite_ ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        fileUnsynced_ = fresh;
        getStmt_ = prepare("SELECT value FROM entries WHERE key = ?1");
        putStmt_ = prepare("INSERT INTO entries (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        removeStmt_ = prepare("DELETE FROM entries WHERE key = ?1");
    } catch (...) {
        sqlite3_finalize(getStmt_);
        sqlite3_finalize(putStmt_);
        sqlite3_finalize(removeStmt_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Box::~Box()
{
    sqlite3_finalize(getStmt_);
    sqlite3_finalize(putStmt_);
    sqlite3_finalize(removeStmt_);
    sqlite3_close_v2(db_);
}

void Box::fail(const QString& what) const
{
    throw BoxError(QStringLiteral("box %1: %2: %3").arg(name_, what, QString::fromUtf8(sqlite3_errmsg(db_))));
}

void Box::exec(const char* sql) const
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        throw BoxError(QStringLiteral("box %1: %2").arg(name_, message));
    }
}

QString Box::journalMode() const
{
    sqlite3_stmt* stmt = prepare("PRAGMA journal_mode");
    QString mode;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return mode;
}

void Box::dropWriteAheadLog()
{
    if (inMemory_)
        return;
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // SQLite keeps the mode when another connection holds the file open; it answers the mode kept.
    exec("PRAGMA journal_mode=DELETE");
    if (journalMode() != QLatin1String("delete"))
        throw BoxError(QStringLiteral("box %1: the write-ahead log is still in use").arg(name_));
    // A rollback journal is only safe from power failures with a full sync.
    exec("PRAGMA synchronous=FULL");
    fileUnsynced_ = false;
}

int Box::synchronousLevel() const
{
    sqlite3_stmt* stmt = prepare("PRAGMA synchronous");
    const int level = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return level;
}

sqlite3_stmt* Box::prepare(const char* sql) const
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("prepare"));
    return stmt;
}

// A value is stored as the compact JSON of a one-element array, so that texts, numbers and
// null round-trip as exactly as maps and lists.
QByteArray Box::encode(const QString& key, const QJsonValue& value) const
{
    return seal(key, QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

QByteArray Box::seal(const QString& key, const QByteArray& plain) const
{
    return cipher_ ? cipher_->seal(plain, key.toUtf8()) : plain;
}

QJsonValue Box::decode(const QString& key, const QByteArray& stored) const
{
    return decodeStored(name_, cipher_.get(), key, stored);
}

bool Box::containsKey(const QString& key) const
{
    Statement stmt(getStmt_);
    bindText(stmt.get(), 1, key.toUtf8());
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(QStringLiteral("read"));
    return rc == SQLITE_ROW;
}

QStringList Box::keys() const
{
    sqlite3_stmt* raw = prepare("SELECT key FROM entries ORDER BY key");
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                     sqlite3_column_bytes(raw, 0)));
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("list keys"));
    return out;
}

QList<QPair<QString, QJsonValue>> Box::entries() const { return entriesInRange({}, {}); }

QList<QPair<QString, QJsonValue>> Box::entriesInRange(const QString& first, const QString& beyond) const
{
    const bool ranged = !first.isNull() || !beyond.isNull();
    sqlite3_stmt* raw = prepare(ranged ? "SELECT key, value FROM entries WHERE key >= ?1 AND key < ?2 ORDER BY key"
                                       : "SELECT key, value FROM entries ORDER BY key");
    if (ranged) {
        bindText(raw, 1, first.toUtf8());
        bindText(raw, 2, beyond.toUtf8());
    }
    QList<QPair<QString, QJsonValue>> out;
    const int rc = collectEntries(raw, name_, cipher_.get(), out);
    sqlite3_finalize(raw);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("list entries"));
    return out;
}

int Box::length() const
{
    sqlite3_stmt* raw = prepare("SELECT count(*) FROM entries");
    const int rc = sqlite3_step(raw);
    const int count = rc == SQLITE_ROW ? sqlite3_column_int(raw, 0) : -1;
    sqlite3_finalize(raw);
    if (count < 0)
        fail(QStringLiteral("count"));
    return count;
}

std::optional<QJsonValue> Box::get(const QString& key) const
{
    QByteArray stored;
    {
        Statement stmt(getStmt_);
        bindText(stmt.get(), 1, key.toUtf8());
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if (rc != SQLITE_ROW)
            fail(QStringLiteral("read"));
        stored = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0)),
                            sqlite3_column_bytes(stmt.get(), 0));
    }
    return decode(key, stored);
}

std::optional<QString> Box::getText(const QString& key) const
{
    const std::optional<QJsonValue> value = get(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw BoxError(QStringLiteral("box %1: value under %2 is not a text").arg(name_, key));
    return value->toString();
}

// The database file of a new box was written without a sync. Its first page says the file is in
// WAL mode; should it be lost, SQLite would take the file for an empty one and delete the WAL with
// every write in it. So the first write of a new box checkpoints with a full sync, which puts that
// page on stable storage before the write returns; after that, the WAL's own syncs suffice.
void Box::syncFreshFile()
{
    if (!fileUnsynced_)
        return;
    exec("PRAGMA wal_checkpoint(PASSIVE)");
    fileUnsynced_ = false;
}

void Box::put(const QString& key, const QJsonValue& value)
{
    if (values_ == BoxValues::Text && !value.isString())
        throw BoxError(QStringLiteral("box %1 holds texts only").arg(name_));
    const QByteArray stored = encode(key, value);
    {
        Statement stmt(putStmt_);
        bindText(stmt.get(), 1, key.toUtf8());
        sqlite3_bind_blob(stmt.get(), 2, stored.constData(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE)
            fail(QStringLiteral("write"));
    }
    syncFreshFile();
    emit changed();
}

void Box::remove(const QString& key)
{
    {
        Statement stmt(removeStmt_);
        bindText(stmt.get(), 1, key.toUtf8());
        if (sqlite3_step(stmt.get()) != SQLITE_DONE)
            fail(QStringLiteral("delete"));
    }
    syncFreshFile();
    emit changed();
}

void Box::write(const QList<QPair<QString, QJsonValue>>& puts, const QStringList& removes)
{
    // Everything that can refuse a value does so before the transaction opens.
    QList<QPair<QString, QByteArray>> stored;
    stored.reserve(puts.size());
    for (const auto& [key, value] : puts) {
        if (values_ == BoxValues::Text && !value.isString())
            throw BoxError(QStringLiteral("box %1 holds texts only").arg(name_));
        stored.append({key, encode(key, value)});
    }
    writeStored(stored, removes);
}

void Box::writeJson(const QList<QPair<QString, QByteArray>>& puts, const QStringList& removes)
{
    if (values_ == BoxValues::Text && !puts.isEmpty())
        throw BoxError(QStringLiteral("box %1 holds texts only").arg(name_));
    QList<QPair<QString, QByteArray>> stored;
    stored.reserve(puts.size());
    for (const auto& [key, json] : puts) {
        // The stored form is the one-element array encode() writes, so get() reads either alike.
        QByteArray plain;
        plain.reserve(json.size() + 2);
        plain.append('[').append(json).append(']');
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
        if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
            throw BoxError(QStringLiteral("box %1: value under %2 is not JSON").arg(name_, key));
        stored.append({key, seal(key, plain)});
    }
    writeStored(stored, removes);
}

void Box::writeStored(const QList<QPair<QString, QByteArray>>& stored, const QStringList& removes)
{
    if (stored.isEmpty() && removes.isEmpty())
        return;
    exec("BEGIN IMMEDIATE");
    try {
        for (const auto& [key, value] : stored) {
            Statement stmt(putStmt_);
            bindText(stmt.get(), 1, key.toUtf8());
            sqlite3_bind_blob(stmt.get(), 2, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt.get()) != SQLITE_DONE)
                fail(QStringLiteral("write"));
        }
        for (const QString& key : removes) {
            Statement stmt(removeStmt_);
            bindText(stmt.get(), 1, key.toUtf8());
            if (sqlite3_step(stmt.get()) != SQLITE_DONE)
                fail(QStringLiteral("delete"));
        }
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    syncFreshFile();
    emit changed();
}

void Box::clear()
{
    exec("DELETE FROM entries");
    if (!inMemory_) {
        // Nothing of the old values stays on disk: the file is rebuilt without the free pages a
        // value removed before could have left, then the write-ahead log, which still holds
        // earlier versions of every page, is copied in and cut to nothing.
        exec("VACUUM");
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        fileUnsynced_ = false;
    }
    syncFreshFile();
    emit changed();
}

namespace {

// Runs `collect` over "SELECT key, value FROM entries ORDER BY key" on a read-only connection of
// its own to the file at `path`.
template <typename Collect> void readOffThread(const QString& name, const QString& path, Collect collect)
{
    configureSqlite();
    sqlite3* db = nullptr;
    // Read-only: this connection never writes, nor creates a file the box's own connection lost.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto close = qScopeGuard([&db] { sqlite3_close_v2(db); });
    auto fail = [&](const char* what) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        throw BoxError(QStringLiteral("box %1: %2: %3").arg(name, QString::fromUtf8(what), message));
    };
    if (rc != SQLITE_OK)
        fail("open for reading");
    // A write of the box's own connection holds the log's lock only for a moment.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM entries ORDER BY key", -1, &raw, nullptr) != SQLITE_OK)
        fail("prepare");
    const int last = collect(raw);
    sqlite3_finalize(raw);
    if (last != SQLITE_DONE)
        fail("list entries");
}

void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

std::optional<char32_t> hexQuad(const char* at)
{
    char32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        code <<= 4;
        if (c >= '0' && c <= '9')
            code |= char32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            code |= char32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            code |= char32_t(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return code;
}

// The text of a stored value of the plain form encode() writes for a text, `["..."]`, as UTF-8,
// without a JSON parse (the general parser takes longer over the one long string than over the
// event inside it). None for anything else, which the caller reads the general way: a lone
// surrogate, a control character, an unknown escape, or bytes that are not UTF-8 are left to it.
std::optional<QByteArray> plainStoredText(const QByteArray& stored)
{
    const qsizetype size = stored.size();
    if (size < 4 || !stored.startsWith("[\"") || !stored.endsWith("\"]"))
        return std::nullopt;
    const char* p = stored.constData() + 2;
    const char* const end = stored.constData() + size - 2;
    QByteArray out;
    out.reserve(end - p);
    bool ascii = true;
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\\' && *p != '"' && static_cast<unsigned char>(*p) >= 0x20) {
            ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
            ++p;
        }
        out.append(run, p - run);
        if (p == end)
            break;
        if (*p != '\\' || end - p < 2)
            return std::nullopt;
        const char escape = p[1];
        p += 2;
        switch (escape) {
        case '"':
        case '\\':
        case '/': out.append(escape); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'u': {
            if (end - p < 4)
                return std::nullopt;
            std::optional<char32_t> code = hexQuad(p);
            p += 4;
            if (!code || (*code >= 0xDC00 && *code <= 0xDFFF))
                return std::nullopt;
            if (*code >= 0xD800 && *code <= 0xDBFF) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                    return std::nullopt;
                const std::optional<char32_t> low = hexQuad(p + 2);
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return std::nullopt;
                p += 6;
                code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            }
            appendUtf8(out, *code);
            break;
        }
        default: return std::nullopt;
        }
    }
    // What was copied as it stood must be UTF-8, as the general parser demands.
    if (!ascii && !QByteArrayView(stored).sliced(2, size - 4).isValidUtf8())
        return std::nullopt;
    return out;
}

}  // namespace

std::function<BoxEntries()> offThreadEntriesReader(const BoxStore& store, const Box& box)
{
    if (box.isInMemory() || box.isEncrypted())
        return {};
    return [name = box.name(), path = store.pathOf(box.name())]() -> BoxEntries {
        BoxEntries out;
        readOffThread(name, path, [&](sqlite3_stmt* raw) { return collectEntries(raw, name, nullptr, out); });
        return out;
    };
}

std::function<BoxTexts()> offThreadTextsReader(const BoxStore& store, const Box& box)
{
    if (box.isInMemory() || box.isEncrypted())
        return {};
    return [name = box.name(), path = store.pathOf(box.name())]() -> BoxTexts {
        BoxTexts out;
        readOffThread(name, path, [&](sqlite3_stmt* raw) {
            int rc;
            while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
                const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                                                      sqlite3_column_bytes(raw, 0));
                const QByteArray stored(static_cast<const char*>(sqlite3_column_blob(raw, 1)),
                                        sqlite3_column_bytes(raw, 1));
                if (std::optional<QByteArray> text = plainStoredText(stored)) {
                    out.append({key, std::move(*text)});
                    continue;
                }
                try {
                    const QJsonValue value = decodeStored(name, nullptr, key, stored);
                    if (value.isString())
                        out.append({key, value.toString().toUtf8()});
                } catch (const BoxError& caught) {
                    logHandled(lcBoxStore, QStringLiteral("[BoxStore] a stored value does not decode; left out"),
                               caught);
                }
            }
            return rc;
        });
        return out;
    };
}

}  // namespace zorva
