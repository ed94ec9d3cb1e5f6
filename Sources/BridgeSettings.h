#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "util/lin/ProcessUtils.h"

namespace corvane {

// Where the bridge looks and how long it waits: the product's values by
// default. Tests point the folders at scratch space, the log folder's owner at
// existing accounts, and shorten the waits.
struct BridgeSettings {
    // The folder of the marker and logging-properties files.
    std::string marker_dir = "/Ambrix";

    // The start-up handshake's waits: for each stream's result, and for the
    // first byte on each stream.
    std::chrono::milliseconds startup_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds startup_first_byte_timeout = std::chrono::seconds(10);

    // Where server hosts keep their logs and who owns that folder, where the
    // start-up log goes, and the largest statement the relay keeps whole.
    std::string server_log_dir = "/opt/FileMaker/FileMaker Server/Logs/VelmoraPlugin Logs";
    std::string server_log_user = "fmserver";
    std::string server_log_group = "fmsadmin";
    std::string startup_log_dir = "/tmp";
    size_t max_log_statement_bytes = 1 << 20;

    // How long a restart waits for the exchanges of the old child to end (a
    // callback may be in a long host operation) before it gives up.
    std::chrono::milliseconds retire_wait = std::chrono::seconds(60);

    // The root of the PID records: a launched child's record goes under it,
    // and shutdown cleans it of dead hosts' entries.
    std::string orphan_pid_folder = ProcessUtils::get_pid_folder();
};

}  // namespace corvane
