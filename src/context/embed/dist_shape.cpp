#include "context/embed/dist_shape.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

namespace corvane::embed {
namespace {

constexpr std::size_t kHashLength = 8;

struct Tag {
  std::string name;                           // lower case
  std::map<std::string, std::string> attrs;  // names lower case
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The start tags of a page with their attributes; enough HTML for a build's own output.
std::vector<Tag> scan_tags(std::string_view html) {
  std::vector<Tag> tags;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    ++i;
    if (html.substr(i, 3) == "!--") {
      const std::size_t close = html.find("-->", i);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    Tag tag;
    while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/') tag.name += html[i++];
    tag.name = lower(tag.name);
    while (i < html.size() && html[i] != '>') {
      if (is_space(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      std::string name;
      while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') {
        name += html[i++];
      }
      std::string value;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const char quote = html[i++];
          const std::size_t close = html.find(quote, i);
          const std::size_t stop = close == std::string_view::npos ? html.size() : close;
          value = std::string(html.substr(i, stop - i));
          i = stop == html.size() ? stop : stop + 1;
        } else {
          while (i < html.size() && !is_space(html[i]) && html[i] != '>') value += html[i++];
        }
      }
      if (!name.empty()) tag.attrs.emplace(lower(name), value);
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::optional<std::string> attr(const Tag& tag, const std::string& name) {
  auto it = tag.attrs.find(name);
  if (it == tag.attrs.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> title_of(std::string_view html) {
  const std::string low = lower(html);
  std::size_t open = low.find("<title");
  if (open == std::string::npos) return std::nullopt;
  open = low.find('>', open);
  const std::size_t close = low.find("</title>", open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  std::string text(html.substr(open + 1, close - open - 1));
  while (!text.empty() && is_space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  return text.substr(start);
}

// A reference from a page to a file of the dist: "./assets/x.js" or "/assets/x.js" becomes
// "/assets/x.js"; an outside address becomes none.
std::optional<std::string> dist_path_of(std::string ref) {
  if (auto q = ref.find_first_of("?#"); q != std::string::npos) ref.erase(q);
  if (ref.find("://") != std::string::npos || ref.rfind("//", 0) == 0) return std::nullopt;
  if (ref.rfind("./", 0) == 0) ref.erase(0, 2);
  if (ref.rfind('/', 0) == 0) ref.erase(0, 1);
  if (ref.empty()) return std::nullopt;
  return "/" + ref;
}

std::string file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct PageRefs {
  std::vector<std::string> entry_scripts;  // module scripts with a src
  std::vector<std::string> style_sheets;
  std::vector<std::string> preloads;  // modulepreload links
};

PageRefs page_refs(const std::vector<Tag>& tags) {
  PageRefs refs;
  for (const auto& tag : tags) {
    if (tag.name == "script" && lower(attr(tag, "type").value_or("")) == "module") {
      if (auto src = attr(tag, "src")) {
        if (auto p = dist_path_of(*src)) refs.entry_scripts.push_back(*p);
      }
    } else if (tag.name == "link") {
      const std::string rel = lower(attr(tag, "rel").value_or(""));
      auto href = attr(tag, "href");
      if (!href) continue;
      auto p = dist_path_of(*href);
      if (!p) continue;
      if (rel == "stylesheet") refs.style_sheets.push_back(*p);
      if (rel == "modulepreload") refs.preloads.push_back(*p);
    }
  }
  return refs;
}

struct PageRule {
  std::string path;
  std::string root_id;
  std::string title;
  bool needs_lang;
};

struct PageSeen {
  std::set<std::string> reached;  // .js files: preloads, entry scripts and what they import
  std::set<std::string> style_sheets;
};

// Checks one page; answers what it reaches for the checks across both pages.
PageSeen check_page(const std::vector<DistFile>& files, const PageRule& rule, std::vector<std::string>& problems) {
  PageSeen seen;
  std::set<std::string>& reached = seen.reached;
  const std::string page = rule.path.substr(1);
  const DistFile* file = find_file(files, rule.path);
  if (file == nullptr) {
    problems.push_back(page + " is missing");
    return seen;
  }
  const auto tags = scan_tags(file->bytes);

  const bool has_root = std::any_of(tags.begin(), tags.end(), [&](const Tag& t) {
    return attr(t, "id").value_or("") == rule.root_id;
  });
  if (!has_root) problems.push_back(page + ": no element with id=\"" + rule.root_id + "\"");

  if (rule.needs_lang) {
    auto html = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.name == "html"; });
    if (html == tags.end() || attr(*html, "lang").value_or("") != "zh-CN") {
      problems.push_back(page + ": the document language is not lang=\"zh-CN\"");
    }
  }

  const auto title = title_of(file->bytes);
  if (!title || *title != rule.title) {
    problems.push_back(page + ": the title is not <title>" + rule.title + "</title>");
  }

  const PageRefs refs = page_refs(tags);
  auto check_refs = [&](const std::vector<std::string>& paths, std::string_view ext, const std::string& what) {
    bool good = false;
    for (const auto& p : paths) {
      if (p.rfind("/assets/", 0) != 0 || p.find('/', 8) != std::string::npos) {
        problems.push_back(page + ": " + what + " " + p.substr(1) + " is not directly under assets/");
      } else if (!is_hashed_asset_name(file_name_of(p), ext)) {
        problems.push_back(page + ": " + what + " " + p.substr(1) + " has no hashed name (name-XXXXXXXX" +
                           std::string(ext) + ")");
      } else if (find_file(files, p) == nullptr) {
        problems.push_back(page + ": " + what + " " + p.substr(1) + " is not in the dist");
      } else {
        good = true;
      }
    }
    if (paths.empty()) problems.push_back(page + ": no " + what);
    return good;
  };
  check_refs(refs.entry_scripts, ".js", "entry module script");
  check_refs(refs.style_sheets, ".css", "style sheet");

  for (const auto& p : refs.preloads) reached.insert(p);
  for (const auto& entry : refs.entry_scripts) {
    const DistFile* script = find_file(files, entry);
    if (script == nullptr) continue;
    reached.insert(entry);
    // What the entry script imports: every script of assets/ named in its text.
    for (const auto& f : files) {
      if (f.path.rfind("/assets/", 0) == 0 && ends_with(f.path, ".js") && f.path != entry &&
          script->bytes.find(file_name_of(f.path)) != std::string::npos) {
        reached.insert(f.path);
      }
    }
  }
  // The page's own entry scripts are not the shared chunk.
  for (const auto& entry : refs.entry_scripts) reached.erase(entry);
  seen.style_sheets.insert(refs.style_sheets.begin(), refs.style_sheets.end());
  return seen;
}

}  // namespace

bool is_hashed_asset_name(std::string_view name, std::string_view extension) {
  if (!ends_with(name, extension)) return false;
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  if (stem.size() < kHashLength + 2) return false;  // at least one character of name, then "-"
  const std::string_view hash = stem.substr(stem.size() - kHashLength);
  if (stem[stem.size() - kHashLength - 1] != '-') return false;
  return std::all_of(hash.begin(), hash.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

std::vector<std::string> check_dist_shape(const std::vector<DistFile>& files) {
  std::vector<std::string> problems;
  const PageSeen main = check_page(files, {"/index.html", "root", "Corvane", true}, problems);
  const PageSeen admin = check_page(files, {"/admin.html", "admin-root", "Corvane Inbox", false}, problems);
  const auto& main_reached = main.reached;
  const auto& admin_reached = admin.reached;

  // Each page applies a style sheet of its own besides those both share.
  auto own_sheet = [](const PageSeen& page, const PageSeen& other) {
    return std::any_of(page.style_sheets.begin(), page.style_sheets.end(),
                       [&](const std::string& s) { return other.style_sheets.count(s) == 0; });
  };
  if (!main.style_sheets.empty() && !own_sheet(main, admin)) {
    problems.push_back("index.html: no style sheet of its own (only those admin.html applies too)");
  }
  if (!admin.style_sheets.empty() && !own_sheet(admin, main)) {
    problems.push_back("admin.html: no style sheet of its own (only those index.html applies too)");
  }

  bool shared = false;
  for (const auto& p : main_reached) {
    if (admin_reached.count(p) != 0 && p.rfind("/assets/", 0) == 0 && is_hashed_asset_name(file_name_of(p), ".js") &&
        find_file(files, p) != nullptr) {
      shared = true;
    }
  }
  if (!shared) {
    problems.push_back("no shared chunk: no script under assets/ with a hashed name is imported or preloaded by both "
                       "index.html and admin.html");
  }
  return problems;
}

}  // namespace corvane::embed
