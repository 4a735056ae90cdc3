// What a mesh peer or the server hands the mesh: a transport frame, an envelope's JSON and the
// contact-keys answer with its certificates. Each parser may refuse (MeshError) but never crash, and
// what parses must write back to what it read.
#include "app/features/mesh/domain/cert_signer.h"
#include "app/features/mesh/domain/device_cert.h"
#include "app/features/mesh/domain/mesh_envelope.h"
#include "app/features/mesh/domain/mesh_errors.h"
#include "app/features/mesh/domain/mesh_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorva;

namespace {

void fuzzFrame(QByteArrayView bytes)
{
    try {
        const Frame frame = Frame::decode(bytes);
        // A frame that decodes is exactly its own encoding: nothing is skipped or invented.
        if (frame.encode() != bytes.toByteArray())
            std::abort();
    } catch (const MeshError&) {
    }
}

void fuzzEnvelope(const QJsonObject& json)
{
    try {
        const Envelope envelope = Envelope::fromJson(json);
        const QByteArray written = envelope.toJson().toJson();
        const Envelope reread = Envelope::fromJson(QJsonDocument::fromJson(written).object());
        if (reread.toJson().toJson() != written)
            std::abort();
    } catch (const MeshError&) {
    }
}

DeviceCert rereadCanonical(const DeviceCert& cert)
{
    return DeviceCert::fromServerElement(
        QJsonObject{{"certificate", cert.toCanonicalJsonWithoutSignature()}, {"signature", cert.signature}});
}

void fuzzCertificate(const DeviceCert& cert)
{
    // The canonical text is JSON the certificate's own reader takes back. A lone surrogate cannot
    // survive UTF-8, so the first text may differ from the second; from then on it is stable.
    const DeviceCert once = rereadCanonical(cert);
    if (rereadCanonical(once) != once)
        std::abort();
    (void)cert.toJson().toJson();
    try {
        (void)CertSigner::verifyWithEmbeddedUserPk(cert);
    } catch (const MeshError&) {
        // A key or signature that is not hexadecimal.
    }
}

void fuzzContactKeys(const QJsonValue& body)
{
    try {
        for (const DeviceCert& cert : DeviceCert::listFromServerBody(body))
            fuzzCertificate(cert);
    } catch (const MeshError&) {
    }
    try {
        fuzzCertificate(DeviceCert::fromServerElement(body));
    } catch (const MeshError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzzFrame(bytes);

    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray());
    if (document.isObject()) {
        fuzzEnvelope(document.object());
        fuzzContactKeys(document.object());
    } else if (document.isArray()) {
        fuzzContactKeys(document.array());
    }
    try {
        (void)CertSigner::unhex(QString::fromUtf8(bytes));
    } catch (const MeshError&) {
    }
    return 0;
}
