#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <memory>

// A certificate for 127.0.0.1, from 2020 to 2120, that vouches for itself, and its key. Both are public: good
// for tests alone.
inline const QByteArray testCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBXDCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMjAwMTAxMDAwMDAwWhgPMjEyMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABEaZNa0as3HzNYs/
YF4vzUKFpUo2or0CxUSQ4CVjgjgGfyMlN2173SADMqppxBWuwcdS22hdONntVGKa
Wg4DbjCjQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUwr3PyTnW5rFfbqOEPYnustxsy4kwCgYIKoZIzj0EAwIDSAAwRQIhALwf
EbI8RVwgtNl004lD6CzWJ8BMEz5oFDJ4vGBcwUz9AiBFYvAzrTzrP4YF8QOaOi6V
ZNRsbO6ghCOWAy0NKajaHQ==
-----END CERTIFICATE-----
)";
// The same, but for its last day, which was the end of 2020.
inline const QByteArray expiredCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBWjCCAQCgAwIBAgIBAjAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwHhcNMjAwMTAxMDAwMDAwWhcNMjEwMTAxMDAwMDAwWjAUMRIwEAYDVQQDDAkx
MjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARGmTWtGrNx8zWLP2Be
L81ChaVKNqK9AsVEkOAlY4I4Bn8jJTdte90gAzKqacQVrsHHUttoXTjZ7VRimloO
A24wo0MwQTAPBgNVHRMBAf8EBTADAQH/MA8GA1UdEQQIMAaHBH8AAAEwHQYDVR0O
BBYEFMK9z8k51uaxX26jhD2J7rLcbMuJMAoGCCqGSM49BAMCA0gAMEUCIDe5kF3s
gekbkpJYqdd8rn62angISrkAExzoFDV+cLWDAiEA93oDR+rvJnkLWuxq/mm6P2XT
7tpYoaw2LTjOoN8IhQc=
-----END CERTIFICATE-----
)";
inline const QByteArray testKey = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEICFbMPnbQWzGXMsgqGrWGOUSAjDC9nfiBG0maCKK4kTnoAoGCCqGSM49
AwEHoUQDQgAERpk1rRqzcfM1iz9gXi/NQoWlSjaivQLFRJDgJWOCOAZ/IyU3bXvd
IAMyqmnEFa7Bx1LbaF042e1UYppaDgNuMA==
-----END EC PRIVATE KEY-----
)";

inline std::unique_ptr<QTcpServer>
serverWithTestCertificate(const QByteArray& certificate = testCertificate) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate));
    configuration.setPrivateKey(QSslKey(testKey, QSsl::Ec));
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    return server;
}
