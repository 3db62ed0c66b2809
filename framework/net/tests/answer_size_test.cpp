// answer_size_test.cpp: the one rule of what an answer's size limit counts.
#include "framework/net/model/answer_size.h"

#include <gtest/gtest.h>

namespace zel::net {
namespace {

TEST(AnswerSize, HeadAndBodyCountTogether) {
    answer_size size(100);
    EXPECT_TRUE(size.add(60));        // the status line and headers
    EXPECT_TRUE(size.fits_still(40)); // a body announced to end exactly at the limit
    EXPECT_FALSE(size.fits_still(41));
    EXPECT_TRUE(size.add(40));
    EXPECT_FALSE(size.add(1));
    EXPECT_EQ(size.counted(), 101u);
    EXPECT_FALSE(size.fits_still(0));
}

TEST(AnswerSize, NoLimit) {
    answer_size size(0);
    EXPECT_TRUE(size.add(UINT64_MAX / 2));
    EXPECT_TRUE(size.fits_still(UINT64_MAX));
}

TEST(AnswerSize, AnnouncedLengthNearTheTopDoesNotWrap) {
    answer_size size(1000);
    EXPECT_TRUE(size.add(10));
    EXPECT_FALSE(size.fits_still(UINT64_MAX - 5));
}

} // namespace
} // namespace zel::net
