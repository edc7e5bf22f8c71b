// The platform layer on POSIX systems: environment, standard streams, clock, paths and files.
// Starting the tool is in posix_tool_run.cpp.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_fd.h"
#include "platform/temporary_names.h"

const char* platform_getenv(const char* name) { return std::getenv(name); }

void platform_setenv(const char* name, const char* value)
{
    if (value == nullptr || value[0] == '\0')
        unsetenv(name);
    else
        setenv(name, value, 1);
}

std::span<const char* const> platform_environment()
{
    if (environ == nullptr)
        return {};
    std::size_t count = 0;
    while (environ[count] != nullptr)
        ++count;
    return {const_cast<const char* const*>(environ), count};
}

std::size_t platform_read_os_env(const char* name, std::span<char> out)
{
    // POSIX has one environment, so this reads the same table as platform_getenv.
    const char* value = std::getenv(name);
    if (value == nullptr)
        return 0;
    std::size_t length = std::strlen(value);
    if (length >= out.size())
        return length + 1;
    std::memcpy(out.data(), value, length + 1);
    return length;
}

void platform_stdout_binary()
{
    // A client that goes away must give a failed write, not a killed process.
    std::signal(SIGPIPE, SIG_IGN);
    // A stream the server left closed would otherwise be the first pipe this process opens, and
    // standard output's checks and writes would go to a tool's pipe. Taken in order, each
    // closed one is the lowest free descriptor, so open puts the null device exactly there.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

bool platform_write_stdout(std::string_view bytes)
{
    if (bytes.empty())
        return true;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && ok;
}

std::size_t platform_read_stdin(std::span<char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t r = read(STDIN_FILENO, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

std::int64_t platform_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t platform_monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* platform_error_text(int err) { return std::strerror(err); }

char platform_path_separator() { return '/'; }

const char* platform_after_directory(const char* path)
{
    // A backslash is an ordinary file-name byte here.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : nullptr;
}

namespace {

file_opened open_failure(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return {file_open_status::missing, err, 0};
    case EACCES:
    case EPERM: return {file_open_status::denied, err, 0};
    case ELOOP: return {file_open_status::link_loop, err, 0};
    default: return {file_open_status::failed, err, 0};
    }
}

}  // namespace

platform_file::~platform_file()
{
    if (handle >= 0)
        close(static_cast<int>(handle));
}

file_opened platform_open_regular(const char* path, platform_file& file)
{
    // A look before opening keeps devices unopened; the look after, at what was opened, holds
    // even when the path was replaced in between. O_NONBLOCK keeps that open from waiting on a
    // FIFO; it changes nothing for a regular file.
    struct stat st;
    if (stat(path, &st) != 0)
        return open_failure(errno);
    if (!S_ISREG(st.st_mode))
        return {file_open_status::not_regular, 0, 0};
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return open_failure(errno);
    file.handle = fd;
    if (fstat(fd, &st) != 0)
        return open_failure(errno);
    if (!S_ISREG(st.st_mode))
        return {file_open_status::not_regular, 0, 0};
    return {file_open_status::opened, 0, static_cast<std::uint64_t>(st.st_size)};
}

std::size_t platform_read_some(platform_file& file, std::span<char> out)
{
    for (;;) {
        ssize_t r = read(static_cast<int>(file.handle), out.data(), out.size());
        if (r >= 0)
            return static_cast<std::size_t>(r);
        if (errno != EINTR)
            return 0;
    }
}

bool platform_name_is_path(const char* name) { return std::strchr(name, '/') != nullptr; }

bool platform_path_runnable(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return access(path, X_OK) == 0;
}

// Replacing a file ------------------------------------------------------------

namespace {

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

file_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return file_kind::regular;
    if (S_ISDIR(mode))
        return file_kind::directory;
    if (S_ISFIFO(mode))
        return file_kind::fifo;
    if (S_ISSOCK(mode))
        return file_kind::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return file_kind::device;
    return file_kind::other;
}

// The most links followed on the way to the file, as the kernel allows for one path.
constexpr int link_hops_max = 40;

// The path of the file that path names once every symbolic link at its end is followed; the
// file itself may be missing. ELOOP when the links do not end.
int follow_links(const char* path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < link_hops_max; ++hop) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        link.resize(static_cast<std::size_t>(n));
        // A relative link is read from the folder that holds it.
        std::size_t slash = target.rfind('/');
        if (link[0] != '/' && slash != std::string::npos)
            link.insert(0, target, 0, slash + 1);
        target = link;
    }
    return ELOOP;
}

std::string folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes the temporary files that replacements of target cut off before their rename left
// behind, once they are old enough that no replacement can still be writing them.
void remove_stale_temporaries(const std::string& target)
{
    std::string folder = folder_of(target);
    std::size_t slash = target.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(target)
                                                       : std::string_view(target).substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::time_t now = std::time(nullptr);
    while (dirent* entry = readdir(dir)) {
        if (!is_temporary_name_of(entry->d_name, name))
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && now - st.st_mtime >= stale_temporary_seconds)
            (void)unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Opens a fresh temporary file beside the target, so the rename stays within one file system.
int open_temporary(const std::string& target, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(target.c_str(), static_cast<long>(getpid()), attempt);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The new file takes the old one's owner (where this process may set it) and then its
// permission bits, which a change of owner may have cleared.
int keep_owner_and_mode(int fd, const struct stat& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
        return errno;
    return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Makes the rename itself durable: a folder's entries reach the disk with the folder.
int sync_folder(const std::string& target)
{
    fd_owner dir{open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return errno;
    // Some file systems cannot sync a folder and say so; there is nothing more to do there.
    return fsync(dir.fd) == 0 || errno == EINVAL ? 0 : errno;
}

}  // namespace

replace_result platform_replace_file(const char* path, std::string_view content)
{
    std::string target;
    if (int err = follow_links(path, target); err != 0)
        return {false, err, file_kind::other};
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return {false, errno, file_kind::other};
    file_kind kind = exists ? kind_of(old.st_mode) : file_kind::missing;
    if (kind != file_kind::missing && kind != file_kind::regular)
        return {false, 0, kind};

    remove_stale_temporaries(target);
    std::string temporary;
    fd_owner file{open_temporary(target, temporary)};
    if (file.fd < 0)
        return {false, errno, kind};
    int err = exists ? keep_owner_and_mode(file.fd, old) : 0;
    if (err == 0 && (!write_all(file.fd, content) || fsync(file.fd) != 0))
        err = errno ? errno : EIO;
    if (file.release() != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(temporary.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(temporary.c_str());
        return {false, err, kind};
    }
    // The new content is in place but may not survive a power cut: not an answered switch.
    int synced = sync_folder(target);
    return {synced == 0, synced, kind};
}

bool platform_same_file(const char* a, const char* b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool platform_shell_must_escape(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }
