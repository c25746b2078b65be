// A stable sort that asks for no memory on short ranges: up to
// kInPlaceStableSort elements are put in order by insertion, each moved left
// past the elements that must come after it, and longer ranges go to
// std::stable_sort. Both keep equal elements in the order they came, so the
// result is the same either way; the short ranges, which are most of a
// decode's sorts, then take no allocation for std::stable_sort's buffer and
// reach none of its merging code.
#pragma once

#include <algorithm>
#include <iterator>
#include <utility>

constexpr long kInPlaceStableSort = 32;

template <typename Iterator, typename Before>
void StableSort(Iterator first, Iterator last, Before before) {
    if (last - first > kInPlaceStableSort) {
        std::stable_sort(first, last, before);
        return;
    }
    if (last - first < 2) return;
    for (Iterator i = first + 1; i != last; ++i) {
        if (!before(*i, *(i - 1))) continue;
        auto moving = std::move(*i);
        Iterator j = i;
        do {
            *j = std::move(*(j - 1));
            --j;
        } while (j != first && before(moving, *(j - 1)));
        *j = std::move(moving);
    }
}
