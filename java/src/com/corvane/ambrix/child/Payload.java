package com.corvane.ambrix.child;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.util.ArrayList;
import java.util.List;

/**
 * The fields of one message, encoded as the parent reads them. A message is built completely
 * before any byte of it is written, so an invalid argument can never leave half a frame on the
 * pipe. Large pieces (container bytes, long texts) are kept as they are and written straight to
 * the stream, so a value of size S costs about S, not several copies of it.
 */
final class Payload {
    /** Pieces at least this long are kept by reference instead of being copied into the buffer. */
    static final int LARGE_PIECE_BYTES = 32 * 1024;
    /** Most bytes of a run of bytes handed to the stream at once: as much as the parent's pipe holds. */
    static final int WRITE_SLICE = 1024 * 1024;
    /**
     * Bytes of a long text encoded at a time: a slice is encoded while the parent reads the one
     * before, and it stays in the processor's cache while it is.
     */
    static final int TEXT_SLICE_BYTES = 64 * 1024;

    /** The small fields since the last large piece. */
    private final ByteArrayOutputStream bytes = new ByteArrayOutputStream(64);
    /** Everything before {@link #bytes}, in order; null until the first large piece. */
    private List<Piece> pieces;
    private long piecesSize;

    /** A large field, kept until the message is written. */
    private abstract static class Piece {
        /** Its length on the wire, in bytes. */
        final int length;

        Piece(int length) {
            this.length = length;
        }

        abstract void writeTo(OutputStream out) throws IOException;
    }

    /** A run of bytes written as it is. */
    private static final class BytesPiece extends Piece {
        private final byte[] data;
        private final int offset;

        BytesPiece(byte[] data, int offset, int length) {
            super(length);
            this.data = data;
            this.offset = offset;
        }

        @Override
        void writeTo(OutputStream out) throws IOException {
            // In slices: the runtime's native write copies what it is given into a temporary
            // buffer of that size, which for one write of many megabytes is memory of that size.
            for (int done = 0; done < length; done += WRITE_SLICE) {
                out.write(data, offset + done, Math.min(WRITE_SLICE, length - done));
            }
        }
    }

    /**
     * A long text's units, encoded a slice at a time as they are written: the text itself is
     * kept (strings do not change), not an array of its units beside it.
     */
    private static final class TextPiece extends Piece {
        private final String text;

        TextPiece(String text) {
            super(2 * text.length());
            this.text = text;
        }

        @Override
        void writeTo(OutputStream out) throws IOException {
            char[] units = new char[TEXT_SLICE_BYTES / 2];
            byte[] slice = new byte[TEXT_SLICE_BYTES];
            CharBuffer sliceUnits = ByteBuffer.wrap(slice).order(ByteOrder.LITTLE_ENDIAN).asCharBuffer();
            int length = text.length();
            for (int from = 0; from < length; from += units.length) {
                int count = Math.min(units.length, length - from);
                text.getChars(from, from + count, units, 0);
                sliceUnits.clear();
                sliceUnits.put(units, 0, count);
                out.write(slice, 0, 2 * count);
            }
        }
    }

    static Payload empty() {
        return new Payload();
    }

    Payload int8(int value) {
        bytes.write(value);
        return this;
    }

    Payload bool(boolean value) {
        return int8(value ? 1 : 0);
    }

    Payload int16(int value) {
        bytes.write(value >>> 8);
        bytes.write(value);
        return this;
    }

    Payload int32(int value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.write(value >>> shift);
        }
        return this;
    }

    Payload int64(long value) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.write((int) (value >>> shift));
        }
        return this;
    }

    /** A text field: the int32 byte count, then the UTF-16 units low byte first. */
    Payload text(String text) {
        if (text == null) {
            throw new NullPointerException("text");
        }
        int length = text.length();
        if (length > WireInput.MAX_TEXT_BYTES / 2) {
            throw new IllegalArgumentException("Text of " + length + " characters is too long for the host");
        }
        int32(2 * length);
        if (2 * length >= LARGE_PIECE_BYTES) {
            return add(new TextPiece(text));
        }
        byte[] units = new byte[2 * length];
        for (int i = 0; i < length; i++) {
            char unit = text.charAt(i);
            units[2 * i] = (byte) unit;
            units[2 * i + 1] = (byte) (unit >>> 8);
        }
        bytes.write(units, 0, units.length);
        return this;
    }

    /**
     * Bytes without a length field; the message announces the count in a field of its own. A
     * large array is not copied: it must stay unchanged until the message has been sent.
     */
    Payload raw(byte[] data, int offset, int length) {
        if (length < LARGE_PIECE_BYTES) {
            bytes.write(data, offset, length);
            return this;
        }
        if (offset < 0 || length < 0 || offset > data.length - length) {
            throw new IndexOutOfBoundsException("bytes " + offset + " to " + offset + "+" + length
                    + " of " + data.length);
        }
        return add(new BytesPiece(data, offset, length));
    }

    private Payload add(Piece piece) {
        if (pieces == null) {
            pieces = new ArrayList<>();
        }
        keepBuffered();
        keep(piece);
        return this;
    }

    long size() {
        return piecesSize + bytes.size();
    }

    /** Writes the fields to the stream, large pieces as they are. */
    void writeTo(OutputStream out) throws IOException {
        if (pieces != null) {
            for (Piece piece : pieces) {
                piece.writeTo(out);
            }
        }
        bytes.writeTo(out);
    }

    byte[] toByteArray() {
        ByteArrayOutputStream all = new ByteArrayOutputStream((int) Math.min(Integer.MAX_VALUE - 8, size()));
        try {
            writeTo(all);
        } catch (IOException e) {
            throw new IllegalStateException("Writing to memory failed", e);
        }
        return all.toByteArray();
    }

    private void keep(Piece piece) {
        pieces.add(piece);
        piecesSize += piece.length;
    }

    /** Moves the small fields written so far into the list, ahead of the next large piece. */
    private void keepBuffered() {
        if (bytes.size() > 0) {
            byte[] buffered = bytes.toByteArray();
            keep(new BytesPiece(buffered, 0, buffered.length));
            bytes.reset();
        }
    }
}
