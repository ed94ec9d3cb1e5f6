#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BridgeSettings.h"
#include "BridgeState.h"
#include "FMInitParams.h"
#include "callbacks/CallbackReply.h"
#include "callbacks/RegistrationLedger.h"
#include "callbacks/TokenTable.h"
#include "calls/PluginException.h"
#include "calls/PluginFunction.h"
#include "channel/ChildChannel.h"
#include "channel/CodeToChild.h"
#include "channel/CodeToParent.h"
#include "channel/PipeMessageSource.h"
#include "hostsdk/fmx.h"
#include "launch/RecoveryState.h"
#include "util/LogManager.h"
#include "util/StreamUtils.h"
#include "util/lin/ChildProcess.h"
#include "util/lin/ProcessUtils.h"
#include "util/lin/UniqueFd.h"

namespace corvane {

// The thread, code and environment of the callback being served.
struct CallbackRequest {
    CodeToParent code;
    const std::string& quad_char;
    int64_t thread_id;
    const fmx::ExprEnv& environment;
};

// The bridge's central object: the host's parameters, the pipes to the child
// process, the protocol over them and the host objects held for the child.
//
// Threads: any host thread and the bridge's workers may send and wait at
// once. The protocol is its ChildChannel's, over g_output_lock and
// g_input_lock (always taken before g_output_lock). Leaf locks of the object
// guard the token holders with their token table, the function records and
// the child's handle; none of them is held while another lock is taken.
class PipeParent {
    // The callback handlers' view of the object (callbacks/CallbackContext.h).
    friend class CallbackContext;

public:
    PipeParent();
    ~PipeParent();
    PipeParent(const PipeParent&) = delete;
    PipeParent& operator=(const PipeParent&) = delete;

    // --- Accessors --------------------------------------------------------
    bool is_init() const { return init; }
    void set_init(bool initialised) { init = initialised; }
    bool is_alive() const { return alive; }
    LogManager& log() { return log_manager; }
    std::string get_quad_char() const { return quad_char; }
    PID_T get_child_process_id() const { return child_process_id; }

    static bool is_server(FMX_Application application_type);
    std::string get_application_type_string();

    // --- Pipes --------------------------------------------------------------
    // Takes ownership of the bridge's ends of the child's standard output
    // (read) and standard input (write); close_pipes closes them.
    void attach_child_streams(FILE_PTR read_fp, FILE_PTR write_fp);
    void close_read_pipe();
    void close_write_pipe();
    void close_err_pipe();
    void close_pipes();

    // --- Framing and the response loop (channel/PipeParentProtocol.cpp) --------
    // Forwarders to the channel (channel/ChildChannel.h), which says what
    // each does; these add the calling thread and the host's session and file.
    void send_msg(CodeToChild code_to_child, const std::string& quad_char,
                  const PipeMessageSource& pipe_message_source, int64_t thread_id_for_msg, uint64_t file_id,
                  uint64_t session_id, const fmx::ExprEnv& environment) const;
    int32_t send_cmd(CodeToChild code_to_child, const std::string& quad_char,
                     const PipeMessageSource& pipe_message_source, bool expect_result, int64_t thread_id_for_msg,
                     uint64_t file_id, uint64_t session_id, const fmx::ExprEnv& environment);
    void consume_separator() const;
    // Serves one callback whose code has been read: its payload and
    // separator, the host operation and the callback_result answer
    // (callbacks/CallbackDispatch.cpp).
    void handle_child_response(CodeToParent response_code, const std::string& quad_char, int64_t thread_id_for_msg,
                               const fmx::ExprEnv& environment);

    bool is_channel_broken() const;
    void mark_channel_broken(const std::string& reason) const;
    // The thread id of a header read but not yet consumed; 0 when none.
    int64_t get_thread_id_for_last_msg() const;

    // --- Tokens ------------------------------------------------------------
    void clear_fm_type_refs_for_thread(int64_t thread_id);
    void clear_fm_type_refs();
    // The host-owned values of a call (its parameters and result), usable
    // by the child until the call unregisters them.
    TokenTable::CallScopeId register_call_tokens(const std::vector<TypedToken>& tokens);
    void unregister_call_tokens(TokenTable::CallScopeId scope);
    bool is_token_live(TypedToken token) const;

    // RAII form of register_call_tokens / unregister_call_tokens.
    class ScopedCallTokens {
    public:
        ScopedCallTokens(PipeParent& parent, const std::vector<TypedToken>& tokens)
            : parent(parent), scope(parent.register_call_tokens(tokens)) {}
        ~ScopedCallTokens() { parent.unregister_call_tokens(scope); }
        ScopedCallTokens(const ScopedCallTokens&) = delete;
        ScopedCallTokens& operator=(const ScopedCallTokens&) = delete;

    private:
        PipeParent& parent;
        TokenTable::CallScopeId scope;
    };

    // --- Settings -------------------------------------------------------------
    BridgeSettings settings;

    // --- Launch of the child ---------------------------------------------------
    // Starts the Java child and waits for its start-up token; `alive` tells
    // whether it runs.
    void launch_plugin_process(std::string plugin_name, std::string quad_char, std::string plugin_jar_path,
                               std::string resource_dir_path, std::string user_home_dir, std::string java_bin_path,
                               bool headless, FMInitParams init_params);

    // --- Log files and levels ----------------------------------------------------
    std::string& get_log_dir();
    std::string get_next_log_file_path(std::string log_file_dir, std::string log_file_name_less_ext);
    bool should_retain_logs();
    std::string get_logging_properties_path();
    Logger::Level get_native_logging_level(const std::string& properties_path);
    void configure_cpp_logging(const std::string& logger_id, std::shared_ptr<Logger> logger);
    void configure_java_logging(const std::string& logger_id, std::shared_ptr<Logger> logger);

    // --- Relay of the child's log statements -------------------------------------
    // Runs until the child's standard error ends or fails.
    void log_std_err();
    std::string get_log_statement(int fd);
    void java_log(const std::string& message, const std::string& quad_char);
    void terminate_logging_thread();

    // --- Log set-up stages and relay control ------------------------------------
    // The bridge's own statements: a time-stamp line, then level and text.
    static constexpr const char* native_log_format = "%b %d, %Y %I:%M:%S %p C++ <Native>%n{}: [C++] {}%n";

    // When the object is created: a fresh start-up log in startup_log_dir,
    // made the default logger "temp_" + quad char.
    void open_startup_log(const std::string& manifest_plugin_name, const std::string& plugin_quad_char);
    // During initialisation once the child runs: the permanent log (start-up
    // log copied in, "cpp_" and "java_" loggers) and the relay thread.
    void open_permanent_log();
    // Starts the relay in g_logging_thread; nothing when the child's
    // standard error is not open.
    void start_logging_thread();
    // At shutdown, after terminate_logging_thread: removes the start-up log
    // of an initialised object (a failed one keeps it for diagnosis).
    void delete_startup_log();

private:
    // Ends the relay without closing the stream it reads.
    void stop_logging_thread();
    // Waits until fd has a byte (or its end); throws the relay's shutdown
    // error once a stop is requested and nothing more is waiting.
    void wait_for_log_byte(int fd);

    // Signalled by stop_logging_thread; the rest is the relay thread's own.
    UniqueFd relay_stop_event;
    bool relay_stopping = false;
    size_t relay_bytes_after_stop = 0;

public:
    // --- Re-entry ------------------------------------------------------------------
    // True while the calling thread acts on a child's callback (a host
    // operation such as evaluating an expression). A plug-in function that
    // the host calls from inside such an operation nests in the exchange the
    // thread serves (calls/FunctionCall.cpp).
    static bool is_serving_callback_on_current_thread();
    // Lives while a plug-in call nested in such an operation runs: the act
    // lets go of the token lock, which the nested exchange and the other
    // threads' exchanges take meanwhile (callbacks/CallbackDispatch.cpp).
    class NestedCallScope {
    public:
        NestedCallScope();
        ~NestedCallScope();
        NestedCallScope(const NestedCallScope&) = delete;
        NestedCallScope& operator=(const NestedCallScope&) = delete;

    private:
        std::unique_lock<std::mutex>* released;
    };

    // --- Recovery (launch/ChildRecovery.cpp, launch/RecoveryState.h) -------------
    static constexpr size_t max_restarts = RecoveryState::max_restarts;
    static constexpr std::chrono::minutes restart_window = RecoveryState::restart_window;

    // Called before a function call, script step or idle call is relayed:
    // true when a working child is there to take it, after starting a new
    // one when the child has ended or the channel is broken. Never throws.
    bool ensure_child_ready() noexcept;
    // True once the plug-in stays down (restart limit, or other functions).
    bool is_down() const { return recovery.down.load(); }

private:
    // Why the child can no longer serve: how it ended, or the protocol fault;
    // nothing while it works.
    std::optional<std::string> child_fault();
    bool restart_child(const std::string& cause);
    // Ends the old child and everything of its channel: the waiting threads
    // are released first, then its relay, pipes, PID record and objects go.
    bool retire_child(const std::string& cause);
    bool start_replacement_child();
    // The launch with the parameters the first one stored.
    void launch_child();
    void stay_down(const std::string& statement);
    bool needs_host_registration(int16_t id, const HostRegistration& registration);
    RecoveryState recovery;

public:
    // --- Initialisation (PipeParentInit.cpp) ---------------------------------------
    // Starts the child, moves logging to its permanent file and sends the init
    // message; once the child accepts it the plug-in is enabled (65 in the
    // block of the host call being served). A failure leaves -2 there and, when
    // this is the bridge's pipeParent, destroys the object: nothing of it may be
    // used once this returns without is_init().
    void init_plugin(FMInitParams init_params, bool create_logger);

private:
    // Sends the init message and returns the child's answer.
    int32_t send_init_command(const std::string& version_string);

public:
    // --- State ---------------------------------------------------------------
    FMInitParams init_params;
    std::map<std::string, std::string> g_plugin_attributes;
    bool g_has_begun_shutdown = false;
    std::string initial_log_file_path;
    const double pipe_parent_version = 0.75;
    std::chrono::system_clock::time_point init_start_time{};
    bool debug_mode = false;
    LogManager log_manager;

private:
    bool fmNumberHolderInitialized = false;
    bool fmTextHolderInitialized = false;
    bool fmBinaryHolderInitialized = false;
    bool fmBinaryContextHolderInitialized = false;
    bool fmRowVectHolderInitialized = false;
    bool fmDateTimeHolderInitialized = false;
    bool fmQuadCharHolderInitialized = false;
    bool fmLocaleHolderInitialized = false;
    bool fmStyleHolderInitialized = false;
    bool fmColorHolderInitialized = false;
    bool fmDataHolderInitialized = false;

public:
    int32_t parent_read_fd = 0;
    int32_t parent_write_fd = 0;
    int32_t parent_err_fd = 0;
    FILE_PTR parent_read_fp = nullptr;
    int32_t parent_read_fp_ref_ct = 0;
    FILE_PTR parent_write_fp = nullptr;
    int32_t parent_write_fp_ref_ct = 0;
    FILE_PTR parent_err_fp = nullptr;
    int32_t parent_err_fp_ref_ct = 0;
    PID_T child_process_id = 0;

private:
    // Read by any host thread while initialisation or a restart sets them.
    std::atomic<bool> init{false};
    std::atomic<bool> alive{false};

public:
    bool window_management_enabled = true;
    std::unordered_map<int64_t, std::unique_ptr<plugin_exception>> last_plugin_exceptions;
    std::string plugin_name;
    std::string quad_char;
    std::string plugin_jar_path;
    std::string resource_dir_path;
    std::string application_type_string;

private:
    // Guarded by g_input_lock.
    int64_t thread_id_for_last_msg = 0;

public:
    std::string user_home_dir;
    std::string log_dir;
    std::string log_file_path;
    std::string java_bin_path;
    std::string dll_path;
    bool headless = false;
    std::map<int16_t, PluginFunction> plugin_functions;

private:
    // Objects created for the child, per exchange thread id; guarded by
    // token_lock together with token_table.
    template <class Holder>
    using ThreadHolder = std::unordered_map<int64_t, std::vector<Holder>>;

    ThreadHolder<fmx::TextUniquePtr> fmTextHolder;
    ThreadHolder<fmx::BinaryDataUniquePtr> fmBinaryHolder;
    ThreadHolder<std::unique_ptr<FMX_UInt32>> fmBinaryContextHolder;
    ThreadHolder<fmx::RowVectUniquePtr> fmRowVectHolder;
    ThreadHolder<fmx::DateTimeUniquePtr> fmDateTimeHolder;
    ThreadHolder<fmx::QuadCharUniquePtr> fmQuadCharHolder;
    ThreadHolder<fmx::LocaleUniquePtr> fmLocaleHolder;
    ThreadHolder<fmx::FixPtUniquePtr> fmNumberHolder;
    ThreadHolder<fmx::CharacterStyleUniquePtr> fmStyleHolder;
    ThreadHolder<fmx::ColorUniquePtr> fmColorHolder;
    ThreadHolder<fmx::DataUniquePtr> fmDataHolder;

    // Calls f(holder, its Initialized flag, the token type its objects are
    // named by, if any) for every holder: the one list of the held types
    // (callbacks/HeldObjects.cpp).
    template <class F>
    void for_each_holder(F&& f);

public:
    std::string pid_file_path;

private:
    // The protocol over parent_read_fp, parent_write_fp and
    // thread_id_for_last_msg.
    ChildChannel channel{ChannelEnds{parent_read_fp, parent_write_fp, thread_id_for_last_msg},
                         ChannelLocks{g_output_lock, g_input_lock, g_message_check}};
    FrameHeader frame_header(CodeToChild code_to_child, const std::string& quad_char, int64_t thread_id_for_msg,
                             uint64_t file_id, uint64_t session_id, const fmx::ExprEnv& environment) const;

    // --- Token holders and table (leaf lock) ---
    mutable std::mutex token_lock;
    TokenTable token_table;

    // Token helpers; the caller holds token_lock.
    bool check_token(const CallbackRequest& request, TypedToken token) const;
    template <class T>
    T* resolve_token(const CallbackRequest& request, Token token, TokenType type) const {
        return check_token(request, TypedToken{token, type}) ? reinterpret_cast<T*>(static_cast<intptr_t>(token))
                                                             : nullptr;
    }
    void add_derived_token(TypedToken owner, TypedToken derived);
    void hold_new_objects(int64_t thread_id, NewHostObjects& objects);
    void release_thread_objects(int64_t thread_id);

    // The thread's newest streaming context; throws when it has none. The
    // caller holds token_lock.
    FMX_UInt32 latest_binary_context(const CallbackRequest& request) const;

    // Refuses, before any lock is taken, a command or message from a thread
    // that is acting on a callback, unless it belongs to a nested exchange
    // (ChildChannel::nested_exchange_id): the outer exchange waits for that
    // callback's answer, and under its own id the frames would mix with it.
    static void throw_if_serving_callback(int64_t thread_id);

public:
    // --- Plug-in functions, script steps and shutdown ------------------------------
    // (callbacks/RegistrationCallbacks.cpp, calls/FunctionCall.cpp,
    // PipeParentShutdown.cpp; the host's entry do_function is declared in
    // calls/FunctionCall.h.)

    // How long shutdown waits for the child's answer to its shutdown message.
    static constexpr std::chrono::milliseconds shutdown_answer_wait{1000};

    // Records a function or script step; an id already recorded keeps its
    // first record (false then).
    bool record_plugin_function(const PluginFunction& function);
    std::optional<PluginFunction> find_plugin_function(int16_t id) const;
    // Withdraws every recorded function and script step from the host; the
    // records stay.
    void unregister_all_functions();
    // Empties the error the child last reported for the thread; the entry stays.
    void drop_last_plugin_exception(int64_t thread_id);

private:
    // Guards plugin_functions: callbacks of any exchange record entries while
    // host threads look them up. A leaf lock.
    mutable std::mutex plugin_functions_lock;

    // The child behind child_process_id, held by its process descriptor; for
    // an id set from outside it is taken on first use, and only while that id
    // is an unreaped child of this process. Replaced by a restart while other
    // threads look at it, so it is read and set under child_lock.
    mutable std::mutex child_lock;
    std::shared_ptr<ChildProcess> child_process;
    std::shared_ptr<ChildProcess> child_handle();
    void set_child_process(std::shared_ptr<ChildProcess> child);
    // Removes the PID record of the child once it has ended.
    void delete_own_pid_record() noexcept;

    // Steps of shutdown (PipeParentShutdown.cpp).
    void shut_down_child();
    void reap_child_of_failed_init();
    void abandon_unanswered_shutdown();
    void close_write_pipe_if_idle();
    void delete_orphaned_pid_records();
    // The two halves of it: the PID root, logged, when it exists; the walk.
    std::optional<std::string> orphan_pid_root() const;
    static void walk_orphaned_pid_records(const std::string& root);
    void kill_child() noexcept;
    void release_remaining_resources() noexcept;
};

}  // namespace corvane
