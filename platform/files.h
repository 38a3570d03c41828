// DOS-style files. Names are found without regard to letter case, as on DOS (a directory
// scan when the exact name is absent); new files get the spelling the door gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The path on disk for a DOS name: the exact name when it exists, else the first directory
// entry whose name matches it without regard to case, else the name as given.
std::string DosResolveName(std::string_view name);
// DOS directory search, "*" and "?" allowed in the last component; every entry kind counts.
bool DosFindFirst(std::string_view pattern);

enum class DosOpenMode { Read, ReadWrite, Create /* truncates, or makes it */, CreateOrOpen };

struct DosFile {
  int fd = -1;
};

bool DosOpen(DosFile& file, std::string_view name, DosOpenMode mode);
// A file without a name in the directory of `path`, for scratch data: nothing is left
// behind when it is closed or the program dies. False where the file system has none.
bool DosOpenScratch(DosFile& file, std::string_view path);
void DosClose(DosFile& file);
int64_t DosFileSize(const DosFile& file);
// Reads up to count bytes at offset; gives the number read, -1 on error.
int64_t DosReadAt(DosFile& file, int64_t offset, void* buffer, size_t count);
// Writes all count bytes at offset; false on error (a full disk).
bool DosWriteAt(DosFile& file, int64_t offset, const void* buffer, size_t count);
bool DosSync(DosFile& file);
// Starts writing the given bytes out to the disk without waiting, so that a later DosSync of
// a long file finds most of it written already. Only a hint: nothing is reported.
void DosStartWriteOut(DosFile& file, int64_t offset, int64_t count);
// What tells one state of a file from another: anything that writes it changes its size or
// its times (the change time cannot be set back from outside), a new copy has a new inode.
struct DosFileIdentity {
  int64_t size = -1;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
};
bool DosIdentify(const DosFile& file, DosFileIdentity& identity);
bool DosIdentifyName(std::string_view name, DosFileIdentity& identity);  // links followed
bool operator==(const DosFileIdentity& a, const DosFileIdentity& b);
// Makes a rename in the directory that holds `path` durable.
bool DosSyncDirectory(std::string_view path);
// The file a path stands for once symbolic links of its last component are followed, even
// to a target that does not exist yet; the path itself when it is no link (or absent).
std::string DosFollowLinks(std::string_view path);
// A read-only view of length bytes from offset (a multiple of 4096), for passes over a
// large file that would otherwise copy it block by block; nullptr when it cannot be mapped.
const uint8_t* DosMapRead(DosFile& file, int64_t offset, size_t length);
void DosUnmapRead(const uint8_t* view, size_t length);
// Advisory whole-file lock shared between the nodes of one directory (fcntl); blocks.
bool DosLock(DosFile& file, bool exclusive);
void DosUnlock(DosFile& file);
// Replaces `to` by `from` in one atomic step.
bool DosRename(std::string_view from, std::string_view to);
bool DosRemove(std::string_view name);

// files_append.cpp: a log shared by the nodes of one directory. The path is taken as given
// (not looked up without regard to case); the file is made when missing. Each append is one
// write() on a descriptor opened with O_APPEND, so lines from several processes never mix.
// On failure `error` gets the system's reason.
bool DosOpenAppend(DosFile& file, std::string_view path, std::string& error);
bool DosAppend(DosFile& file, std::string_view bytes);
