package com.corvane.ambrix.child;

import com.corvane.ambrix.api.CallEndedException;
import com.corvane.ambrix.api.HostException;
import com.corvane.ambrix.api.HostInfo;
import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.PluginFunction;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.ServiceLoader;
import java.util.SortedMap;
import java.util.concurrent.CancellationException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.RejectedExecutionException;
import java.util.concurrent.Future;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.logging.Level;
import java.util.logging.Logger;

/**
 * The child's end of the connection with the bridge. Frames from the parent are read by whichever
 * thread holds the {@link ReaderRole}: a thread waiting for the answer to its own callback reads it
 * itself, a thread that has finished a command reads the next one and runs it, and the thread that
 * calls {@link #run()} stands by for frames nobody else is there to read, handing the commands it
 * reads to worker threads. Exchanges of different host threads run side by side; the thread id in
 * each frame tells them apart.
 */
public final class ChildSession {
    /** Exit status after a {@code shutdown} command or the end of standard input. */
    public static final int EXIT_NORMAL = 0;
    /** Exit status when the stream from the parent is out of step or the pipes broke. */
    public static final int EXIT_BROKEN_STREAM = 2;
    /** Exit status when the parent process has died. */
    public static final int EXIT_PARENT_GONE = 3;

    /** Results of {@code init}: negative ones keep the host from enabling the plug-in. */
    static final int INIT_OK = 0;
    static final int INIT_NO_PLUGIN = -1;
    static final int INIT_PLUGIN_FAILED = -2;

    /** Error level of {@code on_error} messages, in the parent's scale (0 = severe). */
    static final int ERROR_LEVEL_SEVERE = 0;
    static final int MAX_ERROR_MESSAGE_CHARS = 16 * 1024;
    /** The quad char is four characters; anything longer is a stream out of step. */
    static final int MAX_QUAD_CHAR_BYTES = 64;
    /** The parent waits a second for the answer to {@code shutdown}; the hooks get half of it. */
    static final long SHUTDOWN_HOOK_MILLIS = 500;

    private static final Logger LOG = Logger.getLogger(ChildSession.class.getName());

    /** What ends the process; tests replace it. */
    public interface ExitHandler {
        void exit(int status);
    }

    /** Finds the plug-ins to load. */
    public interface PluginSource {
        List<Plugin> load();
    }

    private interface ExchangeBody {
        int run(Exchange exchange) throws CallEndedException;
    }

    private interface Hook {
        void run(Plugin plugin) throws Exception;
    }

    /** A command read from the parent, its exchange registered, to be run by some thread. */
    private static final class Command {
        final Exchange exchange;
        final Runnable body;

        Command(Exchange exchange, Runnable body) {
            this.exchange = exchange;
            this.body = body;
        }
    }

    private final WireInput in;
    private final ReaderRole role = new ReaderRole();
    private final MessageWriter writer;
    private final PluginSource pluginSource;
    private final ExitHandler exitHandler;
    private final Runnable afterStart;
    private final AtomicBoolean started = new AtomicBoolean();
    private final ExecutorService workers = Executors.newCachedThreadPool(new WorkerThreads());
    private final Map<Long, Exchange> exchanges = new HashMap<>();
    /** Session and file hooks not yet known to be done; shutdown lets them finish first. */
    private final List<Future<?>> pendingHooks = new ArrayList<>();
    private final AtomicBoolean exiting = new AtomicBoolean();
    private final Object timeoutLock = new Object();
    private ScheduledExecutorService timeoutTimer;
    private volatile InitCommand hostInfo;
    private volatile PluginRuntime runtime;
    private volatile SortedMap<String, String> manifest;

    /**
     * @param in the parent's frames (buffered by the caller)
     * @param out the protocol stream to the parent (buffered by the caller; flushed per message)
     */
    public ChildSession(InputStream in, OutputStream out, PluginSource pluginSource, ExitHandler exitHandler) {
        this(in, out, pluginSource, exitHandler, () -> { });
    }

    /**
     * @param afterStart run once, on the thread that served the first {@code init}, after its answer
     *     has left: what can wait until the host has the plug-in's functions
     */
    public ChildSession(InputStream in, OutputStream out, PluginSource pluginSource, ExitHandler exitHandler,
            Runnable afterStart) {
        this.in = new WireInput(in);
        this.writer = new MessageWriter(out);
        this.pluginSource = pluginSource;
        this.exitHandler = exitHandler;
        this.afterStart = afterStart;
    }

    /** The plug-ins named in the class path's {@code META-INF/services} files. */
    public static PluginSource serviceLoader(ClassLoader loader) {
        return () -> {
            List<Plugin> plugins = new ArrayList<>();
            for (Plugin plugin : ServiceLoader.load(Plugin.class, loader)) {
                plugins.add(plugin);
            }
            return plugins;
        };
    }

    /**
     * Serves the parent until it says shut down, its stream ends or breaks, or {@link #stop} is
     * called: reads the frames that no other thread is there to read.
     */
    public void run() {
        try {
            while (role.awaitStandbyTurn()) {
                Command command = readFrameHoldingRole();
                if (command != null) {
                    handOff(command);
                }
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            stop(EXIT_BROKEN_STREAM);
        }
    }

    /** Ends every exchange and the process (through the exit handler); only the first call counts. */
    public void stop(int status) {
        if (!exiting.compareAndSet(false, true)) {
            return;
        }
        role.close();
        synchronized (exchanges) {
            for (Exchange exchange : exchanges.values()) {
                exchange.connectionLost();
            }
            exchanges.clear();
        }
        workers.shutdownNow();
        exitHandler.exit(status);
    }

    HostInfo hostInfo() {
        return hostInfo;
    }

    ReaderRole readerRole() {
        return role;
    }

    /**
     * Waits for the answer to a callback, reading the parent's frames itself whenever no other
     * thread does: then nobody has to wake this thread when the answer comes.
     */
    <T> T awaitAnswer(Exchange.Pending<T> request) throws CallEndedException {
        while (role.awaitAnswerOrRole(request::isDone)) {
            boolean interrupted = Thread.interrupted();
            try {
                while (!request.isDone() && !exiting.get()) {
                    Command command = readFrame();
                    if (command != null) {
                        handOff(command);
                    }
                }
            } finally {
                if (role.release() || interrupted) {
                    Thread.currentThread().interrupt();
                }
            }
        }
        return request.result();
    }

    /** Sends one message; a failed write means the parent is gone, which ends this process. */
    void send(long threadId, CodeToParent code, Payload payload) throws CallEndedException {
        try {
            writer.send(threadId, code, payload);
        } catch (IOException e) {
            throw writeFailed(e);
        }
    }

    /** The {@code finished} frame of an exchange, which every call ends with. */
    void sendFinished(long threadId, int result) throws CallEndedException {
        try {
            writer.sendInt32(threadId, CodeToParent.finished, result);
        } catch (IOException e) {
            throw writeFailed(e);
        }
    }

    private CallEndedException writeFailed(IOException e) {
        LOG.log(Level.SEVERE, "Writing to the host failed; exiting", e);
        stop(EXIT_BROKEN_STREAM);
        return new CallEndedException("The connection to the host is closed");
    }

    SortedMap<String, String> manifestAttributes(Exchange exchange) throws CallEndedException {
        SortedMap<String, String> attributes = manifest;
        if (attributes == null) {
            InitCommand info = hostInfo;
            Payload path = new Payload().text(info == null ? "" : info.resourcePath());
            attributes = Collections.unmodifiableSortedMap(
                    exchange.call(CodeToParent.get_manifest_attributes, path, Answers.ATTRIBUTES));
            manifest = attributes;
        }
        return attributes;
    }

    /**
     * Reads one frame and acts on it. A command comes back, its exchange registered, for the caller
     * to run or hand on; null when the frame was something else or the session has ended.
     */
    private Command readFrame() {
        if (exiting.get()) {
            return null;
        }
        try {
            return readAndDispatch();
        } catch (IOException e) {
            LOG.log(Level.SEVERE, "The stream from the host is broken; exiting", e);
            stop(EXIT_BROKEN_STREAM);
        } catch (RuntimeException | Error e) {
            LOG.log(Level.SEVERE, "Unexpected failure while reading from the host; exiting", e);
            stop(EXIT_BROKEN_STREAM);
        }
        return null;
    }

    /** One frame read by the role's holder, which gives the role up afterwards. */
    private Command readFrameHoldingRole() {
        boolean interrupted = Thread.interrupted();
        try {
            return readFrame();
        } finally {
            if (role.release() || interrupted) {
                Thread.currentThread().interrupt();
            }
        }
    }

    private Command readAndDispatch() throws IOException {
        int first = in.readByteOrEnd();
        if (first < 0) {
            LOG.info("The host closed this process's standard input; exiting");
            stop(EXIT_NORMAL);
            return null;
        }
        long threadId = first;
        for (int i = 1; i < 8; i++) {
            threadId = (threadId << 8) | in.readUnsignedByte();
        }
        long sessionId = in.readInt64();
        long fileId = in.readInt64();
        short rawCode = in.readInt16();
        in.skipText(MAX_QUAD_CHAR_BYTES);
        CodeToChild code = CodeToChild.of(rawCode);
        if (code == null) {
            throw new ProtocolException("Unknown command code " + rawCode);
        }
        if (LOG.isLoggable(Level.FINEST)) {
            LOG.finest("Received " + code + " for thread " + threadId);
        }
        Exchange exchange = code == CodeToChild.callback_result ? null
                : new Exchange(this, threadId, sessionId, fileId);
        switch (code) {
            case callback_result:
                deliverAnswer(threadId);
                return null;
            case init: {
                InitCommand command = InitCommand.read(in);
                in.readSeparator();
                register(exchange);
                return new Command(exchange, () -> {
                    runExchange(exchange, e -> initialise(e, command));
                    if (started.compareAndSet(false, true)) {
                        runAfterStart();
                    }
                });
            }
            case do_function: {
                FunctionCommand command = FunctionCommand.read(in);
                in.readSeparator();
                return start(exchange, e -> callFunction(e, command));
            }
            case do_idle: {
                int level = in.readUnsignedByte();
                boolean unsafeCalls = in.readByte() != 0;
                in.readSeparator();
                return start(exchange, e -> idle(e, level, unsafeCalls));
            }
            case session_ended:
                in.readSeparator();
                abandonWaiting(threadId);
                runHooks("session end", plugin -> plugin.sessionEnded(sessionId));
                return null;
            case file_shutdown:
                in.readSeparator();
                abandonWaiting(threadId);
                runHooks("file close", plugin -> plugin.fileClosed(sessionId, fileId));
                return null;
            case shutdown:
                in.readByte(); // the host's unsafe-calls flag; nothing left to use it for
                in.readSeparator();
                register(exchange);
                return new Command(exchange, () -> {
                    shutDown(exchange);
                    stop(EXIT_NORMAL);
                });
            default:
                in.readSeparator();
                LOG.warning("Ignoring the command " + code + ", which this process does not serve");
                return null;
        }
    }

    /** Hands a {@code callback_result} to the exchange that waits for it; it alone knows the layout. */
    private void deliverAnswer(long threadId) throws IOException {
        Exchange exchange;
        synchronized (exchanges) {
            exchange = exchanges.get(threadId);
        }
        Exchange.Pending<?> pending = exchange == null ? null : exchange.takePending();
        if (pending == null) {
            throw new ProtocolException("An answer arrived for thread " + threadId + ", which waits for none");
        }
        boolean late = exchange.isAbandoned();
        if (late) {
            // The late answer of a call that timed out: read, handed to the worker that may still
            // wait for it, and the exchange is done with.
            forget(exchange);
        }
        try {
            Object answer = pending.reader.read(in);
            in.readSeparator();
            pending.complete(answer);
        } catch (IOException | RuntimeException e) {
            pending.fail(new CallEndedException("The answer from the host could not be read"));
            throw e;
        }
        if (late) {
            try {
                exchange.sendDeferredResult();
            } catch (CallEndedException e) {
                throw new IOException("The time-out's answer could not be sent", e);
            }
        }
    }

    /** The thread goes on serving the parent afterwards, whatever the task does. */
    private void runAfterStart() {
        try {
            afterStart.run();
        } catch (RuntimeException | Error e) {
            LOG.log(Level.WARNING, "The task after the plug-in's start failed", e);
        }
    }

    private Command start(Exchange exchange, ExchangeBody body) {
        register(exchange);
        return new Command(exchange, () -> runExchange(exchange, body));
    }

    /** Runs a command on a worker, which then goes on reading while nobody else does. */
    private void handOff(Command command) {
        try {
            workers.execute(() -> {
                command.body.run();
                readWhileIdle();
            });
        } catch (RejectedExecutionException stopping) {
            command.exchange.connectionLost();
        }
    }

    /**
     * After a command: reads the next frame if nobody else is reading, and runs a command found
     * there on this thread, which is free anyway; an answer for another thread ends it.
     */
    private void readWhileIdle() {
        while (role.tryTake()) {
            Command command = readFrameHoldingRole();
            if (command == null) {
                return;
            }
            // As a pool clears it between tasks: an interrupt meant for the last command (a
            // time-out that fired as it ended) is not the next one's.
            Thread.interrupted();
            command.body.run();
        }
    }

    /**
     * A new command on a thread id means the parent is done with that thread's previous exchange:
     * whatever still waits there would wait forever.
     */
    private void register(Exchange exchange) {
        Exchange previous;
        synchronized (exchanges) {
            previous = exchanges.put(exchange.threadId, exchange);
            if (previous != null) {
                previous.abandon();
            }
        }
        if (previous != null) {
            LOG.warning("The host abandoned the unfinished call on thread " + exchange.threadId);
        }
    }

    private void abandonWaiting(long threadId) {
        Exchange previous;
        synchronized (exchanges) {
            previous = exchanges.remove(threadId);
            if (previous != null) {
                previous.abandon();
            }
        }
        if (previous != null) {
            LOG.warning("The host abandoned the unfinished call on thread " + threadId);
        }
    }

    private void runExchange(Exchange exchange, ExchangeBody body) {
        try {
            finish(exchange, body.run(exchange));
        } catch (CallEndedException e) {
            LOG.fine("The call on thread " + exchange.threadId + " ended without an answer: " + e.getMessage());
        } catch (RuntimeException | Error e) {
            LOG.log(Level.SEVERE, "Unexpected failure in the call on thread " + exchange.threadId, e);
            try {
                finish(exchange, PluginFunction.GENERIC_ERROR);
            } catch (CallEndedException ended) {
                LOG.fine("The call on thread " + exchange.threadId + " ended without an answer");
            }
        }
    }

    /** Releases the exchange's host objects, then sends {@code finished}, unless the parent gave up on it. */
    private void finish(Exchange exchange, int result) throws CallEndedException {
        exchange.releaseHostObjects();
        // Forgotten before the answer leaves: the parent may send the thread's next command at once.
        if (!exchange.sendFinished(result, () -> forget(exchange))) {
            throw new CallEndedException("The host abandoned this call");
        }
    }

    private void forget(Exchange exchange) {
        synchronized (exchanges) {
            exchanges.remove(exchange.threadId, exchange);
        }
    }

    private int initialise(Exchange exchange, InitCommand command) throws CallEndedException {
        hostInfo = command;
        LOG.info("Starting for the host: " + command);
        PluginRuntime loaded = runtime;
        if (loaded == null) {
            try {
                loaded = loadPlugins(command);
            } catch (InitFailure failure) {
                LOG.log(Level.SEVERE, failure.getMessage(), failure.getCause());
                return failure.result;
            }
            // Published before the host learns of any function: it may call one at once.
            runtime = loaded;
        }
        for (DeclaredEntry entry : loaded.entries) {
            exchange.call(entry.registrationCode(), entry.registration(command.apiVersion()), Exchange.NO_ANSWER);
        }
        LOG.info("Registered " + loaded.entries.size() + " functions and script steps of "
                + loaded.plugins.size() + " plug-in(s)");
        return INIT_OK;
    }

    private PluginRuntime loadPlugins(HostInfo info) throws InitFailure {
        List<Plugin> plugins;
        try {
            plugins = pluginSource.load();
        } catch (Throwable t) {
            throw new InitFailure(INIT_PLUGIN_FAILED, "The plug-in could not be loaded", t);
        }
        if (plugins.isEmpty()) {
            throw new InitFailure(INIT_NO_PLUGIN,
                    "No plug-in found: the archive names none in META-INF/services/" + Plugin.class.getName(), null);
        }
        RegistrarImpl registrar = new RegistrarImpl(info);
        for (Plugin plugin : plugins) {
            try {
                plugin.register(registrar);
            } catch (Throwable t) {
                throw new InitFailure(INIT_PLUGIN_FAILED,
                        "The plug-in " + plugin.getClass().getName() + " failed to declare its functions", t);
            }
        }
        return new PluginRuntime(plugins, registrar.entries());
    }

    private int callFunction(Exchange exchange, FunctionCommand command) throws CallEndedException {
        PluginRuntime loaded = runtime;
        DeclaredEntry entry = loaded == null ? null : loaded.entry(command.functionId);
        if (entry == null) {
            String message = "No plug-in function or script step has the id " + command.functionId;
            LOG.warning(message);
            reportError(exchange, message);
            return PluginFunction.GENERIC_ERROR;
        }
        ScheduledFuture<?> deadline = entry.timeoutSeconds > 0
                ? watchTimeout(exchange, entry, Thread.currentThread()) : null;
        try {
            entry.body.call(new FunctionCallImpl(exchange, entry, command, new RemoteHost(exchange, this)));
            return 0;
        } catch (Throwable t) {
            exchange.checkOpen();
            LOG.log(Level.WARNING, "The plug-in function \"" + entry.name + "\" failed", t);
            reportError(exchange, t.toString());
            return resultCode(t);
        } finally {
            if (deadline != null) {
                deadline.cancel(false);
            }
        }
    }

    /** Answers the host with {@link PluginFunction#TIMED_OUT} once the call runs past its time-out. */
    private ScheduledFuture<?> watchTimeout(Exchange exchange, DeclaredEntry entry, Thread worker) {
        return timeouts().schedule(() -> {
            String reason = "The plug-in function \"" + entry.name + "\" did not return within "
                    + entry.timeoutSeconds + " s";
            try {
                // The worker is interrupted before the answer leaves: whatever it does then finds
                // the call ended, and nothing of it can follow the answer.
                boolean[] heldBack = new boolean[1];
                boolean answered = exchange.timeOut(PluginFunction.TIMED_OUT, reason, () -> {
                    heldBack[0] = exchange.awaitsLateAnswer();
                    if (!heldBack[0]) {
                        forget(exchange);
                    }
                    role.interrupt(worker);
                });
                if (answered) {
                    LOG.warning(reason + (heldBack[0]
                            ? "; the host gets error " + PluginFunction.TIMED_OUT + " once it has answered the call's "
                                    + "request"
                            : "; the host got error " + PluginFunction.TIMED_OUT)
                            + " and the call's thread " + worker.getName() + " was interrupted");
                }
            } catch (CallEndedException e) {
                LOG.fine("The time-out of the call on thread " + exchange.threadId + " could not be sent");
            }
        }, entry.timeoutSeconds, TimeUnit.SECONDS);
    }

    /** One daemon thread for every time-out, started by the first function that has one. */
    private ScheduledExecutorService timeouts() {
        synchronized (timeoutLock) {
            if (timeoutTimer == null) {
                ScheduledThreadPoolExecutor timer = new ScheduledThreadPoolExecutor(1, task -> {
                    Thread thread = new Thread(task, "ambrix-timeouts");
                    thread.setDaemon(true);
                    return thread;
                });
                timer.setRemoveOnCancelPolicy(true);
                timeoutTimer = timer;
            }
            return timeoutTimer;
        }
    }

    /** The host keeps the low 16 bits of a result: codes that would read as success become the generic error. */
    static int resultCode(Throwable failure) {
        if (failure instanceof HostException) {
            int code = ((HostException) failure).getErrorCode();
            if ((code & 0xFFFF) != 0) {
                return code;
            }
        }
        return PluginFunction.GENERIC_ERROR;
    }

    private void reportError(Exchange exchange, String message) throws CallEndedException {
        String text = message.length() > MAX_ERROR_MESSAGE_CHARS ? message.substring(0, MAX_ERROR_MESSAGE_CHARS) : message;
        exchange.call(CodeToParent.on_error, new Payload().text(text).int32(ERROR_LEVEL_SEVERE).bool(false),
                Exchange.NO_ANSWER);
    }

    private int idle(Exchange exchange, int level, boolean unsafeCalls) throws CallEndedException {
        PluginRuntime loaded = runtime;
        if (loaded == null) {
            return 0;
        }
        IdleEventImpl event = new IdleEventImpl(level, unsafeCalls, new RemoteHost(exchange, this));
        int result = 0;
        for (Plugin plugin : loaded.plugins) {
            try {
                plugin.idle(event);
            } catch (Throwable t) {
                exchange.checkOpen();
                LOG.log(Level.WARNING, "The idle hook of " + plugin.getClass().getName() + " failed", t);
                result = PluginFunction.GENERIC_ERROR;
            }
        }
        return result;
    }

    /** Hooks of events the parent does not wait for: no exchange, no host access. */
    private void runHooks(String event, Hook hook) {
        PluginRuntime loaded = runtime;
        if (loaded == null) {
            return;
        }
        try {
            Future<?> running = workers.submit(() -> {
                for (Plugin plugin : loaded.plugins) {
                    try {
                        hook.run(plugin);
                    } catch (Throwable t) {
                        LOG.log(Level.WARNING, "The " + event + " hook of " + plugin.getClass().getName() + " failed", t);
                    }
                }
            });
            synchronized (pendingHooks) {
                pendingHooks.removeIf(Future::isDone);
                pendingHooks.add(running);
            }
        } catch (RejectedExecutionException stopping) {
            LOG.fine("Not running the " + event + " hooks: the process is stopping");
        }
    }

    /** Answers at once after the hooks had their bounded time: the parent waits one second only. */
    private void shutDown(Exchange exchange) {
        PluginRuntime loaded = runtime;
        if (loaded != null) {
            Thread hooks = new Thread(() -> {
                // Session and file hooks the host asked for before shutting down run first.
                awaitPendingHooks(System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(SHUTDOWN_HOOK_MILLIS));
                for (Plugin plugin : loaded.plugins) {
                    try {
                        plugin.shutdown();
                    } catch (Throwable t) {
                        LOG.log(Level.WARNING, "The shutdown hook of " + plugin.getClass().getName() + " failed", t);
                    }
                }
            }, "ambrix-shutdown");
            hooks.setDaemon(true);
            hooks.start();
            try {
                hooks.join(SHUTDOWN_HOOK_MILLIS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            if (hooks.isAlive()) {
                LOG.warning("The shutdown hooks did not return within " + SHUTDOWN_HOOK_MILLIS + " ms");
            }
        }
        try {
            finish(exchange, 0);
        } catch (CallEndedException e) {
            LOG.fine("The shutdown answer could not be sent: " + e.getMessage());
        }
        LOG.info("Shut down by the host");
    }

    private void awaitPendingHooks(long deadlineNanos) {
        List<Future<?>> pending;
        synchronized (pendingHooks) {
            pending = new ArrayList<>(pendingHooks);
        }
        for (Future<?> hook : pending) {
            try {
                hook.get(Math.max(0, deadlineNanos - System.nanoTime()), TimeUnit.NANOSECONDS);
            } catch (ExecutionException | CancellationException e) {
                // The hook logged its own failure.
            } catch (TimeoutException e) {
                return;
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            }
        }
    }

    private static final class InitFailure extends Exception {
        private static final long serialVersionUID = 1L;
        final int result;

        InitFailure(int result, String message, Throwable cause) {
            super(message, cause);
            this.result = result;
        }
    }

    private static final class WorkerThreads implements ThreadFactory {
        private final AtomicInteger count = new AtomicInteger();

        @Override
        public Thread newThread(Runnable task) {
            Thread thread = new Thread(task, "ambrix-call-" + count.incrementAndGet());
            thread.setDaemon(true);
            return thread;
        }
    }
}
