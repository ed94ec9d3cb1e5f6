package com.corvane.ambrix.child;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.util.Optional;
import java.util.logging.Level;
import java.util.logging.Logger;

/**
 * Ends this process when its parent dies. End of file on standard input cannot be relied on for
 * that: this process may hold a writer of that pipe itself, inherited from the parent.
 */
public final class ParentWatcher {
    /** Whether the parent still runs. */
    public interface Probe {
        boolean parentAlive();
    }

    static final String PROC_SELF_STAT = "/proc/self/stat";

    private final Probe probe;
    private final long intervalMillis;
    private final Runnable onParentGone;

    public ParentWatcher(Probe probe, long intervalMillis, Runnable onParentGone) {
        this.probe = probe;
        this.intervalMillis = intervalMillis;
        this.onParentGone = onParentGone;
    }

    /**
     * A probe for this process, bound to the parent it has now: on Linux the parent id in
     * {@code /proc/self/stat} (a dead parent's children are given to another process), elsewhere
     * the JDK's process handles where the runtime has them. Null when neither is available.
     * Take it as early as possible, so that it binds to the parent that started this process.
     */
    public static Probe forThisProcess() {
        Long parent = parentPidFromProc(PROC_SELF_STAT);
        if (parent != null) {
            return new ProcParentProbe(parent);
        }
        return processHandleProbe();
    }

    /**
     * The parent id in {@code /proc/self/stat}, compared with the one the process started with.
     * It runs before this process announces itself, so it uses only what the runtime has loaded
     * by then: no logging, no file-system API, no regular expression, no lambda.
     */
    private static final class ProcParentProbe implements Probe {
        private final long original;

        ProcParentProbe(long original) {
            this.original = original;
        }

        @Override
        public boolean parentAlive() {
            Long now = parentPidFromProc(PROC_SELF_STAT);
            return now == null || now == original;
        }
    }

    /** Starts watching on a daemon thread. */
    public Thread start() {
        Thread thread = new Thread(this::watch, "ambrix-parent-watch");
        thread.setDaemon(true);
        thread.start();
        return thread;
    }

    void watch() {
        try {
            while (probe.parentAlive()) {
                Thread.sleep(intervalMillis);
            }
        } catch (InterruptedException e) {
            return;
        }
        log().warning("The host process has ended; exiting");
        onParentGone.run();
    }

    /** The parent id from a stat line; the command name may hold blanks and parentheses. */
    static Long parentPidFromProc(String stat) {
        byte[] buffer = new byte[1024];
        int length = 0;
        try (InputStream in = new FileInputStream(stat)) {
            int n;
            while (length < buffer.length && (n = in.read(buffer, length, buffer.length - length)) > 0) {
                length += n;
            }
            return parseParentPid(new String(buffer, 0, length, StandardCharsets.UTF_8));
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    static Long parseParentPid(String statLine) {
        int end = statLine.lastIndexOf(')');
        if (end < 0) {
            return null;
        }
        // After the command name: the state, then the parent id, separated by blanks.
        int stateStart = skipBlanks(statLine, end + 1);
        int stateEnd = skipField(statLine, stateStart);
        int parentStart = skipBlanks(statLine, stateEnd);
        int parentEnd = skipField(statLine, parentStart);
        if (stateStart == stateEnd || parentStart == parentEnd) {
            return null;
        }
        try {
            return Long.parseLong(statLine.substring(parentStart, parentEnd));
        } catch (NumberFormatException e) {
            return null;
        }
    }

    private static int skipBlanks(String line, int at) {
        while (at < line.length() && Character.isWhitespace(line.charAt(at))) {
            at++;
        }
        return at;
    }

    private static int skipField(String line, int at) {
        while (at < line.length() && !Character.isWhitespace(line.charAt(at))) {
            at++;
        }
        return at;
    }

    /** The JDK 9 process API, reached by reflection because the runtime classes target Java 8. */
    private static Probe processHandleProbe() {
        try {
            Class<?> handleType = Class.forName("java.lang.ProcessHandle");
            Object current = handleType.getMethod("current").invoke(null);
            Optional<?> parent = (Optional<?>) handleType.getMethod("parent").invoke(current);
            if (!parent.isPresent()) {
                return null;
            }
            Object handle = parent.get();
            Method isAlive = handleType.getMethod("isAlive");
            return () -> {
                try {
                    return (Boolean) isAlive.invoke(handle);
                } catch (ReflectiveOperationException e) {
                    return true;
                }
            };
        } catch (ReflectiveOperationException | RuntimeException e) {
            log().log(Level.FINE, "No process handles in this runtime", e);
            return null;
        }
    }

    private static Logger log() {
        return Logger.getLogger(ParentWatcher.class.getName());
    }
}
