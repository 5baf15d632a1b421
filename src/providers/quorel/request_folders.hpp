#pragma once
// The primary provider's folders of one request, as the context's roots
// name them: its data folder (the one the page names, else the default),
// the user's extra folders and its folder in each WSL home. The scan and
// the search across providers read them through the primary row.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

// The projects of the data folder and of each extra folder that passes its
// check, in that order; the extra folders' rows carry their labels. A data
// folder that fails the checks of the single-folder scan and an extra folder
// that fails its own are logged and give nothing.
std::vector<records::QuorelProject> scan_request_folders(const ReaderContext& ctx);
// The projects of `<home>/.quorel` in each WSL home that maps to a share,
// labelled "WSL: <distribution>".
std::vector<records::QuorelProject> scan_wsl_folders(const ReaderContext& ctx);

// The search of one folder.
using FolderSearch = std::function<Result<std::vector<records::QuorelMessage>>(const std::string& folder)>;

// The hits of the same folders, each searched with `search_folder`; a
// failing folder is logged and skipped. When together they are more than
// `limit`, the best `limit` by the order of the search across providers:
// the ones left out could not have made its cut.
std::vector<records::QuorelMessage> search_request_folders(const ReaderContext& ctx, const FolderSearch& search_folder,
                                                           std::string_view query, std::uint64_t limit);
std::vector<records::QuorelMessage> search_wsl_folders(const ReaderContext& ctx, const FolderSearch& search_folder,
                                                       std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::quorel
