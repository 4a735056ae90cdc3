/*
 * Exercises frame encryption at three levels: key derivation on its own, a sender and a receiver
 * exchanging byte arrays, and the GStreamer probes that do the same work on live pads. The usual
 * path is a passphrase put into a key ring, a cryptor built on that ring, a frame sealed by one
 * cryptor and opened by another that has a ring of its own, and then a check of both the bytes and
 * the receiver's state. State matters as much as output, since it tells a missing key from a
 * failed frame and from a ratcheted key. The pipeline tests attach their probes before playing,
 * drain the sinks to the end, and stop the pipeline before reading what the streaming threads
 * collected.
 */
#include "app/core/media_room/livekit/frame_cryptor.h"
#include "app/core/media_room/livekit/frame_cryptor_probe.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#pragma pop_macro("signals")

using zorva::FrameCodec;
using zorva::FrameCryptor;
using zorva::FrameCryptorState;
using zorva::FrameDirection;
using zorva::FrameKeyOptions;
using zorva::FrameKeyRing;
using zorva::KeyDerivation;

// Makes FrameCodec known to Qt's meta-type system, through which QTest stores and fetches the
// typed cells of its data tables.
Q_DECLARE_METATYPE(zorva::FrameCodec)

namespace {

// The secret behind the fixed vectors below: the expected keys and the frames sealed elsewhere
// hold for these exact bytes, so changing it breaks those tests even when the code is right.
const QByteArray kPassphrase = QByteArrayLiteral("zorva-shared-key");

// Builds a new ring on each call. Two cryptors made from two calls share a passphrase but no
// state, so a key ratcheted, given up or replaced in one ring is not noticed by the other, just as
// with two clients.
std::shared_ptr<FrameKeyRing> ringWith(const QByteArray& passphrase, int index = 0, FrameKeyOptions options = {})
{
    auto ring = std::make_shared<FrameKeyRing>(options);
    ring->setKey(passphrase, index);
    return ring;
}

// A VP8 key frame's first ten bytes: frame tag (lowest bit 0), start code, 640x480.
QByteArray vp8KeyFrame(const QByteArray& body) { return QByteArray::fromHex("1002009d012a8002e001") + body; }

}  // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills a table first, and
// the slot of the same name without the ending then runs once per row, reading its cells with
// QFETCH by column name and type, which must both match the addColumn call.
class FrameCryptorTest : public QObject {
    Q_OBJECT

private slots:
    // Keys derived as the other clients derive them (PBKDF2-SHA256, 100000 rounds, the ratchet salt),
    // checked against values worked out apart from this code.
    void derivesKeysAndRatchetsLikeTheOtherClients()
    {
        // The default options are the ones the fixed values belong to, so a changed default shows
        // up here as a mismatch.
        const FrameKeyOptions options;
        QCOMPARE(FrameKeyRing::deriveKey(kPassphrase, options).toHex(), QByteArray("1400e4dee6d1966f161d1e5372f3f69b"));
        const QByteArray next = FrameKeyRing::ratchetMaterial(kPassphrase, options);
        // The ratchet yields 32 bytes and the key 16, from the same passphrase and salt. PBKDF2
        // output of up to one SHA-256 block is a prefix of the longer one, so the first 16 bytes
        // here equal the key checked above.
        QCOMPARE(next.toHex(), QByteArray("1400e4dee6d1966f161d1e5372f3f69be0950331165bba7d37296d1676eb9ff6"));
        // A ratcheted key takes two derivations: the passphrase gives new material, and that
        // material, not the old key, goes through deriveKey again.
        QCOMPARE(FrameKeyRing::deriveKey(next, options).toHex(), QByteArray("d4f70621deb1b77ff3e9b2cb8543b78b"));
        FrameKeyOptions hkdf;
        hkdf.derivation = KeyDerivation::Hkdf;
        // HKDF has no fixed value to meet here; the checks are that it gives an AES-128 sized key
        // and that the choice of derivation really changes the result.
        QCOMPARE(FrameKeyRing::deriveKey(kPassphrase, hkdf).size(), 16);
        QVERIFY(FrameKeyRing::deriveKey(kPassphrase, hkdf) != FrameKeyRing::deriveKey(kPassphrase, options));
    }

    // Frames sealed by another implementation of the format open here.
    void opensFramesSealedElsewhere_data()
    {
        QTest::addColumn<QByteArray>("sealed");
        QTest::addColumn<FrameCodec>("codec");
        // How many ratchet steps the sender's key is ahead of the passphrase. The test only asks
        // whether it is zero, which decides the state expected of the receiver.
        QTest::addColumn<int>("ratchets");
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("opus, key 0") << QByteArray::fromHex(
            "fc236e1887fdb68a668d5e2957b798568b34c30e799ad0498ebfe50102030405060708090a0b0c0c00")
                                     << FrameCodec::Opus << 0 << (QByteArray("\xfc", 1) + "hello opus");
        // Sealed with the key ratcheted once, in slot 2: the receiver catches up by itself.
        QTest::newRow("vp8 key frame, key 2 ratcheted")
            << QByteArray::fromHex("1002009d012a8002e001acd5ef9a43ba5093b95c5efc4d7d97abcd564f07931716b73bb0f8d68e79"
                                   "17051d8a0102030405060708090a0b0c0c02")
            << FrameCodec::Vp8 << 1 << vp8KeyFrame("vp8 key frame body");
    }
    void opensFramesSealedElsewhere()
    {
        QFETCH(QByteArray, sealed);
        QFETCH(FrameCodec, codec);
        QFETCH(int, ratchets);
        QFETCH(QByteArray, plain);
        // The last byte of a sealed frame names its key slot, so the passphrase goes into the slot
        // the frame asks for: 0 in the first row, 2 in the second. A receiver holding it in
        // another slot would refuse the frame.
        const int index = static_cast<unsigned char>(sealed.back());
        // The ring gets the passphrase as it is, never ratcheted. For the second row the receiver
        // has to derive the next key itself on the first frame, which is why that row expects
        // KeyRatcheted.
        FrameCryptor receiver(ringWith(kPassphrase, index));
        QCOMPARE(receiver.decrypt(sealed, codec), std::optional<QByteArray>(plain));
        QCOMPARE(receiver.state(), ratchets ? FrameCryptorState::KeyRatcheted : FrameCryptorState::Ok);
    }

    // Opus frames the official LiveKit SDK sealed with the shared key "a shared key of the call"
    // (taken off the dev server's forwarding) open here, their TOC byte kept in clear.
    void opensFramesOfTheOfficialSdk_data()
    {
        QTest::addColumn<QByteArray>("sealed");
        QTest::newRow("first") << QByteArray::fromHex(
            "f8428d493a0b50f5d44d145160c22f19b439414f347866cabc8d4422502fe382c5d148204dd2756b3bb31ad4caae07b016461fbd4"
            "35b7f588821dae1a59a875708ea7bb44d329cc27a06044a70395945aa7d2a3406e9ac6fce06ce8b17b278a3c9d87118d15737e730"
            "34194bdc2ee073aeaef6918598029c24ff8610805c1d1a07e6594fe1264047666f4722e868035c2c680359bf0c00");
        QTest::newRow("next") << QByteArray::fromHex(
            "f868e0d30453e3f945ea5f0b9da25c81bc411f292c4078664ff4ae2a45274a5a58aece5e164521c90ee92b2f283c33d6890d2b452"
            "a18a75ba3e440e2f4da9826159eca8b81ca98f5e43a5cdc481c4863e283a9bffd6e73ae4a2868727eefba658ce41e2175e81ceed6"
            "075b9c1ba55dde9590c2a01a2ac12741734ad325002b7da0c74155bad4162f026f4722e868035fec68035d7e0c00");
    }
    void opensFramesOfTheOfficialSdk()
    {
        QFETCH(QByteArray, sealed);
        // The key goes into slot 0, the slot named by the last byte of both captured frames.
        FrameCryptor receiver(ringWith("a shared key of the call"));
        const auto plain = receiver.decrypt(sealed, FrameCodec::Opus);
        QVERIFY(plain);
        QCOMPARE(receiver.state(), FrameCryptorState::Ok);
        // Sealing adds a fixed 30 bytes: a 16-byte tag, a 12-byte IV, and one byte each for IV
        // length and key index. The plain frame must be shorter by exactly that much.
        QCOMPARE(plain->size(), sealed.size() - 16 - 12 - 2);
        QCOMPARE(plain->front(), sealed.front());
        // The passphrase differs in its last character only, which shows that the frames open
        // because of the key and not because the checks are lax.
        FrameCryptor stranger(ringWith("a shared key of the cal1"));
        QCOMPARE(stranger.decrypt(sealed, FrameCodec::Opus), std::nullopt);
    }

    // The layout of a sealed frame: the codec's header in clear, then ciphertext and tag, IV, IV
    // length, key index; and back again.
    void sealsInTheFrameLayout_data()
    {
        QTest::addColumn<FrameCodec>("codec");
        QTest::addColumn<QByteArray>("frame");
        // How many leading bytes stay readable in the sealed frame: 1 for Opus, 10 for a VP8 key
        // frame, 3 for a VP8 delta frame, and never more than the frame has.
        QTest::addColumn<int>("clear");
        QTest::newRow("opus") << FrameCodec::Opus << QByteArray("\x78opus payload of a voice frame") << 1;
        // The whole frame is clear header here, so there is no ciphertext at all. The sealed form
        // still has tag, IV and trailer, 31 bytes in total, and must still open.
        QTest::newRow("opus, one byte (silence)") << FrameCodec::Opus << QByteArray("\xf8", 1) << 1;
        QTest::newRow("vp8 key frame") << FrameCodec::Vp8 << vp8KeyFrame(QByteArray(300, 'k')) << 10;
        QTest::newRow("vp8 delta frame") << FrameCodec::Vp8 << QByteArray("\x31\x02\x00delta body") << 3;
        // A delta frame normally keeps 3 bytes clear, but this one has only 2, so the header
        // length has to be capped at the frame's size.
        QTest::newRow("vp8 delta shorter than its header") << FrameCodec::Vp8 << QByteArray("\x31\x02", 2) << 2;
    }
    void sealsInTheFrameLayout()
    {
        QFETCH(FrameCodec, codec);
        QFETCH(QByteArray, frame);
        QFETCH(int, clear);
        // Slot 5 rather than the default 0, so that the key index written in the trailer is shown
        // to come from the ring's key.
        auto ring = ringWith(kPassphrase, 5);
        FrameCryptor sender(ring);
        const auto sealed = sender.encrypt(frame, codec);
        QVERIFY(sealed);
        // The ciphertext is as long as the clear bytes it replaces, so the growth does not depend
        // on the content: the 310-byte key frame becomes 340 bytes.
        QCOMPARE(sealed->size(), frame.size() + 16 + 12 + 2);
        QCOMPARE(sealed->left(clear), frame.left(clear));
        // The second to last byte is the IV's length and the last one the key slot. The casts to
        // int give both sides of QCOMPARE the same type.
        QCOMPARE(int(sealed->at(sealed->size() - 2)), 12);
        QCOMPARE(int(sealed->back()), 5);
        // Frames that are all header have no encrypted stretch to compare, and two empty arrays
        // would be equal and fail the check.
        if (frame.size() > clear)
            QVERIFY(sealed->mid(clear, frame.size() - clear) != frame.mid(clear));
        // Every frame gets an IV of its own.
        const auto again = sender.encrypt(frame, codec);
        // The last 14 bytes are the 12-byte IV and the two trailer bytes. The trailer is the same
        // in both frames, so a difference must lie in the IV. AES-GCM loses its secrecy and its
        // authentication when an IV is used twice under one key.
        QVERIFY(again && again->right(14) != sealed->right(14));

        FrameCryptor receiver(ringWith(kPassphrase, 5));
        QCOMPARE(receiver.decrypt(*sealed, codec), std::optional<QByteArray>(frame));
        QCOMPARE(receiver.decrypt(*again, codec), std::optional<QByteArray>(frame));
        QCOMPARE(receiver.state(), FrameCryptorState::Ok);
    }

    // What must never reach a decoder: frames that do not open are refused, with the reason.
    void refusesFramesThatDoNotOpen_data()
    {
        // An empty key leaves the receiver's ring without any key.
        QTest::addColumn<QByteArray>("receiverKey");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<FrameCryptorState>("state");
        QTest::newRow("wrong key") << QByteArray("another key") << "" << FrameCryptorState::DecryptionFailed;
        // A ring with no key at all reports MissingKey, while a ring that has a key, but none in
        // the slot the frame names, reports DecryptionFailed, as the next row shows.
        QTest::newRow("no key at all") << QByteArray() << "" << FrameCryptorState::MissingKey;
        QTest::newRow("no key in the frame's slot") << kPassphrase << "index" << FrameCryptorState::DecryptionFailed;
        QTest::newRow("clear header changed") << kPassphrase << "header" << FrameCryptorState::DecryptionFailed;
        QTest::newRow("ciphertext changed") << kPassphrase << "body" << FrameCryptorState::DecryptionFailed;
        QTest::newRow("tag cut off") << kPassphrase << "truncate" << FrameCryptorState::DecryptionFailed;
        QTest::newRow("IV length beyond the frame") << kPassphrase << "ivlength" << FrameCryptorState::DecryptionFailed;
        QTest::newRow("a frame sent in clear") << kPassphrase << "clear" << FrameCryptorState::DecryptionFailed;
    }
    void refusesFramesThatDoNotOpen()
    {
        QFETCH(QByteArray, receiverKey);
        QFETCH(QString, damage);
        QFETCH(FrameCryptorState, state);
        // 30 bytes, sealed to 60: byte 0 is the clear header, bytes 1 to 29 ciphertext, then tag,
        // IV, IV length at 58 and key index at 59. The damage below is aimed by these positions.
        const QByteArray frame("\x78 a voice frame of some length");
        FrameCryptor sender(ringWith(kPassphrase));
        QByteArray sealed = *sender.encrypt(frame, FrameCodec::Opus);
        // Each kind of damage hits one part. A changed header fails though it is not encrypted, so
        // it must be authenticated. Truncating keeps 1 + 14 bytes, leaving no tag. An IV length of
        // 200 exceeds the 60 bytes there are. Slot 7 holds no key. The clear frame ends in "th",
        // which in a trailer's place reads as an IV length of 116 in a frame of 30 bytes.
        if (damage == "header")
            sealed[0] = char(sealed[0] ^ 0x01);
        else if (damage == "body")
            sealed[5] = char(sealed[5] ^ 0x40);
        else if (damage == "truncate")
            sealed = sealed.left(1) + sealed.right(14);
        else if (damage == "ivlength")
            sealed[sealed.size() - 2] = char(200);
        else if (damage == "index")
            sealed[sealed.size() - 1] = char(7);
        else if (damage == "clear")
            sealed = frame;

        auto ring = std::make_shared<FrameKeyRing>();
        if (!receiverKey.isEmpty())
            ring->setKey(receiverKey);
        FrameCryptor receiver(ring);
        // Refusal is an empty optional and not an empty frame; callers need the difference,
        // because an empty frame is a valid result elsewhere.
        QCOMPARE(receiver.decrypt(sealed, FrameCodec::Opus), std::nullopt);
        QCOMPARE(receiver.state(), state);
    }

    // An empty frame passes in both directions as an empty value, even without a key, and must not
    // be mistaken for the empty optional that means refusal. A frame with content and no key is
    // refused, so the caller has nothing it could send in clear by accident.
    void passesEmptyFramesAndRefusesToSendWithoutAKey()
    {
        FrameCryptor sender(std::make_shared<FrameKeyRing>());
        QCOMPARE(sender.encrypt(QByteArray(), FrameCodec::Opus), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(sender.encrypt("\x78 frame", FrameCodec::Opus), std::nullopt);
        QCOMPARE(sender.state(), FrameCryptorState::MissingKey);
        FrameCryptor receiver(ringWith(kPassphrase));
        QCOMPARE(receiver.decrypt(QByteArray(), FrameCodec::Vp8), std::optional<QByteArray>(QByteArray()));
    }

    // Frames the server puts into a track end with the room's trailer: they come out in clear,
    // without it, and leave the track's state as its sender's frames made it. Before the server
    // names a trailer, such a frame is refused like any that does not open.
    void passesServerFramesByTheirTrailer()
    {
        const QByteArray trailer("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
        const QByteArray silence("\xf8\xff\xfe", 3);
        const QByteArray frame("\x78 a voice frame of some length");
        FrameCryptor sender(ringWith(kPassphrase));
        // The ring stays in a variable because the trailer is set on it later, while the receiver
        // is already using it.
        auto ring = ringWith(kPassphrase);
        FrameCryptor receiver(ring);
        QCOMPARE(receiver.decrypt(silence + trailer, FrameCodec::Opus), std::nullopt);
        QCOMPARE(receiver.state(), FrameCryptorState::DecryptionFailed);

        // Takes effect through the shared ring: the same receiver that refused this frame accepts
        // it from now on, without being built again.
        ring->setInjectedFrameTrailer(trailer);
        // A properly sealed frame comes first to move the receiver from DecryptionFailed to Ok,
        // the state that must still stand after the server's frame has passed.
        QCOMPARE(receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus), frame);
        QCOMPARE(receiver.decrypt(silence + trailer, FrameCodec::Opus), silence);
        QCOMPARE(receiver.state(), FrameCryptorState::Ok);
        // The server's frame must not disturb the key either: the sender's next frame still opens.
        QCOMPARE(receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus), frame);
        // The trailer alone carries no frame.
        QCOMPARE(receiver.decrypt(trailer, FrameCodec::Opus), std::nullopt);
    }

    // A sender that ratcheted its key is followed within the window and only there; the receiver
    // keeps the ratcheted key afterwards. Each failed frame works out one more step of the window
    // (a step is a whole key derivation, too slow to do many on a media thread): one step ahead
    // opens at the first frame, three steps at the third, four never.
    void followsARatchetingSenderWithinTheWindow_data()
    {
        QTest::addColumn<int>("steps");
        // The number of the frame, counted from 1, at which the receiver has caught up.
        QTest::addColumn<int>("opensAtFrame");  // 0: never
        QTest::newRow("one step") << 1 << 1;
        QTest::newRow("the whole window") << 3 << 3;
        QTest::newRow("beyond the window") << 4 << 0;
    }
    void followsARatchetingSenderWithinTheWindow()
    {
        QFETCH(int, steps);
        QFETCH(int, opensAtFrame);
        FrameKeyOptions options;
        // Sender and receiver get the same options, since the derivation settings in them must
        // agree for the ratcheted keys to match.
        options.ratchetWindowSize = 3;
        auto senderRing = ringWith(kPassphrase, 0, options);
        QByteArray material = kPassphrase;
        for (int i = 0; i < steps; ++i)
            material = senderRing->ratchetKey(0);
        // ratchetKey changes the ring's slot and returns the new material. The lambda repeats the
        // chain from the passphrase with the static ratchetMaterial, so each step is shown to
        // start from the result of the previous one.
        QCOMPARE(material, [&] {
            QByteArray m = kPassphrase;
            for (int i = 0; i < steps; ++i)
                m = FrameKeyRing::ratchetMaterial(m, options);
            return m;
        }());
        FrameCryptor sender(senderRing);
        FrameCryptor receiver(ringWith(kPassphrase, 0, options));
        const QByteArray frame("\x78 after the ratchet");
        int opened = 0;
        // Tries up to 5 frames, two more than the window, so that the 4-step row also shows that a
        // used-up window does not go on growing. With 3 steps, frames 1 and 2 fail and frame 3
        // opens, which leaves opened at 3.
        for (int i = 1; i <= options.ratchetWindowSize + 2 && !opened; ++i) {
            if (receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus)) {
                opened = i;
                QCOMPARE(receiver.state(), FrameCryptorState::KeyRatcheted);
            } else {
                QCOMPARE(receiver.state(), FrameCryptorState::DecryptionFailed);
            }
        }
        QCOMPARE(opened, opensAtFrame);
        // A receiver that never caught up has no working key, so the checks that follow do not
        // apply to it.
        if (!opened)
            return;
        // The next frame gives Ok and not KeyRatcheted: the ratcheted key has been stored in the
        // receiver's ring, and no further catching up is needed.
        QCOMPARE(receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus),
                 std::optional<QByteArray>(frame));
        QCOMPARE(receiver.state(), FrameCryptorState::Ok);
    }

    // On a pipeline: frames sealed on one pad open on the next, single or in lists; with another
    // key nothing passes and the state says why.
    void probeSealsAndOpensOnPads_data()
    {
        QTest::addColumn<QByteArray>("receiverKey");
        QTest::addColumn<bool>("asList");
        QTest::newRow("same key") << kPassphrase << false;
        QTest::newRow("same key, buffer lists") << kPassphrase << true;
        QTest::newRow("another key") << QByteArray("another key") << false;
        QTest::newRow("another key, buffer lists") << QByteArray("another key") << true;
    }
    void probeSealsAndOpensOnPads()
    {
        QFETCH(QByteArray, receiverKey);
        QFETCH(bool, asList);
        gst_init(nullptr, nullptr);
        // identity passes buffers on unchanged, so whatever differs at the sink was done by the
        // probes on the two identity source pads. With sync=false the sink hands samples over
        // without waiting for the clock.
        GstElement* pipeline = gst_parse_launch(
            "appsrc name=in format=time ! identity name=seal ! identity name=open ! appsink name=out sync=false",
            nullptr);
        QVERIFY(pipeline);
        // Both lookups return a new reference. The element's is released here, the pad's belongs
        // to the caller, who releases it once the probe is attached.
        auto pad = [&](const char* element) {
            GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline), element);
            GstPad* src = gst_element_get_static_pad(found, "src");
            gst_object_unref(found);
            return src;
        };
        // Written by the state callback on the streaming thread and read by the test's thread,
        // hence atomic. The callback holds it by reference, so the pipeline has to be stopped
        // before this function returns normally.
        std::atomic<FrameCryptorState> opened{FrameCryptorState::New};
        GstPad* sealPad = pad("seal");
        GstPad* openPad = pad("open");
        QVERIFY(zorva::attachFrameCryptor(sealPad, std::make_shared<FrameCryptor>(ringWith(kPassphrase)),
                                          FrameCodec::Opus, FrameDirection::Encrypt));
        QVERIFY(zorva::attachFrameCryptor(openPad, std::make_shared<FrameCryptor>(ringWith(receiverKey)),
                                          FrameCodec::Opus, FrameDirection::Decrypt,
                                          [&](FrameCryptorState state) { opened = state; }));
        gst_object_unref(sealPad);
        gst_object_unref(openPad);
        GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE, true);

        const QList<QByteArray> frames{"\x78 first frame", "\x78 second frame, a little longer", "\x78 third"};
        auto bufferOf = [](const QByteArray& frame) {
            return gst_buffer_new_memdup(frame.constData(), gsize(frame.size()));
        };
        // Adding a buffer to the list and pushing a list or buffer into appsrc each hand over
        // ownership, so nothing is released here.
        if (asList) {
            GstBufferList* list = gst_buffer_list_new();
            for (const QByteArray& frame : frames)
                gst_buffer_list_add(list, bufferOf(frame));
            gst_app_src_push_buffer_list(GST_APP_SRC(in), list);
        } else {
            for (const QByteArray& frame : frames)
                gst_app_src_push_buffer(GST_APP_SRC(in), bufferOf(frame));
        }
        // Lets the loop below finish: at the end of the stream the pull returns null at once. The
        // 5 seconds are only a limit for a pipeline that hangs.
        gst_app_src_end_of_stream(GST_APP_SRC(in));
        QList<QByteArray> received;
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_READ));
            received << QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
        }
        // Stops the streaming threads before the elements are released and before the result of
        // the state callback is judged.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(in);
        gst_object_unref(out);
        gst_object_unref(pipeline);
        // With the wrong key each frame is dropped, yet the end of stream still arrives, so the
        // expected result is an empty list and not a stalled pipeline.
        const bool same = receiverKey == kPassphrase;
        QCOMPARE(received, same ? frames : QList<QByteArray>{});
        QCOMPARE(opened.load(), same ? FrameCryptorState::Ok : FrameCryptorState::DecryptionFailed);
    }

    // The VP8 payload descriptor's length, each optional field in turn; none when the payload ends
    // inside it or carries no frame bytes.
    void measuresTheVp8PayloadDescriptor_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("size");
        QTest::newRow("no extension") << QByteArray::fromHex("10f0") << 1;
        QTest::newRow("7-bit picture id") << QByteArray::fromHex("908005f0") << 3;
        QTest::newRow("15-bit picture id") << QByteArray::fromHex("90808123f0") << 4;
        // The longest form: 1 first byte, 1 extension byte, 2 for the long picture id, 1 for
        // TL0PICIDX and 1 shared by TID and KEYIDX make 6.
        QTest::newRow("picture id, TL0PICIDX, TID and KEYIDX") << QByteArray::fromHex("90f081230120f0") << 6;
        QTest::newRow("TID without picture id") << QByteArray::fromHex("8020c0f0") << 3;
        // The same four descriptor bytes as in the 15-bit row, but nothing after them. A complete
        // descriptor without frame bytes counts as an error too, not as size 4.
        QTest::newRow("no frame bytes") << QByteArray::fromHex("90808123") << -1;
        QTest::newRow("cut in the picture id") << QByteArray::fromHex("9080") << -1;
        QTest::newRow("cut before the extension byte") << QByteArray::fromHex("80") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void measuresTheVp8PayloadDescriptor()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, size);
        QCOMPARE(zorva::vp8DescriptorSize(reinterpret_cast<const unsigned char*>(payload.constData()),
                                          std::size_t(payload.size())),
                 size);
    }

    // Real VP8 frames sealed around GStreamer's packetiser: its depacketiser gives back exactly the
    // sealed frames, which open to the encoder's frames in order; every packet stays within the
    // MTU the branch had before the seal's room was taken off, whatever picture ids the packetiser
    // writes. Without a key nothing is sent.
    void sealsVideoAroundThePacketiser_data()
    {
        QTest::addColumn<QString>("pictureIds");
        // The limit for packets as they leave; the payloader itself is given 30 bytes less.
        QTest::addColumn<int>("mtu");
        QTest::addColumn<QByteArray>("senderKey");
        QTest::newRow("15-bit picture ids") << "15-bit" << 1200 << kPassphrase;
        QTest::newRow("7-bit picture ids") << "7-bit" << 1200 << kPassphrase;
        QTest::newRow("no picture ids, many small packets") << "none" << 300 << kPassphrase;
        QTest::newRow("no key") << "15-bit" << 1200 << QByteArray();
    }
    void sealsVideoAroundThePacketiser()
    {
        QFETCH(QString, pictureIds);
        QFETCH(int, mtu);
        QFETCH(QByteArray, senderKey);
        gst_init(nullptr, nullptr);
        // A key frame at least every 8 of the 24 frames puts both clear header lengths, 10 and 3
        // bytes, through the sealer. The payloader's MTU is lowered by the seal's growth: for 1200
        // it gets 1170, so a full last packet still fits after tag, IV and trailer are added.
        const QString description =
            QStringLiteral("videotestsrc num-buffers=24 pattern=ball ! video/x-raw,width=640,height=360 ! "
                           "vp8enc name=encoder deadline=1 keyframe-max-dist=8 token-partitions=2 ! "
                           "rtpvp8pay name=pay mtu=%1 picture-id-mode=%2 ! rtpvp8depay ! appsink name=out sync=false")
                .arg(mtu - zorva::kSealedFrameGrowth)
                .arg(pictureIds);
        GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        QVERIFY(pipeline);
        auto element = [&](const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); };
        // Consumes the element reference it is given, so the result of element() can be passed in
        // directly. The pad returned is the caller's to release.
        auto padOf = [](GstElement* owner, const char* name) {
            GstPad* pad = gst_element_get_static_pad(owner, name);
            gst_object_unref(owner);
            return pad;
        };
        // Filled by probes on streaming threads without a lock. It is read only after the pipeline
        // has gone to the NULL state, when those threads have stopped.
        struct Seen {
            QList<QByteArray> frames;
            gsize largestPacket = 0;
        } seen;
        GstPad* encoded = padOf(element("encoder"), "src");
        // Sits on the encoder's source pad, ahead of the sealer, and so records the clear frames
        // that the opened ones are compared with later.
        gst_pad_add_probe(
            encoded, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                GstMapInfo map;
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    static_cast<Seen*>(data)->frames
                        << QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
                    gst_buffer_unmap(buffer, &map);
                }
                return GST_PAD_PROBE_OK;
            },
            &seen, nullptr);
        gst_object_unref(encoded);
        GstPad* frames = padOf(element("pay"), "sink");
        GstPad* packets = padOf(element("pay"), "src");
        // Starts with a ring that has no key, and that is what the "no key" row keeps. The pointer
        // is held outside the sealer so that the state can be read at the end.
        auto sender = std::make_shared<FrameCryptor>(std::make_shared<FrameKeyRing>());
        if (!senderKey.isEmpty())
            sender = std::make_shared<FrameCryptor>(ringWith(senderKey));
        // Has to be attached before the probe that follows. GStreamer calls the probes of a pad in
        // the order they were added, and only in this order are the packets measured at their
        // sealed size.
        zorva::attachVp8PacketSealer(frames, packets, sender);
        // After the seal: what leaves for the network.
        gst_pad_add_probe(
            packets, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* seen = static_cast<Seen*>(data);
                // Has the signature gst_buffer_list_foreach expects, so the same code measures
                // single buffers and lists. It captures nothing, as a C callback requires, and
                // gets its target through the user data; returning TRUE goes on to the next
                // buffer.
                auto measure = [](GstBuffer** buffer, guint, gpointer target) -> gboolean {
                    auto& largest = static_cast<Seen*>(target)->largestPacket;
                    largest = std::max(largest, gst_buffer_get_size(*buffer));
                    return TRUE;
                };
                if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                    gst_buffer_list_foreach(GST_PAD_PROBE_INFO_BUFFER_LIST(info), measure, seen);
                else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
                    measure(&buffer, 0, seen);
                return GST_PAD_PROBE_OK;
            },
            &seen, nullptr);
        gst_object_unref(frames);
        gst_object_unref(packets);
        GstElement* out = element("out");
        QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        QList<QByteArray> received;
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                received << QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(out);
        gst_object_unref(pipeline);

        // The encoder's probe sees all 24 frames in every row, with or without a key, so an empty
        // result below cannot come from an encoder that produced nothing.
        QCOMPARE(seen.frames.size(), 24);
        if (senderKey.isEmpty()) {
            QVERIFY(received.isEmpty());
            // Still 0 means that the probe never saw a packet with any bytes leave the payloader.
            QCOMPARE(seen.largestPacket, gsize(0));
            QCOMPARE(sender->state(), FrameCryptorState::MissingKey);
            return;
        }
        QCOMPARE(received.size(), seen.frames.size());
        QVERIFY2(seen.largestPacket <= gsize(mtu), qPrintable(QString::number(seen.largestPacket)));
        FrameCryptor receiver(ringWith(kPassphrase));
        for (int i = 0; i < received.size(); ++i) {
            const QByteArray& clear = seen.frames[i];
            QCOMPARE(received[i].size(), clear.size() + zorva::kSealedFrameGrowth);
            // Gives the length of the clear header for this very frame, which varies between key
            // and delta frames.
            const int header = FrameCryptor::clearBytes(clear, FrameCodec::Vp8);
            QCOMPARE(received[i].left(header), clear.left(header));
            // Compares the first 16 bytes after the header: if they matched the encoder's frame,
            // the packets would have carried clear bytes.
            QVERIFY(received[i].mid(header, 16) != clear.mid(header, 16));
            // One receiver opens all frames in sequence, so a lost, repeated or reordered frame
            // shows up as a mismatch at its index.
            QCOMPARE(receiver.decrypt(received[i], FrameCodec::Vp8), std::optional<QByteArray>(clear));
        }
    }

    // Packets that do not line up with the frame sealed before them leave with none of its bytes:
    // the frame is given up rather than sent in clear. Each packet is "S" (starts the frame) or not,
    // the stretch of the clear frame it carries, and "M" (marker: the frame's last packet).
    void dropsPacketsThatDoNotLineUp_data()
    {
        QTest::addColumn<QString>("packets");
        // Nanoseconds added to the packets' timestamp. The frame is stamped with one second, and
        // any shift makes the packets look as if they belong to another frame.
        QTest::addColumn<qint64>("ptsShift");
        QTest::addColumn<bool>("opens");
        // The clear frame is 203 bytes long, 3 of header and 200 of body, so only a gapless run
        // from 0 to 203 with the marker at its end can open.
        QTest::newRow("one packet") << "S0-203M" << qint64(0) << true;
        QTest::newRow("two packets") << "S0-90 90-203M" << qint64(0) << true;
        // The second packet claims 7 bytes more than the frame has; the row below stops 53 bytes
        // short, and the one after it skips 10 bytes between packets.
        QTest::newRow("longer than the frame") << "S0-90 90-210M" << qint64(0) << false;
        QTest::newRow("ends early") << "S0-90 90-150M" << qint64(0) << false;
        QTest::newRow("a gap") << "S0-90 100-203M" << qint64(0) << false;
        QTest::newRow("another frame's time") << "S0-203M" << qint64(GST_MSECOND) << false;
        QTest::newRow("does not start the frame") << "0-203M" << qint64(0) << false;
    }
    void dropsPacketsThatDoNotLineUp()
    {
        QFETCH(QString, packets);
        QFETCH(qint64, ptsShift);
        QFETCH(bool, opens);
        gst_init(nullptr, nullptr);
        // Two separate branches stand in for the two sides of a payloader, so the test alone
        // decides how packets are cut and stamped. With async=false the sinks do not hold up the
        // change to PLAYING while waiting for their first buffer.
        GstElement* pipeline = gst_parse_launch("appsrc name=frames format=time ! identity name=pay ! "
                                                "appsink name=framesink sync=false async=false "
                                                "appsrc name=packets format=time ! identity name=out ! "
                                                "appsink name=sink sync=false async=false",
                                                nullptr);
        QVERIFY(pipeline);
        auto element = [&](const char* name) { return gst_bin_get_by_name(GST_BIN(pipeline), name); };
        GstElement* pay = element("pay");
        GstElement* out = element("out");
        GstPad* framePad = gst_element_get_static_pad(pay, "src");
        GstPad* packetPad = gst_element_get_static_pad(out, "src");
        // The first pad carries whole frames and the second the RTP packets. Both are source pads
        // of identity elements here, which serves as well as a real payloader's sink and source
        // pads.
        zorva::attachVp8PacketSealer(framePad, packetPad, std::make_shared<FrameCryptor>(ringWith(kPassphrase)));
        gst_object_unref(framePad);
        gst_object_unref(packetPad);
        gst_object_unref(pay);
        gst_object_unref(out);
        QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

        // The body is one repeated letter, so that clear bytes that slip through are easy to
        // recognise in the output.
        const QByteArray clear = QByteArray("\x31\x02\x00", 3) + QByteArray(200, 'c');  // a delta frame
        GstElement* frames = element("frames");
        GstBuffer* frame = gst_buffer_new_memdup(clear.constData(), gsize(clear.size()));
        GST_BUFFER_PTS(frame) = GST_SECOND;
        gst_app_src_push_buffer(GST_APP_SRC(frames), frame);
        gst_object_unref(frames);
        // The sealing side has the frame before the packets come, as with a real packetiser.
        GstElement* frameSink = element("framesink");
        // The two appsrc branches run on threads of their own. A frame that has reached this sink
        // has already passed the sealing probe, so the packets pushed next cannot overtake it.
        GstSample* passed = gst_app_sink_try_pull_sample(GST_APP_SINK(frameSink), 5 * GST_SECOND);
        gst_object_unref(frameSink);
        QVERIFY(passed);
        gst_sample_unref(passed);
        GstElement* source = element("packets");
        GstElement* sink = element("sink");
        for (const QString& spec : packets.split(' ')) {
            const bool starts = spec.startsWith('S');
            const bool marker = spec.endsWith('M');
            // Cuts off the optional S and M and splits the rest at the dash: "90-203M" has 7
            // characters, loses 1 and leaves "90-203", that is from 90 to 203.
            const QStringList range =
                spec.mid(starts ? 1 : 0, spec.size() - (starts ? 1 : 0) - (marker ? 1 : 0)).split('-');
            const int from = range[0].toInt();
            const int to = range[1].toInt();
            // mid() stops at the end of the frame, so the missing part is filled with 'x': for
            // 90-210 it gives 113 bytes, and 7 of filler bring the packet to the 120 it claims.
            const QByteArray bytes = clear.mid(from, to - from) + QByteArray(std::max(0, to - int(clear.size())), 'x');
            // One byte more than the stretch, for the shortest possible VP8 descriptor. The zeros
            // ask for no padding and no contributing sources.
            GstBuffer* packet = gst_rtp_buffer_new_allocate(guint(bytes.size() + 1), 0, 0);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            QVERIFY(gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp));
            gst_rtp_buffer_set_marker(&rtp, marker);
            auto* payload = static_cast<char*>(gst_rtp_buffer_get_payload(&rtp));
            // The descriptor's bit 0x10 marks the start of a partition. Without the extension bit
            // 0x80 this single byte is the whole descriptor.
            payload[0] = char(starts ? 0x10 : 0x00);
            std::memcpy(payload + 1, bytes.constData(), std::size_t(bytes.size()));
            gst_rtp_buffer_unmap(&rtp);
            GST_BUFFER_PTS(packet) = GST_SECOND + GstClockTime(ptsShift);
            // The packet is unmapped before it is pushed, because the push gives it away and it
            // must not be touched afterwards.
            gst_app_src_push_buffer(GST_APP_SRC(source), packet);
        }
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        QByteArray sent;
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND)) {
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            QVERIFY(gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp));
            // Skips the descriptor byte and joins the rest, as a depacketiser would. For the
            // two-packet row that makes 90 + 113 bytes plus the 30 of the seal, 233 in all.
            sent += QByteArray(static_cast<const char*>(gst_rtp_buffer_get_payload(&rtp)) + 1,
                               qsizetype(gst_rtp_buffer_get_payload_len(&rtp)) - 1);
            gst_rtp_buffer_unmap(&rtp);
            gst_sample_unref(sample);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(source);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        if (!opens) {
            // Nothing of the frame past its clear header ever leaves.
            QVERIFY2(!sent.contains(QByteArray(8, 'c')), sent.toHex().constData());
            return;
        }
        // The joined payloads have to form a complete sealed frame, trailer included, for an
        // ordinary receiver that knows nothing of packets.
        FrameCryptor receiver(ringWith(kPassphrase));
        QCOMPARE(receiver.decrypt(sent, FrameCodec::Vp8), std::optional<QByteArray>(clear));
    }

    // With a failure tolerance a key is given up after that many failed frames, until it is set anew.
    void givesUpAKeyBeyondTheFailureTolerance()
    {
        FrameKeyOptions options;
        options.failureTolerance = 2;
        // Without a ratchet window a failed frame is just a failure: the receiver does not try
        // later keys, and the count alone decides.
        options.ratchetWindowSize = 0;
        auto ring = ringWith(kPassphrase, 0, options);
        FrameCryptor receiver(ring);
        FrameCryptor stranger(ringWith("another key"));
        FrameCryptor sender(ringWith(kPassphrase));
        const QByteArray frame("\x78 voice");
        // A tolerance of 2 allows two failures, so the third one uses the key up. The stranger's
        // frames name slot 0 too, and so count against the receiver's key.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(receiver.decrypt(*stranger.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus), std::nullopt);
        // The right key no longer helps: the slot is treated as if it were empty, and the state
        // changes from DecryptionFailed to MissingKey.
        QCOMPARE(receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus), std::nullopt);
        QCOMPARE(receiver.state(), FrameCryptorState::MissingKey);
        // Setting the same passphrase again is enough to bring the slot back, so it is the act of
        // setting that clears the failures, not a new value.
        ring->setKey(kPassphrase);
        QCOMPARE(receiver.decrypt(*sender.encrypt(frame, FrameCodec::Opus), FrameCodec::Opus),
                 std::optional<QByteArray>(frame));
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc output is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FrameCryptorTest)
#include "frame_cryptor_test.moc"
