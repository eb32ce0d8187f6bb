#include "lib/catalogue.h"

#include "desktop_code/code_command.h"
#include "lib/handlers/companion_handlers.h"
#include "lib/handlers/desktop_handlers.h"
#include "lib/handlers/localization_handlers.h"
#include "lib/handlers/mcp_handlers.h"
#include "lib/handlers/model_handlers.h"
#include "lib/handlers/relay_handlers.h"
#include "lib/handlers/shell_handlers.h"
#include "lib/handlers/tool_handlers.h"
#include "lib/handlers/vscode_handlers.h"
#include "proxy_repair/proxy_commands.h"

namespace corvane {
namespace {

using K = ArgKind;
namespace h = handlers;

// The one table: name, page arguments in the order the body takes them, mode, body.
// 5 sync, 17 async, 44 blocking.
const std::vector<CommandRow> kCatalogue = {
    // Application shell
    {"get_install_root", {}, Mode::Async, &h::get_install_root},
    {"set_install_root", {{"path", K::Text}}, Mode::Async, &h::set_install_root},
    {"open_source", {{"id", K::Text}}, Mode::Async, &h::open_source},
    {"open_external_url", {{"url", K::Text}}, Mode::Async, &h::open_external_url},

    // Tools and updates
    {"detect_all", {}, Mode::Blocking, &h::detect_all},
    {"install_tool", {{"id", K::Text}, {"expectedVersion", K::OptionalText}}, Mode::Blocking, &h::install_tool},
    {"uninstall_tool", {{"id", K::Text}}, Mode::Blocking, &h::uninstall_tool},
    {"get_software_releases", {}, Mode::Blocking, &h::get_software_releases},
    {"get_claude_npm_update", {}, Mode::Blocking, &h::get_claude_npm_update},
    {"check_update", {}, Mode::Blocking, &h::check_update},
    {"download_update", {{"manifest", K::Value}}, Mode::Blocking, &h::download_update},
    {"install_claude_vscode_extension", {}, Mode::Blocking, &h::install_claude_vscode_extension},
    {"uninstall_claude_vscode_extension", {}, Mode::Blocking, &h::uninstall_claude_vscode_extension},

    // Models, providers and the relay account
    {"read_model_config", {}, Mode::Async, &h::read_model_config},
    {"save_model_config", {{"snapshot", K::Value}}, Mode::Async, &h::save_model_config},
    {"write_claude_config", {{"provider", K::Value}}, Mode::Async, &h::write_claude_config},
    {"read_claude_config", {}, Mode::Async, &h::read_claude_config},
    {"fetch_claude_models", {{"provider", K::Value}}, Mode::Blocking, &h::fetch_claude_models},
    {"fetch_provider_balance", {{"provider", K::Value}}, Mode::Blocking, &h::fetch_provider_balance},
    {"skills_status", {}, Mode::Blocking, &h::skills_status},
    {"import_skills", {{"sourcePath", K::OptionalText}}, Mode::Blocking, &h::import_skills},
    {"authorize_pellow_balance", {}, Mode::Sync, &h::authorize_pellow_balance},
    {"read_pellow_balance_auth", {}, Mode::Sync, &h::read_pellow_balance_auth},
    {"refresh_pellow_balance", {}, Mode::Async, &h::refresh_pellow_balance},
    {"get_pellow_usage", {{"cursor", K::OptionalU64}, {"limit", K::OptionalU32}}, Mode::Async, &h::get_pellow_usage},
    {"disconnect_pellow_balance", {}, Mode::Async, &h::disconnect_pellow_balance},
    {"read_balance_alert", {}, Mode::Sync, &h::read_balance_alert},
    {"dismiss_balance_alert", {}, Mode::Sync, &h::dismiss_balance_alert},
    {"open_balance_home", {}, Mode::Sync, &h::open_balance_home},

    // Claude Desktop and the local gateway
    {"detect_claude_desktop", {}, Mode::Blocking, &h::detect_claude_desktop},
    {"install_claude_desktop", {{"installerPath", K::OptionalText}, {"expectedVersion", K::OptionalText}}, Mode::Blocking, &h::install_claude_desktop},
    {"uninstall_claude_desktop", {}, Mode::Blocking, &h::uninstall_claude_desktop},
    {"create_claude_desktop_shortcut", {}, Mode::Blocking, &h::create_claude_desktop_shortcut},
    {"detect_claude_desktop_localization", {}, Mode::Blocking, &h::detect_claude_desktop_localization},
    {"install_claude_desktop_localization", {}, Mode::Blocking, &h::install_claude_desktop_localization},
    {"restore_claude_desktop_localization", {}, Mode::Blocking, &h::restore_claude_desktop_localization},
    {"prepare_claude_desktop_code", {}, Mode::Blocking, &h::prepare_claude_desktop_code},
    {"configure_claude_desktop", {{"provider", K::Value}}, Mode::Blocking, &h::configure_claude_desktop},
    {"set_claude_desktop_route", {{"enabled", K::Boolean}, {"desktopProvider", K::OptionalValue}, {"cliProvider", K::OptionalValue}}, Mode::Async, &h::set_claude_desktop_route},
    {"restore_claude_desktop_official", {}, Mode::Async, &h::restore_claude_desktop_official},
    {"start_local_route", {}, Mode::Async, &h::start_local_route},
    {"stop_local_route", {}, Mode::Async, &h::stop_local_route},
    {"local_route_status", {}, Mode::Async, &h::local_route_status},

    // Generation MCP components
    {"mcp_status", {}, Mode::Blocking, &h::mcp_status},
    {"install_video_mcp", {{"expectedVersion", K::OptionalText}, {"installDirectory", K::OptionalText}}, Mode::Blocking, &h::install_video_mcp},
    {"save_video_mcp", {{"settings", K::VideoSettings}, {"revision", K::Text}}, Mode::Blocking, &h::save_video_mcp},
    {"remove_video_mcp", {{"revision", K::Text}}, Mode::Blocking, &h::remove_video_mcp},
    {"check_video_mcp", {}, Mode::Blocking, &h::check_video_mcp},
    {"check_mcp_update", {}, Mode::Blocking, &h::check_mcp_update},
    {"query_video_models", {{"baseUrl", K::Text}, {"apiKey", K::OptionalText}, {"revision", K::Text}}, Mode::Blocking, &h::query_video_models},
    {"image_mcp_status", {}, Mode::Blocking, &h::image_mcp_status},
    {"save_image_mcp", {{"settings", K::ImageSettings}, {"revision", K::Text}}, Mode::Blocking, &h::save_image_mcp},
    {"remove_image_mcp", {{"revision", K::Text}}, Mode::Blocking, &h::remove_image_mcp},
    {"check_image_mcp", {{"revision", K::Text}}, Mode::Blocking, &h::check_image_mcp},
    {"query_image_models", {{"baseUrl", K::Text}, {"apiKey", K::OptionalText}, {"revision", K::Text}}, Mode::Blocking, &h::query_image_models},

    // Companion tools and network repair
    {"detect_cc_switch", {}, Mode::Blocking, &h::detect_cc_switch},
    {"install_cc_switch", {{"expectedVersion", K::OptionalText}}, Mode::Blocking, &h::install_cc_switch},
    {"uninstall_cc_switch", {}, Mode::Blocking, &h::uninstall_cc_switch},
    {"open_cc_switch_import", {{"url", K::Text}}, Mode::Async, &h::open_cc_switch_import},
    {"detect_clash_verge", {}, Mode::Blocking, &h::detect_clash_verge},
    {"install_clash_verge", {{"expectedVersion", K::OptionalText}}, Mode::Blocking, &h::install_clash_verge},
    {"uninstall_clash_verge", {}, Mode::Blocking, &h::uninstall_clash_verge},
    {"inspect_proxy_residue", {}, Mode::Blocking, &proxy_repair::inspect_proxy_residue},
    {"clean_proxy_residue", {{"scanId", K::Text}, {"itemIds", K::TextList}}, Mode::Blocking, &proxy_repair::clean_proxy_residue},
    {"restore_proxy_residue", {{"backupId", K::Text}}, Mode::Blocking, &proxy_repair::restore_proxy_residue},
    {"inspect_network_connection", {}, Mode::Blocking, &h::inspect_network_connection},
};

}  // namespace

const std::vector<CommandRow>& catalogue() { return kCatalogue; }

const CommandRow* find_command_row(std::string_view name) {
  // Every name is 10 to 35 bytes long; anything else is refused without a search.
  if (name.size() < 10 || name.size() > 35) return nullptr;
  for (const auto& row : kCatalogue) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace corvane
