#include "app/features/calendar/data/calendar_local_data_source.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_reader.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/async.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zorva {

namespace {

// Earliest start first; equal starts by id, the order of the box's keys.
bool startsBefore(const CalendarEventEntity& a, const CalendarEventEntity& b)
{
    if (a.startAt.isBefore(b.startAt))
        return true;
    if (b.startAt.isBefore(a.startAt))
        return false;
    return a.id < b.id;
}

// The entries' events, in their order (none for an entry that does not decode); an entry whose text
// `known` holds is not parsed again.
std::vector<std::optional<CalendarLocalDataSource::Decoded>>
decodeInPieces(const BoxTexts& entries, const QHash<QString, CalendarLocalDataSource::Decoded>& known)
{
    using Decoded = CalendarLocalDataSource::Decoded;
    // Pieces are claimed one at a time by this thread and by helpers from the pool, so that a busy
    // pool slows nothing down: a helper that starts late finds every piece taken and leaves, and
    // this thread waits only for pieces a running helper has claimed.
    struct Shared {
        const BoxTexts* entries = nullptr;
        const QHash<QString, Decoded>* known = nullptr;
        std::vector<std::optional<Decoded>> out;
        int pieces = 0;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable allDone;
        int done = 0;
    };
    constexpr qsizetype kPiece = 256;
    constexpr int kMostHelpers = 3;
    auto shared = std::make_shared<Shared>();
    shared->entries = &entries;
    shared->known = &known;
    shared->out.resize(size_t(entries.size()));
    shared->pieces = int((entries.size() + kPiece - 1) / kPiece);

    const auto work = [](Shared& s) {
        for (int piece; (piece = s.next.fetch_add(1)) < s.pieces;) {
            const qsizetype end = std::min(s.entries->size(), (piece + 1) * kPiece);
            for (qsizetype i = piece * kPiece; i < end; ++i) {
                const auto& [key, utf8] = s.entries->at(i);
                const QString text = QString::fromUtf8(utf8);
                const auto it = s.known->constFind(key);
                if (it != s.known->cend() && it->storedText == text) {
                    s.out[size_t(i)] = *it;
                    continue;
                }
                try {
                    s.out[size_t(i)] = Decoded{text, CalendarEventEntity::fromStoredUtf8(utf8)};
                } catch (const JsonDecodeError&) {
                    // Invisible until overwritten.
                }
            }
            const std::lock_guard lock(s.mutex);
            if (++s.done == s.pieces)
                s.allDone.notify_all();
        }
    };
    const int helpers =
        std::min({kMostHelpers, shared->pieces - 1, QThreadPool::globalInstance()->maxThreadCount() - 1});
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start([shared, work] { work(*shared); });
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->done == shared->pieces; });
    return std::move(shared->out);
}

}  // namespace

// A read of the whole box on a worker and what the source did meanwhile.
struct CalendarLocalDataSource::Read {
    // What the worker made; built there in full, so taking it costs the UI thread nothing.
    struct Outcome {
        bool failed = false;
        QHash<QString, Decoded> decoded;
        QHash<QString, CalendarEventEntity> events;
        QList<CalendarEventEntity> sorted;
    };
    // A write of the source made while the worker read: laid over what it read, in order. The
    // worker saw none, some or all of them (each is one transaction); each key ends as the last put
    // or removal of it says, whichever it saw. (A clear first ends the read.)
    struct OwnWrite {
        QList<QPair<QString, Decoded>> puts;
        QStringList removals;
    };

    Read(const CalendarLocalDataSource* owner, Box& box, std::function<BoxTexts()> reader,
         QHash<QString, Decoded> known)
        : owner(owner), box(&box), reader(reader),
          outcome([reader, known]() -> std::shared_ptr<const Outcome> { return decode(reader, known); })
    {
    }

    static std::shared_ptr<const Outcome> decode(const std::function<BoxTexts()>& reader,
                                                 const QHash<QString, Decoded>& known)
    {
        auto out = std::make_shared<Outcome>();
        BoxTexts entries;
        try {
            entries = reader();
        } catch (const BoxError& caught) {
            // The source reads the file itself then, and fails as the box does.
            logHandled(lcStorage, QStringLiteral("[Calendar] the store's read on a worker failed"), caught);
            out->failed = true;
            return out;
        }
        const std::vector<std::optional<Decoded>> pieces = decodeInPieces(entries, known);
        out->decoded.reserve(entries.size());
        out->events.reserve(entries.size());
        out->sorted.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const std::optional<Decoded>& decoded = pieces[size_t(i)];
            if (!decoded)
                continue;
            const QString& key = entries.at(i).first;
            out->decoded.insert(key, *decoded);
            out->events.insert(key, decoded->event);
            out->sorted.append(decoded->event);
        }
        std::sort(out->sorted.begin(), out->sorted.end(), startsBefore);
        return out;
    }

    const CalendarLocalDataSource* owner;
    QPointer<Box> box;
    std::function<BoxTexts()> reader;
    Prefetched<std::shared_ptr<const Outcome>> outcome;
    // Someone else changed the box since the worker began: what it read may be old.
    bool stale = false;
    QList<OwnWrite> ownWrites;
};

CalendarLocalDataSource::CalendarLocalDataSource(BoxStore& boxes)
    : boxes_(boxes), follower_(std::make_unique<QObject>())
{
}

CalendarLocalDataSource::~CalendarLocalDataSource()
{
    if (watched_)
        QObject::disconnect(watch_);
    // Who waits for a read sees it end with the source (a worker's read runs out on its own).
    for (const std::function<void()>& wake : std::exchange(readWaiters_->once, {}))
        wake();
}

bool CalendarLocalDataSource::holdsCurrentBox() const { return loaded_ && watched_ && watched_ == &box(); }

void CalendarLocalDataSource::follow(Box& current) const
{
    if (watched_ == &current)
        return;
    if (watched_)
        QObject::disconnect(watch_);
    watched_ = &current;
    // A change this source did not make leaves the copy stale, and what a worker reads meanwhile.
    watch_ = QObject::connect(&current, &Box::changed, follower_.get(), [this] {
        if (!writing_) {
            loaded_ = false;
            sorted_.reset();
            if (reading_)
                reading_->stale = true;
        }
    });
    loaded_ = false;
    if (reading_ && reading_->box != &current) {
        reading_.reset();
        announceRead();
    }
}

void CalendarLocalDataSource::preload()
{
    Box* current = boxes_.box(QString::fromLatin1(kBoxName));
    if (!current)
        return;
    follow(*current);
    if (loaded_ || reading_)
        return;
    std::function<BoxTexts()> reader;
    try {
        reader = offThreadTextsReader(boxes_, *current);
    } catch (const BoxError& caught) {
        logHandled(lcStorage, QStringLiteral("[Calendar] the store cannot be read ahead"), caught);
    }
    if (reader)
        startRead(*current, std::move(reader));
}

void CalendarLocalDataSource::startRead(Box& current, std::function<BoxTexts()> reader) const
{
    // The worker parses only the entries whose text it does not find here.
    auto read = std::make_shared<Read>(this, current, std::move(reader), decoded_);
    reading_ = read;
    const Prefetched<std::shared_ptr<const Read::Outcome>> outcome = read->outcome;
    const std::weak_ptr<Read> weak = read;
    startOffUiThread([outcome, weak] {
        outcome.run();
        // The read belongs to its source: gone with it, and then nothing is left to do.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak] {
                if (const std::shared_ptr<Read> done = weak.lock())
                    done->owner->onReadDone(done);
            },
            Qt::QueuedConnection);
    });
}

void CalendarLocalDataSource::onReadDone(const std::shared_ptr<Read>& read) const
{
    if (reading_ != read)
        return;
    finishRead(true);
    // Another read may have started in its place (the box changed meanwhile).
    if (!reading_)
        announceRead();
}

void CalendarLocalDataSource::finishRead(bool readAgainWhenStale) const
{
    const std::shared_ptr<Read> read = std::exchange(reading_, nullptr);
    const std::shared_ptr<const Read::Outcome> outcome = read->outcome.take();
    if (!read->box || read->box != watched_ || outcome->failed)
        return;
    // The smaller table goes into the larger (each entry is checked against the stored text before
    // use, so either copy of a key will do): the UI thread never goes through every event here.
    if (decoded_.size() <= outcome->decoded.size()) {
        const QHash<QString, Decoded> mine = std::exchange(decoded_, outcome->decoded);
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            decoded_.insert(it.key(), it.value());
    } else {
        for (auto it = outcome->decoded.cbegin(); it != outcome->decoded.cend(); ++it)
            decoded_.insert(it.key(), it.value());
    }
    if (read->stale) {
        // What it read may be old: read again (on a worker, or here by the caller), parsing only
        // what changed.
        if (readAgainWhenStale)
            startRead(*read->box, read->reader);
        return;
    }
    events_ = outcome->events;
    sorted_ = outcome->sorted;
    for (const Read::OwnWrite& write : read->ownWrites) {
        for (const auto& [key, decoded] : write.puts) {
            events_.insert(key, decoded.event);
            decoded_.insert(key, decoded);
        }
        for (const QString& key : write.removals)
            events_.remove(key);
        sorted_.reset();
    }
    loaded_ = true;
}

void CalendarLocalDataSource::announceRead() const
{
    // The waiters run from the event loop, never inside the read that ended the wait.
    QMetaObject::invokeMethod(
        follower_.get(),
        [this] {
            if (reading_)
                return;
            for (const std::function<void()>& wake : std::exchange(readWaiters_->once, {}))
                wake();
            const std::map<int, std::function<void()>> waiters = readWaiters_->byId;
            for (const auto& [id, waiter] : waiters) {
                if (!readWaiters_->byId.count(id))
                    continue;
                try {
                    waiter();
                } catch (const BoxError& caught) {
                    logHandled(lcStorage, QStringLiteral("[Calendar] the store cannot be read"), caught);
                }
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<> CalendarLocalDataSource::preloadFinished() const
{
    const std::shared_ptr<Waiters> waiters = readWaiters_;
    while (reading_) {
        Completer<bool> done;
        waiters->once.push_back([done]() mutable { done.complete(true); });
        co_await done.wait();
        // Gone with its source: nothing is on its way any more.
        if (waiters.use_count() == 1)
            co_return;
    }
}

void CalendarLocalDataSource::dropPreload()
{
    if (!reading_)
        return;
    std::exchange(reading_, nullptr)->outcome.drop();
    announceRead();
}

void CalendarLocalDataSource::ensureLoaded() const
{
    Box& current = box();
    follow(current);
    if (reading_) {
        // Who cannot wait takes what the worker has (a box changed meanwhile is read again here).
        finishRead(false);
        announceRead();
    }
    if (loaded_)
        return;
    QHash<QString, CalendarEventEntity> events;
    QHash<QString, Decoded> kept;
    const QList<QPair<QString, QJsonValue>> entries = current.entries();
    events.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        if (!value.isString())
            continue;
        try {
            const QString text = value.toString();
            const CalendarEventEntity& event = decoded(key, text);
            events.insert(key, event);
            kept.insert(key, Decoded{text, event});
        } catch (const JsonDecodeError&) {
            // Invisible until overwritten; nothing to report.
        }
    }
    // Only what the box still holds stays cached.
    decoded_ = std::move(kept);
    events_ = std::move(events);
    sorted_.reset();
    loaded_ = true;
}

template <typename Write> void CalendarLocalDataSource::ownWrite(Write write)
{
    writing_ = true;
    try {
        write();
    } catch (...) {
        writing_ = false;
        loaded_ = false;
        sorted_.reset();
        throw;
    }
    writing_ = false;
}

bool CalendarLocalDataSource::readsInBackground() const { return reading_ && reading_->box == &box(); }

Box& CalendarLocalDataSource::box() const { return boxes_.openedBox(QString::fromLatin1(kBoxName)); }

const CalendarEventEntity& CalendarLocalDataSource::decoded(const QString& key, const QString& storedText) const
{
    auto it = decoded_.find(key);
    if (it != decoded_.end() && it->storedText == storedText)
        return it->event;
    CalendarEventEntity event = CalendarEventEntity::fromStoredText(storedText);
    it = decoded_.insert(key, Decoded{storedText, std::move(event)});
    return it->event;
}

QList<CalendarEventEntity> CalendarLocalDataSource::getAll() const
{
    ensureLoaded();
    if (!sorted_) {
        QList<CalendarEventEntity> out;
        out.reserve(events_.size());
        for (auto it = events_.cbegin(); it != events_.cend(); ++it)
            out.append(it.value());
        std::sort(out.begin(), out.end(), startsBefore);
        sorted_ = std::move(out);
    }
    // Shared, not copied, until someone changes it.
    return *sorted_;
}

std::optional<QList<CalendarEventEntity>> CalendarLocalDataSource::readyEvents() const
{
    follow(box());
    if (reading_)
        return std::nullopt;
    return getAll();
}

std::optional<CalendarEventEntity> CalendarLocalDataSource::getById(const QString& id) const
{
    std::optional<QJsonValue> value;
    try {
        value = box().get(id);
    } catch (const BoxError&) {
        // A value that cannot be read back is an entry that does not decode.
        return std::nullopt;
    }
    if (!value || !value->isString())
        return std::nullopt;
    try {
        return CalendarEventEntity::fromStoredText(value->toString());
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

void CalendarLocalDataSource::upsert(const CalendarEventEntity& event)
{
    const QString text = QString::fromUtf8(event.toStoredText());
    if (holdsCurrentBox()) {
        events_.insert(event.id, event);
        decoded_.insert(event.id, Decoded{text, event});
        sorted_.reset();
    }
    ownWrite([&] { box().putText(event.id, text); });
    if (readsInBackground())
        reading_->ownWrites.append({{{event.id, Decoded{text, event}}}, {}});
}

void CalendarLocalDataSource::remove(const QString& id)
{
    if (holdsCurrentBox() && events_.remove(id))
        sorted_.reset();
    ownWrite([&] { box().remove(id); });
    if (readsInBackground())
        reading_->ownWrites.append({{}, {id}});
}

void CalendarLocalDataSource::apply(const QList<CalendarEventEntity>& upserts, const QStringList& removals)
{
    if (upserts.isEmpty() && removals.isEmpty())
        return;
    QList<QPair<QString, QJsonValue>> puts;
    puts.reserve(upserts.size());
    for (const CalendarEventEntity& event : upserts)
        puts.append({event.id, QString::fromUtf8(event.toStoredText())});
    // Listeners read these back at once: they need not be parsed again.
    for (qsizetype i = 0; i < upserts.size(); ++i)
        decoded_.insert(upserts.at(i).id, Decoded{puts.at(i).second.toString(), upserts.at(i)});
    if (holdsCurrentBox()) {
        for (const CalendarEventEntity& event : upserts)
            events_.insert(event.id, event);
        for (const QString& id : removals)
            events_.remove(id);
        sorted_.reset();
    }
    ownWrite([&] { box().write(puts, removals); });
    if (readsInBackground()) {
        Read::OwnWrite written;
        for (qsizetype i = 0; i < upserts.size(); ++i)
            written.puts.append({upserts.at(i).id, Decoded{puts.at(i).second.toString(), upserts.at(i)}});
        written.removals = removals;
        reading_->ownWrites.append(std::move(written));
    }
}

void CalendarLocalDataSource::clear()
{
    // A worker's connection would keep the old values in the file's log past the clear.
    dropPreload();
    if (holdsCurrentBox()) {
        events_.clear();
        sorted_.reset();
    }
    decoded_.clear();
    ownWrite([&] { box().clear(); });
}

std::shared_ptr<CalendarEventsStream> CalendarLocalDataSource::watchAll() const
{
    Box* watched = &box();
    const std::weak_ptr<Waiters> waiters = readWaiters_;
    auto watch = [watched, waiters](std::function<void()> changed) -> std::function<void()> {
        const QPointer<Box> guard(watched);
        const QMetaObject::Connection connection = QObject::connect(watched, &Box::changed, watched, changed);
        // The end of a read on a worker is a change for those who waited for it.
        int waiter = -1;
        if (const std::shared_ptr<Waiters> all = waiters.lock()) {
            waiter = all->next++;
            all->byId.emplace(waiter, changed);
        }
        return [guard, connection, waiters, waiter] {
            if (const std::shared_ptr<Waiters> all = waiters.lock())
                all->byId.erase(waiter);
            if (guard)
                QObject::disconnect(connection);
        };
    };
    return std::make_shared<CalendarEventsStream>([this] { return readyEvents(); }, std::move(watch));
}

}  // namespace zorva
