/*
 * Gives tests their network peers on loopback: a port picker, a small certificate authority, an
 * HTTP or HTTPS server and a forwarding proxy. Keys and certificates live in one process-wide
 * store, from which a TLS server loads its files. Routing a host to a server writes into the
 * shared settings, and the server's destructor takes those changes back. The proxy accepts on one
 * thread and serves each accepted client on another, and its destructor joins them before its
 * state goes away.
 */
#include "support/local_server.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "support/temp_env.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

// The ports free_port hands out lie below the ranges the systems give out for port 0 and for
// the local end of connections (32768 and up here, 49152 and up on Windows): a port chosen now
// for a server started later is never taken in between by a server or client that asked the
// system for any port.
constexpr int kFirstPort = 20000;
// Both ends are included in the draw, which leaves 12768 ports to pick from.
constexpr int kLastPort = 32767;
// A claim older than this outlives any test that made it.
constexpr long long kClaimSeconds = 600;

// Wall-clock time, because a claim written by one process is compared with the clock of another.
long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Claims `port` for this process among every test process on the machine: one file per port in
// the folder they share (CORVANE_TEST_PORT_CLAIMS, set by the test scripts), made only if it is
// not there, holding the time of the claim. Without the folder a port is claimed within this
// process only.
bool claim_port(int port) {
  static std::mutex mutex;
  static std::set<int> mine;
  std::lock_guard lock(mutex);
  // The port stays in the set even if the file claim below fails, so this process does not try to
  // claim it a second time.
  if (!mine.insert(port).second) return false;
  const char* shared = std::getenv("CORVANE_TEST_PORT_CLAIMS");
  if (shared == nullptr || *shared == '\0') return true;
  const fs::path folder = utf8_path(shared);
  (void)platform::make_directories(folder);
  const fs::path file = folder / std::to_string(port);
  // The first round may find an old claim and remove it, and the second then tries to create the
  // file anew. A claim made at 1000 and read at 1500 is 500 seconds old and stands; read at 1700
  // it is 700 seconds old and is removed. If the file is there again in the second round, the port
  // is given up.
  for (int round = 0; round < 2; ++round) {
    std::error_code ec;
    platform::File claim = platform::open_file(file, {.mode = platform::OpenMode::create_new, .permissions = 0644}, ec);
    if (claim.is_open()) {
      (void)platform::write_all(claim, std::to_string(now_seconds()));
      return true;
    }
    if (round > 0 || !platform::is_already_there(ec)) return false;
    long long claimed = 0;
    std::ifstream(file) >> claimed;
    // A claim still being written reads as 0: it is fresh.
    if (claimed == 0 || now_seconds() - claimed < kClaimSeconds) return false;
    (void)platform::remove_file(file);
  }
  return false;
}

}  // namespace

int free_port() {
  static std::mutex mutex;
  // Seeded per process, so test processes that run side by side start at different ports.
  static std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> range(kFirstPort, kLastPort);
  for (int tries = 0; tries < 2000; ++tries) {
    int port = 0;
    {
      // The generator changes its state with each draw and may not be used by two threads at once;
      // the slower bind and claim run outside this lock.
      std::lock_guard lock(mutex);
      port = range(pick);
    }
    platform::Socket s;
    // The trial listener is closed before the port is claimed, so the caller can bind it. Testing
    // first also keeps a port that is in use from being recorded as claimed.
    const bool bindable = !platform::listen_loopback(static_cast<std::uint16_t>(port), 1, s);
    platform::close_socket(s);
    if (bindable && claim_port(port)) return port;
  }
  throw std::runtime_error("free_port: no port to claim on 127.0.0.1 between 20000 and 32767");
}

namespace {

// A server certificate and its key, kept so their files can be written again.
struct Issued {
  TestCa files;
  // Both objects are kept for the life of the process, since write_ca_files may have to write them
  // out again.
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
};

// test_ca holds the mutex while it works on the other fields, and ensure_ca and write_ca_files
// count on that. The map's key is the sorted list of extra host names, each followed by a comma.
struct Pki {
  std::mutex mutex;
  fs::path dir;
  EVP_PKEY* ca_key = nullptr;
  X509* ca_cert = nullptr;
  std::map<std::string, Issued> issued;
};

Pki& pki() {
  static Pki p;
  return p;
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("test CA: key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" value of a key identifier is computed from the subject given here, so the
  // certificate must already have its public key. The CA passes itself as both issuer and subject.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("test CA: bad extension " + value);
  // The certificate takes its own copy, so the extension is freed here; -1 appends it after those
  // already present.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Builds an unsigned certificate; the caller adds the extensions and then calls sign(), because
// the signature covers them.
X509* new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, so a small clock difference does no harm, until seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself, as the root does.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

// Signs the certificate with the CA's key. Wine's crypt32 checks an ECDSA signature with its two
// numbers as decoded, without their leading zero bytes, so one whose r or s is shorter than
// the key (about one signature in 128) fails there as not valid and the TLS connection with
// it. ECDSA signs with a random nonce: signing again gives another signature, until both
// numbers have the key's full width.
void sign(X509* cert, EVP_PKEY* key) {
  // Bits rounded up to bytes: 256 for P-256 gives 32. BN_num_bytes leaves out leading zero bytes,
  // so an r with one such byte counts 31 and the certificate is signed again.
  const int width = (EVP_PKEY_get_bits(key) + 7) / 8;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (X509_sign(cert, key, EVP_sha256()) <= 0) throw std::runtime_error("test CA: signing failed");
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy and not the signature's own.
    const unsigned char* der = signature->data;
    ECDSA_SIG* numbers = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    if (numbers == nullptr) throw std::runtime_error("test CA: unreadable signature");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(numbers, &r, &s);
    // r and s belong to the decoded signature, so they are measured before it is freed.
    const bool full = BN_num_bytes(r) == width && BN_num_bytes(s) == width;
    ECDSA_SIG_free(numbers);
    if (full) return;
  }
  throw std::runtime_error("test CA: no signature of full width");
}

// The PEM text a memory BIO holds, written to the file (the BIO is freed).
void write_pem(const fs::path& path, BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own memory, so the text is copied before the BIO is
  // freed.
  const std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  BIO_free(bio);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here turns a failed write into an exception instead of leaving it to the stream's
  // destructor, which would drop it.
  if (!out.flush()) throw std::runtime_error("test CA: cannot write " + path_utf8(path));
}

void write_pem_cert(const fs::path& path, X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  write_pem(path, bio);
}

void write_pem_key(const fs::path& path, EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  write_pem(path, bio);
}

// Writes the CA's and every issued certificate's files into a new folder, the TestCa entries
// updated in place.
void write_ca_files(Pki& p) {
  std::error_code ec;
  if (!p.dir.empty()) fs::remove_all(p.dir, ec);
  p.dir = fresh_test_folder("corvane-test-ca-");
  write_pem_cert(p.dir / "ca.pem", p.ca_cert);
  for (auto& [key, issued] : p.issued) {
    // The name is taken from the old path, so server-0.pem stays server-0.pem in the new folder
    // and goes with the same certificate.
    const std::string stem = issued.files.server_cert.stem().string();
    issued.files = TestCa{p.dir / "ca.pem", p.dir / (stem + ".pem"), p.dir / (stem + "-key.pem")};
    write_pem_cert(issued.files.server_cert, issued.cert);
    write_pem_key(issued.files.server_key, issued.key);
  }
}

void ensure_ca(Pki& p) {
  if (p.ca_cert) {
    // The folder lies below the temporary folder of its first test, which that test's end
    // removes; a later test of the same process gets the same certificates in a new one.
    std::error_code ec;
    // The CA file stands for the whole folder: if it is gone, all the files are written again.
    if (!fs::exists(p.dir / "ca.pem", ec)) write_ca_files(p);
    return;
  }
  // Registered after the store was constructed, so it runs before the store is destroyed and can
  // still read the folder's path.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(pki().dir, ec);
  });
  p.ca_key = new_key();
  p.ca_cert = new_cert(p.ca_key, "Corvane Test CA", nullptr, nullptr, 1);
  add_ext(p.ca_cert, p.ca_cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(p.ca_cert, p.ca_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(p.ca_cert, p.ca_cert, NID_subject_key_identifier, "hash");
  sign(p.ca_cert, p.ca_key);
  write_ca_files(p);
}

}  // namespace

// Returns the certificate files for a set of host names, issuing them on first use. The reference
// stays valid as more are added, since map nodes do not move, but the paths behind it change when
// a later call has to write a new folder.
const TestCa& test_ca(const std::vector<std::string>& extra_hosts) {
  Pki& p = pki();
  std::lock_guard lock(p.mutex);
  ensure_ca(p);
  std::vector<std::string> hosts = extra_hosts;
  std::sort(hosts.begin(), hosts.end());
  // Order and repeats do not matter: b, a, b becomes the key "a,b," and shares one certificate
  // with a, b.
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  std::string key;
  for (const auto& h : hosts) key += h + ",";
  auto it = p.issued.find(key);
  if (it != p.issued.end()) return it->second.files;

  EVP_PKEY* server_key = new_key();
  // The CA has serial 1, so the first certificate issued gets 2 and the next 3, which keeps them
  // unique under this issuer.
  X509* cert = new_cert(server_key, "127.0.0.1", p.ca_cert, p.ca_key, static_cast<long>(p.issued.size() + 2));
  // Clients that connect by address look for an IP entry, and those that connect by name for a DNS
  // entry, so both kinds are listed.
  std::string san = "IP:127.0.0.1,DNS:localhost";
  for (const auto& h : hosts) san += ",DNS:" + h;
  add_ext(cert, p.ca_cert, NID_subject_alt_name, san);
  add_ext(cert, p.ca_cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, p.ca_cert, NID_ext_key_usage, "serverAuth");
  sign(cert, p.ca_key);
  const std::string stem = "server-" + std::to_string(p.issued.size());
  Issued out{TestCa{p.dir / "ca.pem", p.dir / (stem + ".pem"), p.dir / (stem + "-key.pem")}, cert, server_key};
  // The files are written before the entry is added, so a failed write leaves no entry that points
  // to missing files.
  write_pem_cert(out.files.server_cert, cert);
  write_pem_key(out.files.server_key, server_key);
  return p.issued.emplace(key, out).first->second.files;
}

// Only prepares the server; nothing listens until start(), so handlers can be added in between.
LocalServer::LocalServer(bool tls, std::vector<std::string> hosts) : tls_(tls) {
  if (tls) {
    const TestCa& ca = test_ca(hosts);
    server_ = std::make_unique<httplib::SSLServer>(path_utf8(ca.server_cert).c_str(), path_utf8(ca.server_key).c_str());
    if (!server_->is_valid()) throw std::runtime_error("test server: TLS setup failed");
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Counted when a request arrives, so a client that has its answer sees it counted.
  server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++requests_;
    // Unhandled passes the request on to the normal handlers.
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

LocalServer::~LocalServer() {
  stop();
  auto& connect_to = settings().common.test_connect_to;
  // Removes one copy for each entry this server added, so a route added twice goes completely and
  // other servers' routes stay.
  for (const auto& r : routes_) {
    auto it = std::find(connect_to.begin(), connect_to.end(), r);
    if (it != connect_to.end()) connect_to.erase(it);
  }
  // Puts back the value found when this server first set it, so servers with overlapping lives
  // should be destroyed in reverse order of their routing.
  if (trust_set_) settings().common.test_tls_trust_file = saved_trust_;
}

void LocalServer::get(const std::string& path, int status, std::string body, std::string content_type) {
  // The handler runs later on a server thread, so it owns its copies of the body and content type.
  server_->Get(path, [status, body = std::move(body), content_type](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type.c_str());
  });
}

void LocalServer::start() {
  if (thread_.joinable()) return;
  // Binding before the thread starts makes the port known to url() and route_host() as soon as
  // start() returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the loop to run, so that a stop() soon
  // afterwards finds a running server.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void LocalServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LocalServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LocalServer::route_host(const std::string& host, int port) {
  if (port_ == 0) start();
  const std::string entry = host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port_);
  settings().common.test_connect_to.push_back(entry);
  routes_.push_back(entry);
  // Done once per server, or a second route would save the test CA as the value to restore. The
  // same CA signs every server certificate here, so its file serves whatever the host names are.
  if (tls_ && !trust_set_) {
    saved_trust_ = settings().common.test_tls_trust_file;
    trust_set_ = true;
    settings().common.test_tls_trust_file = path_utf8(test_ca().ca_cert);
  }
}

// ---------------------------------------------------------------------------------------------
// LocalProxy: absolute-URI requests and CONNECT tunnels, to loopback targets only.

using platform::Socket;

// Shared by the accept thread and the client threads, which hold a plain pointer to it; the
// proxy's destructor joins them before letting it go. The mutex guards the request lines and the
// list of workers.
struct LocalProxy::State {
  Socket listener;
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<std::thread> workers;
  std::atomic<bool> stopping{false};
  std::atomic<int>* counter = nullptr;
  std::atomic<int> refuse_status{0};  // 0: tunnels are opened and relayed
};

namespace {

// Compares text without resolving names, with the brackets that split_host_port keeps on an IPv6
// address. The host decides just whether to connect; the connection itself is made from the port
// alone.
bool loopback_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

Socket connect_loopback(int port) {
  Socket s;
  // Checked before the cast, which would wrap 65536 to 0; the caller sees an invalid socket.
  if (port <= 0 || port > 65535) return s;
  (void)platform::connect_loopback(static_cast<std::uint16_t>(port), std::chrono::seconds(10), s);
  return s;
}

void send_all(Socket s, std::string_view data) {
  while (!data.empty()) {
    std::size_t n = 0;
    // A send may take part of the data, so the loop goes on with the rest; on an error it gives up
    // without telling the caller.
    if (platform::send_some(s, data.data(), data.size(), false, n) || n == 0) return;
    data.remove_prefix(n);
  }
}

// Copies bytes both ways until either side closes or fails, or the proxy stops; the caller closes
// the sockets.
void relay(Socket a, Socket b, const std::atomic<bool>& stop) {
  char buf[65536];
  while (!stop) {
    platform::PollEntry entries[2] = {{a, true}, {b, true}};
    int ready = 0;
    // The short timeout lets an idle connection notice the stop flag within about 50 ms.
    if (platform::poll_sockets(entries, 2, std::chrono::milliseconds(50), ready)) return;
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A failed socket is read as well, so that receive reports its error or end and finishes the
      // relay.
      if (!entries[i].readable && !entries[i].failed) continue;
      std::size_t n = 0;
      if (platform::receive(entries[i].socket, buf, sizeof buf, false, n) || n == 0) return;
      send_all(i == 0 ? b : a, std::string_view(buf, n));
    }
  }
}

// Splits "host:port" (default port given).
void split_host_port(const std::string& text, std::string& host, int& port) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // "[::1]:8080" gives host "[::1]" and port 8080. Without a closing bracket the host comes out
    // empty, which loopback_host refuses.
    host = text.substr(0, close + 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
      port = std::atoi(text.c_str() + close + 2);
    }
    return;
  }
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    host = text;
    return;
  }
  host = text.substr(0, colon);
  // Text that is not a number gives 0, which connect_loopback turns down.
  port = std::atoi(text.c_str() + colon + 1);
}

void serve_proxy_client(LocalProxy::State* state, Socket client) {
  std::string head;
  char buf[4096];
  // Reads up to the blank line that ends the headers, or until 64 KiB have come in; the last read
  // may also bring bytes that follow the headers.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    std::size_t n = 0;
    if (platform::receive(client, buf, sizeof buf, false, n) || n == 0) {
      platform::close_socket(client);
      return;
    }
    head.append(buf, n);
  }
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  {
    std::lock_guard lock(state->mutex);
    // Recorded before any check, so refused requests show up in seen() too.
    state->seen.push_back(line);
  }
  if (state->counter) ++*state->counter;
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  const std::string method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string host;
  int port = 80;
  std::string rest;
  if (method == "CONNECT") {
    port = 443;
    split_host_port(target, host, port);
  } else {
    const auto scheme_end = target.find("://");
    const auto path_start = target.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    const std::string authority = target.substr(scheme_end + 3, path_start - scheme_end - 3);
    split_host_port(authority, host, port);
    const std::string path = path_start == std::string::npos ? "/" : target.substr(path_start);
    rest = method + " " + path + line.substr(sp2) + head.substr(line_end);
  }
  // Comes before the host check, so a refusal applies to tunnels to any host, while plain requests
  // go on. A status of 200 announces an open tunnel and then closes it at once.
  if (const int refuse = state->refuse_status.load(); method == "CONNECT" && refuse != 0) {
    send_all(client, refuse == 200 ? std::string("HTTP/1.1 200 Connection Established\r\n\r\n")
                                   : "HTTP/1.1 " + std::to_string(refuse) + " Refused\r\nContent-Length: 0\r\n\r\n");
    platform::shutdown_socket(client, platform::ShutdownHow::Both);
    platform::close_socket(client);
    return;
  }
  if (!loopback_host(host)) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    platform::close_socket(client);
    return;
  }
  Socket upstream = connect_loopback(port);
  if (!upstream.valid()) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    platform::close_socket(client);
    return;
  }
  if (method == "CONNECT") {
    send_all(client, "HTTP/1.1 200 Connection Established\r\n\r\n");
    // Bytes the client sent right behind its CONNECT headers were already read here, and relay()
    // would not see them again.
    const std::string extra = head.substr(head.find("\r\n\r\n") + 4);
    if (!extra.empty()) send_all(upstream, extra);
  } else {
    send_all(upstream, rest);
  }
  // Plain requests are relayed too, for the rest of the body and the answer. A further request on
  // the same connection passes through unparsed, so seen() does not list it.
  relay(client, upstream, state->stopping);
  platform::close_socket(upstream);
  platform::close_socket(client);
}

}  // namespace

LocalProxy::LocalProxy() : state_(std::make_shared<State>()) {
  state_->counter = &requests_;
  std::uint16_t port = 0;
  // Port 0 lets the system choose, and local_port then reads which port it was.
  if (platform::listen_loopback(0, 16, state_->listener) || platform::local_port(state_->listener, port)) {
    platform::close_socket(state_->listener);
    throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
  }
  port_ = port;
  State* s = state_.get();
  s->acceptor = std::thread([s] {
    while (!s->stopping) {
      platform::PollEntry entry{s->listener, true};
      int ready = 0;
      // The timeout brings the loop back to the stop flag about every 50 ms.
      if (platform::poll_sockets(&entry, 1, std::chrono::milliseconds(50), ready) || ready <= 0) continue;
      Socket client;
      std::error_code ec;
      if (platform::accept_connection(s->listener, client, ec) != platform::AcceptOutcome::Accepted) continue;
      // Served blocking, as the proxy's reads and writes expect.
      (void)platform::set_blocking(client, true);
      std::lock_guard lock(s->mutex);
      // Finished threads stay in the list until the destructor joins them.
      s->workers.emplace_back(serve_proxy_client, s, client);
    }
  });
}

LocalProxy::~LocalProxy() {
  state_->stopping = true;
  // Joined first, so no worker can be added after the list is taken below.
  state_->acceptor.join();
  platform::close_socket(state_->listener);
  // Joined outside the lock: a worker may still need the mutex to record its request line, and
  // waiting for it with the mutex held would never end.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    workers.swap(state_->workers);
  }
  for (auto& w : workers) w.join();
}

// Applies to tunnels requested from now on, not to those already open; 0 lets them through again.
void LocalProxy::refuse_tunnels(int status) { state_->refuse_status = status; }

std::vector<std::string> LocalProxy::seen() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy made under the lock, since workers may still add lines.
  return state_->seen;
}

}  // namespace corvane::testing
