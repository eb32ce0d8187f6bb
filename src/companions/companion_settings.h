#pragma once
// Settings of the companion tools (CC Switch, Clash Verge): the fixed packages of this build,
// CC Switch's registry key, time limits and pauses, with production values.
#include <chrono>
#include <functional>
#include <string>

namespace corvane {

struct CompanionSettings {
  // The object-storage host of this build's fixed downloads (HTTPS).
  std::string object_storage_host = "corvane-1250000000.cos.ap-guangzhou.myqcloud.com";

  // CC Switch's fixed MSI package.
  std::string cc_switch_version = "3.20.2";
  std::string cc_switch_file = "CC-Switch-v3.20.2-Windows.msi";
  std::string cc_switch_sha256 = "8b235a80a995336de6c9fbefd9f29782be6899b32a071e4c8e682e82159a778b";
  std::string cc_switch_url_path = "/%E7%8E%AF%E5%A2%83/CC-Switch-v3.20.2-Windows.msi";
  // The publisher key under HKCU:\Software whose subkey "CC Switch" holds InstallDir.
  std::string cc_switch_publisher_key = "farion1231";

  // Clash Verge's fixed setup program.
  std::string clash_verge_version = "2.5.2";
  std::string clash_verge_file = "Clash.Verge_2.5.2_x64-setup.exe";
  std::string clash_verge_sha256 = "ba42f00b1082e352352080170fe86ae411bcc854cb13f1b8bebc9025e8a7cbf4";
  std::string clash_verge_url_path = "/%E7%8E%AF%E5%A2%83/Clash.Verge_2.5.2_x64-setup%20%281%29.exe";

  // Detection and process control.
  std::chrono::milliseconds uninstall_query_limit{15'000};
  std::chrono::milliseconds running_test_limit{5'000};
  std::chrono::milliseconds stop_limit{12'000};
  std::chrono::milliseconds stop_pause{350};
  std::chrono::milliseconds launch_pause{700};

  // Installs and uninstalls.
  std::chrono::milliseconds installer_limit{300'000};
  std::chrono::milliseconds product_code_limit{20'000};
  std::chrono::milliseconds redetect_pause{500};
  int redetect_count = 10;  // detections after the first

  // CC Switch's state and import scripts.
  std::chrono::milliseconds state_script_limit{15'000};
  std::chrono::milliseconds import_script_limit{30'000};
  std::chrono::milliseconds port_probe_timeout{450};
  int default_route_port = 15721;

  // The network check and the proxy repair: the check's limit, how long an inspection may
  // be cleaned, and the monotonic clock that ages it (tests move it).
  std::chrono::milliseconds network_check_limit{25'000};
  std::chrono::seconds proxy_scan_lifetime{600};
  std::function<std::chrono::steady_clock::time_point()> proxy_scan_clock;
};

}  // namespace corvane
