#include "util/lin/GrowingBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "util/StreamUtils.h"

namespace corvane {
namespace {

uint8_t pattern(size_t index) { return static_cast<uint8_t>(index * 7 + (index >> 12)); }

// Values around the size where the bytes move from the heap to a mapping of
// their own, grown in pieces like a value arriving from a pipe: every byte
// keeps its place.
TEST(GrowingBytes, KeepsEveryByteAcrossTheMoveToAMapping) {
    const size_t limit = GrowingBytes::mapped_from;
    for (const size_t size : {size_t{0}, size_t{1}, limit - 1, limit, limit + 1, 3 * limit + 4099}) {
        GrowingBytes bytes;
        size_t piece = 1000;
        while (bytes.size() < size) {
            const size_t count = std::min(piece, size - bytes.size());
            const size_t start = bytes.size();
            uint8_t* where = bytes.extend(count);
            ASSERT_EQ(where, bytes.data() + start);
            for (size_t i = 0; i < count; ++i) where[i] = pattern(start + i);
            piece *= 2;
        }
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes.empty(), size == 0);
        if (size == 0) {
            EXPECT_EQ(bytes.data(), nullptr);
        }

        GrowingBytes moved(std::move(bytes));
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(bytes.data(), nullptr);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(moved.data()[i], pattern(i)) << "size " << size << ", byte " << i;
    }
}

GrowingBytes read_value(size_t size, uint8_t seed) {
    std::vector<uint8_t> source(size);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(pattern(i) + seed);
    std::unique_ptr<FILE, int (*)(FILE*)> in(fmemopen(source.data(), source.size(), "r"), &std::fclose);
    EXPECT_NE(in, nullptr);
    GrowingBytes read = StreamUtils::read_announced_large_bytes(in.get(), source.size());
    EXPECT_EQ(read.size(), source.size());
    EXPECT_TRUE(read.size() == source.size() && std::equal(source.begin(), source.end(), read.data()))
        << "size " << size;
    return read;
}

// Freed mappings are re-used for later values, larger or smaller, and two
// values alive at once never share one.
TEST(GrowingBytes, AnnouncedValuesAreReadWholeWhileMappingsAreReused) {
    const size_t mapped = GrowingBytes::mapped_from;
    {
        const GrowingBytes first = read_value(3 * mapped + 17, 1);
        const GrowingBytes second = read_value(2 * mapped + 5, 2);
        EXPECT_NE(first.data(), second.data());
        EXPECT_EQ(first.data()[0], static_cast<uint8_t>(pattern(0) + 1));
    }
    for (const size_t size : {5 * mapped + 3, mapped + 1, 2 * mapped}) read_value(size, static_cast<uint8_t>(size));
}

}  // namespace
}  // namespace corvane
