// The progress bar's throttle and the file lists' sort items and columns.
#include "window/listmodes.h"
#include "window/progress.h"

#include <gtest/gtest.h>

namespace qel::window {
namespace {

// The steps here equal the span divided by 20, rounded down and never below 1: 1..100 spans 99 and
// gives 4, 0..39 gives 1, 0..40 gives 2. An empty range still gets a span of one, upward from 0
// but downward from 5.
TEST(Progress, StartFixesTheRangeAndTheStep) {
    struct Case {
        int32_t start, end;
        int32_t min, max, step;
    } cases[] = {
        {0, 0, 0, 1, 1},      {5, 5, 4, 5, 1},    {1, 100, 1, 100, 4},
        {0, 39, 0, 39, 1},    {0, 40, 0, 40, 2},  {100, 0, 0, 100, 5},  // an end below the start is swapped
    };
    for (const Case& c : cases) {
        Progress p;
        p.Progress_Start(c.start, c.end);
        EXPECT_EQ(p.bar.min, c.min) << c.start << ".." << c.end;
        EXPECT_EQ(p.bar.max, c.max);
        EXPECT_EQ(p.gProgressStep, c.step);
        EXPECT_EQ(p.bar.value, c.min);
        EXPECT_TRUE(p.bar.visible);
        EXPECT_EQ(p.gProgressCount, 1);
    }
}

// Thirty-nine is the peak because a span of 39 still has step 1, while 40 already has step 2 and
// so moves 20 times.
TEST(Progress, TheBarMovesOnEveryNthCallAndAtMostThirtyNineTimes) {
    struct Case {
        int32_t end;
        int moves;
    } cases[] = {{19, 19}, {39, 39}, {40, 20}, {100, 20}, {100000, 20}};
    for (const Case& c : cases) {
        Progress p;
        p.Progress_Start(0, c.end);
        int moves = 0;
        for (int32_t v = 1; v <= c.end; ++v) moves += p.Progress_Set(v) ? 1 : 0;
        EXPECT_EQ(moves, c.moves) << c.end;
        EXPECT_LE(moves, 39);
    }
    // The step is 4 here, so the calls with 2, 3 and 4 leave the bar alone and the fourth call
    // writes its own value, 5.
    Progress p;
    p.Progress_Start(1, 100);
    EXPECT_FALSE(p.Progress_Set(2));
    EXPECT_FALSE(p.Progress_Set(3));
    EXPECT_FALSE(p.Progress_Set(4));
    EXPECT_TRUE(p.Progress_Set(5));
    EXPECT_EQ(p.bar.value, 5);
}

// Ending sets the step to 0, which turns the throttle off, but keeps the range 0..50, so later
// values are still clamped to it.
TEST(Progress, EndFillsAndHidesAndLaterSetsWriteEveryValueInsideTheRange) {
    Progress p;
    p.Progress_Start(0, 50);
    p.Progress_End();
    EXPECT_EQ(p.bar.value, 50);
    EXPECT_FALSE(p.bar.visible);
    EXPECT_EQ(p.gProgressStep, 0);
    EXPECT_TRUE(p.Progress_Set(7));
    EXPECT_EQ(p.bar.value, 7);
    EXPECT_TRUE(p.Progress_Set(500));
    EXPECT_EQ(p.bar.value, 50);  // kept inside the range
    EXPECT_TRUE(p.Progress_Set(-3));
    EXPECT_EQ(p.bar.value, 0);
}

TEST(ListModes, SortItemsAListDoesNotAcceptBecomeName) {
    struct Case {
        int32_t kind;
        int16_t item, upper;
    } upper[] = {{1, 2, 1}, {1, 5, 1}, {1, 4, 4}, {1, 6, 6}, {2, 5, 5}, {3, 2, 2},
                 {4, 4, 1}, {6, 4, 1}, {6, 7, 7}, {0, 3, 3}, {1, 0, 1}, {1, 8, 1}};
    // The table holds the kind first, while the function takes the item first. A refused item
    // becomes 1, and so do 0 and 8.
    for (const Case& c : upper) EXPECT_EQ(Limit_UpperSortItem(c.item, c.kind), c.upper) << c.kind << "/" << c.item;
    EXPECT_EQ(Limit_LowerSortItem(4, 2), 1);
    EXPECT_EQ(Limit_LowerSortItem(4, 1), 4);
    EXPECT_EQ(Limit_LowerSortItem(2, 1), 1);
    EXPECT_EQ(Limit_LowerSortItem(5, 0), 1);
}

TEST(ListModes, UpperColumnsMoveOnlyForTheSecondDisplayTypeAndInvertBack) {
    // The round trip also proves that no two of the bases 0 to 6 share a column under display type
    // 2.
    for (int16_t base = 0; base <= 6; ++base) {
        EXPECT_EQ(Get_UpperSortColumn(base, 1), base);
        EXPECT_EQ(Get_UpperBaseColumn(Get_UpperSortColumn(base, 2), 2), base);
    }
    EXPECT_EQ(Get_UpperSortColumn(4, 2), 1);
    // A base outside the known columns falls back to column 0.
    EXPECT_EQ(Get_UpperSortColumn(9, 2), 0);
}

TEST(ListModes, LowerColumnsFollowConnectionFamilyAndArea) {
    struct Case {
        LowerColumnState s;
        int16_t base, column;
    } cases[] = {
        {{2, false, false, "KR41e"}, 5, 5},  {{1, true, false, "KR41e"}, 5, 2},
        {{1, false, true, "KR64e"}, 5, 5},   {{1, false, true, "KR41e"}, 5, 1},
        {{1, false, false, "KR64e"}, 2, 3},  {{1, false, false, "KR64e"}, 3, 4},
        {{1, false, false, "KR64e"}, 5, 2},  {{1, false, false, "KR41e"}, 5, 1},
        {{1, false, false, "KR41e"}, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get_LowerSortColumn(c.base, c.s), c.column) << c.s.cncFamily << " " << c.base;
        // Bases 1 and 5 both land on column 1 in this state, and the way back yields 5, so base 1
        // cannot make the round trip.
        if (!(c.s.connKind == 1 && !c.s.ncDataMode && c.s.cncFamily != "KR64e" && c.base == 1))
            EXPECT_EQ(Get_LowerBaseColumn(c.column, c.s), c.base);
    }
    // A number-addressed memory sorts type and file number by the same column.
    const LowerColumnState numbers{1, false, false, "KR41e"};
    EXPECT_EQ(Get_LowerSortColumn(SortItemBaseColumn(3), numbers), 1);
    EXPECT_EQ(Get_LowerSortColumn(SortItemBaseColumn(4), numbers), 1);
}

// Each turn returns the direction to use now and flips it for the next turn of that item. Turning
// 6 in between leaves item 1 due for ascending again.
TEST(ListModes, EachItemKeepsItsOwnDirectionStartingAscending) {
    SortDirections d;
    EXPECT_TRUE(d.turn(1));
    EXPECT_FALSE(d.turn(1));
    EXPECT_TRUE(d.turn(6));
    EXPECT_TRUE(d.turn(1));
}

}  // namespace
}  // namespace qel::window
