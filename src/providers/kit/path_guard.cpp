/*
 * Decides whether a path text names an entry of the expected kind inside a store root, comparing
 * resolved forms on both sides. guard_store_path returns at the first step that fails, and on
 * success hands back the resolved path, not the text it was given. The worded overload runs the
 * same steps and turns the failure into a reader's message through guard_error_text.
 */
#include "providers/kit/path_guard.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "providers/kit/path_shapes.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

utils::IoResult<fs::path> resolve_real_path(const fs::path& path) {
  // Cleared first so that an older errno is not reported as the cause; if none is set by the
  // failure, ENOENT stands for it.
  errno = 0;
  if (auto real = utils::real_path(path)) return *real;
  return utils::io_error(errno != 0 ? errno : ENOENT);
}

Result<bool> resolves_within(const fs::path& path, const fs::path& root) {
  auto real = resolve_real_path(path);
  if (!real) return Error("Failed to resolve path: " + real.message());
  return utils::path_is_within(*real, root);
}

bool is_entry_kind(const fs::path& path, EntryKind kind) {
  struct stat st {};
  // A missing entry or a dangling link fails here, so even Any requires that something exists.
  if (::stat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case EntryKind::File:
      return S_ISREG(st.st_mode);
    case EntryKind::Directory:
      return S_ISDIR(st.st_mode);
    case EntryKind::Any:
      return true;
  }
  return false;
}

GuardResult guard_store_path(std::string_view text, const fs::path& root, EntryKind kind, LinkTest link_test) {
  if (!is_absolute_text(text)) return GuardFailure{GuardStep::NotAbsolute, {}};
  // The system would resolve only the part before the NUL.
  if (utils::has_nul(text)) return GuardFailure{GuardStep::PathUnresolved, utils::io_error(EINVAL).message};
  const fs::path path{std::string(text)};
  // The choice also shows for a dangling link: tested first it fails as Link, tested late it has
  // already failed as PathUnresolved.
  const bool link_first = link_test == LinkTest::BeforeResolving;
  if (link_first && is_link_by_own_metadata(path)) return GuardFailure{GuardStep::Link, {}};
  // The root may itself be reached through a link. If /a leads to /b, then /a/x resolves to /b/x,
  // which would count as outside an unresolved /a.
  auto real_root = resolve_real_path(root);
  if (!real_root) return GuardFailure{GuardStep::RootUnresolved, real_root.message()};
  auto real = resolve_real_path(path);
  if (!real) return GuardFailure{GuardStep::PathUnresolved, real.message()};
  if (!utils::path_is_within(*real, *real_root)) return GuardFailure{GuardStep::Outside, {}};
  // This looks at the path as given, because the resolved one no longer contains links.
  if (!link_first && is_link_by_own_metadata(path)) return GuardFailure{GuardStep::Link, {}};
  if (!is_entry_kind(*real, kind)) return GuardFailure{GuardStep::WrongKind, {}};
  return GuardedPath{std::move(real).value(), std::move(real_root).value()};
}

std::string guard_error_text(const GuardFailure& failure, const GuardTexts& texts) {
  switch (failure.step) {
    case GuardStep::NotAbsolute:
      return texts.not_absolute;
    case GuardStep::Link:
      return texts.link;
    case GuardStep::RootUnresolved:
      return texts.root_unresolved + failure.system_error;
    case GuardStep::PathUnresolved:
      return texts.path_unresolved + failure.system_error;
    case GuardStep::Outside:
      return texts.outside;
    case GuardStep::WrongKind:
      return texts.wrong_kind;
  }
  // Reached only by a step value outside the enumeration.
  return texts.outside;
}

Result<fs::path> guard_store_path(std::string_view text, const fs::path& root, EntryKind kind,
                                  const GuardTexts& texts, LinkTest link_test) {
  auto guarded = guard_store_path(text, root, kind, link_test);
  if (!guarded) return Error(guard_error_text(guarded.failure(), texts));
  return guarded->path;
}

}  // namespace lorevane::providers::kit
