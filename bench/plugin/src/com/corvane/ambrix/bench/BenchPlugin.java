package com.corvane.ambrix.bench;

import com.corvane.ambrix.api.Container;
import com.corvane.ambrix.api.FunctionCall;
import com.corvane.ambrix.api.HostException;
import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.PluginFunction;
import com.corvane.ambrix.api.Registrar;

/**
 * Functions for the benchmarks, each with a fixed number of requests to the host, so that the
 * cost of a call and the cost of a callback can be told apart; and functions that move one large
 * value each way, for the bulk figures.
 */
public final class BenchPlugin implements Plugin {
    /** Function ids: BNCH_Calls{n} has the id CALLS_BASE + n. */
    private static final int NOTHING_ID = 1;
    private static final int CALLS_BASE = 100;
    private static final int[] CALLBACK_COUNTS = {0, 1, 3, 10};
    private static final int CONTAINER_IN_ID = 200;
    private static final int CONTAINER_OUT_ID = 201;
    private static final int TEXT_IN_ID = 202;
    private static final int TEXT_OUT_ID = 203;
    private static final int PREPARE_ID = 204;

    /**
     * What the outgoing functions send, made ahead (or on first use) and kept, so that their
     * figures hold the transport and not the making.
     */
    private static byte[] outgoingBytes = new byte[0];
    private static String outgoingText = "";

    @Override
    public void register(Registrar registrar) {
        registrar.function(NOTHING_ID, "BNCH_Nothing", call -> { })
                .prototype("BNCH_Nothing")
                .description("Returns at once without touching the host: an empty result");
        for (int count : CALLBACK_COUNTS) {
            registrar.function(CALLS_BASE + count, "BNCH_Calls" + count, call -> callbacks(call, count))
                    .arguments(1, 1)
                    .prototype("BNCH_Calls" + count + " ( text )")
                    .description("Makes exactly " + count + " requests to the host");
        }
        registrar.function(CONTAINER_IN_ID, "BNCH_ContainerIn", BenchPlugin::containerIn)
                .arguments(1, 1)
                .prototype("BNCH_ContainerIn ( container )")
                .description("Reads the container's file stream whole; returns its length");
        registrar.function(CONTAINER_OUT_ID, "BNCH_ContainerOut",
                call -> call.result().setContainer(call.host().containerFromBytes("bench.bin",
                        bytes(Math.toIntExact(call.parameter(0).asLong())))))
                .arguments(1, 1)
                .prototype("BNCH_ContainerOut ( bytes )")
                .description("Returns a container of a file with that many bytes");
        registrar.function(TEXT_IN_ID, "BNCH_TextIn",
                call -> call.result().setNumber(call.parameter(0).asText().length()))
                .arguments(1, 1)
                .prototype("BNCH_TextIn ( text )")
                .description("Reads the text; returns its length in UTF-16 units");
        registrar.function(TEXT_OUT_ID, "BNCH_TextOut",
                call -> call.result().setText(text(Math.toIntExact(call.parameter(0).asLong()))))
                .arguments(1, 1)
                .prototype("BNCH_TextOut ( characters )")
                .description("Returns a text of that many characters");
        registrar.function(PREPARE_ID, "BNCH_Prepare", call -> {
            bytes(Math.toIntExact(call.parameter(0).asLong()));
            text(Math.toIntExact(call.parameter(1).asLong()));
        })
                .arguments(2, 2)
                .prototype("BNCH_Prepare ( bytes ; characters )")
                .description("Makes what BNCH_ContainerOut and BNCH_TextOut send, in place of what was made before");
    }

    private static void containerIn(FunctionCall call) throws HostException {
        Container container = call.parameter(0).asContainer();
        int file = container.indexOf("FILE");
        if (file < 0) {
            throw new HostException(PluginFunction.GENERIC_ERROR, "The container holds no file stream");
        }
        call.result().setNumber(container.readStream(file).length);
    }

    private static synchronized byte[] bytes(int size) {
        if (outgoingBytes.length != size) {
            outgoingBytes = null;  // the old array may go before the new one is made
            byte[] bytes = new byte[size];
            for (int i = 0; i < size; i++) {
                bytes[i] = (byte) (i * 131 + (i >>> 16));
            }
            outgoingBytes = bytes;
        }
        return outgoingBytes;
    }

    private static synchronized String text(int length) {
        if (outgoingText.length() != length) {
            outgoingText = null;
            char[] units = new char[length];
            for (int i = 0; i < length; i++) {
                units[i] = (char) ('a' + i % 26);
            }
            outgoingText = new String(units);
        }
        return outgoingText;
    }

    /**
     * One request: the parameter is read. Three or more: the parameter is read (count - 2) times
     * and written as the text result, which the runtime follows with its request to release what
     * the host keeps for the call.
     */
    private static void callbacks(FunctionCall call, int count) throws HostException {
        if (count == 0) {
            return;
        }
        if (count < 3) {
            for (int i = 0; i < count; i++) {
                call.parameter(0).asText();
            }
            return;
        }
        String text = "";
        for (int i = 0; i < count - 2; i++) {
            text = call.parameter(0).asText();
        }
        call.result().setText(text);
    }
}
