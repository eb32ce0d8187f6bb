#include "lib/common/settings.h"

namespace corvane {

Settings& settings() {
  static Settings s;
  return s;
}

}  // namespace corvane
