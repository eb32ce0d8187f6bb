// OperationResult and ToolStatus as the page reads them, and free JSON answers.
#include <gtest/gtest.h>

#include "lib/answer.h"
#include "lib/common/operation_result.h"

namespace corvane {
namespace {

std::string dump(const OperationResult& r) { return to_json(r).dump(); }

TEST(OperationResult, SuccessAndFailure) {
  EXPECT_EQ(dump(operation_success("Node.js 安装成功。")), R"({"ok":true,"message":"Node.js 安装成功。"})");
  EXPECT_EQ(dump(operation_success("")), R"({"ok":true})");
  EXPECT_EQ(dump(operation_failure("请先选择安装路径")),
            R"({"ok":false,"message":"请先选择安装路径","stderr":"请先选择安装路径"})");
  EXPECT_EQ(dump(OperationResult{}), R"({"ok":false})");
}

TEST(OperationResult, DeclaredOrderWhateverTheOrderOfFilling) {
  OperationResult r;
  r.file = "C:\\Users\\me\\.claude\\settings.json";
  r.detected = ToolStatus{"git", true, "2.47.1", "C:\\Program Files\\Git\\cmd\\git.exe"};
  r.stderr_text = "warning";
  r.stdout_text = "done";
  r.message = "完成";
  r.ok = true;
  EXPECT_EQ(dump(r),
            R"({"ok":true,"message":"完成","stdout":"done","stderr":"warning",)"
            R"("detected":{"id":"git","installed":true,"version":"2.47.1","path":"C:\\Program Files\\Git\\cmd\\git.exe"},)"
            R"("file":"C:\\Users\\me\\.claude\\settings.json"})");
}

TEST(OperationResult, DetectedWritesAllFourKeysWhileEmptyTextsAreLeftOut) {
  OperationResult r = operation_failure("未检测到 Git");
  r.detected = ToolStatus{"git", false, "", ""};
  EXPECT_EQ(dump(r), R"({"ok":false,"message":"未检测到 Git","stderr":"未检测到 Git",)"
                     R"("detected":{"id":"git","installed":false,"version":"","path":""}})");
  EXPECT_EQ(to_json(ToolStatus{}).dump(), R"({"id":"","installed":false,"version":"","path":""})");
}

TEST(Answers, FreeValuesHaveSortedKeysAtEveryLevel) {
  nlohmann::json v;
  v["zeta"] = 1;
  v["alpha"] = {{"y", 2}, {"b", 3}};
  v["mid"] = nlohmann::json::array({nlohmann::json{{"k2", 1}, {"k1", 2}}});
  EXPECT_EQ(answer(v).value(), R"({"alpha":{"b":3,"y":2},"mid":[{"k1":2,"k2":1}],"zeta":1})");

  nlohmann::ordered_json rec;
  rec["ok"] = true;
  rec["path"] = "D:\\Tools";
  EXPECT_EQ(answer(rec).value(), R"({"ok":true,"path":"D:\\Tools"})");
  EXPECT_EQ(answer_null().value(), "null");
}

}  // namespace
}  // namespace corvane
