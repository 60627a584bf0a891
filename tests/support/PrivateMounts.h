// File systems of a test's own (a loop-mounted btrfs image, an overlayfs, a tmpfs, a folder
// bound over another), mounted in a mount namespace of the process's own: the kernel drops a
// namespace's mounts with its last process, however it ends, and a loop device made here clears
// itself when its file system goes (LO_FLAGS_AUTOCLEAR). So nothing outlives the test, a crash neither, and nothing is found or
// removed by name. Make them in a forked child (runInChild): a namespace of its own is given
// only to a process that shares its file system context with no thread.
//
//     ScratchDir dir;
//     const int code = runInChild([&] {
//         PrivateMounts mounts;
//         if (!mounts.btrfs(dir / "btrfs.img", dir / "btrfs"))
//             return report(mounts.why());     // not root, no loop device, no mkfs.btrfs...
//         ...                                 // below dir / "btrfs"
//         return 0;                           // unmounted by the destructor, or with the child
//     }, std::chrono::minutes(2));
//
// Paths are taken as bytes (umlauts and spaces pass; overlayfs's separators are escaped).
#pragma once

#include <string>
#include <vector>

class PrivateMounts {
public:
    // Moves the process into a mount namespace of its own whose mounts propagate nowhere;
    // why() says why not (not root, refused by the kernel or a sandbox).
    PrivateMounts();
    // Unmounts what it mounted, newest first; one still in use (a library mapped from it) is
    // detached lazily and goes with the process.
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // Each makes its mount point (0755) where it is missing and mounts there; false with why()
    // set when the machine does not allow it.
    // A fresh btrfs (mkfs.btrfs, btrfs-progs) in a sparse image file made at `image`, on a loop
    // device of its own; its top level (subvolume 5) at the mount point.
    bool btrfs(const std::string& image, const std::string& mountPoint);
    // An overlayfs of `lower` below `upper` (`work`: an empty folder on upper's file system).
    bool overlay(const std::string& lower, const std::string& upper, const std::string& work,
                 const std::string& mountPoint);
    // A tmpfs whose root folder is 0755 (not the sticky 1777 a tmpfs gets by default).
    bool tmpfs(const std::string& mountPoint);
    // A btrfs subvolume at `path` (its parent folder on a btrfs); false with why().
    bool subvolume(const std::string& path);
    // An empty read-only folder over the folder `path` (as a sandbox hides a part of /proc).
    bool hide(const std::string& path);
    // The folder `from` shown at the folder `mountPoint` too (a bind mount), over what was there.
    bool bind(const std::string& from, const std::string& mountPoint);

    const std::string& why() const { return why_; }

private:
    bool failed(const std::string& what, int error);

    bool entered = false;
    std::vector<std::string> mounted;
    std::string why_;
};

// The loop devices whose backing file is `image` (/sys/block/loop*/loop/backing_file): none once
// the file systems on it are gone.
std::vector<std::string> loopDevicesOf(const std::string& image);

// Whether a test that needs PrivateMounts must fail rather than skip where it cannot mount
// (CI=true: the CI runs as root on a machine with loop devices and mkfs.btrfs).
bool privateMountsRequired();
