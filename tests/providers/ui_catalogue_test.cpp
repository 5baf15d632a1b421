// The front end's provider catalogue (ui/src/lib/providers.ts) names the
// same providers as the rows, by the same ids and display names: a row added
// here without its entry there would reach the page as an unknown id, shown
// under the primary provider's name. It offers the recent edits for the
// providers whose rows read them, and for no other: the page would otherwise
// ask for edits the back end cannot read, or hide those it can. It asks the
// search to read inside WSL distributions for the providers whose readers
// search there, and for no other, for the same reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "providers/registry.hpp"

namespace lorevane::providers {
namespace {

std::string catalogue_source() {
  std::ifstream in(std::filesystem::path(LOREVANE_FIXTURES_DIR).parent_path().parent_path() / "ui/src/lib/providers.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between `open` and the first `close` after it.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string::npos) return "";
  const auto body = start + open.size();
  const auto end = text.find(close, body);
  return end == std::string::npos ? "" : text.substr(body, end - body);
}

TEST(UiCatalogue, NamesEveryRowByItsIdAndDisplayName) {
  const std::string source = catalogue_source();
  ASSERT_FALSE(source.empty()) << "ui/src/lib/providers.ts not read";

  std::map<std::string, int> ids;
  const std::string list = between(source, "export const PROVIDER_IDS = [", "] as const;");
  const std::regex quoted("\"([a-z0-9-]+)\"");
  for (std::sregex_iterator m(list.begin(), list.end(), quoted), end; m != end; ++m) ++ids[(*m)[1].str()];

  // Entries are `id: { name: "…", caps: […], …` (quoted ids where they hold a hyphen),
  // one line or several.
  std::map<std::string, std::string> names;
  std::map<std::string, bool> edits, wsl;
  const std::string table = between(source, "const ENTRIES: Record<ProviderId, Entry> = {", "\n};");
  const std::regex entry(
      "(?:^|[{,\\n])\\s*\"?([a-z0-9-]+)\"?:\\s*\\{\\s*name:\\s*\"([^\"]+)\",\\s*caps:\\s*\\[([^\\]]*)\\]");
  for (std::sregex_iterator m(table.begin(), table.end(), entry), end; m != end; ++m) {
    names[(*m)[1].str()] = (*m)[2].str();
    edits[(*m)[1].str()] = (*m)[3].str().find("\"recentEdits\"") != std::string::npos;
    wsl[(*m)[1].str()] = (*m)[3].str().find("\"wsl\"") != std::string::npos;
  }

  // Both forms were read: a reshaped file must fail here, not pass empty.
  ASSERT_FALSE(ids.empty());
  for (const auto& [id, count] : ids) {
    EXPECT_EQ(count, 1) << id << " is listed twice in PROVIDER_IDS";
    EXPECT_TRUE(names.contains(id)) << id << " has no entry with a name";
  }
  EXPECT_EQ(names.size(), ids.size()) << "ENTRIES and PROVIDER_IDS differ";

  std::map<std::string, std::string> rows;
  for (const auto& row : provider_rows()) {
    rows[std::string(row.id)] = std::string(row.display_name);
    const auto it = names.find(std::string(row.id));
    if (it == names.end()) {
      ADD_FAILURE() << "row " << row.id << " has no entry in the front end's catalogue";
      continue;
    }
    EXPECT_EQ(it->second, row.display_name) << row.id;
    const ProviderParts* parts = row.parts_or_null();
    EXPECT_EQ(edits[it->first], parts && parts->recent_edits.has_value()) << row.id << ": recent edits";
    const ReaderOps* reader = row.reader();
    EXPECT_EQ(wsl[it->first], reader && reader->search_wsl_homes) << row.id << ": search in WSL";
  }
  for (const auto& [id, name] : names)
    EXPECT_TRUE(rows.contains(id)) << "the front end's catalogue names " << id << ", which has no row";
}

}  // namespace
}  // namespace lorevane::providers
