package com.corvane.ambrix.bulk;

import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

import java.util.Arrays;

/** Large values made in Java and handed to the host in one message each. */
public final class BulkProbe implements Plugin {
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
    }
}
