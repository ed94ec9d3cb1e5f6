package com.corvane.ambrix.child;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Reads the parent's encoding: big-endian integers, texts as an int32 byte count followed by
 * UTF-16 units in little-endian order, raw byte runs and the separator byte 0xFF.
 *
 * <p>Lengths come from the other process, so none is trusted for an allocation: buffers grow
 * only as bytes actually arrive, and every length is checked against a limit first.
 */
final class WireInput {
    static final int SEPARATOR = 0xFF;
    /** Largest text accepted, in bytes. Host texts stay far below it. */
    static final int MAX_TEXT_BYTES = 256 * 1024 * 1024;
    private static final int FIRST_CHUNK = 64 * 1024;
    /**
     * Most bytes asked of the stream at once for a run of bytes: as much as the parent's pipe
     * holds, so that a large value arrives in as few reads as the pipe allows. The runtime's
     * native read takes a temporary buffer of the size asked for; at this size the C library
     * keeps reusing one after the first read, where a request of many megabytes would map and
     * unmap memory of that size for every read.
     */
    static final int READ_SLICE = 1024 * 1024;
    /** Bytes of a long text decoded at a time, so that a slice stays in the processor's cache. */
    static final int TEXT_SLICE_BYTES = 64 * 1024;
    /** From this length on a text is decoded slice by slice. */
    private static final int LONG_TEXT_BYTES = 512;

    private final InputStream in;

    WireInput(InputStream in) {
        this.in = in;
    }

    /** One byte, or -1 at a clean end of the stream. */
    int readByteOrEnd() throws IOException {
        return in.read();
    }

    int readUnsignedByte() throws IOException {
        int b = in.read();
        if (b < 0) {
            throw new EOFException("The parent's stream ended inside a frame");
        }
        return b;
    }

    byte readByte() throws IOException {
        return (byte) readUnsignedByte();
    }

    short readInt16() throws IOException {
        return (short) ((readUnsignedByte() << 8) | readUnsignedByte());
    }

    int readInt32() throws IOException {
        int value = 0;
        for (int i = 0; i < 4; i++) {
            value = (value << 8) | readUnsignedByte();
        }
        return value;
    }

    long readInt64() throws IOException {
        long value = 0;
        for (int i = 0; i < 8; i++) {
            value = (value << 8) | readUnsignedByte();
        }
        return value;
    }

    /** A length-prefixed text of at most {@code maxBytes} bytes. */
    String readText(int maxBytes) throws IOException {
        int byteCount = readTextByteCount(maxBytes);
        if (byteCount < LONG_TEXT_BYTES) {
            // Most texts are short: their bytes, then a loop, and no buffer views.
            return decodeUtf16le(readBytes(byteCount));
        }
        return readLongText(byteCount);
    }

    /**
     * A long text, read a run of bytes at a time and decoded slice by slice into strings that are
     * joined once all have arrived: no memory is taken for units that have not come (the count is
     * the parent's word), nothing is copied to grow, and a slice's units are narrowed to a byte
     * each, the form a string keeps Latin-1 in, by the runtime's own bulk code rather than a loop
     * over every unit here. Runs as large as a byte run's read leave the parent, blocked on a full
     * pipe, to be woken a few times per megabyte rather than once per slice.
     */
    private String readLongText(int byteCount) throws IOException {
        int unitCount = byteCount / 2;
        byte[] run = new byte[Math.min(READ_SLICE, byteCount)];
        char[] units = new char[Math.min(TEXT_SLICE_BYTES, byteCount) / 2];
        CharBuffer runView = ByteBuffer.wrap(run).order(ByteOrder.LITTLE_ENDIAN).asCharBuffer();
        List<String> pieces = new ArrayList<>();
        for (int filled = 0; filled < unitCount; ) {
            int runUnits = Math.min(run.length / 2, unitCount - filled);
            fill(run, 0, 2 * runUnits, 2 * filled, byteCount);
            runView.clear();
            for (int done = 0; done < runUnits; ) {
                int take = Math.min(units.length, runUnits - done);
                runView.get(units, 0, take);
                pieces.add(new String(units, 0, take));
                done += take;
            }
            filled += runUnits;
        }
        return String.join("", pieces);
    }

    /**
     * Checks and passes over a text nobody reads (a frame header's quad char), without making a
     * string of it: every frame has one.
     */
    void skipText(int maxBytes) throws IOException {
        int byteCount = readTextByteCount(maxBytes);
        for (int i = 0; i < byteCount; i++) {
            readUnsignedByte();
        }
    }

    private int readTextByteCount(int maxBytes) throws IOException {
        int byteCount = readInt32();
        if (byteCount < 0 || byteCount > maxBytes) {
            throw new ProtocolException("Text length " + byteCount + " is outside 0.." + maxBytes);
        }
        if (byteCount % 2 != 0) {
            throw new ProtocolException("Text length " + byteCount + " is not a whole number of UTF-16 units");
        }
        return byteCount;
    }

    String readText() throws IOException {
        return readText(MAX_TEXT_BYTES);
    }

    /**
     * Exactly {@code length} bytes, a count the parent announced: the buffer grows as the bytes
     * arrive, so a count that is wrong costs no more memory than what came.
     */
    byte[] readBytes(int length) throws IOException {
        if (length < 0) {
            throw new ProtocolException("Negative byte count " + length);
        }
        byte[] buffer = new byte[Math.min(length, FIRST_CHUNK)];
        int filled = 0;
        while (filled < length) {
            if (filled == buffer.length) {
                buffer = Arrays.copyOf(buffer, grownLength(buffer.length, length));
            }
            filled = fill(buffer, filled, buffer.length, 0, length);
        }
        return buffer;
    }

    /**
     * Exactly {@code length} bytes, a count this process asked for (a piece of a container
     * stream): the buffer is made once at its size, without the copies of growing.
     */
    byte[] readRequestedBytes(int length) throws IOException {
        if (length < 0) {
            throw new ProtocolException("Negative byte count " + length);
        }
        byte[] buffer = new byte[length];
        readRequestedBytes(buffer, 0, length);
        return buffer;
    }

    /** As {@link #readRequestedBytes(int)}, into {@code buffer} from {@code offset} on. */
    void readRequestedBytes(byte[] buffer, int offset, int length) throws IOException {
        if (offset < 0 || length < 0 || offset > buffer.length - length) {
            throw new IndexOutOfBoundsException("bytes " + offset + " to " + offset + "+" + length + " of "
                    + buffer.length);
        }
        fill(buffer, offset, offset + length, -offset, length);
    }

    /**
     * The next length of a buffer for a value of {@code total} elements that the other side
     * announced: at most double what has arrived, never past the total.
     */
    private static int grownLength(int current, int total) {
        return (int) Math.min(total, 2L * current);
    }

    /**
     * Reads into {@code buffer} from {@code filled} up to {@code end}; returns {@code end}. The
     * buffer holds the bytes of a value of {@code length} from {@code before} on.
     */
    private int fill(byte[] buffer, int filled, int end, long before, int length) throws IOException {
        while (filled < end) {
            int n = in.read(buffer, filled, Math.min(end - filled, READ_SLICE));
            if (n < 0) {
                throw new EOFException("The parent's stream ended after " + (before + filled) + " of " + length
                        + " bytes");
            }
            filled += n;
        }
        return filled;
    }

    /** The byte that ends every frame; anything else means the two sides disagree about a layout. */
    void readSeparator() throws IOException {
        int b = readUnsignedByte();
        if (b != SEPARATOR) {
            throw new ProtocolException(String.format("Expected the separator byte 0xFF but read 0x%02X", b));
        }
    }

    // Copied as units rather than decoded through a charset, so that unpaired surrogates survive
    // unchanged.
    static String decodeUtf16le(byte[] bytes) {
        char[] units = new char[bytes.length / 2];
        for (int i = 0; i < units.length; i++) {
            units[i] = (char) ((bytes[2 * i] & 0xFF) | (bytes[2 * i + 1] << 8));
        }
        return new String(units);
    }
}
