/*
 * Checks movable memory blocks, the handle numbers given to them, and the registry that turns a
 * pointer into a 32-bit id. A block is used through its handle: allocate, lock to get an address,
 * unlock, then resize or free. Blocks and pointer ids draw on one supply of numbers, which the
 * child-process test runs to its end to see both refuse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "vnplat/kernel.h"
#include "vnplat/memory.h"

TEST(GlobalMemory, BlocksAreZeroFilledAndKeepTheirHandleAcrossReAlloc) {
    HGLOBAL h = GlobalAlloc(GHND, 64);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
    // The pattern marks the 64 old bytes, so that after growth to 4096 they can be told from bytes
    // 64 to 4095, which must be zero.
    std::memset(p, 0xAB, 64);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);  // unlocked to zero, not an error

    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 4096u);
    // The block is locked again because a movable block's address may change when it is resized;
    // the old pointer must not be used.
    p = static_cast<BYTE*>(GlobalLock(h));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0xAB) << i;
    for (int i = 64; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    GlobalUnlock(h);

    ASSERT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 16u);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // GlobalFree reports failure by returning the handle it was given and success by returning 0.
    EXPECT_EQ(GlobalFree(h), h);  // a second free fails
}

TEST(GlobalMemory, LockCountsNestAndUnlockOfUnlockedBlockFails) {
    HGLOBAL h = GlobalAlloc(GHND, 8);
    void* a = GlobalLock(h);
    void* b = GlobalLock(h);
    EXPECT_EQ(a, b);
    // The low byte of the flags is the lock count, 2 after two locks. The first unlock leaves 1
    // and returns TRUE; the second reaches 0 and returns FALSE.
    EXPECT_EQ(GlobalFlags(h) & 0xFF, 2u);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    GlobalFree(h);
}

TEST(GlobalMemory, ZeroSizeBlockIsValid) {
    HGLOBAL h = GlobalAlloc(GHND, 0);
    ASSERT_NE(h, 0u);
    EXPECT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0u);
}

TEST(HandleNumbers, AreNeverReusedAndStayBelowTwoToThe32) {
    std::set<DWORD> seen;
    // Each block is freed before the next is allocated, so a scheme that recycled freed numbers
    // would repeat one here.
    for (int i = 0; i < 1000; ++i) {
        HGLOBAL h = GlobalAlloc(GHND, 4);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " was handed out twice";
        GlobalFree(h);
    }
    // Near the top of the number space allocation fails cleanly instead of
    // wrapping to small numbers or giving INVALID_HANDLE_VALUE. In a child
    // process, since the numbers cannot be moved back.
    EXPECT_EXIT(
        {
            VnTestSetNextHandleNumber(0xFFFFFFFDu);
            HGLOBAL last = GlobalAlloc(GHND, 4);
            HGLOBAL edge = GlobalAlloc(GHND, 4);
            const bool ok = last == 0xFFFFFFFDu && edge == 0xFFFFFFFEu && GlobalAlloc(GHND, 4) == 0u &&
                            GetLastError() == ERROR_NOT_ENOUGH_MEMORY && VnPtrRegister(&seen) == 0u;
            GlobalFree(last);
            GlobalFree(edge);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PointerRegistry, IdsResolveUntilReleasedAndUnknownIdsAreNull) {
    int a = 1, b = 2;
    DWORD ia = VnPtrRegister(&a);
    DWORD ib = VnPtrRegister(&b);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(VnPtrLookup(ia), &a);
    EXPECT_EQ(VnPtrLookup(ib), &b);
    VnPtrRelease(ia);
    EXPECT_EQ(VnPtrLookup(ia), nullptr);
    EXPECT_EQ(VnPtrLookup(ib), &b);
    EXPECT_EQ(VnPtrLookup(0), nullptr);
    EXPECT_EQ(VnPtrLookup(0xDEADBEEFu), nullptr);
    EXPECT_EQ(VnPtrRegister(nullptr), 0u);
    // A handle number is not an id: the two spaces share numbers, never meanings.
    HGLOBAL h = GlobalAlloc(GHND, 1);
    // The handle is live at this point, yet the pointer registry must not resolve it.
    EXPECT_EQ(VnPtrLookup(h), nullptr);
    GlobalFree(h);
    VnPtrRelease(ib);
}
