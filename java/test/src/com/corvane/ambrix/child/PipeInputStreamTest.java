package com.corvane.ambrix.child;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class PipeInputStreamTest {
    private static final int BUFFER = 16;

    /**
     * A pipe that delivers at most {@code piece} bytes a read and must never be asked how many
     * bytes wait: the question takes the pipe's lock while the other side writes.
     */
    private static final class ShortReadPipe extends InputStream {
        private final byte[] bytes;
        private final int piece;
        private int position;
        int largestRequest;

        ShortReadPipe(byte[] bytes, int piece) {
            this.bytes = bytes;
            this.piece = piece;
        }

        @Override
        public int read() {
            throw new AssertionError("the pipe is read a byte at a time");
        }

        @Override
        public int read(byte[] target, int offset, int length) {
            largestRequest = Math.max(largestRequest, length);
            if (position == bytes.length) {
                return -1;
            }
            int count = Math.min(Math.min(length, piece), bytes.length - position);
            System.arraycopy(bytes, position, target, offset, count);
            position += count;
            return count;
        }

        @Override
        public int available() {
            throw new AssertionError("the pipe was asked how many bytes wait");
        }
    }

    /**
     * Reads of every size, single bytes among them, across the buffer's end and past its size,
     * return the stream's bytes in order and then its end; large reads go to the pipe whole.
     */
    @ParameterizedTest(name = "{0} bytes delivered {1} at a time, read {2} at a time")
    @CsvSource({
        "0, 7, 1",
        "100, 7, 1",
        "100, 7, 5",
        "100, 100, 15",
        "100, 3, 16",
        "100, 100, 40",
        "1000, 64, 100",
    })
    void readsReturnTheStreamInOrderWithoutAskingThePipeWhatWaits(int size, int piece, int readSize)
            throws IOException {
        byte[] bytes = new byte[size];
        for (int i = 0; i < size; i++) {
            bytes[i] = (byte) (i * 31 + 7);
        }
        ShortReadPipe pipe = new ShortReadPipe(bytes, piece);
        PipeInputStream in = new PipeInputStream(pipe, BUFFER);
        ByteArrayOutputStream read = new ByteArrayOutputStream();
        byte[] target = new byte[readSize + 2];
        boolean alternate = false;
        while (true) {
            // Single bytes between array reads over the first half leave the buffer part-used.
            alternate = !alternate && read.size() < size / 2;
            if (readSize == 1 || alternate) {
                int b = in.read();
                if (b < 0) {
                    break;
                }
                read.write(b);
            } else {
                int count = in.read(target, 1, readSize);
                if (count < 0) {
                    break;
                }
                read.write(target, 1, count);
            }
        }
        assertArrayEquals(bytes, read.toByteArray());
        assertEquals(-1, in.read(target, 0, readSize));
        if (readSize >= BUFFER && size > 0) {
            assertEquals(readSize, pipe.largestRequest, "a large read is passed to the pipe as it is");
        }
    }
}
