#include "platform/DriverNotes.h"

#include "platform/DynLib.h"
#include "platform/Locations.h"
#include "platform/PosixWrite.h"
#include "platform/Refusals.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace platform {

namespace {

// A note: this line, then the use, the name and the file, each ended by a NUL (no path holds
// one).
constexpr const char* NOTE_HEADER = "Palvorin driver call 1\n";
// Far more than three paths take: a larger file is no note.
constexpr std::size_t MAX_NOTE_SIZE = 64 * 1024;

std::string noteText(DriverUse use, const std::string& name, const std::string& file)
{
    std::string text = NOTE_HEADER;
    text += use == DriverUse::search ? "search" : "reader";
    text += '\0';
    text += name;
    text += '\0';
    text += file;
    text += '\0';
    return text;
}

bool parseNote(const std::string& text, HeldDriver& out)
{
    const std::string header = NOTE_HEADER;
    if (text.compare(0, header.size(), header) != 0)
        return false;
    std::vector<std::string> fields;
    std::size_t at = header.size();
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        if (end == std::string::npos)
            return false;
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() != 3 || (fields[0] != "reader" && fields[0] != "search") || fields[1].empty() ||
        (!fields[2].empty() && fields[2][0] != '/'))
        return false;
    out.use = fields[0] == "search" ? DriverUse::search : DriverUse::reader;
    out.name = fields[1];
    out.file = fields[2];
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string processFolder()
{
    return stateDir() + "/Palvorin";
}

} // namespace

// --- DriverCall ---

DriverCall::~DriverCall()
{
    finish();
}

DriverCall::DriverCall(DriverCall&& other) noexcept
{
    *this = std::move(other);
}

DriverCall& DriverCall::operator=(DriverCall&& other) noexcept
{
    if (this != &other) {
        finish();
        notes_ = std::exchange(other.notes_, nullptr);
        key_ = std::move(other.key_);
        name_ = std::move(other.name_);
        file_ = std::move(other.file_);
        returned_ = std::exchange(other.returned_, false);
    }
    return *this;
}

void DriverCall::finish()
{
    if (notes_ != nullptr)
        notes_->finished(*this);
    notes_ = nullptr;
}

// --- DriverNotes ---

DriverNotes::DriverNotes(std::string folder) : folder_(std::move(folder)) {}

DriverNotes& DriverNotes::process()
{
    // Never destroyed: a worker still in a driver at the exit may return into it.
    static DriverNotes* const notes = new DriverNotes(processFolder());
    return *notes;
}

void DriverNotes::startAgainForTests()
{
    DriverNotes& notes = process();
    const std::lock_guard<std::mutex> guard(notes.lock_);
    notes.folder_ = processFolder();
    notes.read_ = false;
    notes.held_.clear();
    notes.writeFolder_ = ProgramFolder();
    notes.writeFolderTried_ = false;
    notes.running_.clear();
    notes.returned_.clear();
}

void DriverNotes::readLocked()
{
    if (read_)
        return;
    read_ = true;
    const ProgramFolder folder(folder_, FolderUse(RefusedContent::driverNotes));
    if (!folder)
        return;  // none yet; a refusal is told by the walk
    const std::string prefix = notePrefix;
    const std::string leftover = "." + prefix;
    const auto ours = [&](const std::string& name) { return startsWith(name, prefix) || startsWith(name, leftover); };
    std::vector<ProgramFolder::Entry> entries = folder.entries(ours);
    std::sort(entries.begin(), entries.end(),
              [](const ProgramFolder::Entry& a, const ProgramFolder::Entry& b) { return a.name < b.name; });
    for (const ProgramFolder::Entry& entry : entries) {
        // A temporary file of a write that never ended holds no note.
        if (startsWith(entry.name, leftover)) {
            folder.removeFile(entry.name);
            continue;
        }
        std::string why;
        const int fd = folder.openFile(entry.name, why);
        if (fd < 0)
            continue;  // a refusal is told by the open
        std::string text;
        const bool whole = readUpTo(fd, MAX_NOTE_SIZE + 1, text) && text.size() <= MAX_NOTE_SIZE;
        ::close(fd);
        HeldDriver driver;
        if (!whole || !parseNote(text, driver)) {
            // Not a note this program wrote whole: it holds nothing back.
            folder.removeFile(entry.name);
            continue;
        }
        const auto same = [&](const HeldDriver& h) {
            return h.name == driver.name || (!driver.file.empty() && h.file == driver.file);
        };
        const auto found = std::find_if(held_.begin(), held_.end(), same);
        if (found != held_.end()) {
            found->notes.push_back(entry.name);
            continue;
        }
        driver.notes.push_back(entry.name);
        held_.push_back(driver);
    }
    // Each held driver is told in the start's box, once.
    for (const HeldDriver& driver : held_)
        noteRefusal(Refusal{driver.file.empty() ? driver.name : driver.file,
                            {},
                            {driver.use == DriverUse::search ? RefusalKind::libraryEndedSearch
                                                             : RefusalKind::libraryEndedProgram,
                             -1,
                             {}},
                            RefusedContent::heldDriver,
                            driver.name,
                            {}});
}

std::vector<HeldDriver> DriverNotes::heldDrivers()
{
    const std::lock_guard<std::mutex> guard(lock_);
    readLocked();
    return held_;
}

std::string DriverNotes::realPathOf(const std::string& name, LibraryFolders* folders, bool* reached)
{
    if (reached != nullptr)
        *reached = false;
    const LibraryFile resolved = folders != nullptr ? resolveLibraryName(name, *folders) : resolveLibraryName(name);
    if (resolved.file.empty())
        return {};
    // Walked by the rule without telling: the load that may follow tells what it refuses.
    const CheckedFile checked = openCheckedFileFollowingLinks(resolved.file, FolderUse::probe(RefusedContent::readerLibrary));
    if (checked.fd >= 0) {
        ::close(checked.fd);
        if (reached != nullptr)
            *reached = true;
    }
    return checked.realPath.empty() ? resolved.file : checked.realPath;
}

bool DriverNotes::held(const std::string& name, LibraryFolders* folders)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        readLocked();
        if (held_.empty())
            return false;
        for (const HeldDriver& driver : held_)
            if (driver.name == name)
                return true;
    }
    const std::string file = realPathOf(name, folders);
    if (file.empty())
        return false;
    const std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(held_.begin(), held_.end(), [&](const HeldDriver& d) { return d.file == file; });
}

bool DriverNotes::writeNoteLocked(const std::string& note, DriverUse use, const std::string& name,
                                  const std::string& file)
{
    if (!writeFolderTried_) {
        writeFolderTried_ = true;
        writeFolder_ = ProgramFolder(folder_, FolderUse(RefusedContent::driverNotes), ProgramFolder::Make::privately);
    }
    if (!writeFolder_)
        return false;
    ReplaceRule rule;
    rule.temporaryName = hiddenTemporaryName;
    rule.mode = [](const struct stat*) { return std::optional<mode_t>(0600); };
    const std::string text = noteText(use, name, file);
    return writeFolder_.replaceFile(note, rule, [&](int fd) { return writeAll(fd, text.data(), text.size()); }).ok;
}

DriverCall DriverNotes::firstCall(const std::string& name, DriverUse use, LibraryFolders* folders)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // The notes of earlier starts are read before this process writes its own.
        readLocked();
        if (returned_.count(name) != 0)
            return {};
    }
    bool reached = false;
    const std::string file = realPathOf(name, folders, &reached);
    if (!reached)
        return {};
    const std::string key = file;
    const std::lock_guard<std::mutex> guard(lock_);
    if (returned_.count(key) != 0) {
        returned_.insert(name);
        return {};
    }
    Running& running = running_[key];
    if (running.calls == 0) {
        const std::string note = notePrefix + std::to_string(::getpid()) + "-" + std::to_string(++nextNote_);
        if (!writeNoteLocked(note, use, name, file)) {
            running_.erase(key);
            return {};
        }
        running.note = note;
    }
    ++running.calls;
    DriverCall call;
    call.notes_ = this;
    call.key_ = key;
    call.name_ = name;
    call.file_ = file;
    return call;
}

void DriverNotes::finished(const DriverCall& call)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (call.returned_) {
        returned_.insert(call.name_);
        if (!call.file_.empty())
            returned_.insert(call.file_);
    }
    const auto found = running_.find(call.key_);
    if (found == running_.end() || --found->second.calls > 0)
        return;
    writeFolder_.removeFile(found->second.note);
    running_.erase(found);
}

bool DriverNotes::release(const std::string& name, LibraryFolders* folders)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        readLocked();
        if (held_.empty())
            return false;
    }
    const std::string file = realPathOf(name, folders);
    const std::lock_guard<std::mutex> guard(lock_);
    const auto matches = [&](const HeldDriver& d) { return d.name == name || (!file.empty() && d.file == file); };
    const auto first = std::partition(held_.begin(), held_.end(), [&](const HeldDriver& d) { return !matches(d); });
    if (first == held_.end())
        return false;
    const ProgramFolder folder(folder_, FolderUse(RefusedContent::driverNotes));
    for (auto it = first; it != held_.end(); ++it)
        for (const std::string& note : it->notes)
            folder.removeFile(note);
    held_.erase(first, held_.end());
    return true;
}

void DriverNotes::endRunningCalls()
{
    const std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, running] : running_)
        writeFolder_.removeFile(running.note);
    running_.clear();
}

} // namespace platform
