// Argument decoding, over the argument declarations of the catalogue's own rows: every kind
// accepts and refuses what its table says, without making any body live.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "lib/args.h"
#include "lib/catalogue.h"

namespace corvane {
namespace {
using nlohmann::json;

const CommandRow& row(std::string_view name) {
  const CommandRow* r = find_command_row(name);
  if (r == nullptr) throw std::logic_error("no row " + std::string(name));
  return *r;
}

// A valid value of each kind, to fill the arguments a case does not test.
json valid_value(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText: return "x";
    case ArgKind::Value:
    case ArgKind::OptionalValue: return json{{"a", 1}};
    case ArgKind::TextList: return json::array({"a"});
    case ArgKind::Boolean: return true;
    case ArgKind::OptionalU64:
    case ArgKind::OptionalU32: return 7;
    case ArgKind::VideoSettings: return json{{"baseUrl", "u"}, {"model", "m"}, {"resolution", "720p"}};
    case ArgKind::ImageSettings: return json{{"baseUrl", "u"}, {"model", "m"}};
  }
  return nullptr;
}

struct KindCase {
  std::optional<json> given;  // none: the key is absent
  bool accepted;
  json decoded;  // what the body then sees, as JSON (null for none)
};

// The decoding table of every argument kind.
std::vector<KindCase> cases_of(ArgKind kind) {
  const json absent_marker = nullptr;
  switch (kind) {
    case ArgKind::Text:
      return {{json("abc"), true, "abc"},  {json(""), true, ""},        {std::nullopt, false, absent_marker},
              {json(nullptr), false, {}},  {json(5), false, {}},        {json(true), false, {}},
              {json::array(), false, {}},  {json::object(), false, {}}};
    case ArgKind::OptionalText:
      return {{json("abc"), true, "abc"}, {json(""), true, ""},      {std::nullopt, true, nullptr},
              {json(nullptr), true, nullptr}, {json(5), false, {}},  {json(false), false, {}},
              {json::array({"a"}), false, {}}};
    case ArgKind::Value:
      return {{json(nullptr), true, nullptr}, {json(5), true, 5},           {json("s"), true, "s"},
              {json::array({1}), true, json::array({1})}, {json{{"k", 1}}, true, json{{"k", 1}}},
              {std::nullopt, false, {}}};
    case ArgKind::OptionalValue:
      return {{std::nullopt, true, nullptr}, {json(nullptr), true, nullptr}, {json(0), true, 0},
              {json(false), true, false},    {json::object(), true, json::object()}};
    case ArgKind::TextList:
      return {{json::array(), true, json::array()}, {json::array({"a", "b"}), true, json::array({"a", "b"})},
              {json::array({"a", 1}), false, {}},   {json::array({nullptr}), false, {}},
              {json("a"), false, {}},               {json(nullptr), false, {}},
              {std::nullopt, false, {}}};
    case ArgKind::Boolean:
      return {{json(true), true, true}, {json(false), true, false}, {json("true"), false, {}},
              {json(1), false, {}},     {json(nullptr), false, {}}, {std::nullopt, false, {}}};
    case ArgKind::OptionalU64:
      return {{json(0), true, 0},
              {json(18446744073709551615ULL), true, 18446744073709551615ULL},
              {std::nullopt, true, nullptr},
              {json(nullptr), true, nullptr},
              {json(-1), false, {}},
              {json(30.0), false, {}},
              {json(1.5), false, {}},
              {json("5"), false, {}},
              {json::parse("18446744073709551616"), false, {}}};
    case ArgKind::OptionalU32:
      return {{json(0), true, 0},           {json(4294967295ULL), true, 4294967295ULL},
              {std::nullopt, true, nullptr}, {json(nullptr), true, nullptr},
              {json(4294967296ULL), false, {}}, {json(-1), false, {}},
              {json(30.0), false, {}},       {json("5"), false, {}}};
    case ArgKind::VideoSettings:
    {
      // The record's own field rules: see the video settings tests for their reasons.
      const json full = {{"baseUrl", "u"}, {"model", "m"}, {"resolution", "720p"}};
      return {{full, true, full},
              {json::array({"u", "m", nullptr, "720p"}), true, json::array({"u", "m", nullptr, "720p"})},
              {json::object(), false, {}},
              {json{{"model", "m"}}, false, {}},
              {std::nullopt, false, {}},
              {json(nullptr), false, {}},
              {json::array(), false, {}},
              {json("x"), false, {}}};
    }
    case ArgKind::ImageSettings: {
      // The record's own field rules: see the image settings tests for their reasons.
      const json full = {{"baseUrl", "u"}, {"model", "m"}, {"apiKey", nullptr}};
      return {{full, true, full},
              {json::array({"u", "m", "k"}), true, json::array({"u", "m", "k"})},
              {json{{"model", "m"}}, false, {}},
              {json::object(), false, {}},
              {std::nullopt, false, {}},
              {json(nullptr), false, {}},
              {json::array({"u", "m"}), false, {}},
              {json("x"), false, {}}};
    }
  }
  return {};
}

json decoded_as_json(const Args& args, const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Text: return args.text(arg.key);
    case ArgKind::OptionalText: {
      const auto& v = args.optional_text(arg.key);
      return v ? json(*v) : json(nullptr);
    }
    case ArgKind::Value:
    case ArgKind::VideoSettings:
    case ArgKind::ImageSettings: return args.value(arg.key);
    case ArgKind::OptionalValue: {
      const auto& v = args.optional_value(arg.key);
      return v ? *v : json(nullptr);
    }
    case ArgKind::TextList: return args.texts(arg.key);
    case ArgKind::Boolean: return args.boolean(arg.key);
    case ArgKind::OptionalU64: {
      auto v = args.optional_u64(arg.key);
      return v ? json(*v) : json(nullptr);
    }
    case ArgKind::OptionalU32: {
      auto v = args.optional_u32(arg.key);
      return v ? json(*v) : json(nullptr);
    }
  }
  return nullptr;
}

TEST(Args, EveryKindOfEveryCatalogueRowDecodesByItsTable) {
  std::size_t checked = 0;
  for (const CommandRow& r : catalogue()) {
    for (const ArgSpec& arg : r.args) {
      for (const KindCase& c : cases_of(arg.kind)) {
        json object = json::object();
        for (const ArgSpec& other : r.args) {
          if (other.key != arg.key) object[std::string(other.key)] = valid_value(other.kind);
        }
        if (c.given) object[std::string(arg.key)] = *c.given;
        object["unrelatedKey"] = "ignored";
        SCOPED_TRACE(std::string(r.name) + " " + object.dump());

        auto args = decode_args(r.name, r.args, object);
        ASSERT_EQ(args.ok(), c.accepted) << (args.ok() ? "accepted" : args.error());
        ++checked;
        if (c.accepted) {
          EXPECT_EQ(decoded_as_json(*args, arg), c.decoded);
        } else {
          const std::string prefix = "invalid args `" + std::string(arg.key) + "` for command `" + std::string(r.name) + "`: ";
          EXPECT_EQ(args.error().rfind(prefix, 0), 0u) << args.error();
        }
      }
    }
  }
  EXPECT_GT(checked, 250u);  // every kind appears in some row
}

struct Named {
  const char* command;
  json object;
  const char* error;  // none: accepted
};

class NamedCases : public ::testing::TestWithParam<Named> {};

TEST_P(NamedCases, DecodeAsTheCatalogueSays) {
  const Named& c = GetParam();
  auto args = decode_args(c.command, row(c.command).args, c.object);
  if (c.error == nullptr) {
    EXPECT_TRUE(args.ok()) << args.error();
  } else {
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, NamedCases,
    ::testing::Values(
        Named{"uninstall_tool", json::object(),
              "invalid args `id` for command `uninstall_tool`: command uninstall_tool missing required key id"},
        Named{"uninstall_tool", {{"id", "node"}, {"force", true}}, nullptr},
        Named{"install_tool", {{"id", "node"}}, nullptr},
        Named{"install_tool", {{"id", "node"}, {"expectedVersion", nullptr}}, nullptr},
        Named{"install_tool", {{"id", "node"}, {"expectedVersion", 5}},
              "invalid args `expectedVersion` for command `install_tool`: invalid type: integer `5`, expected a string"},
        // The first invalid argument ends the call; later ones are not looked at.
        Named{"install_tool", {{"id", 1}, {"expectedVersion", 5}},
              "invalid args `id` for command `install_tool`: invalid type: integer `1`, expected a string"},
        Named{"set_claude_desktop_route", {{"enabled", "true"}},
              "invalid args `enabled` for command `set_claude_desktop_route`: invalid type: string \"true\", expected a boolean"},
        Named{"get_pellow_usage", json::object(), nullptr},
        Named{"get_pellow_usage", {{"limit", 0}}, nullptr},
        Named{"get_pellow_usage", {{"limit", -1}},
              "invalid args `limit` for command `get_pellow_usage`: invalid type: integer `-1`, expected u32"},
        Named{"get_pellow_usage", {{"limit", 4294967296ULL}},
              "invalid args `limit` for command `get_pellow_usage`: invalid type: integer `4294967296`, expected u32"},
        Named{"get_pellow_usage", {{"limit", 30.0}},
              "invalid args `limit` for command `get_pellow_usage`: invalid type: floating point `30.0`, expected u32"},
        Named{"write_claude_config", {{"provider", nullptr}}, nullptr},
        Named{"clean_proxy_residue", {{"scanId", "s"}, {"itemIds", json::array()}}, nullptr},
        Named{"clean_proxy_residue", {{"scanId", "s"}, {"itemIds", json::array({"a", 1})}},
              "invalid args `itemIds` for command `clean_proxy_residue`: invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.command) + "_" + std::to_string(info.index); });

TEST(Args, DecodedValuesReachTheBody) {
  auto args = decode_args("get_pellow_usage", row("get_pellow_usage").args, json{{"limit", 0}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->optional_u32("limit"), std::optional<std::uint32_t>(0));
  EXPECT_EQ(args->optional_u64("cursor"), std::nullopt);

  auto provider = decode_args("write_claude_config", row("write_claude_config").args, json{{"provider", nullptr}});
  ASSERT_TRUE(provider.ok());
  EXPECT_TRUE(provider->value("provider").is_null());

  auto items = decode_args("clean_proxy_residue", row("clean_proxy_residue").args,
                           json{{"scanId", ""}, {"itemIds", json::array()}});
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items->text("scanId"), "");
  EXPECT_TRUE(items->texts("itemIds").empty());
}

TEST(Args, ANonObjectCountsAsNoKeys) {
  EXPECT_FALSE(decode_args("uninstall_tool", row("uninstall_tool").args, json::array({"node"})).ok());
  EXPECT_TRUE(decode_args("import_skills", row("import_skills").args, json("x")).ok());
}

}  // namespace
}  // namespace corvane
