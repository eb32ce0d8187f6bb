#pragma once
// The bridge between a page and the back end, as text both ways, whatever the web engine:
// the page posts a call `{id, cmd, args}` as JSON text; the answer goes back as a script the
// page evaluates, handing the call's id and the answer's JSON text (or the error text) to the
// page transport's resolver, which parses it; events travel as scripts on the same road, so
// answers and events keep their order. The engine's window only carries these texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

// The page's resolver of answers and its dispatcher of events, as the scripts below call them.
inline constexpr const char* kAnswerFunction = "__corvaneAnswer";
inline constexpr const char* kEventFunction = "__corvaneEvent";

// The longest call id the page may choose.
inline constexpr std::size_t kCallIdLimit = 128;

struct PageCall {
  std::string id;         // the id as JSON text ("17", "\"a1-17\""), written back in the answer
  std::string cmd;
  std::string args_json;  // the argument object ("{}" when absent or null)
};

// What every refusal of a message begins with.
inline constexpr const char* kInvalidMessage = "消息无效：";

// Reads `{id, cmd, args}` as the page sends it. The id is a safe integer or a string of at most
// kCallIdLimit bytes. A refusal says why in Chinese (a message nested past kJsonDepthLimit
// levels as too deep, at its place).
Result<PageCall> decode_page_call(std::string_view text);

// The id of a message that decode_page_call refused, when it has a usable one: the refusal is
// answered to it. The id is found even where the rest of the message cannot be parsed (the
// top-level member "id" is read on its own). None for a message that names no call, which
// nobody waits for.
std::optional<std::string> readable_call_id(std::string_view text);

// A JavaScript string literal of `text` that is safe in any script and in an HTML <script>
// element: quotes, backslashes, control characters (NUL included), U+2028/U+2029 and `<` are
// escaped; bytes that are not UTF-8 become U+FFFD.
std::string js_string_literal(std::string_view text);

// The script that answers call `id_json` with the JSON text of its value.
std::string answer_value_script(std::string_view id_json, std::string_view value_json);
// The script that rejects call `id_json` with an error text.
std::string answer_error_script(std::string_view id_json, std::string_view message);
// The script that hands event `name` with its JSON payload to the page.
std::string event_script(std::string_view name, std::string_view payload_json);

// ---- Files dragged over a window ----
// The page learns of them through one event whatever the engine: its payload is
// {type: "enter" | "over" | "drop" | "leave", paths: [...], position: {x, y}}, with the full
// paths of the dragged files (on a drop at least; GTK tells them from the enter on) and the
// pointer in physical pixels of the page (CSS pixels times the device pixel ratio: the page
// divides by its ratio); a leave has no position.
inline constexpr const char* kDragDropEvent = "corvane://drag-drop";

enum class DragStage { Enter, Over, Drop, Leave };

struct DragPoint {
  double x = 0;
  double y = 0;
};

std::string drag_event_payload(DragStage stage, const std::vector<std::string>& paths, DragPoint position);

// Where the engine hands the drag to the page (WebView2), the page reports each stage itself,
// as the message `{"drag": stage, "position": {"x", "y"}}` (physical pixels, as above); a drop
// carries the dropped File objects beside the message, whose paths only the engine's window
// can read.
struct DragReport {
  DragStage stage = DragStage::Over;
  DragPoint position;
};

// The report a message is. None for any other message, and for a report with an unknown stage
// or (but for a leave) without two finite numbers as its position.
std::optional<DragReport> decode_drag_report(std::string_view text);

}  // namespace corvane::platform
