#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmxpack {

// One member of a zip archive. Folder names end in "/" and carry no bytes.
struct ArchiveEntry {
    std::string name;
    std::string bytes;
    uint32_t dos_time = 0;  // date and time in the format's MS-DOS layout

    bool is_folder() const { return !name.empty() && name.back() == '/'; }
};

// Every entry of the archive at path, in the archive's order. The archive may
// have other bytes in front of it. Throws pack_error naming the file and the
// entry that cannot be read.
std::vector<ArchiveEntry> read_zip(const std::string& path);

// Writes a new archive at path with the entries in the given order: files
// deflated, folders stored. Throws pack_error.
void write_zip(const std::string& path, const std::vector<ArchiveEntry>& entries);

// The MS-DOS date and time of a moment in local time; moments before 1980
// become the first day of 1980, the earliest the format can hold.
uint32_t dos_time_of(int64_t seconds_since_epoch);

}  // namespace fmxpack
