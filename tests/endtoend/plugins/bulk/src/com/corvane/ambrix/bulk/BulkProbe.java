package com.corvane.ambrix.bulk;

import com.corvane.ambrix.api.Container;
import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.zip.CRC32;

/**
 * Large values made in Java and handed to the host in one message each, and values of chosen
 * sizes sent both ways with a checksum of what arrived, so that every byte is accounted for.
 */
public final class BulkProbe implements Plugin {
    /** The units texts of chosen sizes repeat: a surrogate pair, which a size may cut in half. */
    private static final char[] TEXT_UNITS = {'a', '\u00e9', '\ud83d', '\ude00', 'z', '\u4e2d', '0'};

    @Override
    public void register(Registrar registrar) {
        registrar.function(1, "BULK_Container", call -> {
            byte[] data = new byte[Math.toIntExact(call.parameter(0).asLong() * 1024 * 1024)];
            call.result().setContainer(call.host().containerFromBytes("bulk.bin", data));
        }).arguments(1, 1).prototype("BULK_Container ( megabytes )");
        registrar.function(2, "BULK_TextLength", call -> {
            char[] units = new char[Math.toIntExact(call.parameter(0).asLong())];
            Arrays.fill(units, 'x');
            call.result().setText(new String(units));
        }).arguments(1, 1).prototype("BULK_TextLength ( characters )");
        registrar.function(3, "BULK_Pattern", call -> {
            byte[] data = new byte[Math.toIntExact(call.parameter(0).asLong())];
            for (int i = 0; i < data.length; i++) {
                data[i] = (byte) (i * 31 + 7);
            }
            call.result().setContainer(call.host().containerFromBytes("pattern.bin", data));
        }).arguments(1, 1).prototype("BULK_Pattern ( bytes )");
        registrar.function(4, "BULK_Checksum", call -> {
            Container container = call.parameter(0).asContainer();
            byte[] data = container.readStream(container.indexOf("FILE"));
            call.result().setText(summary(data));
        }).arguments(1, 1).prototype("BULK_Checksum ( container )");
        registrar.function(5, "BULK_PatternText", call -> {
            char[] units = new char[Math.toIntExact(call.parameter(0).asLong())];
            for (int i = 0; i < units.length; i++) {
                units[i] = TEXT_UNITS[i % TEXT_UNITS.length];
            }
            call.result().setText(new String(units));
        }).arguments(1, 1).prototype("BULK_PatternText ( characters )");
        registrar.function(6, "BULK_TextChecksum", call -> {
            String text = call.parameter(0).asText();
            byte[] units = new byte[2 * text.length()];
            ByteBuffer.wrap(units).order(ByteOrder.LITTLE_ENDIAN).asCharBuffer().put(text.toCharArray());
            call.result().setText(summary(units));
        }).arguments(1, 1).prototype("BULK_TextChecksum ( text )");
    }

    /** The byte count and the CRC-32 of the bytes, e.g. "65536:1c2d3e4f". */
    private static String summary(byte[] data) {
        CRC32 crc = new CRC32();
        crc.update(data, 0, data.length);
        return data.length + ":" + String.format("%08x", crc.getValue());
    }
}
