// Files made at test time: a private temporary folder, random binaries and the external
// object-file tools (srec_cat, objcopy, md5sum) that turn them into fixtures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tebrin::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string Path(const std::string &name) const { return Dir + "/" + name; }
    const std::string &Root() const { return Dir; }

private:
    std::string Dir;
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
void WriteText(const std::string &path, const std::string &text);
std::vector<uint8_t> ReadBytes(const std::string &path);
std::string ReadText(const std::string &path);

// Every entry of a folder (not recursive) by name, with the content of each regular file; what a
// failed save must leave exactly as it found.
std::map<std::string, std::vector<uint8_t>> FolderContents(const std::string &dir);

// A stand-in for a full disk: while it lives, no file of the process can grow past `bytes`
// (RLIMIT_FSIZE) and SIGXFSZ is ignored, so a write past the limit fails with EFBIG ("File too
// large") instead of ending the process. Both are restored when it goes. The limit is the whole
// process's: keep the scope to the save under test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool Active() const { return Set; }

private:
    bool Set = false;
    uint64_t OldCur = 0;
    void (*OldHandler)(int) = nullptr;
};

// A sync for a save's system calls (TWholeFileCalls::Fsync) that fails with EIO on a folder,
// as a disk that cannot write the folder's entry does, and syncs anything else.
int SyncFailingOnFolders(int fd);

// True when the program is found on PATH.
bool ToolAvailable(const std::string &tool);
// Runs a shell command; returns its exit status (non-zero on any failure).
int RunCommand(const std::string &command);
// Runs a shell command and returns its standard output.
std::string CommandOutput(const std::string &command);

// Well-formed object-file lines (upper-case digits, no line end): an Intel HEX record of a
// type with its 16-bit address field, and an S1/S2/S3 record.
std::string HexLine(unsigned type, unsigned field, const std::vector<uint8_t> &data);
std::string SrecLine(int type, uint32_t addr, const std::vector<uint8_t> &data);
// A whole Intel HEX file of bytes placed from address 0, 32 bytes a line, with extended linear
// address records.
std::string HexFileText(const std::vector<uint8_t> &bytes);
// Object data for a Kinetis or S32K part: random, with an unsecured flash configuration field.
std::vector<uint8_t> KinetisImageBytes(size_t n, uint32_t seed);

} // namespace tebrin::test
