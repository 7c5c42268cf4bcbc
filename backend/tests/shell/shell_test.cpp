#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/configuration.hpp"
#include "page_support.hpp"
#include "shell/asset_scheme.hpp"

namespace penrill::shell {
namespace {

using test_support::brotli;

TEST(Assets, ServesDecompressedBytesWithTheirTypeAndMissesCleanly) {
  const std::string page = "<!doctype html><title>t</title>";
  const std::string script = "export const x = 1;\n";
  const std::string packed_page = brotli(page);
  const std::string packed_script = brotli(script);
  const Asset table[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(packed_page.data()),
       packed_page.size(), page.size()},
      {"/assets/index-1.js", reinterpret_cast<const unsigned char*>(packed_script.data()),
       packed_script.size(), script.size()},
  };

  auto loaded = load_asset(table, "/index.html");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes, page);
  EXPECT_EQ(loaded->content_type, "text/html; charset=utf-8");

  loaded = load_asset(table, "/assets/index-1.js");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes, script);
  EXPECT_EQ(loaded->content_type, "text/javascript; charset=utf-8");

  EXPECT_FALSE(load_asset(table, "/assets/missing.js"));
  EXPECT_FALSE(load_asset(table, "index.html"));  // paths are absolute
}

// A file of the built page served as an unknown type would not load: module
// scripts and style sheets are refused under the wrong type.
TEST(Assets, EveryFileOfTheBuiltPageHasAKnownType) {
  auto assets = config::built_in_assets();
  ASSERT_FALSE(assets.empty());
  for (const Asset& asset : assets) {
    EXPECT_NE(content_type_for(asset.path), "application/octet-stream") << asset.path;
  }
}

struct AccelerationCase {
  const char* value;  // of the environment variable; null: unset
  std::optional<HardwareAcceleration> policy;
};

// The override names one of WebKit's three policies; anything else (a typo,
// another spelling) leaves the built-in default in place.
TEST(Configuration, HardwareAccelerationFollowsTheOverrideOrKeepsTheDefault) {
  const AccelerationCase cases[] = {
      {nullptr, config::kDefaultHardwareAcceleration},
      {"", config::kDefaultHardwareAcceleration},
      {"on-demand", HardwareAcceleration::on_demand},
      {"always", HardwareAcceleration::always},
      {"never", HardwareAcceleration::never},
      {"Never", config::kDefaultHardwareAcceleration},
      {"off", config::kDefaultHardwareAcceleration},
  };
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv(config::kHardwareAccelerationVariable, c.value, 1);
    } else {
      ::unsetenv(config::kHardwareAccelerationVariable);
    }
    auto built = config::build_configuration();
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built.value().windows.size(), 1u);
    EXPECT_EQ(built.value().windows[0].hardware_acceleration, c.policy)
        << (c.value ? c.value : "(unset)");
  }
  ::unsetenv(config::kHardwareAccelerationVariable);
}

struct CompositingCase {
  const char* policy;  // PENRILL_HARDWARE_ACCELERATION; null: unset
  const char* user;    // WEBKIT_DISABLE_COMPOSITING_MODE as the user set it; null: unset
  bool program_sets_it;
};

// Without hardware acceleration the program switches WebKit's compositing off
// itself, unless the user has already decided either way; under any other
// policy WebKit composites as the policy says.
TEST(Configuration, CompositingSwitchFollowsThePolicyAndLeavesTheUsersChoice) {
  const CompositingCase cases[] = {
      {nullptr, nullptr, true},                               // the default policy, "never"
      {"never", nullptr, true},      {"off", nullptr, true},  // not a policy: the default stands
      {nullptr, "0", false},         {"never", "1", false},      {"never", "", false},
      {"on-demand", nullptr, false}, {"always", nullptr, false},
  };
  const std::vector<EnvironmentSetting> switched_off = {{config::kCompositingModeVariable, "1"}};
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set(config::kHardwareAccelerationVariable, c.policy);
    set(config::kCompositingModeVariable, c.user);
    auto built = config::build_configuration();
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built.value().environment,
              c.program_sets_it ? switched_off : std::vector<EnvironmentSetting>{})
        << (c.policy ? c.policy : "(unset)") << " / " << (c.user ? c.user : "(unset)");
  }
  ::unsetenv(config::kHardwareAccelerationVariable);
  ::unsetenv(config::kCompositingModeVariable);
}

}  // namespace
}  // namespace penrill::shell
