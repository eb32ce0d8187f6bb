#pragma once
// The fixed scripts of the companion tools, kept as files in this folder and compiled in.
#include <string_view>

namespace corvane::companions {

std::string_view cc_switch_uninstall_query_ps1();
std::string_view clash_verge_uninstall_query_ps1();
std::string_view msi_product_code_ps1();
std::string_view cc_switch_state_js();
std::string_view cc_switch_import_js();
std::string_view network_check_ps1();

}  // namespace corvane::companions
