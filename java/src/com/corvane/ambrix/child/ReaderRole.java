package com.corvane.ambrix.child;

import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;

/**
 * Which thread reads the parent's stream: one at a time holds the role. Every hand-off between
 * threads costs a wake-up, so the thread that needs the next frame reads it itself where it can:
 * a thread waiting for the answer to its own request takes the role whenever it is free and reads
 * until that answer has come, and a thread that has finished a command reads the next frame and
 * runs a command it finds there. A standby thread takes a role left free for
 * {@link #STANDBY_GRACE_NANOS} with nobody waiting for an answer, so that a function computing for
 * long holds up nobody else's calls.
 *
 * <p>Answers are announced on {@link #lock} as well: whoever waits for one waits there, for the
 * answer or for the role, whichever comes first.
 */
final class ReaderRole {
    /** How long the role may stay free, with nobody waiting for an answer, before the standby reads. */
    static final long STANDBY_GRACE_NANOS = TimeUnit.MILLISECONDS.toNanos(1);

    final Object lock = new Object();
    private final Object standbyLock = new Object();
    private Thread holder;
    private int answerWaiters;
    private long freedAt = System.nanoTime();
    /** Counts releases, so that the standby can tell a role held all along from one passed on. */
    private long releases;
    private boolean closed;
    /** A thread whose interrupt waits until it gives the role up. */
    private Thread interruptOnRelease;
    private volatile boolean standbyParked;

    /**
     * For a thread waiting for an answer: waits until {@code answered} holds (false is returned) or
     * the role is free, which the caller then holds (true). Interrupts do not end the wait, since the
     * answer is on its way; they are kept for the caller.
     */
    boolean awaitAnswerOrRole(BooleanSupplier answered) {
        boolean interrupted = false;
        try {
            synchronized (lock) {
                answerWaiters++;
                try {
                    while (!answered.getAsBoolean() && !closed && holder != null) {
                        try {
                            lock.wait();
                        } catch (InterruptedException e) {
                            interrupted = true;
                        }
                    }
                    if (answered.getAsBoolean() || closed) {
                        return false;
                    }
                    holder = Thread.currentThread();
                    return true;
                } finally {
                    answerWaiters--;
                }
            }
        } finally {
            if (interrupted) {
                Thread.currentThread().interrupt();
            }
        }
    }

    /** For a thread with nothing to do: takes the role if it is free and nobody waits for an answer. */
    boolean tryTake() {
        synchronized (lock) {
            if (closed || holder != null || answerWaiters > 0) {
                return false;
            }
            holder = Thread.currentThread();
            return true;
        }
    }

    /**
     * For the standby thread: waits until the role has been free for the grace period with nobody
     * waiting for an answer, then holds it (true); false once the role is closed. While the role
     * stays with one holder (a reader waiting for the parent's next command) the standby sleeps
     * until it is passed on, so an idle process does not wake.
     */
    boolean awaitStandbyTurn() throws InterruptedException {
        long lastSeen = -1;
        while (true) {
            long seen;
            boolean held;
            synchronized (lock) {
                if (closed) {
                    return false;
                }
                if (holder == null && answerWaiters == 0 && System.nanoTime() - freedAt >= STANDBY_GRACE_NANOS) {
                    holder = Thread.currentThread();
                    return true;
                }
                seen = releases;
                held = holder != null;
            }
            synchronized (standbyLock) {
                if (held && seen == lastSeen) {
                    standbyParked = true;
                    try {
                        synchronized (lock) {
                            if (closed || releases != seen) {
                                continue;
                            }
                        }
                        standbyLock.wait();
                    } finally {
                        standbyParked = false;
                    }
                } else {
                    standbyLock.wait(TimeUnit.NANOSECONDS.toMillis(STANDBY_GRACE_NANOS) + 1);
                }
            }
            lastSeen = seen;
        }
    }

    /**
     * Gives the role up; a thread waiting for an answer takes it next. True when the releasing
     * thread was interrupted meanwhile (see {@link #interrupt}): the caller passes that on.
     */
    boolean release() {
        boolean interrupted;
        synchronized (lock) {
            holder = null;
            freedAt = System.nanoTime();
            releases++;
            interrupted = interruptOnRelease == Thread.currentThread();
            if (interrupted) {
                interruptOnRelease = null;
            }
            lock.notifyAll();
        }
        wakeStandby();
        return interrupted;
    }

    /**
     * Interrupts a thread, or, while it reads the parent's stream, once it has given the role up:
     * an interrupt is meant for the plug-in code the thread runs, and a read cut short by one
     * would lose the stream's place (an interruptible channel even closes).
     */
    void interrupt(Thread thread) {
        synchronized (lock) {
            if (holder == thread) {
                interruptOnRelease = thread;
                return;
            }
            thread.interrupt();
        }
    }

    /** Wakes everyone who waits for the role or an answer: the session is over. */
    void close() {
        synchronized (lock) {
            closed = true;
            lock.notifyAll();
        }
        wakeStandby();
    }

    private void wakeStandby() {
        if (standbyParked) {
            synchronized (standbyLock) {
                standbyLock.notifyAll();
            }
        }
    }
}
