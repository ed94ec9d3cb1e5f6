package com.corvane.ambrix.child;

import com.corvane.ambrix.api.CallEndedException;

import java.io.IOException;

/**
 * One command of the parent and everything this process sends for it: callbacks, each answered
 * by a {@code callback_result} frame, and the final {@code finished}. All of it carries the thread
 * id of the command's frame, which is how the parent tells exchanges apart.
 *
 * <p>The parent serves one callback of an exchange at a time, so callbacks are serialised here
 * even when plug-in code calls the host from several threads of its own.
 */
final class Exchange {
    /** Reads the answer of one callback: the body of its {@code callback_result} frame. */
    interface ReplyReader<T> {
        T read(WireInput in) throws IOException;
    }

    static final ReplyReader<Void> NO_ANSWER = in -> null;

    final long threadId;
    final long sessionId;
    final long fileId;
    private final ChildSession session;
    /**
     * Held while a frame of this exchange is written: the final answer sent on a time-out
     * must not overtake a callback that is already on its way, nor leave after one.
     */
    private final Object sendLock = new Object();
    private final Object state = new Object();
    private Pending<?> pending;
    private String endReason;
    private boolean abandoned;
    /** The {@code finished} frame has been sent; nothing of this exchange may follow it. */
    private boolean finalSent;
    /** Ended by its time-out while a callback was outstanding: that answer is still to come. */
    private boolean awaitingLateAnswer;
    /**
     * The final result of a time-out that met an outstanding callback, sent once its answer has
     * been read: until then the host's thread is busy with that callback (it may be running a
     * call of this plug-in nested in it), and a {@code finished} frame would arrive out of turn.
     */
    private Integer deferredResult;
    private boolean holdsHostObjects;
    private Object incrementalContainer;

    Exchange(ChildSession session, long threadId, long sessionId, long fileId) {
        this.session = session;
        this.threadId = threadId;
        this.sessionId = sessionId;
        this.fileId = fileId;
    }

    /**
     * Sends one callback and waits for its answer. Callbacks of the exchange go one at a time; the
     * exchange's own monitor orders them, so that a call without callbacks costs no lock object.
     */
    synchronized <T> T call(CodeToParent code, Payload payload, ReplyReader<T> reader) throws CallEndedException {
        try {
            Pending<T> request = new Pending<>(reader, session.readerRole());
            synchronized (sendLock) {
                synchronized (state) {
                    checkOpen();
                    // Registered before the message leaves: the answer may arrive before send returns.
                    pending = request;
                    if (code.createsHeldObject()) {
                        holdsHostObjects = true;
                    }
                }
                session.send(threadId, code, payload);
            }
            return session.awaitAnswer(request);
        } finally {
            synchronized (state) {
                if (!awaitingLateAnswer) {
                    pending = null;
                }
            }
        }
    }

    /**
     * Sends {@code finished} with the result, unless the exchange was abandoned or answered
     * already; {@code beforeSending} runs just before the frame leaves (the session forgets the
     * exchange there). False when nothing was sent.
     */
    boolean sendFinished(int result, Runnable beforeSending) throws CallEndedException {
        synchronized (sendLock) {
            synchronized (state) {
                if (abandoned || finalSent) {
                    return false;
                }
                finalSent = true;
                if (endReason == null) {
                    endReason = "This call has ended";
                }
            }
            beforeSending.run();
            session.sendFinished(threadId, result);
            return true;
        }
    }

    /**
     * Ends the exchange because it ran past its time-out: the host gets {@code result} now, or,
     * when a callback is outstanding, as soon as that callback's answer has been read (and
     * dropped); whatever the worker still tries is refused. False when the exchange had ended.
     */
    boolean timeOut(int result, String reason, Runnable beforeSending) throws CallEndedException {
        synchronized (sendLock) {
            boolean deferred;
            synchronized (state) {
                if (abandoned || finalSent) {
                    return false;
                }
                finalSent = true;
                abandoned = true;
                endReason = reason;
                awaitingLateAnswer = pending != null;
                deferred = awaitingLateAnswer;
                if (deferred) {
                    deferredResult = result;
                }
            }
            beforeSending.run();
            if (!deferred) {
                session.sendFinished(threadId, result);
            }
            return true;
        }
    }

    /** Sends the final result a time-out held back until its callback's answer was read. */
    void sendDeferredResult() throws CallEndedException {
        Integer result;
        synchronized (state) {
            result = deferredResult;
            deferredResult = null;
        }
        if (result != null) {
            session.sendFinished(threadId, result);
        }
    }

    /** True while a timed-out exchange still waits for the answer to its last callback. */
    boolean awaitsLateAnswer() {
        synchronized (state) {
            return awaitingLateAnswer;
        }
    }

    /** The callback that waits for an answer, taken by the reader that has the answer's frame. */
    Pending<?> takePending() {
        synchronized (state) {
            Pending<?> taken = pending;
            pending = null;
            awaitingLateAnswer = false;
            return taken;
        }
    }

    /** Lets the parent free the host objects it keeps for this exchange, if it keeps any. */
    void releaseHostObjects() throws CallEndedException {
        boolean release;
        synchronized (state) {
            release = holdsHostObjects;
        }
        if (release) {
            call(CodeToParent.clear_memory, Payload.empty(), NO_ANSWER);
            synchronized (state) {
                holdsHostObjects = false;
            }
        }
    }

    /**
     * The parent has moved on to a new command on this thread id: it will answer nothing more
     * here, so whatever waits must stop waiting and nothing more may be sent.
     */
    void abandon() {
        end("The host abandoned this call", true);
    }

    void connectionLost() {
        end("The connection to the host is closed", false);
    }

    boolean isAbandoned() {
        synchronized (state) {
            return abandoned;
        }
    }

    void checkOpen() throws CallEndedException {
        synchronized (state) {
            if (endReason != null) {
                throw new CallEndedException(endReason);
            }
        }
    }

    /** Claims the one incremental container the parent can build per thread at a time. */
    void beginIncrementalContainer(Object writer) {
        synchronized (state) {
            if (incrementalContainer != null) {
                throw new IllegalStateException("Another container is still being built in this call; finish it first");
            }
            incrementalContainer = writer;
        }
    }

    void endIncrementalContainer(Object writer) {
        synchronized (state) {
            if (incrementalContainer == writer) {
                incrementalContainer = null;
            }
        }
    }

    private void end(String reason, boolean byAbandonment) {
        Pending<?> waiting;
        synchronized (state) {
            if (endReason == null || byAbandonment) {
                endReason = reason;
            }
            abandoned |= byAbandonment;
            waiting = pending;
            pending = null;
            awaitingLateAnswer = false;
        }
        if (waiting != null) {
            waiting.fail(new CallEndedException(reason));
        }
    }

    /**
     * One outstanding callback: how to read its answer, and the answer once it is read. The answer
     * is announced on the reader role's lock, where its thread waits for it or for the role.
     */
    static final class Pending<T> {
        final ReplyReader<T> reader;
        private final ReaderRole role;
        private T value;
        private CallEndedException failure;
        private boolean done;

        Pending(ReplyReader<T> reader, ReaderRole role) {
            this.reader = reader;
            this.role = role;
        }

        @SuppressWarnings("unchecked")
        void complete(Object answer) {
            synchronized (role.lock) {
                value = (T) answer;
                done = true;
                role.lock.notifyAll();
            }
        }

        void fail(CallEndedException cause) {
            synchronized (role.lock) {
                failure = cause;
                done = true;
                role.lock.notifyAll();
            }
        }

        boolean isDone() {
            synchronized (role.lock) {
                return done;
            }
        }

        /** The answer; a wait that ended without one (the session is over) is a failure too. */
        T result() throws CallEndedException {
            synchronized (role.lock) {
                if (!done) {
                    throw new CallEndedException("The connection to the host is closed");
                }
                if (failure != null) {
                    throw new CallEndedException(failure.getMessage());
                }
                return value;
            }
        }
    }
}
