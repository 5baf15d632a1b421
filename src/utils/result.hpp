#pragma once
// Result<T>: a value or an error text. Commands answer with one of these; the
// error text is what the page shows, so it is kept exactly as written.
#include <string>
#include <utility>
#include <variant>

namespace lorevane {

struct Error {
  std::string message;
  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}       // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e.message)), failed_(true) {}  // NOLINT
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Error take_error() && { return Error{std::move(err_)}; }

 private:
  std::string err_;
  bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace lorevane

// Propagates the error of a Result expression, else binds its value.
#define LRV_CONCAT_INNER(a, b) a##b
#define LRV_CONCAT(a, b) LRV_CONCAT_INNER(a, b)
#define LRV_TRY_ASSIGN(decl, expr)                                   \
  auto LRV_CONCAT(lrv_try_, __LINE__) = (expr);                      \
  if (!LRV_CONCAT(lrv_try_, __LINE__).ok())                          \
    return std::move(LRV_CONCAT(lrv_try_, __LINE__)).take_error();   \
  decl = std::move(LRV_CONCAT(lrv_try_, __LINE__)).value()
#define LRV_TRY(expr)                                                \
  do {                                                               \
    auto lrv_try_v = (expr);                                         \
    if (!lrv_try_v.ok()) return std::move(lrv_try_v).take_error();   \
  } while (0)
