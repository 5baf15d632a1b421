#pragma once
// The check of a path that arrives from the page before a reader opens it:
// a POSIX absolute path, not itself a symbolic link, whose resolved form
// (realpath) lies inside the resolved store root by whole components, and
// is the expected kind of entry. A ".." component is not refused by itself;
// resolution and containment decide. A linked folder on the way is fine
// while the result stays inside.
//
// The guard reports which step failed and the system's text; each reader
// words the failure as its format says, in one call through `GuardTexts`
// or by hand. Readers whose steps run in another order call the steps.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/fs.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

enum class EntryKind { Any, File, Directory };

enum class GuardStep {
  NotAbsolute,     // the text does not begin with "/"
  Link,            // the path itself is a symbolic link
  RootUnresolved,  // the store root cannot be resolved
  PathUnresolved,  // the path cannot be resolved
  Outside,         // the resolved path is neither the root nor below it
  WrongKind,       // the resolved path is not the expected kind of entry
};

struct GuardFailure {
  GuardStep step = GuardStep::NotAbsolute;
  std::string system_error;  // "<message> (os error N)" for the two Unresolved steps
};

struct GuardedPath {
  std::filesystem::path path;  // resolved
  std::filesystem::path root;  // resolved
};

class GuardResult {
 public:
  GuardResult(GuardedPath ok) : value_(std::move(ok)) {}         // NOLINT: implicit by design
  GuardResult(GuardFailure failed) : failure_(std::move(failed)) {}  // NOLINT
  explicit operator bool() const { return !failure_; }
  const GuardedPath& value() const { return value_; }
  const GuardedPath* operator->() const { return &value_; }
  const GuardFailure& failure() const { return *failure_; }

 private:
  GuardedPath value_;
  std::optional<GuardFailure> failure_;
};

// Where the own-link test stands. After containment, a link that leads out
// of the store fails as Outside and one that stays inside as Link.
enum class LinkTest { BeforeResolving, AfterContainment };

// The steps in the order above (or with the link test moved).
GuardResult guard_store_path(std::string_view text, const std::filesystem::path& root, EntryKind kind,
                             LinkTest link_test = LinkTest::BeforeResolving);

// A reader's words for each step. The two Unresolved texts are prefixes that
// the system's text follows; the others are whole messages.
struct GuardTexts {
  std::string not_absolute;
  std::string link;
  std::string root_unresolved;
  std::string path_unresolved;
  std::string outside;
  std::string wrong_kind;
};

std::string guard_error_text(const GuardFailure& failure, const GuardTexts& texts);

// The guard with the failure worded; the resolved path on success.
Result<std::filesystem::path> guard_store_path(std::string_view text, const std::filesystem::path& root,
                                               EntryKind kind, const GuardTexts& texts,
                                               LinkTest link_test = LinkTest::BeforeResolving);

// The steps one by one.
inline bool is_absolute_text(std::string_view text) { return !text.empty() && text.front() == '/'; }
// realpath with the system's text on failure.
utils::IoResult<std::filesystem::path> resolve_real_path(const std::filesystem::path& path);
// Whether `path`, resolved, lies in `root` (resolved already) by whole components;
// "Failed to resolve path: " and the system's text when it cannot be resolved.
Result<bool> resolves_within(const std::filesystem::path& path, const std::filesystem::path& root);
// Links followed; Any accepts every existing entry.
bool is_entry_kind(const std::filesystem::path& path, EntryKind kind);

}  // namespace lorevane::providers::kit
