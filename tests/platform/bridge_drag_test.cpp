// Files dragged over a window, as both desktops tell the page of them, and the page's own
// reports where the engine hands the drag to the page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/bridge_protocol.h"

namespace corvane::platform {
namespace {

TEST(DragEvent, ThePayloadHasTheStageThePathsAndButForALeaveThePosition) {
  struct Case {
    DragStage stage;
    std::vector<std::string> paths;
    DragPoint position;
    const char* payload;
  };
  const Case cases[] = {
      {DragStage::Enter, {"/home/u/skills"}, {12, 0.5}, R"({"paths":["/home/u/skills"],"position":{"x":12.0,"y":0.5},"type":"enter"})"},
      {DragStage::Over, {}, {-3, 7}, R"({"paths":[],"position":{"x":-3.0,"y":7.0},"type":"over"})"},
      {DragStage::Drop,
       {"C:\\Users\\u\\下载\\skills-main", "D:\\\"q\"\\</script>"},
       {450, 300},
       R"({"paths":["C:\\Users\\u\\下载\\skills-main","D:\\\"q\"\\</script>"],"position":{"x":450.0,"y":300.0},"type":"drop"})"},
      {DragStage::Leave, {"/x"}, {5, 5}, R"({"paths":["/x"],"type":"leave"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(drag_event_payload(c.stage, c.paths, c.position), c.payload) << c.payload;
  // A name that is not UTF-8 still gives JSON.
  EXPECT_EQ(drag_event_payload(DragStage::Drop, {"a\xC3\x28"}, {}), "{\"paths\":[\"a\xEF\xBF\xBD(\"],\"position\":{\"x\":0.0,\"y\":0.0},\"type\":\"drop\"}");
}

TEST(DragReport, ThePagesReportsAreReadAndAnythingElseIsNoReport) {
  struct Case {
    const char* message;
    std::optional<DragStage> stage;  // none: no report
    DragPoint position;
  };
  const Case cases[] = {
      {R"({"drag":"drop","position":{"x":1.5,"y":-2}})", DragStage::Drop, {1.5, -2}},
      {R"({"drag":"enter","position":{"x":0,"y":0}})", DragStage::Enter, {0, 0}},
      {R"({"drag":"over","position":{"x":1e3,"y":20,"z":1}})", DragStage::Over, {1000, 20}},
      {R"({"drag":"leave"})", DragStage::Leave, {0, 0}},
      {R"({"drag":"leave","position":"anywhere"})", DragStage::Leave, {0, 0}},
      {R"({"drag":"drop"})", std::nullopt, {}},
      {R"({"drag":"drop","position":[1,2]})", std::nullopt, {}},
      {R"({"drag":"drop","position":{"x":"1","y":2}})", std::nullopt, {}},
      {R"({"drag":"drop","position":{"x":1}})", std::nullopt, {}},
      {R"({"drag":"drop","position":{"x":1e400,"y":2}})", std::nullopt, {}},
      {R"({"drag":"drop","position":{"x":null,"y":2}})", std::nullopt, {}},
      {R"({"drag":"Drop","position":{"x":1,"y":2}})", std::nullopt, {}},
      {R"({"drag":"hover","position":{"x":1,"y":2}})", std::nullopt, {}},
      {R"({"drag":1})", std::nullopt, {}},
      {R"({"id":1,"cmd":"import_skills","args":{}})", std::nullopt, {}},
      {R"(["drag","drop"])", std::nullopt, {}},
      {R"("drop")", std::nullopt, {}},
      {"{not json", std::nullopt, {}},
      {"", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto report = decode_drag_report(c.message);
    ASSERT_EQ(report.has_value(), c.stage.has_value()) << c.message;
    if (!report) continue;
    EXPECT_EQ(report->stage, *c.stage) << c.message;
    EXPECT_EQ(report->position.x, c.position.x) << c.message;
    EXPECT_EQ(report->position.y, c.position.y) << c.message;
  }
}

}  // namespace
}  // namespace corvane::platform
