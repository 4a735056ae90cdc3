#include "engine/plugin_registry.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"
#include "engine/plugins/media/media_backend.h"
#include "engine/plugins/media/sound_registry.h"
#include "engine/plugins/plugin_registrant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva::engine;

namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool libraryLoaded(const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

bool registryWritten()
{
    return !QDir(SoundRegistry::cacheFolder()).entryList({QStringLiteral("registry.*.bin")}, QDir::Files).isEmpty();
}

}  // namespace

class SoundRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(cache_.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
        for (const char* name : {"GST_REGISTRY", "GST_REGISTRY_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0",
                                 "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0"})
            qunsetenv(name);
    }
    void cleanup()
    {
        QDir(cache_.path()).removeRecursively();
        QDir().mkpath(cache_.path());
    }

    // The registry needs building while its file is missing or older than a plug-in folder.
    void staleness_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("ageAgainstFolder");
        QTest::addColumn<bool>("stale");
        QTest::newRow("no registry yet") << false << 0 << true;
        QTest::newRow("written after the plug-ins") << true << 60 << false;
        QTest::newRow("a plug-in folder changed since") << true << -60 << true;
    }
    void staleness()
    {
        QFETCH(bool, written);
        QFETCH(int, ageAgainstFolder);
        QFETCH(bool, stale);
        QTemporaryDir plugins;
        QVERIFY(plugins.isValid());
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QFile::encodeName(plugins.path()));
        QCOMPARE(SoundRegistry::pluginFolders(), QStringList{plugins.path()});
        if (written) {
            QVERIFY(QDir().mkpath(SoundRegistry::cacheFolder()));
            QFile file(QDir(SoundRegistry::cacheFolder()).filePath(QStringLiteral("registry.x86_64.bin")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("registry");
            // Written out before its time is set, which a later write would move to now.
            QVERIFY(file.flush());
            const QDateTime folderChanged = QFileInfo(plugins.path()).lastModified();
            QVERIFY(file.setFileTime(folderChanged.addSecs(ageAgainstFolder), QFileDevice::FileModificationTime));
        }
        QCOMPARE(SoundRegistry::isStale(), stale);
    }

    // On a new install the registry is written by a program of its own: this process maps nothing of
    // GStreamer meanwhile, a voice note readied then is readied once the registry is there, and any
    // use of the media library waits for the build rather than scanning the plug-ins beside it.
    void aNewInstallsRegistryIsBuiltAside()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("no process map to read here");
        PluginRegistry registry;
        registerAllPlugins(registry);
        auto* recorder = registry.get<AudioRecorderPlugin>();
        SoundRegistry& sound = registry.mediaBackend().soundRegistry();
        QVERIFY(SoundRegistry::isStale());
        sound.buildAside();
        QVERIFY(sound.isBuilding());
        recorder->prepare(QStringLiteral("wav"), RecordingFormat{});
        QVERIFY(!libraryLoaded("zorva_media"));
        QVERIFY(!libraryLoaded("libgstreamer"));
        QTRY_VERIFY_WITH_TIMEOUT(libraryLoaded("zorva_sound_take"), 60000);
        QVERIFY(!sound.isBuilding());
        QVERIFY(registryWritten());
        QVERIFY(!SoundRegistry::isStale());

        // A fresh cache again: the first use of the media library by a new registry of plugins
        // waits for the new build.
        cleanup();
        QVERIFY(SoundRegistry::isStale());
        PluginRegistry next;
        registerAllPlugins(next);
        SoundRegistry& again = next.mediaBackend().soundRegistry();
        again.buildAside();
        QVERIFY(again.isBuilding());
        next.get<AudioRecorderPlugin>()->hasInputDevice();
        QVERIFY(!again.isBuilding());
        QVERIFY(registryWritten());
    }

private:
    QTemporaryDir cache_;
};

QTEST_MAIN(SoundRegistryTest)
#include "sound_registry_test.moc"
