/*
 * Reads and writes zip archives as lists of ArchiveEntry through minizip, and converts times to
 * the DOS date-time that zip stores. read_zip loads every entry's bytes into memory, and write_zip
 * writes a list back in its order. The unique_ptr deleters close the handles on every path,
 * including when an exception is thrown.
 */
#include "ZipArchive.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "PackError.h"

namespace fmxpack {

namespace {

// General purpose flag: the entry's name is UTF-8.
constexpr uLong utf8_name_flag = 1u << 11;
// The MS-DOS directory attribute, set on folder entries.
constexpr uLong msdos_folder_attribute = 0x10;
constexpr size_t read_chunk = 64 * 1024;

// The unique_ptr deleters close an archive handle when an exception leaves the scope.
struct UnzipCloser {
    void operator()(void* handle) const { unzClose(handle); }
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

struct ZipCloser {
    void operator()(void* handle) const { zipClose(handle, nullptr); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// Names made only of ASCII need no UTF-8 flag; any byte of 0x80 or above sets it.
bool is_ascii(const std::string& text) {
    for (const unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

ArchiveEntry read_current_entry(unzFile archive, const std::string& path) {
    unz_file_info64 info{};
    // The first call only learns the length of the name. The second call, below, fills a string of
    // exactly that length.
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw pack_error(fmt::format("{}: the archive's directory cannot be read", path));
    ArchiveEntry entry;
    entry.name.resize(info.size_filename);
    if (unzGetCurrentFileInfo64(archive, &info, entry.name.data(), static_cast<uLong>(entry.name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        throw pack_error(fmt::format("{}: the archive's directory cannot be read", path));
    entry.dos_time = static_cast<uint32_t>(info.dosDate);

    // An entry that cannot be opened, such as an encrypted one, stops the whole read.
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        throw pack_error(fmt::format("{}: entry {} cannot be read (encrypted or of an unknown kind)", path, entry.name));
    // Entries are read in 64 KiB chunks and appended until a read returns 0.
    std::string chunk(read_chunk, '\0');
    for (;;) {
        const int got = unzReadCurrentFile(archive, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            // The entry is closed before throwing so that the archive handle stays consistent for
            // its deleter.
            unzCloseCurrentFile(archive);
            throw pack_error(fmt::format("{}: entry {} is damaged", path, entry.name));
        }
        if (got == 0) break;
        entry.bytes.append(chunk, 0, static_cast<size_t>(got));
    }
    // The close compares the checksum of what was read.
    if (unzCloseCurrentFile(archive) != UNZ_OK)
        throw pack_error(fmt::format("{}: entry {} is damaged (checksum mismatch)", path, entry.name));
    return entry;
}

}  // namespace

std::vector<ArchiveEntry> read_zip(const std::string& path) {
    // On failure unzOpen64 gives a null handle, which the check below turns into "not a zip
    // archive".
    const UnzipHandle archive(unzOpen64(path.c_str()));
    if (!archive) throw pack_error(fmt::format("{}: not a zip archive", path));

    std::vector<ArchiveEntry> entries;
    int status = unzGoToFirstFile(archive.get());
    while (status == UNZ_OK) {
        entries.push_back(read_current_entry(archive.get(), path));
        status = unzGoToNextFile(archive.get());
    }
    // Any status other than the normal end of the list means the central directory is broken.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        throw pack_error(fmt::format("{}: the archive's directory cannot be read", path));
    return entries;
}

void write_zip(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    ZipHandle archive(zipOpen64(path.c_str(), APPEND_STATUS_CREATE));
    if (!archive) throw pack_error(fmt::format("{}: cannot be created", path));
    const auto fail = [&path] { return pack_error(fmt::format("{}: cannot be written", path)); };

    for (const ArchiveEntry& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = entry.dos_time;
        const bool folder = entry.is_folder();
        if (folder) info.external_fa = msdos_folder_attribute;
        // Folders are stored with no compression. Files are deflated, and the negative window bits
        // make the stream raw deflate, as zip requires.
        const int method = folder ? 0 : Z_DEFLATED;
        const int level = folder ? 0 : Z_DEFAULT_COMPRESSION;
        const uLong flags = is_ascii(entry.name) ? 0 : utf8_name_flag;
        // 0xffffffff is the largest size that fits the 32-bit zip fields, so an entry of that size
        // or larger needs zip64.
        const int zip64 = entry.bytes.size() >= 0xffffffffu ? 1 : 0;
        if (zipOpenNewFileInZip4_64(archive.get(), entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags,
                                    zip64) != ZIP_OK)
            throw fail();
        size_t written = 0;
        while (written < entry.bytes.size()) {
            // zipWriteInFileInZip takes an unsigned length, so large entries are written in pieces
            // of at most 1 GiB.
            const size_t piece = std::min<size_t>(entry.bytes.size() - written, 1u << 30);
            if (zipWriteInFileInZip(archive.get(), entry.bytes.data() + written, static_cast<unsigned>(piece)) !=
                ZIP_OK)
                throw fail();
            written += piece;
        }
        if (zipCloseFileInZip(archive.get()) != ZIP_OK) throw fail();
    }
    // Released first: a close that fails must not be tried again.
    if (zipClose(archive.release(), nullptr) != ZIP_OK) throw fail();
}

uint32_t dos_time_of(int64_t seconds_since_epoch) {
    const std::time_t moment = static_cast<std::time_t>(seconds_since_epoch);
    std::tm local{};
    // A time that cannot be converted, or one before 1980, which the format cannot hold, gives its
    // earliest value: year field 0, month 1, day 1, midnight.
    if (localtime_r(&moment, &local) == nullptr || local.tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);
    // Year since 1980 in bits 25 and up, month in bits 21 to 24, day in bits 16 to 20, hour in 11
    // to 15, minute in 5 to 10, seconds halved in 0 to 4. For 13:45:31 the low half is 13<<11 |
    // 45<<5 | 15, so the odd second is lost.
    return (static_cast<uint32_t>(local.tm_year - 80) << 25) | (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
           (static_cast<uint32_t>(local.tm_mday) << 16) | (static_cast<uint32_t>(local.tm_hour) << 11) |
           (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(local.tm_sec / 2);
}

}  // namespace fmxpack
