// State objects: change detection for variable-sized values, with or
// without a private copy, and no block left behind.
#include <gtest/gtest.h>

#include "graphics/pcl/stateobj.h"
#include "vnplat/memory.h"

namespace {

class StateObj : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = VnGlobalLiveCount(); }
    void TearDown() override { EXPECT_EQ(VnGlobalLiveCount(), baseline_) << "memory blocks left behind"; }
    size_t baseline_ = 0;
};

TEST_F(StateObj, DiffersByLengthPointerAndBytes) {
    const BYTE four[5] = {1, 2, 3, 4, 5};
    const BYTE same[4] = {1, 2, 3, 4};
    const BYTE other[4] = {1, 2, 3, 9};
    STATEOBJ* s = STATEOBJ_Create(four, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(STATEOBJ_Differs(s, same, 4));
    EXPECT_TRUE(STATEOBJ_Differs(s, four, 5));
    EXPECT_TRUE(STATEOBJ_Differs(s, nullptr, 4));
    EXPECT_TRUE(STATEOBJ_Differs(s, other, 4));
    EXPECT_TRUE(STATEOBJ_Differs(nullptr, same, 4));
    EXPECT_EQ(STATEOBJ_Delete(s), nullptr);

    STATEOBJ* empty = STATEOBJ_Create(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(STATEOBJ_Differs(empty, nullptr, 0));
    EXPECT_TRUE(STATEOBJ_Differs(empty, same, 0));
    STATEOBJ_Delete(empty);
    EXPECT_EQ(STATEOBJ_Delete(nullptr), nullptr);
}

// With the copy flag the record keeps its own bytes; without it, the
// caller's pointer (so changes in place go unseen, and the record never
// frees it).
TEST_F(StateObj, CopyOrBorrow) {
    BYTE value[3] = {7, 8, 9};
    const BYTE original[3] = {7, 8, 9};
    STATEOBJ* copy = STATEOBJ_Create(value, 3);
    STATEOBJ* borrow = STATEOBJ_CreateEx(value, 3, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(borrow, nullptr);
    EXPECT_NE(copy->data, value);
    EXPECT_EQ(copy->flags & STATEOBJ_OWNS_COPY, STATEOBJ_OWNS_COPY);
    EXPECT_EQ(borrow->data, value);
    value[1] = 0;
    EXPECT_TRUE(STATEOBJ_Differs(copy, value, 3));
    EXPECT_FALSE(STATEOBJ_Differs(copy, original, 3));
    EXPECT_FALSE(STATEOBJ_Differs(borrow, value, 3));
    STATEOBJ_Delete(copy);
    STATEOBJ_Delete(borrow);

    // Asking for a copy of nothing owns nothing: the lent pointer is never
    // freed.
    STATEOBJ* zero = STATEOBJ_Create(value, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->flags & STATEOBJ_OWNS_COPY, 0u);
    EXPECT_EQ(STATEOBJ_Delete(zero), nullptr);
    EXPECT_EQ(value[0], 7);
}

TEST_F(StateObj, UpdateCreatesReplacesAndFreesTheOldCopy) {
    const BYTE a[2] = {1, 2};
    const BYTE b[6] = {3, 4, 5, 6, 7, 8};
    STATEOBJ* s = STATEOBJ_Update(nullptr, a, 2);
    ASSERT_NE(s, nullptr);
    const size_t withOne = VnGlobalLiveCount();
    STATEOBJ* again = STATEOBJ_Update(s, b, 6);
    EXPECT_EQ(again, s);
    EXPECT_EQ(VnGlobalLiveCount(), withOne);  // the old copy went
    EXPECT_FALSE(STATEOBJ_Differs(s, b, 6));
    EXPECT_TRUE(STATEOBJ_Differs(s, a, 2));
    // Updating from its own copy keeps the bytes.
    STATEOBJ_Update(s, s->data, 6);
    EXPECT_FALSE(STATEOBJ_Differs(s, b, 6));
    // Borrowing after owning frees the copy.
    STATEOBJ_UpdateEx(s, a, 2, 0);
    EXPECT_EQ(s->data, a);
    EXPECT_EQ(VnGlobalLiveCount(), withOne - 1);
    STATEOBJ_Delete(s);
}

TEST_F(StateObj, StoreNeedsARecord) {
    const BYTE a[1] = {1};
    EXPECT_FALSE(STATEOBJ_StoreObjData(nullptr, a, 1, STATEOBJ_OWNS_COPY));
}

}  // namespace
