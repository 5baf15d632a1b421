#include "providers/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::providers {
namespace {
namespace fs = std::filesystem;

TEST(ProviderOrders, EveryOrderHoldsTheSameIdsOnce) {
  std::set<std::string_view> detection;
  for (const auto& p : kDetectionOrder) detection.insert(p.id);
  ASSERT_EQ(detection.size(), kDetectionOrder.size());

  std::set<std::string_view> defaults(kDefaultActiveProviders.begin(), kDefaultActiveProviders.end());
  EXPECT_EQ(defaults, detection);
  EXPECT_EQ(defaults.size(), kDefaultActiveProviders.size());

  std::set<std::string_view> scanned(kScanOrder.begin(), kScanOrder.end());
  EXPECT_EQ(scanned.size(), kScanOrder.size());
  EXPECT_FALSE(scanned.contains(kPrimaryProvider));
  scanned.insert(kPrimaryProvider);
  EXPECT_EQ(scanned, detection);
}

TEST(ProviderOrders, PositionsThatDifferBetweenOrders) {
  std::vector<std::string_view> detection;
  for (const auto& p : kDetectionOrder) detection.push_back(p.id);
  auto pos = [](const auto& order, std::string_view id) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin()) + 1;
  };
  struct Case {
    std::string_view id;
    std::size_t detection, defaults, scan;
  };
  for (const auto& c : std::vector<Case>{{"copilot", 29, 5, 29},
                                         {"openhands", 15, 28, 16},
                                         {"vibe", 30, 30, 18},
                                         {"cline", 19, 17, 19},
                                         {"crush", 22, 18, 21},
                                         {"zcode", 31, 31, 30}}) {
    EXPECT_EQ(pos(detection, c.id), c.detection) << c.id;
    EXPECT_EQ(pos(kDefaultActiveProviders, c.id), c.defaults) << c.id;
    EXPECT_EQ(pos(kScanOrder, c.id), c.scan) << c.id;
  }
  EXPECT_EQ(kDetectionOrder.front().id, "quorel");
  EXPECT_EQ(kDefaultActiveProviders.front(), "quorel");
}

TEST(ProviderOrders, IdsAreComparedByteForByte) {
  EXPECT_TRUE(is_known_provider("cursor-agent"));
  EXPECT_EQ(provider_display_name("amazonq"), "Amazon Q CLI");
  for (std::string_view id : {"Quorel", "quorel ", "", "foo", "amazon_q"}) EXPECT_FALSE(is_known_provider(id)) << id;
}

TEST(ProviderOrders, RoutingErrors) {
  EXPECT_EQ(unroutable_provider_error("foo"), "Unknown provider: foo");
  EXPECT_EQ(unroutable_provider_error("Quorel"), "Unknown provider: Quorel");
  // The primary provider is never routed to a reader.
  EXPECT_EQ(unroutable_provider_error("quorel"), "Unknown provider: quorel");
  if (!find_reader("zcode"))
    EXPECT_EQ(unroutable_provider_error("zcode"), "Provider reader not available in this build: zcode");
}

TEST(ProviderReaders, ScanTableFollowsTheScanOrder) {
  auto table = provider_scan_table();
  std::vector<std::string_view> want;
  for (std::string_view id : kScanOrder)
    if (find_reader(id)) want.push_back(id);
  std::vector<std::string_view> got;
  for (const auto& e : table) got.push_back(e.id);
  EXPECT_EQ(got, want);
  for (const auto& r : provider_readers()) {
    EXPECT_TRUE(is_known_provider(r.id)) << r.id;
    EXPECT_NE(r.id, kPrimaryProvider);
  }
}

Result<std::vector<records::QuorelMessage>> three_hits(std::string_view, std::uint64_t, const Json&) {
  return std::vector<records::QuorelMessage>(3);
}
Result<std::vector<records::QuorelMessage>> failing_search(std::string_view, std::uint64_t, const Json&) {
  return Error("Grok base path not found");
}

TEST(ProviderReaders, SearchIsCutToTheLimit) {
  ProviderReader greedy{"grok", nullptr, nullptr, nullptr, nullptr, three_hits};
  for (std::uint64_t limit : {0u, 1u, 3u, 10u})
    EXPECT_EQ(search_provider(greedy, "q", limit, Json::object())->size(), std::min<std::uint64_t>(limit, 3))
        << limit;
  ProviderReader broken{"grok", nullptr, nullptr, nullptr, nullptr, failing_search};
  EXPECT_EQ(search_provider(broken, "q", 5, Json::object()).error(), "Grok base path not found");
}

class DetectionTest : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"QUOREL_CONFIG_DIR", std::nullopt};

  std::optional<ProviderInfo> primary_entry() {
    auto all = detect_providers();
    auto it = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.id == "quorel"; });
    if (it == all.end()) return std::nullopt;
    EXPECT_EQ(it, all.begin());
    return *it;
  }
};

TEST_F(DetectionTest, PrimaryProviderAvailableOnlyWithAProjectsFolder) {
  const fs::path base = home_.path() / ".quorel";
  struct Case {
    std::string_view setup;
    bool available;
  };
  for (const auto& c : std::vector<Case>{{"nothing", false},
                                         {"base only", false},
                                         {"projects is a file", false},
                                         {"projects folder", true},
                                         {"projects link to a folder", true}}) {
    fs::remove_all(base);
    fs::remove_all(home_.path() / "elsewhere");
    if (c.setup == "base only") fs::create_directories(base);
    if (c.setup == "projects is a file") home_.write(".quorel/projects", "x");
    if (c.setup == "projects folder") fs::create_directories(base / "projects");
    if (c.setup == "projects link to a folder") {
      fs::create_directories(home_.path() / "elsewhere");
      fs::create_directories(base);
      fs::create_directory_symlink(home_.path() / "elsewhere", base / "projects");
    }
    auto entry = primary_entry();
    ASSERT_TRUE(entry) << c.setup;
    EXPECT_EQ(*entry, (ProviderInfo{"quorel", "Quorel Code", base.string(), c.available})) << c.setup;
  }
}

TEST_F(DetectionTest, ConfigFolderDoesNotMoveThePrimaryEntry) {
  TempDir other;
  fs::create_directories(other.path() / "projects");
  ScopedEnv config{"QUOREL_CONFIG_DIR", other.path().string()};
  auto entry = primary_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->base_path, (home_.path() / ".quorel").string());
  EXPECT_FALSE(entry->is_available);
}

TEST_F(DetectionTest, NoHomeNoPrimaryEntry) {
  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(detect_quorel_provider(), std::nullopt);
  EXPECT_EQ(primary_entry(), std::nullopt);
}

TEST(ProviderInfoJson, FourKeysInOrder) {
  EXPECT_EQ(to_json(ProviderInfo{"quorel", "Quorel Code", "/h/.quorel", true}).dump(),
            R"({"id":"quorel","display_name":"Quorel Code","base_path":"/h/.quorel","is_available":true})");
}

}  // namespace
}  // namespace lorevane::providers
