package com.corvane.ambrix.child;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

class MessageWriterTest {
    /**
     * Large pieces are written as they are rather than copied into the body: the frame must still
     * hold every field in order, small fields on both sides of each large piece, and only the
     * slice of an array the message names.
     */
    @Test
    void largePiecesLeaveInPlaceAmongTheSmallFields() throws IOException {
        byte[] container = new byte[3 * Payload.LARGE_PIECE_BYTES];
        for (int i = 0; i < container.length; i++) {
            container[i] = (byte) (i * 31);
        }
        char[] units = new char[Payload.LARGE_PIECE_BYTES];
        Arrays.fill(units, '\u00e9');
        String longText = new String(units);
        int offset = 7;
        int length = 2 * Payload.LARGE_PIECE_BYTES;
        byte[] slice = Arrays.copyOfRange(container, offset, offset + length);

        ByteArrayOutputStream written = new ByteArrayOutputStream();
        new MessageWriter(written).send(0x0102030405060708L, CodeToParent.add_stream_data,
                new Payload().int64(9).text("FILE").int32(length).raw(container, offset, length).int16(3)
                        .text(longText).text("end").raw(new byte[] {1, 2}, 0, 2));

        byte[] expected = FakeParent.bytes().int64(0x0102030405060708L).int8(0xFF)
                .int16(CodeToParent.add_stream_data.value)
                .int64(9).text("FILE").int32(length).raw(slice).int16(3).text(longText).text("end")
                .raw(new byte[] {1, 2}).int8(0xFF).toByteArray();
        assertEquals(expected.length, written.size());
        assertEquals(FakeParent.hex(expected), FakeParent.hex(written.toByteArray()));
    }
}
