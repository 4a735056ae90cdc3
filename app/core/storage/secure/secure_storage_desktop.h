#pragma once

#include "app/core/storage/secure/secure_storage.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>

namespace zorva {

namespace engine {
class SecureStoragePlugin;
struct CredentialResult;
struct CredentialStoreReach;
}  // namespace engine

class Box;
class BoxStore;
class Clock;

// The desktop secure store: the box "secure_box_v2" in the application-support directory, each
// value sealed with AES-256-GCM under a 32-byte key that lives in the operating system's
// credential store (entry "hive_aes_key_v2", base64).
//
// Where the key comes from, and what happens to the stored box:
// - credential store answers with the key: the box opens with it. A box that does not open under
//   it (its check entry fails) has truly lost its key and is cleared.
// - credential store answers "no entry": a new key is made and stored there; an older box that
//   cannot open under it is cleared.
// - credential store unreachable, refusing or slower than the time-out (4 s), or holding a text
//   that is not a key: an earlier version's key file ".secure_box_v2.key" is used when it holds a
//   32-byte key that opens the box; otherwise this run keeps a fresh key and an empty box in
//   memory only. The box on disk is never cleared for this, so its data is there again at the next
//   start that reaches the credential store. The fallback is logged once.
// The plugin's probe comes first, so a store that cannot answer costs no wait at all: an
// unreachable one is not asked, and one that first shows the user a prompt is waited for as long
// as a user may take (kPromptTimeout) rather than the short time-out.
class SecureStorageDesktop final : public SecureStorage {
public:
    static constexpr const char* kBoxName = "secure_box_v2";
    static constexpr const char* kKeyEntry = "hive_aes_key_v2";
    static constexpr const char* kKeyFileName = ".secure_box_v2.key";
    static constexpr const char* kCheckKey = "__crypto_check__";
    static constexpr const char* kLegacyBoxName = "auth_tokens";

    enum class KeySource { None, CredentialStore, NewInCredentialStore, KeyFile, ThisRunOnly };

    static constexpr std::chrono::milliseconds kCredentialTimeout{4000};
    static constexpr std::chrono::milliseconds kPromptTimeout{180000};

    // `credentials` may be null (no credential store at all); it and `boxes` must outlive this
    // object. initialize() points `boxes` at the application-support directory.
    SecureStorageDesktop(BoxStore& boxes, engine::SecureStoragePlugin* credentials, Clock& clock,
                         std::chrono::milliseconds credentialTimeout = kCredentialTimeout);
    ~SecureStorageDesktop() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> deleteAll() override;

    // Where this run's key came from (None before initialize).
    KeySource keySource() const { return keySource_; }
    bool keepsSecrets() const override { return keySource_ != KeySource::ThisRunOnly; }

private:
    struct KeyChoice {
        QByteArray key;
        KeySource source = KeySource::None;
        QString problem;
    };

    using CredentialStart =
        std::function<void(QObject* context, std::function<void(const engine::CredentialResult&)> done)>;

    QCoro::Task<KeyChoice> loadOrMakeKey();
    QCoro::Task<engine::CredentialStoreReach> probeCredentialStore();
    QCoro::Task<engine::CredentialResult> callCredentialStore(CredentialStart start);
    QCoro::Task<engine::CredentialResult> readCredential();
    QCoro::Task<engine::CredentialResult> writeCredential(QString value);
    KeyChoice fallbackKey(QString problem) const;
    void migrateLegacyBox(bool deleteAfter);
    Box& box() const;

    BoxStore& boxes_;
    engine::SecureStoragePlugin* credentials_;
    Clock& clock_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds wait_;
    KeySource keySource_ = KeySource::None;
    Box* box_ = nullptr;
};

}  // namespace zorva
