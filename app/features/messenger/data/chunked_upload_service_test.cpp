/*
 * Runs the upload service against a local development server over a real HTTP client, with a fake
 * clock for the retry waits. Each test writes a file, tells the server through its control address
 * how to misbehave, and runs one or more uploads to their end. It then compares the outcome with
 * the server's journal, the recorded part requests and the file as served back. Server state,
 * clock, client and service are renewed before each test, while the server process and the
 * temporary folder are shared.
 */
#include "app/core/api/dio_client.h"
#include "app/core/api/endpoint_service.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_api.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/wait.h"
#include "app/features/messenger/data/chunked_upload_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;
using namespace zorva::testing;
using namespace std::chrono_literals;

namespace {

// One chunk request as it went out: part number, bytes of the part, and when (virtual time).
struct SentPart {
    int number = 0;
    qsizetype bytes = 0;
    std::int64_t atMs = 0;
};

// Sits in the client's interceptor chain and notes part requests without changing them. Each retry
// is a new fetch, so it appears as an entry of its own.
class ChunkRecorder final : public Interceptor {
public:
    explicit ChunkRecorder(Clock& clock) : clock_(clock) {}
    QList<SentPart> parts;
    QCoro::Task<> onRequest(HttpRequest& request) override
    {
        // Other requests, such as init and complete, fall through unrecorded. The part number is
        // read as the second form field, so this depends on the order in which uploadChunked
        // appends the fields.
        if (const auto* form = std::get_if<MultipartForm>(&request.body.value);
            form && request.path.endsWith("/chunk")) {
            parts.append(
                {form->fields.value(1).value.toInt(), form->files.value(0).bytes.size(), clock_.monotonicMs()});
        }
        co_return;
    }

private:
    Clock& clock_;
};

// Open descriptors of this process that point at `path`.
int openHandlesOf(const QString& path)
{
    int count = 0;
    // Links under /proc/self/fd point to resolved paths, so the path must be made canonical before
    // comparing. This relies on Linux: without that folder the list is empty and the count is 0.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == target)
            ++count;
    return count;
}

}  // namespace

class ChunkedUploadTest : public QObject {
    Q_OBJECT

    DevServer server_;
    QTemporaryDir dir_;
    // Declaration order matters: members are destroyed in reverse, so the service goes before the
    // client and the clock it refers to.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<RestClientFixture> rest_;
    std::unique_ptr<ChunkedUploadService> uploads_;
    // Not owned here: the client owns the recorder, so the pointer is valid only as long as rest_
    // is.
    ChunkRecorder* recorder_ = nullptr;

    QString base() const { return server_.baseUrl().toString(); }

    QString makeFile(const QString& name, qint64 size)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // Seeded with the size, so the same size gives the same content on every run. Varied bytes
        // let the comparison with the served file reveal swapped or repeated parts, which a
        // constant fill would hide.
        QRandomGenerator generator(static_cast<quint32>(size));
        for (qint64 written = 0; written < size; written += block.size()) {
            for (auto& c : block)
                c = static_cast<char>(generator.generate());
            // The last block is cut to fit: 12,000,000 bytes are eleven full blocks of 1,048,576
            // and one of 465,664.
            f.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        return path;
    }

    QByteArray readAll(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Sets how the server treats uploads and returns its state. The tests call it with an empty
    // object just to read the list of aborted uploads.
    QJsonObject control(const QJsonObject& body)
    {
        return server_.request("POST", "/__test__/messenger/uploads", body).json();
    }

    QByteArray served(const QString& fileUrl)
    {
        HttpRequest request = rest_->dio->rawClient().newRequest("GET", fileUrl);
        request.responseType = ResponseType::Bytes;
        const auto out = run(rest_->dio->rawClient().fetch(request));
        // A failed download gives an empty array, which cannot equal the non-empty files compared
        // with it, so the failure shows up in the comparison.
        return out.value ? out.value->bytes : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a folder or a server.
        QVERIFY(dir_.isValid());
        QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    }

    void init()
    {
        server_.reset();
        // The old service and client are dropped before the clock is replaced, because both were
        // built on a reference to that clock.
        uploads_.reset();
        rest_.reset();
        clock_ = std::make_unique<FakeClock>();
        RestClientFixture::Options options;
        options.receiveTimeout = 20s;
        rest_ = std::make_unique<RestClientFixture>(base(), *clock_, options);
        rest_->tokens->access = server_.demo().accessToken;
        auto recorder = std::make_unique<ChunkRecorder>(*clock_);
        // The plain pointer is taken before ownership moves into the client, as the unique_ptr is
        // empty afterwards.
        recorder_ = recorder.get();
        rest_->dio->rawClient().addInterceptor(std::move(recorder));
        uploads_ = std::make_unique<ChunkedUploadService>(rest_->dio->rawClient(), *clock_);
    }

    void detectsMimeTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::newRow("capital extension") << "report.PDF"
                                           << "application/pdf";
        // Reading from the first dot would look up "tar.m4a", which is not in the table.
        QTest::newRow("last dot counts") << "a.tar.m4a"
                                         << "audio/mp4";
        QTest::newRow("word") << "x.docx"
                              << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        QTest::newRow("no dot") << "README"
                                << "application/octet-stream";
        QTest::newRow("unknown") << "a.xyz"
                                 << "application/octet-stream";
        QTest::newRow("whole name without dot that is an extension") << "png"
                                                                     << "image/png";
    }

    void detectsMimeTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QCOMPARE(ChunkedUploadService::detectMimeType(name), mime);
    }

    void uploadsInPartsWithRetriesAndServesTheFileBack()
    {
        const QString path = makeFile("big.bin", 12000000);
        // Makes the first two tries of part 2 fail, so its third and last allowed try succeeds.
        control({{"failChunks", 2}, {"failPart", 2}});
        QList<double> progress;
        const auto out =
            run(uploads_->upload(path, "report.PDF", nullptr, [&](double f) { progress << f; }), clock_.get());
        QVERIFY(out.value);
        QCOMPARE(out.value->fileSize, 12000000);
        QCOMPARE(out.value->fileType, QStringLiteral("document"));

        const QJsonArray init = server_.journal("/messenger/files/init");
        QCOMPARE(init.size(), 1);
        QCOMPARE(init.first()["body"]["mimeType"].toString(), QStringLiteral("application/pdf"));
        QCOMPARE(init.first()["body"]["fileSize"].toInt(), 12000000);

        // Three values for five part requests: the two failed tries of part 2 add none.
        QCOMPARE(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
        QList<int> numbers;
        QList<qsizetype> sizes;
        for (const auto& p : recorder_->parts) {
            numbers << p.number;
            sizes << p.bytes;
        }
        // Part 2 appears three times at full size, so a retry sends the whole part again. The last
        // part holds the rest: 12,000,000 - 2 * 5,242,880 = 1,514,240.
        QCOMPARE(numbers, (QList<int>{1, 2, 2, 2, 3}));
        QCOMPARE(sizes, (QList<qsizetype>{5242880, 5242880, 5242880, 5242880, 1514240}));
        // Entries 1 to 3 are the tries of part 2, so waitAfter(1) spans the first wait and
        // waitAfter(2) the second. The upper bounds leave 200 ms of clock time for anything
        // besides the wait.
        const auto waitAfter = [&](int i) { return recorder_->parts[i + 1].atMs - recorder_->parts[i].atMs; };
        QVERIFY2(waitAfter(1) >= 2000 && waitAfter(1) < 2200, qPrintable(QString::number(waitAfter(1))));
        QVERIFY2(waitAfter(2) >= 4000 && waitAfter(2) < 4200, qPrintable(QString::number(waitAfter(2))));

        QCOMPARE(served(out.value->fileUrl), readAll(path));
        // Checks that no part's reader left the file open.
        QCOMPARE(openHandlesOf(path), 0);
    }

    void choosesSingleOrChunkedBySize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("parts");  // 0: one multipart request
        // The two sizes sit on either side of the >= comparison in upload: 5,242,879 goes up in
        // one form, 5,242,880 as a chunked upload with a single part.
        QTest::newRow("one byte below the threshold") << qint64(5242879) << 0;
        QTest::newRow("exactly the threshold") << qint64(5242880) << 1;
    }

    void choosesSingleOrChunkedBySize()
    {
        QFETCH(qint64, size);
        QFETCH(int, parts);
        const QString path = makeFile(QStringLiteral("s%1.png").arg(size), size);
        double last = 0;
        const auto out = run(uploads_->upload(path, "photo.png", nullptr, [&](double f) { last = f; }), clock_.get());
        QVERIFY(out.value);
        QCOMPARE(out.value->fileSize, size);
        // Both paths must end at exactly 1, although one counts bytes sent and the other whole
        // parts.
        QCOMPARE(last, 1.0);
        QCOMPARE(server_.journal("/messenger/files").size(), parts == 0 ? 1 : 0);
        QCOMPARE(server_.journal("/messenger/files/init").size(), parts == 0 ? 0 : 1);
        QCOMPARE(recorder_->parts.size(), parts);
        QCOMPARE(served(out.value->fileUrl), readAll(path));
    }

    void cancelBetweenPartsAbandonsTheUpload()
    {
        const QString path = makeFile("cancel.bin", 12000000);
        auto token = std::make_shared<CancelToken>();
        // Progress is reported after part 1 is accepted, so the token is cancelled between parts
        // and the check at the start of part 2 catches it. That is why one part request is
        // expected below, and one aborted upload.
        const auto out = run(uploads_->upload(path, "c.bin", token, [&](double) { token->cancel(); }), clock_.get());
        QVERIFY(out.errorAs<HttpFailure>());
        QVERIFY(out.errorAs<HttpFailure>()->kind() == HttpFailureKind::Cancel);
        QCOMPARE(recorder_->parts.size(), 1);
        QCOMPARE(control({}).value("aborted").toArray().size(), 1);
        QCOMPARE(openHandlesOf(path), 0);
    }

    void alreadyCancelledTokenFailsTheFirstRequest()
    {
        const QString path = makeFile("early.bin", 12000000);
        auto token = std::make_shared<CancelToken>();
        // The init request carries the token and fails before it reaches the server. No upload id
        // exists yet, so there is nothing to abort either.
        token->cancel();
        const auto out = run(uploads_->upload(path, "e.bin", token, {}), clock_.get());
        QVERIFY(out.errorAs<HttpFailure>()->kind() == HttpFailureKind::Cancel);
        QCOMPARE(server_.journal("/messenger/files/init").size(), 0);
        QCOMPARE(control({}).value("aborted").toArray().size(), 0);
    }

    void mismatchedPlanFailsCleanly()
    {
        const QString path = makeFile("plan.bin", 12000000);
        // 12,000,000 bytes need three parts, so a plan of two must be refused before any part is
        // sent, and the upload already opened on the server must be aborted.
        control({{"totalParts", 2}});
        const auto out = run(uploads_->upload(path, "p.bin", nullptr, {}), clock_.get());
        QVERIFY(out.errorAs<UploadError>());
        QVERIFY(recorder_->parts.isEmpty());
        QCOMPARE(control({}).value("aborted").toArray().size(), 1);
        QCOMPARE(openHandlesOf(path), 0);
    }

    void thirdFailureEndsTheUpload()
    {
        const QString path = makeFile("fail.bin", 6000000);
        // No part is named here, and the three failures use up the tries of the first part. The
        // file has two parts, so three recorded requests show that the second was never begun.
        control({{"failChunks", 3}, {"chunkStatus", 502}});
        const auto out = run(uploads_->upload(path, "f.bin", nullptr, {}), clock_.get());
        QVERIFY(out.errorAs<HttpFailure>());
        // The server's own status must survive the retries, as the last failure is rethrown
        // unchanged.
        QCOMPARE(out.errorAs<HttpFailure>()->response()->status, 502);
        QCOMPARE(recorder_->parts.size(), 3);
        QCOMPARE(server_.journal("/messenger/files/complete").size(), 0);
        QCOMPARE(openHandlesOf(path), 0);
    }

    void missingFileAndSparseAnswers()
    {
        // A missing file has size 0 and so takes the single path, whose message is compared here.
        const auto missing = run(uploads_->upload(dir_.filePath("nope"), "nope", nullptr, {}), clock_.get());
        QVERIFY(missing.errorAs<UploadError>());
        QCOMPARE(missing.errorAs<UploadError>()->message(), QStringLiteral("File not found: ") + dir_.filePath("nope"));

        const QString path = makeFile("small.bin", 10);
        server_.scriptAnswer("/messenger/files", 200,
                             QJsonObject{{"fileUrl", "/f"}, {"fileName", "x"}, {"fileSize", 10}});
        // The answer holds just the required fields, so the remaining ones must show their
        // defaults.
        const auto sparse = run(uploads_->upload(path, "x", nullptr, {}), clock_.get());
        QVERIFY(sparse.value);
        QCOMPARE(sparse.value->fileType, QStringLiteral("document"));
        QCOMPARE(sparse.value->s3Key, QString());
        QVERIFY(!sparse.value->fileRecordId);

        // Leaves out fileName, which the result does not keep but the reader still requires.
        server_.scriptAnswer("/messenger/files", 200, QJsonObject{{"fileUrl", "/f"}, {"fileSize", 10}});
        QVERIFY(run(uploads_->upload(path, "x", nullptr, {}), clock_.get()).errorAs<JsonDecodeError>());
    }
};

// Starts a QCoreApplication without a GUI, giving the coroutines and network code an event loop.
// The .moc file is included after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ChunkedUploadTest)
#include "chunked_upload_service_test.moc"
