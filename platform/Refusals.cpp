#include "platform/Refusals.h"

#include <mutex>
#include <set>
#include <tuple>

namespace platform {
namespace {

struct Notes {
    std::mutex lock;
    std::set<std::tuple<std::string, std::string, int>> seen;
    std::vector<Refusal> untold;
};

// Never destroyed: a thread still running at the exit may note one.
Notes& notes()
{
    static Notes* const all = new Notes;
    return *all;
}

} // namespace

void noteRefusal(const std::string& path, const std::string& why, RefusedContent lost)
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    if (all.seen.emplace(path, why, static_cast<int>(lost)).second)
        all.untold.push_back(Refusal{path, why, lost});
}

std::vector<Refusal> takeRefusals()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    std::vector<Refusal> out;
    out.swap(all.untold);
    return out;
}

void forgetRefusalsForTests()
{
    Notes& all = notes();
    const std::lock_guard<std::mutex> guard(all.lock);
    all.seen.clear();
    all.untold.clear();
}

} // namespace platform
