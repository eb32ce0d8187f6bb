#pragma once
// The driven run's settings file: with CORVANE_AUTOMATION=1, CORVANE_TEST_SETTINGS may name a
// JSON object whose members replace settings before anything starts, so that a test run of the
// real program talks to local servers only. Without automation the variable is ignored, and
// the shipped program (a build without CORVANE_TEST_BUILD, lib/run.cpp) never reads it.
//
// Members (each optional), named as the settings fields:
//   "common.test_tls_trust_file"   text (PEM file of the trusted roots)
//   "common.test_connect_to"       text "HOST:PORT:CONNECT-HOST:CONNECT-PORT" or a list of them
//   "tools.update_host", "tools.vendor_download_host", "models.object_storage_host",
//   "models.skills_archive_url", "relay.relay_base"   text
//   "desktop.gateway_port"         whole number 1..65535
// Any other member, a wrong type, bad JSON or an unreadable file fails the start.
#include <filesystem>

#include "lib/common/result.h"
#include "lib/common/settings.h"

namespace corvane {

inline constexpr const char* kTestSettingsVariable = "CORVANE_TEST_SETTINGS";

// Applies the file's members to `target`; nothing is changed when it fails.
Status apply_test_settings_file(const std::filesystem::path& file, Settings& target);

// Reads the environment once: applies the named file to settings() on a driven run.
Status apply_test_settings_from_environment();

}  // namespace corvane
