/*
 * Mounts file systems for a test inside a mount namespace that the constructor enters, and finds
 * the loop devices behind an image. Once the namespace is private, entered is set, and the
 * mounting methods refuse to work without it. Each successful mount is added to the list mounted,
 * which the destructor walks backwards to unmount. Failures leave their reason in why_, and the
 * method returns false.
 */
#include "support/PrivateMounts.h"

#include "support/RunProgram.h"
#include "support/TextFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough for mkfs.btrfs's least size with its default profiles; sparse, so only what
// mkfs and the test write takes room.
constexpr off_t imageSize = 160L * 1024 * 1024;

// A mount option's value with overlayfs's separators (',' between options, ':' between lower
// layers) and the escape itself escaped.
std::string escapedOption(const std::string& path)
{
    // For example, a,b:c becomes a\,b\:c, which overlayfs reads as one path instead of a cut
    // option or two layers.
    std::string out;
    for (const char c : path) {
        if (c == '\\' || c == ',' || c == ':')
            out += '\\';
        out += c;
    }
    return out;
}

// mkfs.btrfs from PATH or the system's sbin folders (not in an ordinary user's PATH); empty
// when there is none.
std::string mkfsBtrfs()
{
    std::string folders = "/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH"))
        folders = std::string(path) + ":" + folders;
    // With PATH=/usr/bin the folders tried are /usr/bin, /usr/sbin and /sbin. After the last one,
    // at is one past the size, which ends the loop.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        at = end + 1;
        // Empty and relative entries would depend on the current folder, so they are skipped.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/mkfs.btrfs";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Makes the last folder of the path only; its parent must exist. One that is already there is
// accepted, and the mount then covers its content.
bool makeMountPoint(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// Owns a file descriptor and closes it at the end of the scope; -1 means none. It must not be
// copied, as both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

PrivateMounts::PrivateMounts()
{
    if (::geteuid() != 0) {
        why_ = "mounting needs root";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        failed("a mount namespace of its own", errno);
        return;
    }
    // Nothing mounted here reaches the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failed("mounts made private", errno);
        return;
    }
    // Set only after both steps succeeded: with propagation still on, a mount made here could show
    // up outside.
    entered = true;
}

PrivateMounts::~PrivateMounts()
{
    // A mount inside an older one keeps that one busy, so the newest goes first.
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
        if (::umount2(it->c_str(), 0) != 0 && errno == EBUSY)
            ::umount2(it->c_str(), MNT_DETACH);
}

bool PrivateMounts::failed(const std::string& what, int error)
{
    // Takes the error as a value, so that later calls cannot change it, and returns false so that
    // a caller can report and leave in one statement.
    why_ = what + ": " + std::strerror(error);
    return false;
}

bool PrivateMounts::btrfs(const std::string& image, const std::string& mountPoint)
{
    if (!entered)
        return false;
    const std::string mkfs = mkfsBtrfs();
    if (mkfs.empty()) {
        why_ = "mkfs.btrfs is missing (Debian: btrfs-progs)";
        return false;
    }
    {
        // O_EXCL refuses an image that already exists, so no other file is overwritten. The block
        // closes this descriptor before mkfs.btrfs opens the image.
        Descriptor file{::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (file.fd < 0 || ::ftruncate(file.fd, imageSize) != 0)
            return failed("the image " + image, errno);
    }
    const RunResult made = runProgram({mkfs, "-q", "-f", image});
    if (made.exitCode != 0) {
        why_ = "mkfs.btrfs failed: " + made.output;
        return false;
    }
    if (!makeMountPoint(mountPoint))
        return failed(mountPoint, errno);

    Descriptor control{::open("/dev/loop-control", O_RDWR | O_CLOEXEC)};
    if (control.fd < 0)
        return failed("no loop devices (/dev/loop-control)", errno);
    Descriptor backing{::open(image.c_str(), O_RDWR | O_CLOEXEC)};
    if (backing.fd < 0)
        return failed("the image " + image, errno);
    // A free device may be taken by another process between the question and the claim: ask again.
    Descriptor loop;
    std::string device;
    // Asking for a free number reserves nothing; only configuring the device claims it. EBUSY
    // means another process was faster, and the 21st such answer (tries at 20) gives up.
    for (int tries = 0; loop.fd < 0; ++tries) {
        const int number = ::ioctl(control.fd, LOOP_CTL_GET_FREE);
        if (number < 0)
            return failed("no free loop device", errno);
        device = "/dev/loop" + std::to_string(number);
        Descriptor candidate{::open(device.c_str(), O_RDWR | O_CLOEXEC)};
        if (candidate.fd < 0)
            return failed(device, errno);
        // The zeroed offset and size limit make the device cover the whole image.
        loop_config config{};
        config.fd = static_cast<__u32>(backing.fd);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        int done = ::ioctl(candidate.fd, LOOP_CONFIGURE, &config);
        if (done != 0 && (errno == EINVAL || errno == ENOTTY)) {
            // Kernels before 5.8: the older pair of calls.
            done = ::ioctl(candidate.fd, LOOP_SET_FD, backing.fd);
            if (done == 0 && ::ioctl(candidate.fd, LOOP_SET_STATUS64, &config.info) != 0) {
                // Saved first, as the ioctl that releases the device may overwrite errno.
                const int error = errno;
                ::ioctl(candidate.fd, LOOP_CLR_FD, 0);
                return failed(device + " set to clear itself", error);
            }
        }
        if (done == 0) {
            // After the swap candidate holds -1, so its destructor closes nothing. The device must
            // stay open until the mount: with autoclear, its last close would release the image.
            std::swap(loop.fd, candidate.fd);
        } else if (errno != EBUSY || tries >= 20) {
            return failed(device, errno);
        }
    }
    // Held by the mount from here on; this descriptor's close leaves it to clear itself with the
    // file system (or at once when the mount fails).
    if (::mount(device.c_str(), mountPoint.c_str(), "btrfs", 0, nullptr) != 0)
        return failed("mounting btrfs on " + device, errno);
    mounted.push_back(mountPoint);
    return true;
}

bool PrivateMounts::overlay(const std::string& lower, const std::string& upper, const std::string& work,
                            const std::string& mountPoint)
{
    if (!entered)
        return false;
    if (!makeMountPoint(mountPoint))
        return failed(mountPoint, errno);
    const std::string options = "lowerdir=" + escapedOption(lower) + ",upperdir=" + escapedOption(upper) +
                                ",workdir=" + escapedOption(work);
    if (::mount("overlay", mountPoint.c_str(), "overlay", 0, options.c_str()) != 0)
        return failed("mounting overlayfs", errno);
    mounted.push_back(mountPoint);
    return true;
}

bool PrivateMounts::tmpfs(const std::string& mountPoint)
{
    if (!entered)
        return false;
    if (!makeMountPoint(mountPoint))
        return failed(mountPoint, errno);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return failed("mounting tmpfs", errno);
    mounted.push_back(mountPoint);
    return true;
}

bool PrivateMounts::hide(const std::string& path)
{
    if (!entered)
        return false;
    // The folder must already exist, as none is made here. The mount covers its content without
    // changing it, so unmounting brings it back.
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY, "mode=0555") != 0)
        return failed("hiding " + path, errno);
    mounted.push_back(path);
    return true;
}

bool PrivateMounts::bind(const std::string& from, const std::string& mountPoint)
{
    if (!entered)
        return false;
    // A bind mount needs no file system type. Without MS_REC, mounts below the source folder do
    // not appear at the new place, and neither folder is made here.
    if (::mount(from.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return failed("binding " + from + " to " + mountPoint, errno);
    mounted.push_back(mountPoint);
    return true;
}

bool PrivateMounts::subvolume(const std::string& path)
{
    // Splits the path into parent and new name: /m/vol has its last slash at 2, so the name is the
    // 3 bytes "vol". A path without a slash, with one at its end or with too long a name is
    // refused with EINVAL.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size() || path.size() - slash - 1 > BTRFS_PATH_NAME_MAX)
        return failed("subvolume " + path, EINVAL);
    // For a path such as /vol the part before the slash is empty, so the root folder is named
    // outright.
    Descriptor parent{::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (parent.fd < 0)
        return failed("subvolume " + path, errno);
    btrfs_ioctl_vol_args args{};
    // args is zeroed and the length was checked above, so the copied name stays null-terminated.
    std::memcpy(args.name, path.c_str() + slash + 1, path.size() - slash - 1);
    if (::ioctl(parent.fd, BTRFS_IOC_SUBVOL_CREATE, &args) != 0)
        return failed("subvolume " + path, errno);
    return true;
}

std::vector<std::string> loopDevicesOf(const std::string& image)
{
    std::vector<std::string> devices;
    // With an error code the iterator does not throw when the folder cannot be opened; the list
    // then stays empty.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0)
            continue;
        std::string backing = readText(entry.path().string() + "/loop/backing_file");
        while (!backing.empty() && backing.back() == '\n')
            backing.pop_back();
        // The kernel adds " (deleted)" once the image is unlinked, but the device still holds it
        // and so still counts.
        if (backing == image || backing == image + " (deleted)")
            devices.push_back("/dev/" + name);
    }
    return devices;
}

bool privateMountsRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}
