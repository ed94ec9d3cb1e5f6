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

    /** The finished frame, written without a payload object, is the frame a payload would make. */
    @Test
    void anInt32MessageIsTheFrameOfAnInt32Payload() throws IOException {
        for (int value : new int[] {0, 65, -1, 0x80000000, 0x7F00FF01}) {
            ByteArrayOutputStream direct = new ByteArrayOutputStream();
            ByteArrayOutputStream viaPayload = new ByteArrayOutputStream();
            MessageWriter writer = new MessageWriter(direct);
            writer.sendInt32(0x8877665544332211L, CodeToParent.finished, value);
            new MessageWriter(viaPayload).send(0x8877665544332211L, CodeToParent.finished, new Payload().int32(value));
            assertEquals(FakeParent.hex(viaPayload.toByteArray()), FakeParent.hex(direct.toByteArray()));
            writer.sendInt32(5, CodeToParent.finished, value);
            assertEquals(2 * viaPayload.size(), direct.size(), "a second frame follows the first whole");
        }
    }
}
