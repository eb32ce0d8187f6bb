#include "support/deep_tree.h"

#include "lib/common/path_utf8.h"

namespace corvane::testing {

DeepTree deep_tool_tree(const std::filesystem::path& under, std::size_t length) {
  DeepTree tree;
  tree.files["package.json"] = "{\"name\":\"tool\"}";
  std::string folder;
  std::vector<std::string> levels;
  for (int level = 0; (under / utf8_path(folder)).native().size() <= length; ++level) {
    folder += (folder.empty() ? "" : "/") + std::string("node_modules/") +
              (level == 3 ? "依赖-包" : "dependency-" + std::to_string(level));
    levels.push_back(folder);
  }
  for (const std::string& level : levels) {
    // node_modules/x/node_modules/y: both folders of each level.
    tree.folders.push_back(level.substr(0, level.rfind('/')));
    tree.folders.push_back(level);
  }
  tree.files[levels[levels.size() / 2] + "/index.js"] = "module.exports = 1;\n";
  tree.files[levels.back() + "/package.json"] = "{\"name\":\"deepest\"}";
  tree.folders.push_back(levels.back() + "/empty");
  for (const auto& [name, content] : tree.files) tree.entries.push_back({name, content});
  tree.entries.push_back({levels.back() + "/empty/", ""});
  return tree;
}

}  // namespace corvane::testing
