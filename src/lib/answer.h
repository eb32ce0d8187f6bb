#pragma once
// A command's answer: its value as JSON text, or one error text.
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

using Answer = Result<std::string>;

// JSON text of a value whatever bytes its strings hold: a child's output or a server's body
// quoted in a message must not stop the answer, so stray bytes become U+FFFD.
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Free values: keys sorted at every level (nlohmann::json keeps them sorted).
inline Answer answer(const nlohmann::json& value) { return json_text(value); }
// Records: fields in declared order.
inline Answer answer(const nlohmann::ordered_json& value) { return json_text(value); }
inline Answer answer_null() { return std::string("null"); }

template <class T, class Encode>
Answer answer_result(const Result<T>& r, Encode encode) {
  if (!r) return fail(r.error());
  return answer(encode(r.value()));
}

}  // namespace corvane
