// The simulated host: sets up the host state from the options, loads the
// plug-in as the host does and runs the simulator's commands against it.
// Results go to an Output; diagnostics (why a start-up or a call failed,
// with what the plug-in's log says) to standard error.
#pragma once

#include "HostFiles.h"
#include "LoadedPlugin.h"
#include "Options.h"
#include "Output.h"
#include "PluginLog.h"

#include "hostsdk/CallBlock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fmhost {

// Ordered by severity; the process exits with the worst one seen.
enum class Outcome { Succeeded = 0, Failed = 1, Fatal = 2 };

class Simulator {
public:
    Simulator(Options options, Output& output);

    // Checks and attaches the files, declares the scripts, loads and
    // initialises the plug-in. Fatal (reason on standard error) when that is
    // not possible.
    Outcome start();
    // One command; Fatal for a usage error or a failed load.
    Outcome execute(const std::string& command);
    // Sends the shutdown call when the plug-in is still loaded.
    Outcome finish();

private:
    Outcome load();
    Outcome unload();
    void explain_start_failure(std::uint64_t log_mark);
    void explain_call_failure(FMX_ErrorCode error, const std::string& what, bool from_plugin, std::uint64_t log_mark);
    void withdraw_leftover_registrations();
    void print_triggered_scripts();
    const LoadedPlugin* loaded_plugin();
    void say(const std::string& line);

    Outcome run(const std::string& name, const std::string& arguments);
    Outcome timed(const std::string& command);
    Outcome eval(const std::string& expression);
    Outcome step(const std::string& arguments);
    Outcome idle(const std::string& arguments);
    Outcome session_end(const std::string& arguments);
    Outcome file_end(const std::string& arguments);
    Outcome functions();
    Outcome strings();
    Outcome bench(const std::string& arguments);
    Outcome help();

    Options options_;
    Output& output_;
    PluginLog log_;
    NewDatabases new_databases_;
    std::optional<LoadedPlugin> plugin_;
    std::size_t printed_scripts_ = 0;
};

}  // namespace fmhost
