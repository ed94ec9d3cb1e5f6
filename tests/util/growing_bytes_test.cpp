#include "util/lin/GrowingBytes.h"

#include <gtest/gtest.h>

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
// keeps its place, and a piece starts out zero.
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
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(where[i], 0) << "size " << size << ", byte " << start + i;
                where[i] = pattern(start + i);
            }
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

TEST(GrowingBytes, AnAnnouncedValueIsReadWhole) {
    std::vector<uint8_t> source(2 * GrowingBytes::mapped_from + 17);
    for (size_t i = 0; i < source.size(); ++i) source[i] = pattern(i);
    std::unique_ptr<FILE, int (*)(FILE*)> in(fmemopen(source.data(), source.size(), "r"), &std::fclose);
    ASSERT_NE(in, nullptr);
    const GrowingBytes read = StreamUtils::read_announced_large_bytes(in.get(), source.size());
    ASSERT_EQ(read.size(), source.size());
    EXPECT_EQ(std::vector<uint8_t>(read.data(), read.data() + read.size()), source);
}

}  // namespace
}  // namespace corvane
