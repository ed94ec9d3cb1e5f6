package com.corvane.ambrix.child;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.ByteArrayInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class WireInputTest {
    @Test
    void textsKeepEveryUtf16UnitIncludingUnpairedSurrogates() throws IOException {
        String shortText = "a\u00e9\ud83d\ude00\ud800z";
        // Longer than a decoding slice and kept as a piece of its own when sent.
        StringBuilder longText = new StringBuilder();
        while (longText.length() < 3 * WireInput.TEXT_SLICE_BYTES + 1) {
            longText.append(shortText);
        }
        // Either side of the length from which a text is encoded as it is written.
        String belowPiece = longText.substring(0, Payload.LARGE_PIECE_BYTES / 2 - 1);
        String atPiece = longText.substring(0, Payload.LARGE_PIECE_BYTES / 2);
        for (String text : new String[] {shortText, belowPiece, atPiece, longText.toString()}) {
            byte[] encoded = new Payload().text(text).toByteArray();
            assertArrayEquals(FakeParent.bytes().text(text).toByteArray(), encoded);
            assertEquals(text, new WireInput(new ByteArrayInputStream(encoded)).readText());
        }
    }

    /**
     * A long text is decoded a slice at a time, and a slice is kept a byte a unit when it is
     * Latin-1: where a unit beyond Latin-1 comes (first, inside a slice, on either side of a
     * slice's end, last) must not change the text.
     */
    static Stream<Arguments> longTexts() {
        int sliceUnits = WireInput.TEXT_SLICE_BYTES / 2;
        int length = 3 * sliceUnits + 5;
        return Stream.of(
                arguments("Latin-1 throughout", -1),
                arguments("wide from the first unit", 0),
                arguments("wide inside the first slice", 1000),
                arguments("wide as the first slice's last unit", sliceUnits - 1),
                arguments("wide as the second slice's first unit", sliceUnits),
                arguments("wide in the third slice", 2 * sliceUnits + 7),
                arguments("wide as the last unit", length - 1))
                .map(arguments -> arguments(arguments.get()[0], latin1Text(length, (Integer) arguments.get()[1])));
    }

    /** Every Latin-1 unit in turn, NUL and 0xFF included, with an unpaired surrogate at {@code wideAt}. */
    private static String latin1Text(int length, int wideAt) {
        char[] units = new char[length];
        for (int i = 0; i < length; i++) {
            units[i] = (char) (i % 256);
        }
        if (wideAt >= 0) {
            units[wideAt] = '\ud800';
        }
        return new String(units);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void longTexts(String name, String text) throws IOException {
        byte[] encoded = new Payload().text(text).toByteArray();
        assertEquals(text, new WireInput(new ByteArrayInputStream(encoded)).readText());
    }

    static Stream<Arguments> malformedTexts() {
        return Stream.of(
                arguments("a negative length", new byte[] {(byte) 0xFF, (byte) 0xFF, (byte) 0xFF, (byte) 0xFE},
                        ProtocolException.class),
                arguments("half a UTF-16 unit", new byte[] {0, 0, 0, 3, 'a', 0, 'b'}, ProtocolException.class),
                arguments("a length beyond the limit", new byte[] {0x7F, (byte) 0xFF, (byte) 0xFF, (byte) 0xFE},
                        ProtocolException.class),
                // 256 MiB announced, four bytes sent: the reader must not allocate for the announcement.
                arguments("a length the stream does not hold", new byte[] {0x10, 0, 0, 0, 'a', 0, 'b', 0},
                        EOFException.class));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void malformedTexts(String name, byte[] input, Class<? extends IOException> failure) {
        WireInput in = new WireInput(new ByteArrayInputStream(input));
        assertThrows(failure, in::readText);
    }
}
