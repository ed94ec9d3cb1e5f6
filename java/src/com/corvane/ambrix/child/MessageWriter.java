package com.corvane.ambrix.child;

import java.io.IOException;
import java.io.OutputStream;

/**
 * Writes messages to the parent: thread id, separator, code, payload, separator. Several
 * exchanges write at once, so each message goes out whole under one lock and with one flush:
 * the parent reads whole messages and must never see two interleaved.
 */
final class MessageWriter {
    private final OutputStream out;
    private final Object lock = new Object();
    /** A message's head, filled under the lock: one frame after another, and no garbage per frame. */
    private final byte[] head = new byte[11];

    MessageWriter(OutputStream out) {
        this.out = out;
    }

    void send(long threadId, CodeToParent code, Payload payload) throws IOException {
        synchronized (lock) {
            writeHead(threadId, code);
            payload.writeTo(out);
            out.write(WireInput.SEPARATOR);
            out.flush();
        }
    }

    /** A message whose payload is one 32-bit integer, as {@link #send} would write it. */
    void sendInt32(long threadId, CodeToParent code, int value) throws IOException {
        synchronized (lock) {
            writeHead(threadId, code);
            for (int shift = 24; shift >= 0; shift -= 8) {
                out.write(value >>> shift);
            }
            out.write(WireInput.SEPARATOR);
            out.flush();
        }
    }

    private void writeHead(long threadId, CodeToParent code) throws IOException {
        for (int i = 0; i < 8; i++) {
            head[i] = (byte) (threadId >>> (56 - 8 * i));
        }
        head[8] = (byte) WireInput.SEPARATOR;
        head[9] = (byte) (code.value >>> 8);
        head[10] = (byte) code.value;
        out.write(head);
    }
}
