#pragma once
// A provider's model list: candidate list addresses derived from its base address, tried in
// sorted order with the provider's key; the ids of the first that lists models.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/provider.h"

namespace corvane::models {

// The list addresses to try, sorted in byte order without duplicates.
std::vector<std::string> model_list_candidates(const std::string& base);

std::optional<std::string> model_id_of_item(const nlohmann::json& item);
std::vector<std::string> collect_model_ids(const nlohmann::json* items);

// Never fails: every outcome is one object {ok, models, endpoint?, message}.
nlohmann::json fetch_provider_models(const Provider& provider);

}  // namespace corvane::models
