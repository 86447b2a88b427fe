#pragma once

#include <QByteArray>

// A certificate for 127.0.0.1 that vouches for itself, and its key. Both are public: good for tests alone.
inline const QByteArray testCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUGgAwIBAgIUEGvq0v80YGW7iBum1U9NS4Nx2TwwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTEyMTIxMjYzOVoYDzIxMjYxMDI4
MjEyNjM5WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAS60vyhqY6CdilSHHSAS6GxQzUgW1NNVY1uY//Q30G+hURwlmFIkspl
6GGlMKI/m326uYzxMYJCHdHbM896v5Uno28wbTAdBgNVHQ4EFgQUjDkKwug/+9Ea
F+Rl8NZyJhy0SvMwHwYDVR0jBBgwFoAUjDkKwug/+9EaF+Rl8NZyJhy0SvMwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDSAAwRQIgTjwiwFgXDvaTq766lz23wtNs8jPvfKG7zpkfu1fhoJ4CIQCe
Y8mTvhqJj/tYr7ctSs+68JZTdZXeD4gbtPirYeutoQ==
-----END CERTIFICATE-----
)";
inline const QByteArray testKey = R"(-----BEGIN EC PRIVATE KEY-----
MHcCAQEEIF3dhEp4rwJR6aKZijpTMqOs0MXiZ6hd3E2k9NaZjoFUoAoGCCqGSM49
AwEHoUQDQgAEutL8oamOgnYpUhx0gEuhsUM1IFtTTVWNbmP/0N9BvoVEcJZhSJLK
ZehhpTCiP5t9urmM8TGCQh3R2zPPer+VJw==
-----END EC PRIVATE KEY-----
)";
