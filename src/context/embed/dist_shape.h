#pragma once
// The shape the program expects of a built front end: the main page and the operator
// console, each with its entry script and style sheet, and the chunk both share, all
// under assets/ with the front-end build's hashed names.
#include <string>
#include <string_view>
#include <vector>

#include "context/embed/dist_files.h"

namespace corvane::embed {

// "name-XXXXXXXX.ext": a name, "-", eight characters of [A-Za-z0-9_-], the extension.
bool is_hashed_asset_name(std::string_view file_name, std::string_view extension);

// Everything that is wrong with the dist's shape; empty when it is sound.
std::vector<std::string> check_dist_shape(const std::vector<DistFile>& files);

}  // namespace corvane::embed
