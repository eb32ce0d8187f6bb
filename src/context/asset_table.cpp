#include "context/asset_table.h"
#include "lib/common/text.h"

#include <brotli/decode.h>

namespace corvane::context {
namespace {

// A candidate becomes a key: its components (either slash separates) joined behind "/".
std::string to_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= candidate.size(); ++i) {
    if (i == candidate.size() || candidate[i] == '/' || candidate[i] == '\\') {
      if (i > start && candidate.substr(start, i - start) != ".") {
        key += '/';
        key.append(candidate.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return key.empty() ? "/" : key;
}

const AssetEntry* find(const AssetTable& table, std::string_view path) {
  if (table.slot_count == 0) return nullptr;
  const std::int32_t index = table.slots[asset_hash(table.seed, path) % table.slot_count];
  if (index < 0) return nullptr;
  const AssetEntry& e = table.entries[index];
  return e.path == path ? &e : nullptr;
}

std::string content_type_of(std::string_view key) {
  auto ends = [&](std::string_view ext) {
    return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".ico")) return "image/vnd.microsoft.icon";
  if (ends(".webp")) return "image/webp";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace

std::uint64_t asset_hash(std::uint64_t seed, std::string_view path) {
  std::uint64_t h = 1469598103934665603ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

std::optional<std::vector<std::uint8_t>> asset_get(const AssetTable& table, std::string_view path) {
  const AssetEntry* e = find(table, path);
  if (e == nullptr) return std::nullopt;
  // One spare byte: an empty file still gets a buffer, and a stream longer than its
  // recorded size is caught instead of cut short.
  std::vector<std::uint8_t> out(e->file_size + 1);
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(e->stored_size, e->stored, &out_size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != e->file_size) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

std::vector<std::string> asset_page_digests(const AssetTable& table, std::string_view) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table.digest_count; ++i) out.emplace_back(table.script_digests[i]);
  return out;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path) {
  std::string_view path = url_path;
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string base = decoded.empty() ? std::string("index.html") : decoded;
  if (!base.empty() && base.front() == '/') base.erase(0, 1);
  if (base.empty()) base = "index.html";
  const std::string candidates[] = {base, base + ".html", base + "/index.html", "index.html"};
  for (const auto& c : candidates) {
    const std::string key = to_key(c);
    if (auto body = asset_get(table, key)) return ServedAsset{key, std::move(*body), content_type_of(key)};
  }
  return std::nullopt;
}

}  // namespace corvane::context
