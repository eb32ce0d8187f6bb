#pragma once
// What the system's TLS does with a server it does not trust, for tests of that refusal.
namespace corvane::testing {

// Whether an HTTPS request to a local server whose certificate the system does not trust
// fails (asked once per test program). Not under Wine, whose Schannel accepts it; tests of the
// refusal skip there with `kAcceptsUntrustedServers`.
bool refuses_untrusted_servers();
inline constexpr const char* kAcceptsUntrustedServers =
    "this system's TLS accepts a server it does not trust (Wine's Schannel does)";

// The host name of the local HTTPS servers in URLs: "localhost" where the TLS library matches
// certificates by DNS name only (curl with Schannel), else "127.0.0.1".
const char* local_tls_host();

}  // namespace corvane::testing
