package com.corvane.ambrix.child;

import java.io.IOException;
import java.io.InputStream;

/**
 * A buffered reader of the parent's pipe that never asks the pipe how much is waiting. The
 * JDK's buffered stream asks after every partial read of an array ({@code available()}), and on
 * a pipe that question takes the pipe's lock, which the parent holds while it writes: while a
 * large value arrives, the child spent a tenth of its time waiting for that lock. Reads of a
 * buffer's size or more go straight to the pipe, past the buffer.
 *
 * <p>Not safe for concurrent use: one thread reads at a time (the reader role), and the role's
 * hand-over orders one reader's reads before the next one's.
 */
public final class PipeInputStream extends InputStream {
    private final InputStream source;
    private final byte[] buffer;
    private int position;
    private int limit;

    public PipeInputStream(InputStream source, int bufferBytes) {
        if (bufferBytes <= 0) {
            throw new IllegalArgumentException("Buffer size " + bufferBytes + " is not positive");
        }
        this.source = source;
        this.buffer = new byte[bufferBytes];
    }

    @Override
    public int read() throws IOException {
        if (position == limit && !refill()) {
            return -1;
        }
        return buffer[position++] & 0xFF;
    }

    /** What is buffered, or else one read of the pipe: a short count is normal, as on any pipe. */
    @Override
    public int read(byte[] target, int offset, int length) throws IOException {
        if (offset < 0 || length < 0 || length > target.length - offset) {
            throw new IndexOutOfBoundsException("bytes " + offset + " to " + offset + "+" + length + " of "
                    + target.length);
        }
        if (length == 0) {
            return 0;
        }
        if (position == limit) {
            if (length >= buffer.length) {
                return source.read(target, offset, length);
            }
            if (!refill()) {
                return -1;
            }
        }
        int count = Math.min(length, limit - position);
        System.arraycopy(buffer, position, target, offset, count);
        position += count;
        return count;
    }

    /** Only what is buffered: what the pipe holds is not asked. */
    @Override
    public int available() {
        return limit - position;
    }

    @Override
    public void close() throws IOException {
        source.close();
    }

    private boolean refill() throws IOException {
        int count;
        do {
            count = source.read(buffer, 0, buffer.length);
        } while (count == 0);
        if (count < 0) {
            return false;
        }
        position = 0;
        limit = count;
        return true;
    }
}
