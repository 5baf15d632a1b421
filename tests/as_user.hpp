#pragma once
// Tests of what a process may not read or write. Permission bits do not
// bind root, so such a test has nothing to test there and skips; `make test`
// runs those tests again as an unprivileged user (scripts/test-unprivileged),
// which finds them by their suite's name: it must end in "AsUser".
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

namespace lorevane {

inline constexpr std::string_view kAsUserSuffix = "AsUser";

inline bool permissions_bind() { return ::geteuid() != 0; }

}  // namespace lorevane

// Skips the test unless `binds` (whether the permission bits it relies on
// hold for this process) is true; a suite the unprivileged run would not
// find fails instead.
#define LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(binds)                                                             \
  do {                                                                                                           \
    const std::string_view suite_ = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(); \
    ASSERT_TRUE(suite_.ends_with(::lorevane::kAsUserSuffix))                                                     \
        << suite_ << " skips where permissions do not bind, so its name must end in " << ::lorevane::kAsUserSuffix; \
    if (!(binds)) GTEST_SKIP() << "permissions do not bind here; the run as another user takes this test";     \
  } while (false)
