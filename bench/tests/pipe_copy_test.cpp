// The bulk figures' floor must move every byte of the buffer, whatever the
// size is to the chunk, and be runnable again for each repetition.

#include <gtest/gtest.h>

#include "PipeCopy.h"

namespace bench {
namespace {

TEST(PipeCopy, DeliversEveryByteInOrderForAnySizeAgainstTheChunk) {
    struct Case {
        size_t bytes;
        size_t chunk;
    };
    const Case cases[] = {
        {0, 1024},
        {1, 1024},
        {1024, 1024},
        {1024 * 3 + 7, 1024},                            // a short last chunk
        {5 * 1024 * 1024 + 3, PipeCopy::default_chunk},  // larger than a pipe's buffer
        {200 * 1024, 1 << 24},                           // a chunk larger than the whole
    };
    for (const Case& c : cases) {
        PipeCopy copy(c.bytes, c.chunk);
        for (int round = 0; round < 2; ++round) {
            EXPECT_GE(copy.run().count(), 0);
            ASSERT_EQ(copy.destination().size(), c.bytes);
            EXPECT_TRUE(copy.destination() == copy.source()) << c.bytes << " bytes in chunks of " << c.chunk;
        }
    }
}

}  // namespace
}  // namespace bench
