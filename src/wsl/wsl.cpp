/*
 * Finds the installed WSL distributions, asks each for its home folder and turns Linux paths into
 * Windows share paths. The list comes from the registry key, while a home comes from running
 * `wsl`, whose output may be UTF-8 or UTF-16LE and is decoded first. resolve_wsl_homes joins these
 * steps and leaves out a distribution that fails. The path helpers only build text, and
 * wsl_to_windows_path then tests which form exists.
 */
#include "wsl/wsl.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>

#include "platform/process.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::wsl {

namespace {
constexpr std::string_view kTarget = "lorevane_lib::commands::multi_provider";
// `wsl` answers at once when the distribution is up and within seconds when
// it has to start it; a hung one must not hold a scan forever.
constexpr std::chrono::seconds kHomeRunLimit{60};

// Counts letters and all three Unicode number categories, so "é" and "²" pass as well as "7".
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  // The macro checks neither the code point nor the space. The buffer holds the longest sequence,
  // and decode_utf16le passes no surrogates.
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
  out.append(buf, static_cast<std::size_t>(n));
}

Result<std::string> decode_utf16le(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    bytes.remove_prefix(2);
  // Tested after the byte-order mark is gone; empty input passes and gives an empty string.
  if (bytes.size() % 2 != 0) return Error("Odd byte count for UTF-16LE");
  auto unit = [&](std::size_t i) {
    // The low byte comes first: 41 00 gives 0x0041. The casts to unsigned char keep bytes from
    // 0x80 up from turning negative.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  const std::size_t n = bytes.size() / 2;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = unit(i);
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. The test of i + 1 comes first, so a high surrogate at the end reads nothing
    // beyond the input and becomes an error below.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return Error("UTF-16LE decode error: invalid utf-16: lone surrogate found");
    }
    if (u != 0) append_utf8(out, u);
  }
  return out;
}

}  // namespace

Json to_json(const WslDistro& d) {
  Json j = Json::object();
  j["name"] = d.name;
  j["isDefault"] = d.is_default;
  return j;
}

std::vector<WslDistro> distros_from_key(const platform::LxssKey& key) {
  std::vector<WslDistro> out;
  // The default is recognised by its subkey, not its name. Without a default entry no distribution
  // is marked.
  for (const auto& d : key.distributions)
    out.push_back({d.name, key.default_distribution && d.subkey == *key.default_distribution});
  // With Ubuntu as the default, the names alpine, Debian and Ubuntu come out as Ubuntu, Debian,
  // alpine: capitals sort before small letters in byte order.
  std::stable_sort(out.begin(), out.end(), [](const WslDistro& a, const WslDistro& b) {
    if (a.is_default != b.is_default) return a.is_default;
    return a.name < b.name;
  });
  return out;
}

std::vector<WslDistro> list_wsl_distros() {
  auto key = platform::open_lxss_key();
  return key ? distros_from_key(*key) : std::vector<WslDistro>{};
}

bool is_wsl_available() { return platform::open_lxss_key().has_value(); }

bool is_valid_distro_name(std::string_view name) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto len = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < len;) {
    UChar32 c;
    // Moves i past one whole character and sets c below zero for malformed UTF-8, which refuses
    // the name.
    U8_NEXT(s, i, len, c);
    if (c < 0) return false;
    if (c == '-' || c == '.' || c == '_' || is_alphanumeric(c)) continue;
    return false;
  }
  return true;
}

Result<std::string> decode_wsl_output(std::string_view bytes) {
  // The byte FF never occurs in UTF-8, so output that starts with the mark FF FE goes on to the
  // UTF-16LE decoder.
  if (utils::is_valid_utf8(bytes)) return std::string(bytes);
  auto text = decode_utf16le(bytes);
  if (!text) return Error("Failed to decode WSL output: " + text.error());
  return text;
}

Result<std::string> home_from_wsl_run(std::string_view distro, int exit_code, std::string_view out,
                                      std::string_view err) {
  // Checked before the output is read, so text printed by a failed run is never taken for a home.
  // The error text is made valid UTF-8 because it ends up in a message.
  if (exit_code != 0)
    return Error("WSL command failed for distro '" + std::string(distro) + "': " + utils::to_valid_utf8(err));
  LRV_TRY_ASSIGN(std::string text, decode_wsl_output(out));
  // echo ends its line with a newline: "/home/u\n" becomes "/home/u". Output of nothing but white
  // space counts as empty.
  std::string home(utils::trim_unicode_whitespace(text));
  if (home.empty()) return Error("Empty home path for distro '" + std::string(distro) + "'");
  return home;
}

Result<std::string> wsl_home_dir(std::string_view distro) {
  if (!is_valid_distro_name(distro)) return Error("Invalid distro name: " + std::string(distro));
  platform::SpawnOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  // The arguments are passed as a list, and $HOME is left for the sh inside the distribution to
  // expand.
  auto run = platform::run({"wsl", "-d", std::string(distro), "-e", "sh", "-c", "echo $HOME"}, options,
                           kHomeRunLimit);
  if (!run) return Error("Failed to run wsl command: " + run.error());
  return home_from_wsl_run(distro, run->exit_code, run->out, run->err);
}

std::vector<WslHome> resolve_wsl_homes(const std::vector<std::string>& excluded) {
  std::vector<WslHome> homes;
  for (const auto& d : list_wsl_distros()) {
    // Excluded names are skipped before the run, as the run could start a stopped distribution.
    if (std::find(excluded.begin(), excluded.end(), d.name) != excluded.end()) continue;
    auto home = wsl_home_dir(d.name);
    if (!home) {
      utils::log::warn(kTarget, "WSL: Could not resolve home for '{}': {}", d.name, home.error());
      continue;
    }
    homes.push_back({d.name, std::move(*home)});
  }
  return homes;
}

std::vector<ServerDir> wsl_vscode_server_dirs(std::string_view home) {
  std::string base(home);
  // Adds a slash only where one is missing, so "/home/u" and "/home/u/" give the same folders.
  if (!base.empty() && base.back() != '/') base += '/';
  return {{base + ".vscode-server/data/User", "VS Code Server"},
          {base + ".vscode-server-insiders/data/User", "VS Code Insiders Server"},
          {base + ".vscodium-server/data/User", "VSCodium Server"}};
}

std::vector<std::string> wsl_share_candidates(std::string_view distro, std::string_view linux_path) {
  std::string rest(linux_path);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  const auto first = rest.find_first_not_of('\\');
  rest.erase(0, first == std::string::npos ? rest.size() : first);
  const std::string tail = std::string(distro) + "\\" + rest;
  return {"\\\\wsl.localhost\\" + tail, "\\\\wsl$\\" + tail};
}

std::optional<std::string> wsl_to_windows_path(std::string_view distro, std::string_view linux_path,
                                               ShareExists exists) {
  // The wsl.localhost form is tried first; the wsl$ form counts only if that one is not found.
  for (auto& candidate : wsl_share_candidates(distro, linux_path))
    if (exists(candidate)) return std::move(candidate);
  return std::nullopt;
}

}  // namespace lorevane::wsl
