#pragma once
// Settings of model configuration, providers, balances and skills, with production values.
#include <string>

namespace corvane {

struct ModelSettings {
};

}  // namespace corvane
