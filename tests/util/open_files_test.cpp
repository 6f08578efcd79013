/*
 * Checks that raise_open_file_limit lifts the soft RLIMIT_NOFILE to the hard limit and that
 * open_file_limit then reports it.
 */
#include "util/open_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace korvanta {
namespace {

TEST(OpenFiles, TheSoftLimitIsRaisedToTheHardLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  raise_open_file_limit();
  rlimit raised{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, limit.rlim_max);
  // With an unlimited hard limit, the value open_file_limit should return is not pinned here.
  if (raised.rlim_cur != RLIM_INFINITY) {
    EXPECT_EQ(open_file_limit(), raised.rlim_cur);
  }
}

}  // namespace
}  // namespace korvanta
