#pragma once
// The TLS behaviour every curl transfer of the program asks for, set in one place.

namespace corvane {

// CURLOPT_SSL_OPTIONS of every transfer. Where the TLS library checks revocation (Schannel,
// the Windows build's), a revocation server out of reach (a company proxy, a filtered network:
// CRYPT_E_REVOCATION_OFFLINE) no longer fails the transfer, while a certificate found revoked
// still does; the check is never switched off. OpenSSL (the Linux build's) checks none.
long curl_ssl_options();

}  // namespace corvane
