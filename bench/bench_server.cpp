// corvane-bench-server FILE PORTFILE: serves FILE at /file on 127.0.0.1 (a free port, written
// to PORTFILE) until killed. Streams from disk in 256 KiB pieces.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <memory>

// Binds first, publishes the port, then blocks in the listen call; each request opens its own
// stream on the file and is answered piece by piece from the offset the library asks for.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE PORTFILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  httplib::Server server;
  server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    // Shared ownership keeps the file open after this handler returns, for as long as the content
    // provider holds its copy.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    in->seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in->tellg());
    in->seekg(0);
    res.set_content_provider(size, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               // One buffer per server thread, reused between pieces and requests.
                               static thread_local std::unique_ptr<char[]> buf(new char[256 * 1024]);
                               in->seekg(static_cast<std::streamoff>(offset));
                               // The library calls again until the size is reached: a 600 KiB file
                               // goes out as 256, 256 and 88 KiB.
                               const size_t n = length < 256 * 1024 ? length : 256 * 1024;
                               in->read(buf.get(), static_cast<std::streamsize>(n));
                               sink.write(buf.get(), static_cast<size_t>(in->gcount()));
                               return true;
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  // The temporary stream closes at the end of this statement, so the number is written out before
  // the blocking call starts.
  std::ofstream(argv[2]) << port;
  server.listen_after_bind();
  return 0;
}
